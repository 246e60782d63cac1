/*
 * Writes a complete skin to disk as PNG images with text descriptors and points the SkinManager at
 * it. UseTestSkin builds one static SkinFolder on its first call; that constructor makes the
 * directories and runs WriteSkin, which sends each image through a SkinWriter. Colour images take
 * their pixels from TestSkinColour, the same function a test calls for the colour it expects, so
 * files and expectations agree. The folder is removed when the static object is destroyed at
 * normal exit.
 */
#include "tests/support/test_skin.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "panel/skin.h"
#include "platform/gfx/png.h"

namespace wvtest {
namespace test_skin_cpp {
namespace {

// The position in this list sets the green part of an image's colour in TestSkinColour, so moving
// a name changes the colours of others.
constexpr std::u16string_view kImages[] = {
    u"knob_med",    u"knob_sm",       u"vslider_med", u"hslider_med",   u"button",
    u"button_sm",   u"led",           u"bar_graph1",  u"switch_rotary", u"arrow_left",
    u"arrow_right", u"joystick_knob", u"switch_step", u"step_single",   u"knob_overrun",
};

// Answers 0 for a name not in the list, so such an image shares the colours of "knob_med".
int ImageIndex(std::u16string_view image) {
  for (int i = 0; i < static_cast<int>(std::size(kImages)); ++i)
    if (kImages[i] == image) return i;
  return 0;
}

// 0xTTRRGGBB, T = 0 opaque.
std::uint32_t Opaque(wv::gfx::COLORREF c) {
  // COLORREF keeps red in the low byte, so red and blue change places. Frame 2 of "knob_sm" is
  // RGB(26, 47, 246), 0x00F62F1A as a COLORREF, and comes out as 0x001A2FF6.
  return (std::uint32_t{wv::gfx::GetRValue(c)} << 16) |
         (std::uint32_t{wv::gfx::GetGValue(c)} << 8) | wv::gfx::GetBValue(c);
}
constexpr std::uint32_t kClear = 0xFF000000u;

class SkinWriter {
 public:
  explicit SkinWriter(std::string folder) : folder_(std::move(folder)) {}

  // A colour image of `frames` frames of w x h; pixel(frame, x, y) gives 0xTTRRGGBB.
  void Colour(std::u16string_view name, int w, int h, int frames, int image_w,
              const std::function<std::uint32_t(int, int, int)>& pixel,
              const std::string& descriptor) {
    // The frames lie one under the other, f * h rows down. In "knob_med" the pixel x 3, y 5 of
    // frame 2 is at (2 * 32 + 5) * 32 + 3 = 2211.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image_w) * h * frames, kClear);
    for (int f = 0; f < frames; ++f)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < image_w; ++x)
          pixels[static_cast<std::size_t>(f * h + y) * image_w + x] = pixel(f, x, y);
    // The two transforms match the layout 0xTTRRGGBB: blue is the first byte in memory on a
    // little-endian machine, and the top byte is transparency, the inverse of the alpha a PNG
    // stores.
    Write(name, image_w, h * frames, pixels.data(), 4, wv::gfx::PngRows::Format::kRgba,
          wv::gfx::kPngBgr | wv::gfx::kPngInvertAlpha);
    Describe(name, descriptor);
  }
  void Grey(std::u16string_view name, int w, int h,
            const std::function<std::uint8_t(int, int)>& g) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[static_cast<std::size_t>(y) * w + x] = g(x, y);
    Write(name, w, h, pixels.data(), 1, wv::gfx::PngRows::Format::kGrey, 0);
  }

