// The BMP reader: files that ImageMagick writes in every form the reader knows must show the
// picture they were made from; files built by hand cover what ImageMagick does not write
// (top-down rows, 108-byte headers, 4-bit run-length streams); broken files fail cleanly.
#include "platform/gfx/bmp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/png.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/gfx_probes.h"

namespace bmp_test {
namespace {

using namespace wv::gfx;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes an opaque picture as PNG and answers its path.
std::string WritePicture(const std::string& name, std::int32_t w, std::int32_t h,
                         const std::vector<Pixel>& pixels) {
  std::vector<std::uint8_t> rgba;
  for (Pixel p : pixels)
    rgba.insert(rgba.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
  const std::string path = wvtest::TestOutputFolder("gfx") + "/" + name + ".png";
  EXPECT_TRUE(
      WritePngFile(path, {w, h, PngRows::Format::kRgba, rgba.data(), std::size_t(w) * 4}, 0));
  return path;
}

// Eight colours of full channels: exact in every form, 5 and 6-bit channels included.
std::vector<Pixel> EightColours() {
  const Pixel c[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF, 0};
  std::vector<Pixel> pixels;
  for (int i = 0; i < 15; ++i) pixels.push_back(c[(i * 3) % 8]);
  return pixels;  // 5 x 3
}

// Eighteen colours, so that a palette file needs 8 bits.
std::vector<Pixel> EighteenColours() {
  std::vector<Pixel> pixels;
  for (Pixel r : {0x00u, 0x84u, 0xFFu})
    for (Pixel g : {0x00u, 0xFFu})
      for (Pixel b : {0x00u, 0x84u, 0xFFu}) pixels.push_back((r << 16) | (g << 8) | b);
  return pixels;  // 6 x 3
}

TEST(Bmp, ImageMagickFilesShowThePictureTheyWereMadeFrom) {
  if (!wvtest::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::vector<Pixel> two = {0,        0xFFFFFF, 0xFFFFFF, 0,        0, 0, 0xFFFFFF, 0,
                                  0xFFFFFF, 0xFFFFFF, 0,        0xFFFFFF, 0, 0, 0xFFFFFF};
  struct Picture {
    std::string path;
    std::int32_t w, h;
    std::vector<Pixel> pixels;
  };
  const Picture eight{WritePicture("bmp_eight", 5, 3, EightColours()), 5, 3, EightColours()};
  const Picture eighteen{WritePicture("bmp_eighteen", 6, 3, EighteenColours()), 6, 3,
                         EighteenColours()};
  const Picture bilevel{WritePicture("bmp_two", 5, 3, two), 5, 3, two};
  struct Case {
    const char* name;
    const Picture* picture;
    const char* options;  // between the input and the output
    std::uint32_t header_size;
    int bits;
    std::uint32_t compression;
  };
  const Case cases[] = {
      {"1-bit palette", &bilevel, "-type bilevel BMP3:", 40, 1, 0},
      {"4-bit palette", &eight, "-type palette BMP3:", 40, 4, 0},
      {"8-bit palette", &eighteen, "-type palette -compress None BMP3:", 40, 8, 0},
      {"8-bit palette, 124-byte header", &eighteen, "-type palette -compress None BMP:", 124, 8, 0},
      {"8-bit run-length", &eighteen, "-type palette -compress RLE BMP3:", 40, 8, 1},
      {"16-bit 5-5-5", &eight, "-type TrueColor -define bmp:subtype=RGB555 BMP:", 124, 16, 3},
      {"16-bit 5-6-5", &eight, "-type TrueColor -define bmp:subtype=RGB565 BMP:", 124, 16, 3},
      {"24-bit", &eight, "-type TrueColor BMP3:", 40, 24, 0},
      {"32-bit", &eight, "-type TrueColorAlpha -define bmp3:alpha=true BMP3:", 40, 32, 0},
      {"32-bit bit fields", &eight, "-type TrueColorAlpha BMP:", 124, 32, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = wvtest::TestOutputFolder("gfx") + "/im_" + std::to_string(n++) + ".bmp";
    ASSERT_TRUE(wvtest::RunImageMagick("'" + c.picture->path + "' " + c.options + "'" + out + "'"));
    const std::vector<std::uint8_t> bytes = ReadFile(out);
    ASSERT_GT(bytes.size(), 54u);
    // The file is the form the case is about.
    EXPECT_EQ(Le32(bytes, 14), c.header_size);
    EXPECT_EQ(bytes[28], c.bits);
    EXPECT_EQ(Le32(bytes, 30), c.compression);
    BmpImage image;
    std::string error;
    ASSERT_TRUE(DecodeBmp(bytes, &image, &error)) << error;
    EXPECT_EQ(image.width, c.picture->w);
    EXPECT_EQ(image.height, c.picture->h);
    EXPECT_EQ(image.pixels, c.picture->pixels);
  }
}

TEST(Bmp, HandMadeFormsShowTheirPicture) {
  const std::vector<Pixel> pixels = EightColours();
  BmpImage bottom_up, top_down, v4;
  ASSERT_TRUE(DecodeBmp(wvtest::Bmp24(5, 3, pixels, false), &bottom_up));
  ASSERT_TRUE(DecodeBmp(wvtest::Bmp24(5, 3, pixels, true), &top_down));
  ASSERT_TRUE(DecodeBmp(wvtest::Bmp24(5, 3, pixels, true, 108), &v4));
  EXPECT_EQ(bottom_up.pixels, pixels);
  EXPECT_EQ(top_down.pixels, pixels);
  EXPECT_EQ(v4.pixels, pixels);

  // 16-bit 5-6-5 in a 108-byte header, top-down: white, pure green, a mid blue.
  wvtest::BmpFields f;
  f.width = 3;
  f.height = -1;
  f.bits = 16;
  f.compression = 3;
  f.header_size = 108;
  f.masks = {0xF800, 0x07E0, 0x001F};
  f.data = {0xFF, 0xFF, 0xE0, 0x07, 0x10, 0x00, 0, 0};
  BmpImage image;
  ASSERT_TRUE(DecodeBmp(wvtest::BuildBmp(f), &image));
  EXPECT_EQ(image.pixels, (std::vector<Pixel>{0xFFFFFF, 0x00FF00, 0x000084}));

  // 4-bit run-length, 6 x 3, bottom row first: a run of alternating 1 and 2, end of line; a
  // literal 3 4 5, a move right by 2 and up by 1 (skipping the rest of row 1 and the start of
  // row 2); then 7 7 and the end of the image. Skipped pixels stay black.
  f = {};
  f.width = 6;
  f.height = 3;
  f.bits = 4;
  f.compression = 2;
  f.palette = {0x000000, 0x110000, 0x002200, 0x000033, 0x444444, 0x555555, 0x666666, 0x777777};
  f.data = {6, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 2, 2, 1, 2, 0x77, 0, 1};
  ASSERT_TRUE(DecodeBmp(wvtest::BuildBmp(f), &image));
  const Pixel k = 0, a = 0x110000, b = 0x002200;
  const std::vector<Pixel> expected = {k,        k,        k,        k, k, 0x777777,  // top
                                       0x000033, 0x444444, 0x555555, k, k, k,         // middle
                                       a,        b,        a,        b, a, b};        // bottom
  // The move from (3, 1) by (2, 1) lands at (5, 2): one pixel of the run fits, the rest is cut.
  EXPECT_EQ(image.pixels, expected);
}

TEST(Bmp, BrokenFilesFailCleanly) {
  const std::vector<std::uint8_t> good = wvtest::Bmp24(5, 3, EightColours());
  BmpImage image;
  // Every cut of a good file fails without reading past it.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    const std::vector<std::uint8_t> part(good.begin(), good.begin() + cut);
    std::string error;
    EXPECT_FALSE(DecodeBmp(part, &image, &error)) << "cut at " << cut;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(image.pixels.empty());
  }

  auto with = [&](std::size_t at, std::uint32_t value, int bytes = 4) {
    std::vector<std::uint8_t> b = good;
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
  };
  wvtest::BmpFields rle;
  rle.width = 4;
  rle.height = 2;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {0, 0xFFFFFF};
  rle.data = {4, 1, 0, 0, 4, 0};  // the second row never ends
  wvtest::BmpFields rle_claim = rle;
  rle_claim.data = {4, 1, 0, 0, 4, 0, 0, 1};
  rle_claim.image_size = 100;  // more than the file holds
  wvtest::BmpFields rle_top = rle_claim;
  rle_top.image_size = 0xFFFFFFFF;
  rle_top.height = -2;
  wvtest::BmpFields palette_cut;
  palette_cut.width = 2;
  palette_cut.height = 1;
  palette_cut.bits = 8;
  palette_cut.palette = {0, 0xFFFFFF};
  palette_cut.data = {0, 1, 0, 0};
  std::vector<std::uint8_t> palette_claims = wvtest::BuildBmp(palette_cut);
  palette_claims[46] = 200;  // 200 colours, two stored

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"not BM", with(0, 'X', 1)},
      {"header size 64", with(14, 64)},
      {"header larger than the file", with(14, 124)},
      {"width 0", with(18, 0)},
      {"negative width", with(18, 0xFFFFFFFB)},
      {"height 0", with(22, 0)},
      {"most negative height", with(22, 0x80000000)},
      {"beyond the size limit", with(18, 70000)},
      {"two planes", with(26, 2, 2)},
      {"12 bits", with(28, 12, 2)},
      {"JPEG compression", with(30, 4)},
      {"run-length at 24 bits", with(30, 1)},
      {"pixel offset beyond the file", with(10, 0xFFFFFFF0)},
      {"pixel rows beyond the file", with(10, 60)},
      {"run-length stream that stops early", wvtest::BuildBmp(rle)},
      {"run-length size beyond the file", wvtest::BuildBmp(rle_claim)},
      {"run-length top-down", wvtest::BuildBmp(rle_top)},
      {"palette beyond the file", palette_claims},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeBmp(c.bytes, &image, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
  }
  // The same run-length stream with its end is read.
  rle.data.insert(rle.data.end(), {0, 1});
  EXPECT_TRUE(DecodeBmp(wvtest::BuildBmp(rle), &image));
  EXPECT_EQ(image.pixels, (std::vector<Pixel>{0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
}

}  // namespace

}  // namespace bmp_test
