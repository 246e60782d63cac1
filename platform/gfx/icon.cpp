/*
 * Packs rows of red, green, blue, alpha bytes into one gapless array of 0xAARRGGBB values; bytes
 * FF 80 00 40 become 0x40FF8000.
 */
#include "platform/gfx/icon.h"

namespace wv::gfx {

Icon::Icon(std::int32_t width, std::int32_t height, const std::uint8_t* rgba, std::size_t stride) {
  // A stride shorter than a row is refused too; returning here leaves zero sizes and no pixels.
  if (rgba == nullptr || width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) * 4)
    return;
  width_ = width;
  height_ = height;
  pixels_.resize(static_cast<std::size_t>(width) * height);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = rgba + y * stride;
    std::uint32_t* d = pixels_.data() + static_cast<std::size_t>(y) * width;
    for (std::int32_t x = 0; x < width; ++x, s += 4)
      d[x] = (std::uint32_t{s[3]} << 24) | (std::uint32_t{s[0]} << 16) |
             (std::uint32_t{s[1]} << 8) | s[2];
  }
}

}  // namespace wv::gfx
