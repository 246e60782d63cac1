// Size limits of decoded images. Image files are outside input: a header may claim any size,
// so the decoders refuse an image beyond these limits before they allocate its pixels.
#pragma once

#include <cstdint>

namespace wv::gfx {

struct ImageLimits {
  std::int32_t max_side = 65535;                      // pixels in either direction
  std::uint64_t max_pixels = std::uint64_t{1} << 24;  // width x height

  constexpr bool Allows(std::int64_t width, std::int64_t height) const {
    return width > 0 && height > 0 && width <= max_side && height <= max_side &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= max_pixels;
  }
};

}  // namespace wv::gfx
