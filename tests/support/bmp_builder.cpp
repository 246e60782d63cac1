/*
 * Turns BMP fields into file bytes, little-endian, and prepares 24-bit images for that step. Bmp24
 * lays pixels out as padded, blue-first rows and passes them to BuildBmp, which computes the data
 * offset first and then writes the parts in file order. BuildBmp stores width, height, bit count,
 * compression and header size unchecked, so a fixture can hold contradictory values. The
 * ImageMagick helpers stand apart and run a fixed binary through the shell.
 */
#include "tests/support/bmp_builder.h"

#include <unistd.h>

#include <cstdlib>

namespace wvtest {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> BuildBmp(const BmpFields& f) {
  const bool masks_after = f.header_size == 40 && f.compression == 3;
  // A 40-byte header with compression 3 and no palette puts the data at 14 + 40 + 12 = 66. With a
  // larger header the masks are already counted in header_size.
  const std::uint32_t offset = 14 + f.header_size + (masks_after ? 12 : 0) +
                               static_cast<std::uint32_t>(f.palette.size()) * 4;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + static_cast<std::uint32_t>(f.data.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, f.header_size);
  Put32(out, static_cast<std::uint32_t>(f.width));
  Put32(out, static_cast<std::uint32_t>(f.height));
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(f.bits));
  Put32(out, f.compression);
  // Only all ones asks for the real size, so a test can store 0 or a wrong size here; the file
  // size above still follows data.size().
  Put32(out, f.image_size == 0xFFFFFFFF ? static_cast<std::uint32_t>(f.data.size()) : f.image_size);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, static_cast<std::uint32_t>(f.palette.size()));
  Put32(out, 0);
  if (f.header_size > 40) {
    for (std::uint32_t m : f.masks) Put32(out, m);
    Put32(out, 0);                      // alpha mask
    Put32(out, 0x73524742);             // colour space "sRGB"
    // The fields written so far end at byte 74; a 108-byte header is zero-filled up to byte 122.
    out.resize(14 + f.header_size, 0);  // end points, gammas, intent, profile
  }
  if (masks_after) {
    for (std::uint32_t m : f.masks) Put32(out, m);
  }
  for (wv::gfx::Pixel p : f.palette) Put32(out, p & 0xFFFFFF);
  out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}

std::vector<std::uint8_t> Bmp24(std::int32_t width, std::int32_t height,
                                const std::vector<wv::gfx::Pixel>& pixels, bool top_down,
                                std::uint32_t header_size) {
  BmpFields f;
  f.width = width;
  f.height = top_down ? -height : height;
  f.bits = 24;
  f.header_size = header_size;
  // Rows are padded to a multiple of four bytes: width 3 has 9 bytes of pixels and a stride of 12,
  // and the padding stays zero.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  f.data.assign(stride * static_cast<std::size_t>(height), 0);
  for (std::int32_t y = 0; y < height; ++y) {
    // With height 2 and bottom-up rows, y = 0 lands in stored row 1.
    const std::int32_t stored = top_down ? y : height - 1 - y;
    for (std::int32_t x = 0; x < width; ++x) {
      const wv::gfx::Pixel p = pixels[static_cast<std::size_t>(y * width + x)];
      std::uint8_t* out = f.data.data() + static_cast<std::size_t>(stored) * stride + x * 3;
      out[0] = static_cast<std::uint8_t>(p);
      out[1] = static_cast<std::uint8_t>(p >> 8);
      out[2] = static_cast<std::uint8_t>(p >> 16);
    }
  }
  return BuildBmp(f);
}

namespace {
constexpr const char* kConvert = "/usr/bin/convert";
}

bool HaveImageMagick() { return access(kConvert, X_OK) == 0; }

bool RunImageMagick(const std::string& arguments) {
  if (!HaveImageMagick()) return false;
  const std::string command = std::string(kConvert) + " " + arguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace wvtest
