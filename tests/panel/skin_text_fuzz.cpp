// libFuzzer target for the skin text readers (built by scripts/fuzz, not by CMake): the first
// byte picks "global.txt" or an image descriptor, the rest is the file's bytes. Both must read
// any text (either encoding, any words) without a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "panel/anim_bitmap.h"
#include "panel/skin.h"
#include "panel/skin_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::u16string> lines =
      wv::skins::DecodeSkinTextLines(std::span<const std::uint8_t>(data + 1, size - 1));
  if (data[0] % 2 == 0) {
    static const std::vector<std::u16string> families = {u"Courier New", u"DejaVu Sans"};
    std::vector<std::unique_ptr<SkinFontInfo>> styles;
    ReadSkinGlobalLines(lines, families, &styles);
    for (const auto& style : styles) SkinFontDescription(*style);
  } else {
    CAnimBitmap image(u"fuzz", 0);
    wv::gfx::POINT transparent{-1, -1};
    image.ReadDescriptor(lines, &transparent);
    image.GetPaddedFrameSize();
  }
  return 0;
}
