// libFuzzer target for the PNG memory decoder (built by scripts/fuzz, not by CMake). The first
// byte picks the transforms of the skin images (1173), plain decoding, or icons (expand, 8-bit,
// grey to RGB); the rest is the PNG. Every input must end in a decoded image whose size matches
// its rows, or in a clean failure, without reading past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/gfx/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace wv::gfx;
  static constexpr unsigned kTransforms[] = {1173, 0, kPngExpand | kPngStrip16 | kPngGrayToRgb};
  const unsigned transforms = kTransforms[data[0] % 3];
  PngImage image;
  std::string error;
  if (DecodePng(std::span<const std::uint8_t>(data + 1, size - 1), transforms, &image, &error)) {
    if (image.bytes.size() != image.row_bytes * static_cast<std::size_t>(image.height)) abort();
  } else if (error.empty() || !image.bytes.empty()) {
    abort();
  }
  return 0;
}
