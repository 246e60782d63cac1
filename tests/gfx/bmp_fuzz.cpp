// libFuzzer target for the BMP reader (built by scripts/fuzz, not by CMake). Every input must end
// in an image whose pixel count matches its size, or in a clean failure, without reading past
// the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/gfx/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wv::gfx::BmpImage image;
  std::string error;
  // Small limits keep each run quick; the checks are the same at any size.
  const wv::gfx::ImageLimits limits{1024, std::uint64_t{1} << 16};
  if (wv::gfx::DecodeBmp(std::span<const std::uint8_t>(data, size), &image, &error, limits)) {
    if (image.pixels.size() !=
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
      abort();
  } else if (error.empty() || !image.pixels.empty()) {
    abort();
  }
  return 0;
}