 private:
  std::string Path(std::u16string_view name, const char* extension) const {
    return folder_ + "/" + std::string(name.begin(), name.end()) + extension;
  }
  void Write(std::u16string_view name, int w, int h, const void* pixels, int bytes,
             wv::gfx::PngRows::Format format, unsigned transforms) {
    wv::gfx::PngRows rows{w, h, format, static_cast<const std::uint8_t*>(pixels),
                          static_cast<std::size_t>(w) * bytes};
    // Without the image later probes would see something else, so a failed write ends the process
    // at once.
    if (!wv::gfx::WritePngFile(Path(name, ".png"), rows, transforms)) std::abort();
  }
  void Describe(std::u16string_view name, const std::string& text) {
    std::ofstream(Path(name, ".txt")) << text;
  }
  std::string folder_;
};

// Works in doubled coordinates, so the centre between two pixels of an even size stays a whole
// number. For size 20 the doubled centre is 19 and the squared radius 324: pixel (10, 1) gives 1 +
// 289 = 290 and is inside, (10, 0) gives 1 + 361 = 362 and is outside.
bool InDisc(int x, int y, int size) {
  const int c2 = size - 1;  // twice the centre
  const int r2 = (size - 2) * (size - 2);
  const int dx = 2 * x - c2;
  const int dy = 2 * y - c2;
  return dx * dx + dy * dy <= r2;
}

void WriteSkin(const std::string& skin) {
  SkinWriter w(skin);
  auto knob = [&](std::u16string_view name, int size, int frames, const char* mode) {
    w.Colour(
        name, size, size, frames, size,
        [&](int f, int x, int y) {
          return InDisc(x, y, size) ? Opaque(TestSkinColour(name, f)) : kClear;
        },
        "type knob\nframe_size " + std::to_string(size) + " " + std::to_string(size) +
            "\nmouse_response " + mode + "\n");
  };
  knob(u"knob_med", 32, 64, "vertical");
  knob(u"knob_sm", 20, 40, "vertical");
  knob(u"switch_rotary", 20, 36, "rotary");
  // Sliders: the background frame, and the handle cut from below (vertical) or beside
  // (horizontal) it; across the slider the handle is drawn where it is cut from.
  w.Colour(
      u"vslider_med", 20, 110, 1, 20,
      [](int, int, int y) { return Opaque(TestSkinColour(u"vslider_med", y < 100 ? 0 : 1)); },
      "type slider\nframe_size 20 100\nhandle_rect 0 100 20 110\nhandle_range 10 90\n"
      "mouse_response vertical\n");
  w.Colour(
      u"hslider_med", 110, 20, 1, 110,
      [](int, int x, int) { return Opaque(TestSkinColour(u"hslider_med", x < 100 ? 0 : 1)); },
      "type slider\nframe_size 100 20\nhandle_rect 100 0 110 20\nhandle_range 0 90\n"
      "mouse_response horizontal\n");
  auto two_frames = [&](std::u16string_view name, int width, int height, const char* mode) {
    std::string descriptor =
        "type animated\nframe_size " + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (mode != nullptr) descriptor += std::string("mouse_response ") + mode + "\n";
    w.Colour(
        name, width, height, 2, width,
        [&](int f, int, int) { return Opaque(TestSkinColour(name, f)); }, descriptor);
  };
  two_frames(u"button", 40, 20, "click");
  two_frames(u"button_sm", 16, 16, "click");
  two_frames(u"arrow_left", 16, 16, "click");
  two_frames(u"arrow_right", 16, 16, "click");
  two_frames(u"led", 12, 12, nullptr);
  // Step mode through four frames, and on one frame.
  auto frames = [&](std::u16string_view name, int count, int height, const char* descriptor) {
    w.Colour(
        name, 16, height, count, 16,
        [&](int f, int, int) { return Opaque(TestSkinColour(name, f)); }, descriptor);
  };
  frames(u"switch_step", 4, 16, "type knob\nframe_size 16 16\nmouse_response step\n");
  frames(u"step_single", 1, 16, "type knob\nframe_size 16 16\nmouse_response step\n");
  // A frame taller than the image (16 x 16 under a 16 x 40 frame).
  frames(u"knob_overrun", 1, 16, "type knob\nframe_size 16 40\nmouse_response vertical\n");
  w.Colour(
      u"bar_graph1", 10, 52, 2, 10,
      [](int f, int, int) { return Opaque(TestSkinColour(u"bar_graph1", f)); },
      "type bargraph\nframe_size 10 52\nsegment_count 9\nsegment 3 5\n");
  // Descriptors at the ends of the 32-bit range, on one 16 x 16 frame.
  frames(u"hostile_bar", 1, 16,
         "type bargraph\nframe_size 16 2147483647\nsegment_count 2147483647\n"
         "segment -2147483648 2147483647\npadding 2147483647 2147483647 0 0\n"
         "mouse_response rotary\n");
  frames(u"hostile_sunken", 1, 16, "type bargraph\nframe_size -16 -2147483648\n");
  frames(u"hostile_padding", 1, 16,
         "type knob\nframe_size 16 16\npadding -2147483648 2147483647 -2147483648 2147483647\n"
         "mouse_response rotary\n");
  const char* hostile_slider =
      "type slider\nframe_size 2147483647 2147483647\n"
      "handle_rect -2147483648 -2147483648 2147483647 2147483647\n"
      "handle_range -2147483648 2147483647\npadding 2147483647 0 2147483647 0\n";
  // The joined string is a temporary that lives to the end of this statement; by then the
  // descriptor has been written out.
  frames(u"hostile_hslider", 1, 16, (std::string(hostile_slider) + "mouse_response h\n").c_str());
  frames(u"hostile_vslider", 1, 16, (std::string(hostile_slider) + "mouse_response v\n").c_str());
  w.Grey(u"joystick_knob", 20, 20,
         [](int x, int y) -> std::uint8_t { return InDisc(x, y, 20) ? 255 : 0; });
}

struct SkinFolder {
  SkinFolder() {
    // The process id keeps test programs that run side by side out of each other's folder.
    path = "/tmp/wavoric-test-skin-" + std::to_string(::getpid());
    std::filesystem::create_directories(path + "/skins/default");
    WriteSkin(path + "/skins/default");
  }
  ~SkinFolder() {
    std::error_code error;
    // The error_code overload reports a failure instead of throwing, which in a destructor would
    // end the process.
    std::filesystem::remove_all(path, error);
  }
  std::string path;
};

}  // namespace
}  // namespace test_skin_cpp

const std::string& UseTestSkin() {
  static test_skin_cpp::SkinFolder folder;
  SkinManager::Instance().SetPluginDataFolder(folder.path);
  return folder.path;
}

wv::gfx::COLORREF TestSkinColour(std::u16string_view image, int frame) {
  const int i = test_skin_cpp::ImageIndex(image);
  // Holds for frames 0 to 63: red runs from 20 to 209 and blue from 250 to 124 without wrapping.
  // Green wraps once, for index 14 ("knob_overrun"): 30 + 238 = 268 becomes 12, which no other
  // index gives.
  return wv::gfx::RGB(static_cast<std::uint8_t>(20 + 3 * frame),
                      static_cast<std::uint8_t>(30 + 17 * i),
                      static_cast<std::uint8_t>(250 - 2 * frame));
}

}  // namespace wvtest
