// libFuzzer target for the skins block of a stored design (built by scripts/fuzz, not by CMake):
// the first byte picks a file version, the rest is read by SkinManager::LoadSkins. Every input
// must load or end in an archive error; the skins read are then drawn and their styles looked
// up, so that whatever a stored image claims, drawing stays inside its pixels and the surface.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "document/file_version.h"
#include "panel/anim_bitmap.h"
#include "panel/panel_classes.h"
#include "panel/skin.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"

namespace {

// Stored values may be anything; the harness's own sums must not overflow.
std::int32_t Clamp(std::int64_t v) {
  return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool registered = (RegisterPanelClasses(classes), true);
  (void)registered;
  return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr int kVersions[] = {58,    59,    94960, 94961, 95060,
                                      95061, 95129, 95130, 95163, kCurrentFileVersion};
  const int version = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
  SkinManager manager;  // no data folder: no file is read
  {
    wv::Archive archive(std::span<const std::uint8_t>(data + 1, size - 1), Classes());
    try {
      FileVersionScope scope(version);
      manager.LoadSkins(archive);
    } catch (const wv::ArchiveError&) {
    }
  }
  wv::gfx::Surface surface(24, 24);
  wv::gfx::DeviceContext dc(&surface);
  dc.SetViewportOrg(-3, 2);
  for (std::size_t i = 0; i < manager.SkinCount(); ++i) {
    SkinInfo& skin = *manager.GetSkinByIndex(static_cast<int>(i));
    skin.GetFontInfoByCategory(static_cast<int>(i % 7));
    for (std::size_t k = 0; k < skin.ImageCount(); ++k) {
      CAnimBitmap& image = *skin.ImageAt(k);
      const wv::gfx::RECT& h = image.handle_rect;
      image.BlendTo(dc, h.left, h.top, image.frame_width, image.frame_height, h.right, h.bottom);
      image.BlendToLinear(dc, 0, 0, image.frame_width, image.frame_height, 0,
                          Clamp(std::int64_t{image.last_frame} * image.frame_height));
      image.DrawTintedMask(dc, -1, -1, Clamp(std::int64_t{h.right} - h.left),
                           Clamp(std::int64_t{h.bottom} - h.top), h.left, h.top, 0xFF);
      image.GetPaddedFrameSize();
      image.CreateGdiBitmap();
    }
  }
  return 0;
}
