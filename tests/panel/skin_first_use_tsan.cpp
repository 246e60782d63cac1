// Skins shared by the panels of several instances, used for the first time by several threads at
// once, under ThreadSanitizer: a stored image whose PNG waits for its first use is read, drawn and
// measured by four threads together (one of them decodes it, the others wait for it or find it
// decoded), round after round; and a skin whose "global.txt" styles wait for the first look-up is
// asked for its styles by four threads together. Every thread must see the whole image and the
// file's styles.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/file_version.h"
#include "panel/anim_bitmap.h"
#include "panel/panel_classes.h"
#include "panel/skin.h"
#include "platform/archive/archive.h"
#include "platform/archive/class_record.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "tools/design_writer/design_writer.h"

namespace skin_first_use_tsan_cpp {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 40;
constexpr int kSide = 48;

// The pixel at (x, y) of the stored image: opaque, different everywhere.
std::uint32_t PixelOf(int x, int y) { return static_cast<std::uint32_t>(x << 16 | y << 8 | 0x40); }

// Runs `work(k)` on kThreads threads released at once.
template <typename Work>
void Together(Work work) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      work(k);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

int ImagesAtFirstUse(const wv::ClassRegistry& classes) {
  wvtools::SkinImageRecord record;
  record.name = u"knob";
  record.width = kSide;
  record.height = kSide;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) record.pixels.push_back(PixelOf(x, y));
  }
  record.frame_width = 0;
  wvtools::DesignWriter writer;
  wvtools::WriteSkinImage(writer, kCurrentFileVersion, record);
  const std::vector<std::uint8_t> bytes = writer.TakeBytes();
  std::atomic<int> wrong{0};
  for (int round = 0; round < kRounds; ++round) {
    wv::Archive archive(bytes, classes);
    FileVersionScope scope(kCurrentFileVersion);
    std::unique_ptr<CAnimBitmap> image = archive.TakeObjectAs(archive.ReadObjectOf<CAnimBitmap>());
    if (image == nullptr || !image->DecodePending()) return 1;
    Together([&](int k) {
      const CAnimBitmap& shared = *image;
      bool right = true;
      switch (k) {
        case 0:
          right = shared.PixelAt(kSide - 1, kSide - 1) == PixelOf(kSide - 1, kSide - 1);
          break;
        case 1: {
          wv::gfx::Surface surface(kSide, kSide);
          wv::gfx::DeviceContext dc(&surface);
          shared.BlendTo(dc, 0, 0, kSide, kSide, 0, 0);
          right = surface.At(7, 9) == PixelOf(7, 9);
          break;
        }
        case 2:
          right = !shared.IsEmpty() && shared.Width() == kSide;
          break;
        default:
          right = shared.Height() == kSide && shared.frame_height == kSide;
          break;
      }
      if (!right) wrong.fetch_add(1);
    });
  }
  if (wrong.load() != 0) {
    std::printf("%d threads saw the image wrong\n", wrong.load());
    return 1;
  }
  return 0;
}

int StylesAtFirstLookUp() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("wavoric-skin-tsan-" + std::to_string(static_cast<long>(::getpid())));
  // The skin "global" has no folder of its own: it takes the styles of "default".
  std::filesystem::create_directories(folder / "skins" / "default");
  std::ofstream(folder / "skins" / "default" / "global.txt")
      << "FONT_CATEGORY normal\nfont-size 17\nFONT_CATEGORY \"Heading 1\"\nfont-size 23\n";
  int result = 0;
  for (int round = 0; round < kRounds / 4 && result == 0; ++round) {
    SkinManager manager;
    manager.SetPluginDataFolder(folder.string());
    manager.ScanSkinFolders();
    SkinInfo& skin = *manager.GetSkinByIndex(0);
    if (!skin.FileStylesPending()) result = 1;
    std::atomic<int> wrong{0};
    Together([&](int k) {
      const bool right = k % 2 == 0 ? skin.GetFontInfo(u"normal")->size == 17
                                    : skin.GetFontInfoByCategory(kFontHeading1)->size == 23;
      if (!right) wrong.fetch_add(1);
    });
    if (wrong.load() != 0) {
      std::printf("%d threads missed the file's styles\n", wrong.load());
      result = 1;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

}  // namespace
}  // namespace skin_first_use_tsan_cpp

int main() {
  wv::ClassRegistry classes;
  RegisterPanelClasses(classes);
  if (skin_first_use_tsan_cpp::ImagesAtFirstUse(classes) != 0) return 1;
  if (skin_first_use_tsan_cpp::StylesAtFirstLookUp() != 0) return 1;
  std::printf("images and styles at first use: every thread saw them whole\n");
  return 0;
}
