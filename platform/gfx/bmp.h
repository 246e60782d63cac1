// BMP files: the reader that stands in for the platform's image loading. It knows the info
// headers of 40, 108 and 124 bytes; palettes of 1, 4 and 8 bits; 16 bits (5-5-5, or any masks
// given as bit fields, such as 5-6-5); 24 and 32 bits; rows stored bottom-up or top-down; and
// run-length encoded 8-bit and 4-bit images. Every size, offset and count in the file is checked
// against the bytes really there before it is used; nothing is read past the range.
//
// The result is what the platform shows of such a file: colours only (a 32-bit file's fourth
// byte is not transparency). Channels narrower than 8 bits widen by repeating their bits, so
// 5-bit 31 gives 255. Palette indices past the palette, and pixels that a run-length stream
// skips or never reaches, are black.
//
// Any thread; each call is independent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/gfx/image_limits.h"

namespace wv::gfx {

struct BmpImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Pixel> pixels;  // 0x00RRGGBB, width x height, rows top to bottom

  Pixel At(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Decodes `data` (only those bytes). On failure the image is empty and `error` (when given)
// says why.
bool DecodeBmp(std::span<const std::uint8_t> data, BmpImage* image, std::string* error = nullptr,
               const ImageLimits& limits = {});
// The same for a file (at most 64 MiB), named in the file system's encoding.
bool DecodeBmpFile(const std::string& path, BmpImage* image, std::string* error = nullptr,
                   const ImageLimits& limits = {});

}  // namespace wv::gfx
