// libFuzzer target for the PNG memory decoder. The first byte picks the transforms of the skin
// images (1173), plain decoding, or icons (expand, 8-bit, grey to RGB); the rest is the PNG. Every
// input must end in a decoded image whose size matches its rows, or in a clean failure, without
// reading past the bytes. The checksum of every whole chunk is made right before decoding, so that
// mutated chunks reach the decoder instead of failing their checksums.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/gfx/png.h"

namespace {

std::uint32_t ReadBig32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Rewrites the CRC of each chunk that lies whole inside `png` (at least the 8-byte signature),
// after the signature. `at` only moves past whole chunks, so it never passes the end.
void MendChunkChecksums(std::vector<std::uint8_t>& png) {
  std::size_t at = 8;
  while (png.size() - at >= 12) {
    const std::uint32_t length = ReadBig32(&png[at]);
    if (length > png.size() - at - 12) return;
    const std::uint8_t* typed = &png[at + 4];
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, typed, length + 4));
    std::uint8_t* out = &png[at + 8 + length];
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + std::size_t{length};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace wv::gfx;
  static constexpr unsigned kTransforms[] = {1173, 0, kPngExpand | kPngStrip16 | kPngGrayToRgb};
  const unsigned transforms = kTransforms[data[0] % 3];
  std::vector<std::uint8_t> png(data + 1, data + size);
  if (png.size() >= 8) MendChunkChecksums(png);
  PngImage image;
  std::string error;
  if (DecodePng(png, transforms, &image, &error)) {
    if (image.bytes.size() != image.row_bytes * static_cast<std::size_t>(image.height)) abort();
  } else if (error.empty() || !image.bytes.empty()) {
    abort();
  }
  return 0;
}
