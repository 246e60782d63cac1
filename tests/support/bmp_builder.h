// BMP files built by hand for tests: any header size, bit count, compression, palette, masks and
// pixel data, so that fixtures can hold exactly the case a test needs (a top-down file, a
// run-length stream, a lying header).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/color.h"

namespace wvtest {

struct BmpFields {
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows top-down
  int bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t header_size = 40;
  std::vector<wv::gfx::Pixel> palette;    // 0x00RRGGBB
  std::array<std::uint32_t, 3> masks{};   // red, green, blue (bit fields only)
  std::vector<std::uint8_t> data;         // the pixel data as stored
  std::uint32_t image_size = 0xFFFFFFFF;  // stored size of the data; all ones: data.size()
};

// The file: file header, info header (masks inside it from 108 bytes, after it for 40 bytes
// with bit fields), palette, then the data.
std::vector<std::uint8_t> BuildBmp(const BmpFields& fields);

// An uncompressed 24-bit file of `pixels` (0x00RRGGBB, rows top to bottom).
std::vector<std::uint8_t> Bmp24(std::int32_t width, std::int32_t height,
                                const std::vector<wv::gfx::Pixel>& pixels, bool top_down = false,
                                std::uint32_t header_size = 40);

// Runs ImageMagick's convert with `arguments` (already quoted for the shell); false when it is
// not installed or fails. The Debian binary is called by its path, so that another "convert"
// earlier on PATH does not change the fixtures.
bool HaveImageMagick();
bool RunImageMagick(const std::string& arguments);

}  // namespace wvtest
