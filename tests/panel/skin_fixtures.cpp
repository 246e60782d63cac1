/*
 * Makes the inputs of the skin tests: files in a temporary folder, a shared class registry and PNG
 * bytes built in memory. The PNG builders only return bytes; a test that needs them on disk passes
 * them to the folder's write method. One builder drives libpng directly, so the caller picks the
 * stored form of the samples, while the other goes through the platform's own encoder. They fail
 * differently: the first answers an empty vector on a libpng error, the second throws.
 */
#include "tests/panel/skin_fixtures.h"

#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "panel/panel_classes.h"
#include "platform/archive/class_record.h"
#include "platform/gfx/png.h"

namespace wvtest {

TempFolder::TempFolder() {
  // mkdtemp replaces the X's in place, so the pattern must be a writable array, not a pointer to a
  // literal.
  char pattern[] = "/tmp/wavoric-skins-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string TempFolder::Write(const std::string& relative,
                              const std::vector<std::uint8_t>& bytes) const {
  const std::filesystem::path path = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

std::string TempFolder::Write(const std::string& relative, const std::string& text) const {
  return Write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
}

const wv::ClassRegistry& PanelClasses() {
  static wv::ClassRegistry classes;
  // The comma expression turns the registration into a static initialiser, so it runs once, on the
  // first call, even when several threads arrive together.
  static const bool registered = (RegisterPanelClasses(classes), true);
  (void)registered;
  return classes;
}

namespace skin_fixtures_cpp {
namespace {

// libpng hands over the file in pieces, so each call adds to the end of the vector given to
// png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void FlushNothing(png_structp) {}

}  // namespace
}  // namespace skin_fixtures_cpp

std::vector<std::uint8_t> WritePngWithLibpng(const PngFields& fields) {
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows;
  // These pointers refer to the caller's rows without copying, so `fields` must stay unchanged
  // until the image is written.
  for (const auto& row : fields.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, skin_fixtures_cpp::Append, skin_fixtures_cpp::FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(fields.width),
               static_cast<png_uint_32>(fields.height), fields.bit_depth, fields.color_type,
               fields.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // An incomplete last triple is dropped: 7 bytes give two colours, from offsets 0 and 3.
  for (std::size_t i = 0; i + 2 < fields.palette.size(); i += 3)
    palette.push_back({fields.palette[i], fields.palette[i + 1], fields.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!fields.trns.empty()) {
    if (fields.color_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, fields.trns.data(), static_cast<int>(fields.trns.size()), nullptr);
    } else {
      png_color_16 colour{};
      // Samples are stored high byte first: 0x12, 0x34 becomes 0x1234. With six bytes or more,
      // this first sample is the red one.
      colour.gray = static_cast<png_uint_16>((fields.trns[0] << 8) | fields.trns[1]);
      if (fields.trns.size() >= 6) {
        colour.red = colour.gray;
        colour.green = static_cast<png_uint_16>((fields.trns[2] << 8) | fields.trns[3]);
        colour.blue = static_cast<png_uint_16>((fields.trns[4] << 8) | fields.trns[5]);
      }
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  png_set_rows(png, info, rows.data());
  // The identity transform writes the rows as they are, so they must already be packed for the bit
  // depth.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> OpaqueColourPng(
    int width, int height, const std::function<wv::gfx::COLORREF(int, int)>& colour) {
  std::vector<wv::gfx::Pixel> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[y * width + x] = wv::gfx::ToPixel(colour(x, y));
  wv::gfx::PngRows rows;
  rows.width = width;
  rows.height = height;
  // The encoder reads straight from `pixels`, four bytes each with no padding between rows.
  rows.pixels = reinterpret_cast<const std::uint8_t*>(pixels.data());
  rows.stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> png;
  if (!wv::gfx::EncodePng(rows, wv::gfx::kPngBgr | wv::gfx::kPngInvertAlpha, &png))
    throw std::runtime_error("OpaqueColourPng: the image could not be encoded");
  return png;
}

}  // namespace wvtest
