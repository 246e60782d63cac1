// PNG files: the one wrapper around libpng (no other code calls it, and this header does not
// include it). Decoding reads from a bounded memory range (or a file read whole) and applies the
// transforms the caller names; encoding writes 8-bit grey or four-channel rows. Every libpng
// error ends in a false answer with a message; nothing is read past the range.
//
// Any thread; each call is independent. Decoded images are limited to 64 MiB of pixel bytes and
// 65535 pixels in either direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/image_limits.h"

namespace wv::gfx {

// Transforms, numbered as libpng numbers them, so that a mask such as 1173 (strip 16-bit
// samples, unpack low depths, expand, blue-green-red order, inverted alpha) means what it says.
enum PngTransform : unsigned {
  kPngStrip16 = 0x0001,      // 16-bit samples to 8
  kPngPacking = 0x0004,      // samples below 8 bits to one byte each
  kPngExpand = 0x0010,       // palettes to RGB, low-depth grey to 8 bits, tRNS to alpha
  kPngBgr = 0x0080,          // blue, green, red order
  kPngInvertAlpha = 0x0400,  // alpha 0 opaque, 255 invisible
  kPngGrayToRgb = 0x2000,    // grey to three channels
};

struct PngImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int color_type = 0;  // after the transforms: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bit_depth = 0;   // after the transforms
  int channels = 0;    // after the transforms
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> bytes;  // height rows of row_bytes, top to bottom

  const std::uint8_t* Row(std::int32_t y) const {
    return bytes.data() + static_cast<std::size_t>(y) * row_bytes;
  }
};

// Decodes `data` (only those bytes) with the transforms (any of PngTransform). On failure the
// image is empty and `error` (when given) says why. `limits`, when given, narrows the layer's own
// limits; an image beyond them fails before its rows are decoded.
bool DecodePng(std::span<const std::uint8_t> data, unsigned transforms, PngImage* image,
               std::string* error = nullptr, const ImageLimits* limits = nullptr);
// How many decodes DecodePng has started in this process (any thread): lets a check see that
// something was, or was not, decoded.
std::uint64_t PngDecodeCount();
// The same for a file (at most 64 MiB), named in the file system's encoding.
bool DecodePngFile(const std::string& path, unsigned transforms, PngImage* image,
                   std::string* error = nullptr, const ImageLimits* limits = nullptr);

// The width and height the header of `data` announces: the signature and the first chunk, which
// must be a whole IHDR chunk (13 bytes of data), are read; nothing is decompressed, so an image
// with a valid header may still fail to decode. False (sizes 0) for anything else.
bool ReadPngSize(std::span<const std::uint8_t> data, std::int32_t* width, std::int32_t* height);

// Rows to encode: `width` x `height` pixels of one byte (grey) or four bytes (RGBA, or in the
// order the transforms name), rows `stride` bytes apart.
struct PngRows {
  enum class Format { kGrey, kRgba };
  std::int32_t width = 0;
  std::int32_t height = 0;
  Format format = Format::kRgba;
  const std::uint8_t* pixels = nullptr;
  std::size_t stride = 0;
};

// Encodes 8-bit grey (colour type 0) or RGBA (colour type 6) without interlacing. For RGBA
// rows the transforms may name kPngBgr and kPngInvertAlpha (1152: pixels stored as 0xTTRRGGBB
// values with a transparency byte); grey takes none.
bool EncodePng(const PngRows& rows, unsigned transforms, std::vector<std::uint8_t>* out,
               std::string* error = nullptr);
bool WritePngFile(const std::string& path, const PngRows& rows, unsigned transforms,
                  std::string* error = nullptr);

// The version text of the libpng the process runs with (for the about box).
std::string PngLibraryVersion();

}  // namespace wv::gfx
