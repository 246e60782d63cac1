// Skin images: the gamma tables, the three blits with exact values and their clipping, PNG files
// of every form read as colour and grey images, BMP files with masks and key colours, and the
// stored form at each file version.
#include "panel/skin_bitmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "document/file_version.h"
#include "panel/anim_bitmap.h"
#include "platform/archive/archive.h"
#include "platform/archive/memory_file.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/png.h"
#include "tests/panel/skin_fixtures.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/gfx_probes.h"
#include "tools/design_writer/design_writer.h"

namespace skin_bitmap_test {
namespace {

using wv::gfx::DeviceContext;
using wv::gfx::Pixel;
using wv::gfx::Surface;

// Colour pixels as stored (4 little-endian bytes each) as values 0xTTRRGGBB.
std::vector<std::uint32_t> Values(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// A colour image of the given pixels (0xTTRRGGBB, rows top to bottom).
void Fill(CSkinBitmap& image, std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& p) {
  ASSERT_TRUE(image.Allocate(w, h));
  std::memcpy(image.ColourPixels(), p.data(), p.size() * 4);
}

TEST(SkinGamma, TableValuesAndTheInverse) {
  InitGammaTables();
  const int expected[][2] = {{0, 0}, {64, 783}, {128, 3597}, {192, 8776}, {255, 16384}};
  for (const auto& e : expected) EXPECT_EQ(GammaToLinear(std::uint8_t(e[0])), e[1]) << e[0];
  EXPECT_EQ(LinearToByte(0), 0);
  EXPECT_EQ(LinearToByte(16384), 255);
  int checked = 0;
  for (int k = 0; k < 256; ++k) {
    const int g = GammaToLinear(std::uint8_t(k));
    if ((k > 0 && GammaToLinear(std::uint8_t(k - 1)) == g) ||
        (k < 255 && GammaToLinear(std::uint8_t(k + 1)) == g))
      continue;
    EXPECT_EQ(LinearToByte(g), k) << k;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

// The look-up the blits use answers what the halving search over the midpoints answers, for
// every value a mix can give and past both ends.
TEST(SkinGamma, TheInverseLookUpAnswersTheHalvingSearch) {
  int mid[256] = {};
  for (int k = 1; k < 256; ++k)
    mid[k] = (GammaToLinear(std::uint8_t(k - 1)) + GammaToLinear(std::uint8_t(k))) / 2;
  for (int v = -3; v <= 16390; ++v) {
    int k = 0;
    for (int step = 128; step > 0; step >>= 1)
      if (v > mid[k + step]) k += step;
    ASSERT_EQ(LinearToByte(v), k) << v;
  }
}

TEST(SkinBlits, ExactMixes) {
  // Destination channels 100 and 200 (and white, black) under sources with T 0, 128, 255.
  CSkinBitmap image;
  Fill(image, 6, 1, {0x00C8C8C8, 0x80C8C8C8, 0xFFC8C8C8, 0x80646464, 0x80000000, 0x80FFFFFF});
  Surface surface(6, 1);
  const Pixel dst[] = {0x646464, 0x646464, 0x646464, 0xC8C8C8, 0xFFFFFF, 0x000000};
  for (int x = 0; x < 6; ++x) surface.Row(0)[x] = dst[x];
  DeviceContext dc(&surface);
  image.BlendTo(dc, 0, 0, 6, 1, 0, 0);
  const Pixel straight[] = {0xC8C8C8, 0x969696, 0x646464, 0x969696, 0x7F7F7F, 0x7F7F7F};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(surface.At(x, 0), straight[x]) << x;

  for (int x = 0; x < 6; ++x) surface.Row(0)[x] = dst[x];
  image.BlendToLinear(dc, 0, 0, 6, 1, 0, 0);
  // 200 over 100 in linear light gives 159, 100 over 200 gives 160, black over white and white
  // over black 186.
  const Pixel linear[] = {0xC8C8C8, 0x9F9F9F, 0x646464, 0xA0A0A0, 0xBABABA, 0xBABABA};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(surface.At(x, 0), linear[x]) << x;
}

TEST(SkinBlits, TintedMask) {
  wvtest::TempFolder folder;
  // A grey image of coverages 255, 128, 0 and 128, through a PNG of kind 1.
  const std::vector<std::uint8_t> grey = {255, 128, 0, 128};
  const std::string path = folder.path() + "/mask.png";
  ASSERT_TRUE(WritePngFile(path, 4, 1, grey.data(), true));
  CSkinBitmap mask(u"mask", 1);
  ASSERT_FALSE(mask.Load(path, -1, -1));
  ASSERT_EQ(mask.MaskAt(1, 0), 128);
  Surface surface(4, 1);
  surface.Fill(0xFFFFFF);
  surface.Row(0)[3] = 0;
  DeviceContext dc(&surface);
  mask.DrawTintedMask(dc, 0, 0, 4, 1, 0, 0, wv::gfx::RGB(255, 0, 0));
  EXPECT_EQ(surface.At(0, 0), 0xFF0000u);
  EXPECT_EQ(surface.At(1, 0), 0xFFBABAu);  // red half over white: green and blue 186
  EXPECT_EQ(surface.At(2, 0), 0xFFFFFFu);
  EXPECT_EQ(surface.At(3, 0), 0xBA0000u);  // red half over black
}

TEST(SkinBlits, ClipToTheClipBoxUnderAnOriginTheImageAndTheSurface) {
  CSkinBitmap image;
  std::vector<std::uint32_t> pixels;
  for (std::uint32_t i = 0; i < 30; ++i) pixels.push_back(0x010101 * (i + 1));
  Fill(image, 6, 5, pixels);
  Surface surface(20, 20);
  DeviceContext dc(&surface);
  auto expect_only = [&](const wv::gfx::RECT& device, int sx, int sy, const char* what) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const Pixel want =
            device.Contains(x, y)
                ? pixels[static_cast<std::size_t>((sy + y - device.top) * 6 + sx + x - device.left)]
                : 0xFFFFFF;
        ASSERT_EQ(surface.At(x, y), want) << what << " at " << x << "," << y;
      }
    }
  };
  // Partly left of and above the clip, under origin (5, 4): logical (-1, 1) to (5, 6), clip
  // logical (2, 3) to (10, 10); the visible part comes from source columns 3.. and rows 2...
  surface.Fill(0xFFFFFF);
  dc.SetViewportOrg(5, 4);
  dc.IntersectClipRect(2, 3, 10, 10);
  image.BlendTo(dc, -1, 1, 6, 5, 0, 0);
  expect_only({7, 7, 10, 10}, 3, 2, "left of and above the clip");

  // A rectangle reaching past the image's right and bottom edges, and one that starts left of
  // and above it: only the image's own pixels are drawn.
  surface.Fill(0xFFFFFF);
  dc.ResetClip();
  dc.SetViewportOrg(0, 0);
  image.BlendTo(dc, 1, 1, 40, 40, 4, 3);
  expect_only({1, 1, 3, 3}, 4, 3, "past the image");
  surface.Fill(0xFFFFFF);
  image.BlendToLinear(dc, 1, 1, 5, 5, -2, -1);
  expect_only({3, 2, 6, 6}, 0, 0, "before the image");

  // Beyond the surface and at far coordinates nothing is written and nothing breaks.
  surface.Fill(0xFFFFFF);
  image.BlendTo(dc, 18, 19, 6, 5, 0, 0);
  expect_only({18, 19, 20, 20}, 0, 0, "at the surface's corner");
  surface.Fill(0xFFFFFF);
  image.BlendTo(dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, 0);
  image.BlendTo(dc, INT32_MAX, 0, 6, 5, INT32_MIN, 0);
  EXPECT_EQ(wvtest::CountUnlike(surface, 0xFFFFFF), 0);
  DeviceContext screen;  // no surface at all
  image.BlendTo(screen, 0, 0, 6, 5, 0, 0);
}

struct PngCase {
  const char* name;
  wvtest::PngFields fields;
  std::vector<std::uint32_t> colour;  // kind 0
  std::vector<std::uint8_t> grey;     // kind 1
};

std::vector<PngCase> PngCases() {
  using R = std::vector<std::uint8_t>;
  std::vector<PngCase> cases;
  cases.push_back(
      {"grey 1 bit", {4, 1, 0, 1, false, {R{0x60}}}, {0, 0xFFFFFF, 0xFFFFFF, 0}, {0, 255, 255, 0}});
  cases.push_back({"grey 2 bits",
                   {4, 1, 0, 2, false, {R{0x1B}}},
                   {0, 0x555555, 0xAAAAAA, 0xFFFFFF},
                   {0, 85, 170, 255}});
  cases.push_back({"grey 4 bits",
                   {4, 1, 0, 4, false, {R{0x05, 0xAF}}},
                   {0, 0x555555, 0xAAAAAA, 0xFFFFFF},
                   {0, 85, 170, 255}});
  cases.push_back({"grey 8 bits",
                   {4, 1, 0, 8, false, {R{0, 1, 128, 255}}},
                   {0, 0x010101, 0x808080, 0xFFFFFF},
                   {0, 1, 128, 255}});
  cases.push_back({"grey with a transparency chunk",
                   {4, 1, 0, 8, false, {R{0, 85, 128, 85}}, {}, {0, 85}},
                   {0, 0xFF555555, 0x808080, 0xFF555555},
                   {0, 85, 128, 85}});
  cases.push_back({"grey with alpha",
                   {3, 1, 4, 8, false, {R{10, 255, 20, 0, 30, 64}}},
                   {0x000A0A0A, 0xFF141414, 0xBF1E1E1E},
                   {10, 20, 30}});
  cases.push_back({"palette",
                   {3, 1, 3, 4, false, {R{0x01, 0x20}}, {255, 0, 0, 0, 128, 0, 1, 2, 3}},
                   {0xFF0000, 0x008000, 0x010203},
                   {0, 0, 3}});
  cases.push_back({"palette with a transparency chunk",
                   {3, 1, 3, 8, false, {R{0, 1, 2}}, {255, 0, 0, 0, 128, 0, 1, 2, 3}, {255, 0, 64}},
                   {0x00FF0000, 0xFF008000, 0xBF010203},
                   {0, 128, 2}});
  cases.push_back(
      {"RGB", {2, 1, 2, 8, false, {R{1, 2, 3, 250, 251, 252}}}, {0x010203, 0xFAFBFC}, {3, 252}});
  cases.push_back({"RGBA",
                   {3, 1, 6, 8, false, {R{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128}}},
                   {0x00010203, 0xFF040506, 0x7F070809},
                   {2, 5, 8}});
  cases.push_back({"RGBA of 16-bit samples",
                   {1, 1, 6, 16, false, {R{0x12, 0x99, 0x34, 0x01, 0x56, 0xFF, 0xFF, 0xFF}}},
                   {0x00123456},
                   {0x34}});
  // Interlaced: 9 x 9 so that every pass holds pixels.
  PngCase interlaced{"interlaced RGBA", {9, 9, 6, 8, true}, {}, {}};
  for (int y = 0; y < 9; ++y) {
    R row;
    for (int x = 0; x < 9; ++x) {
      const std::uint8_t v = static_cast<std::uint8_t>(y * 9 + x);
      row.insert(row.end(), {v, std::uint8_t(v + 1), std::uint8_t(v + 2), std::uint8_t(255 - v)});
      interlaced.colour.push_back((std::uint32_t{v} << 24) | (std::uint32_t{v} << 16) |
                                  (std::uint32_t(v + 1) << 8) | std::uint32_t(v + 2));
      interlaced.grey.push_back(std::uint8_t(v + 1));
    }
    interlaced.fields.rows.push_back(row);
  }
  cases.push_back(interlaced);
  return cases;
}

TEST(SkinPng, EveryFormAsColourAndAsGrey) {
  for (const PngCase& c : PngCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = wvtest::WritePngWithLibpng(c.fields);
    ASSERT_FALSE(bytes.empty());
    SkinPixels colour, grey;
    EXPECT_EQ(ReadPngMemory(bytes, &colour, false), 0);
    EXPECT_EQ(ReadPngMemory(bytes, &grey, true), 0);
    EXPECT_EQ(colour.width, c.fields.width);
    EXPECT_EQ(colour.height, c.fields.height);
    EXPECT_EQ(Values(colour.colour), c.colour);
    EXPECT_EQ(grey.grey, c.grey);
  }
}

TEST(SkinPng, ThemeIconsMatchTheirPlainDecoding) {
  const std::filesystem::path theme = "/usr/share/icons/Adwaita/16x16/legacy";
  std::error_code error;
  if (!std::filesystem::is_directory(theme, error)) GTEST_SKIP() << "adwaita-icon-theme missing";
  std::vector<std::string> icons;
  for (const auto& entry : std::filesystem::directory_iterator(theme, error))
    if (entry.path().extension() == ".png") icons.push_back(entry.path().string());
  std::sort(icons.begin(), icons.end());
  ASSERT_GE(icons.size(), 4u);
  icons.resize(4);
  for (const std::string& icon : icons) {
    SCOPED_TRACE(icon);
    wv::gfx::PngImage plain;  // RGBA, 8 bits
    ASSERT_TRUE(wv::gfx::DecodePngFile(
        icon, wv::gfx::kPngExpand | wv::gfx::kPngStrip16 | wv::gfx::kPngGrayToRgb, &plain));
    SkinPixels colour, grey;
    ReadPngFile(icon, &colour, false);
    ReadPngFile(icon, &grey, true);
    const std::vector<std::uint32_t> values = Values(colour.colour);
    ASSERT_EQ(values.size(), std::size_t(plain.width * plain.height));
    for (int y = 0; y < plain.height; ++y) {
      for (int x = 0; x < plain.width; ++x) {
        const std::uint8_t* p = plain.Row(y) + x * plain.channels;
        const std::uint32_t alpha = plain.channels == 4 ? p[3] : 255;
        const std::uint32_t want =
            ((255 - alpha) << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        ASSERT_EQ(values[std::size_t(y * plain.width + x)], want) << x << "," << y;
      }
    }
    EXPECT_EQ(grey.grey.size(), values.size());
  }
}

TEST(SkinPng, OurFilesReadBackAndPassPngcheck) {
  wvtest::TempFolder folder;
  const std::vector<std::uint32_t> pixels = {0x00FF0000, 0xFF000000, 0x80123456, 0x7F00FF00};
  const std::vector<std::uint8_t> grey = {0, 50, 200, 255};
  const std::string colour_path = folder.path() + "/colour.png";
  const std::string grey_path = folder.path() + "/grey.png";
  ASSERT_TRUE(WritePngFile(colour_path, 2, 2, pixels.data(), false));
  ASSERT_TRUE(WritePngFile(grey_path, 4, 1, grey.data(), true));
  SkinPixels back;
  ReadPngFile(colour_path, &back, false);
  EXPECT_EQ(Values(back.colour), pixels);
  ReadPngFile(grey_path, &back, true);
  EXPECT_EQ(back.grey, grey);
  wv::MemoryFile stream;
  ASSERT_TRUE(WritePngStream(stream, 2, 2, pixels.data(), false));
  ReadPngMemory(stream.bytes(), &back, false);
  EXPECT_EQ(Values(back.colour), pixels);
  if (access("/usr/bin/pngcheck", X_OK) != 0) GTEST_SKIP() << "pngcheck is not installed";
  for (const std::string& path : {colour_path, grey_path}) {
    EXPECT_EQ(std::system(("/usr/bin/pngcheck -q '" + path + "' >/dev/null").c_str()), 0) << path;
  }
}

TEST(SkinPng, BrokenAndOversizedImagesAreEmpty) {
  std::vector<std::uint8_t> good = wvtest::WritePngWithLibpng(PngCases()[8].fields);
  SkinPixels pixels;
  for (std::size_t cut = 0; cut < good.size(); cut += 3) {
    ReadPngMemory(std::span(good).first(cut), &pixels, false);
    EXPECT_TRUE(pixels.Empty()) << cut;
  }
  wvtest::PngFields wide{16385, 1, 0, 1, false, {std::vector<std::uint8_t>(2049, 0)}};
  ReadPngMemory(wvtest::WritePngWithLibpng(wide), &pixels, true);
  EXPECT_TRUE(pixels.Empty());
  wvtest::PngFields large{4097, 4097, 0, 1, false, {}};
  large.rows.assign(4097, std::vector<std::uint8_t>(513, 0));
  ReadPngMemory(wvtest::WritePngWithLibpng(large), &pixels, true);
  EXPECT_TRUE(pixels.Empty());  // above 2^24 pixels
}

// BMP files with a mask, a key colour or neither.
TEST(SkinBmp, MasksKeysAndOpaqueImages) {
  wvtest::TempFolder folder;
  const std::vector<Pixel> picture = {0x102030, 0xFF00FF, 0x405060, 0xFF00FF};
  const std::string path = folder.Write("knob.bmp", wvtest::Bmp24(2, 2, picture));
  CSkinBitmap image(u"knob", 0);
  // No mask, no key pixel: every pixel opaque.
  ASSERT_FALSE(image.Load(path, -1, -1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.PixelAt(i % 2, i / 2), picture[i]) << i;
  // A key pixel: its colour becomes black and invisible; one outside the image means none.
  ASSERT_FALSE(image.Load(path, 1, 0));
  EXPECT_EQ(image.PixelAt(0, 0), 0x102030u);
  EXPECT_EQ(image.PixelAt(1, 0), 0xFF000000u);
  EXPECT_EQ(image.PixelAt(1, 1), 0xFF000000u);
  ASSERT_FALSE(image.Load(path, 5, 0));
  EXPECT_EQ(image.PixelAt(1, 0), 0xFF00FFu);
  // A white, grey and black mask (in another case): T is its red, even with a key pixel.
  folder.Write("KNOB_Mask.BMP", wvtest::Bmp24(2, 2, {0xFFFFFF, 0x808080, 0x000000, 0x40FF00}));
  ASSERT_FALSE(image.Load(path, 1, 0));
  EXPECT_EQ(image.PixelAt(0, 0), 0xFF102030u);
  EXPECT_EQ(image.PixelAt(1, 0), 0x80FF00FFu);
  EXPECT_EQ(image.PixelAt(0, 1), 0x00405060u);
  EXPECT_EQ(image.PixelAt(1, 1), 0x40FF00FFu);
  // As a grey image: (red + green + blue) / 3.
  CSkinBitmap grey(u"knob", 1);
  ASSERT_FALSE(grey.Load(path, -1, -1));
  EXPECT_EQ(grey.MaskAt(0, 0), (0x10 + 0x20 + 0x30) / 3);
  EXPECT_EQ(grey.MaskAt(1, 0), (255 + 255) / 3);
  // A mask that does not decode fails the load; so does a missing or broken image.
  folder.Write("knob_mask.bmp", std::string("BMjunk"));
  std::filesystem::remove(folder.path() + "/KNOB_Mask.BMP");
  EXPECT_TRUE(image.Load(path, -1, -1));
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_TRUE(image.Load(folder.path() + "/none.bmp", -1, -1));
  EXPECT_TRUE(image.Load(folder.Write("broken.bmp", std::string("BM")), -1, -1));
  // A PNG that exists but does not decode answers success, empty.
  EXPECT_FALSE(image.Load(folder.Write("broken.png", std::string("not a png")), -1, -1));
  EXPECT_TRUE(image.IsEmpty());
}

TEST(SkinBitmapSurface, NonOpaquePixelsAreBlack) {
  CSkinBitmap image;
  Fill(image, 3, 1, {0x00112233, 0x01112233, 0xFF112233});
  const Surface* surface = image.CreateGdiBitmap();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->At(0, 0), 0x112233u);
  EXPECT_EQ(surface->At(1, 0), 0u);
  EXPECT_EQ(surface->At(2, 0), 0u);
  EXPECT_EQ(image.CreateGdiBitmap(), surface);  // made once

  BitmapBits bits;
  Surface copy(2, 1);
  copy.Row(0)[1] = 0xABCDEF;
  bits.Capture(std::move(copy));
  EXPECT_EQ(bits.byte_size, 8u);
  EXPECT_EQ(bits.CreateBitmap().At(1, 0), 0xABCDEFu);
}

// The stored form of a CAnimBitmap, read at a file version.
struct Read {
  std::unique_ptr<CAnimBitmap> image;
  std::size_t remaining = 0;
};
Read ReadImage(const std::vector<std::uint8_t>& bytes, int version) {
  wv::Archive archive(bytes, wvtest::PanelClasses());
  FileVersionScope scope(version);
  CAnimBitmap* image = archive.ReadObjectOf<CAnimBitmap>();
  return {archive.TakeObjectAs(image), archive.Remaining()};
}
std::vector<std::uint8_t> Stored(int version, const wvtools::SkinImageRecord& record) {
  wvtools::DesignWriter writer;
  wvtools::WriteSkinImage(writer, version, record);
  return writer.TakeBytes();
}

wvtools::SkinImageRecord KnobRecord() {
  wvtools::SkinImageRecord r;
  r.name = u"Knob";
  r.width = 2;
  r.height = 3;
  r.pixels = {0x00FF0000, 0x8000FF00, 0xFF0000FF, 0x00010203, 0x00040506, 0x00070809};
  r.segment_count = 7;
  r.response_mode = 3;
  r.range_second = 40;
  r.range_first = 2;
  r.handle[2] = 5;
  r.frame_width = 2;
  r.frame_height = 1;
  r.last_frame = 2;
  r.type = 0;
  r.padding[0] = 1, r.padding[1] = 2, r.padding[2] = 3, r.padding[3] = 4;
  return r;
}

TEST(SkinStoredForm, FieldsAtEachFileVersion) {
  const wvtools::SkinImageRecord record = KnobRecord();
  for (int version : {94960, 94961, 95060, 95061, 95162, 95163, kCurrentFileVersion}) {
    SCOPED_TRACE(version);
    const Read read = ReadImage(Stored(version, record), version);
    ASSERT_NE(read.image, nullptr);
    EXPECT_EQ(read.remaining, 0u);  // every byte of the object consumed, no more
    const CAnimBitmap& image = *read.image;
    EXPECT_EQ(image.GetName(), u"Knob");
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 3);
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_EQ(image.PixelAt(int(i % 2), int(i / 2)), record.pixels[i]) << i;
    EXPECT_EQ(image.segment_count, 7);
    EXPECT_EQ(image.response_mode, 3);
    std::int32_t first = 0, second = 0;
    image.GetHandleRange(&first, &second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 40);
    EXPECT_EQ(image.handle_rect, (wv::gfx::RECT{0, 0, 5, 10}));
    EXPECT_EQ(image.last_frame, 2);
    EXPECT_EQ(image.type, 0);
    const bool padded = version >= 95061;
    EXPECT_EQ(image.GetPaddedFrameSize(), (padded ? wv::gfx::SIZE{5, 8} : wv::gfx::SIZE{2, 1}));
    EXPECT_EQ(image.GetPaddingOrigin(), (padded ? wv::gfx::POINT{1, 3} : wv::gfx::POINT{0, 0}));
  }
  // The kind is stored from 95163 on: a grey image before it is read as kind 0.
  wvtools::SkinImageRecord grey = record;
  grey.kind = 1;
  grey.grey = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ReadImage(Stored(95163, grey), 95163).image->MaskAt(1, 2), 6);
  EXPECT_EQ(ReadImage(Stored(95162, grey), 95162).image->GetKind(), 0);
}

TEST(SkinStoredForm, UnsoundFieldsGiveEmptyImagesOrTheWholeImage) {
  wvtools::SkinImageRecord record = KnobRecord();
  // Raw pixels whose count is not width x height: empty, the bytes still consumed.
  record.stored = std::vector<std::uint8_t>(5 * 4, 0x11);
  record.raw_count = 5;
  Read read = ReadImage(Stored(94960, record), 94960);
  EXPECT_TRUE(read.image->IsEmpty());
  EXPECT_EQ(read.remaining, 0u);
  // PNG bytes that do not decode: empty.
  record.stored = {1, 2, 3};
  EXPECT_TRUE(ReadImage(Stored(95163, record), 95163).image->IsEmpty());
  // Frame sizes of 0 or less mean the whole image; the last index stays within the image.
  record = KnobRecord();
  record.frame_width = 0;
  record.last_frame = 99;
  read = ReadImage(Stored(95163, record), 95163);
  EXPECT_EQ(read.image->frame_width, 2);
  EXPECT_EQ(read.image->frame_height, 3);
  EXPECT_EQ(read.image->last_frame, 0);
  record = KnobRecord();
  record.frame_height = 2;
  record.last_frame = -5;
  EXPECT_EQ(ReadImage(Stored(95163, record), 95163).image->last_frame, 0);
  record.last_frame = 7;
  EXPECT_EQ(ReadImage(Stored(95163, record), 95163).image->last_frame, 0);  // 3 / 2 - 1
  // A negative PNG byte count is an archive error.
  wvtools::DesignWriter writer;
  writer.BeginObject("CAnimBitmap");
  writer.out().WriteInt(1);
  writer.out().WriteInt(1);
  writer.out().WriteString(u"x");
  writer.out().WriteInt(0);
  writer.out().WriteInt(-1);
  try {
    ReadImage(writer.TakeBytes(), 95163);
    ADD_FAILURE() << "no error";
  } catch (const wv::ArchiveError& error) {
    EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile);
  }
}

// A stored PNG image is decoded on the first use of its pixels or its size: until then its layout
// follows the size its header announces. Every accessor decodes it, with the answer an image
// decoded at once gives.
TEST(SkinStoredForm, APngImageWaitsForItsFirstUse) {
  wvtools::SkinImageRecord record = KnobRecord();
  record.frame_width = 0;  // the whole image
  record.last_frame = 99;
  const std::vector<std::uint8_t> bytes = Stored(kCurrentFileVersion, record);
  const auto read = [&] { return ReadImage(bytes, kCurrentFileVersion).image; };
  {
    const std::unique_ptr<CAnimBitmap> image = read();
    EXPECT_TRUE(image->DecodePending());
    EXPECT_EQ(image->frame_width, 2);
    EXPECT_EQ(image->frame_height, 3);
    EXPECT_EQ(image->last_frame, 0);
    EXPECT_EQ(image->GetPaddedFrameSize(), (wv::gfx::SIZE{5, 10}));
    EXPECT_TRUE(image->DecodePending());
  }
  Surface surface(4, 4);
  const struct {
    const char* accessor;
    std::function<bool(CAnimBitmap&)> answers;
  } kAccessors[] = {
      {"IsEmpty", [](CAnimBitmap& i) { return !i.IsEmpty(); }},
      {"Width", [](CAnimBitmap& i) { return i.Width() == 2; }},
      {"Height", [](CAnimBitmap& i) { return i.Height() == 3; }},
      {"PixelAt", [](CAnimBitmap& i) { return i.PixelAt(1, 2) == 0x00070809u; }},
      {"ColourPixels", [](CAnimBitmap& i) { return i.ColourPixels() != nullptr; }},
      {"CreateGdiBitmap", [](CAnimBitmap& i) { return i.CreateGdiBitmap() != nullptr; }},
      {"BlendTo",
       [&](CAnimBitmap& i) {
         DeviceContext dc(&surface);
         i.BlendTo(dc, 0, 0, 2, 3, 0, 0);
         return surface.At(0, 0) == 0x00FF0000u;
       }},
      {"BlendToLinear",
       [&](CAnimBitmap& i) {
         DeviceContext dc(&surface);
         i.BlendToLinear(dc, 0, 0, 2, 3, 0, 0);
         return surface.At(1, 2) == 0x00070809u;
       }},
  };
  for (const auto& accessor : kAccessors) {
    SCOPED_TRACE(accessor.accessor);
    surface.Fill(0);
    const std::unique_ptr<CAnimBitmap> image = read();
    EXPECT_TRUE(accessor.answers(*image));
    EXPECT_FALSE(image->DecodePending());
  }
  wvtools::SkinImageRecord grey = record;
  grey.kind = 1;
  grey.grey = {1, 2, 3, 4, 5, 6};
  const std::unique_ptr<CAnimBitmap> mask =
      ReadImage(Stored(kCurrentFileVersion, grey), kCurrentFileVersion).image;
  EXPECT_TRUE(mask->DecodePending());
  EXPECT_NE(mask->GreyPixels(), nullptr);
  EXPECT_FALSE(mask->DecodePending());
}

// A header that announces a size over data that does not decode: the layout follows the
// announced size until the first use, then the empty image's, as when decoded at once.
TEST(SkinStoredForm, AnImageThatFailsToDecodeTakesItsLayoutAgain) {
  const std::vector<std::uint32_t> pixels(6, 0x00102030);
  wv::MemoryFile file;
  ASSERT_TRUE(WritePngStream(file, 2, 3, pixels.data(), false));
  const std::vector<std::uint8_t> whole(file.bytes().begin(), file.bytes().end());
  // The signature, the header chunk and a few bytes more.
  std::vector<std::uint8_t> png(whole.begin(), whole.begin() + 40);
  wvtools::SkinImageRecord record = KnobRecord();
  record.stored = png;
  record.frame_width = 0;
  record.last_frame = 1;
  const std::unique_ptr<CAnimBitmap> image =
      ReadImage(Stored(kCurrentFileVersion, record), kCurrentFileVersion).image;
  EXPECT_TRUE(image->DecodePending());
  EXPECT_EQ(image->frame_width, 2);
  EXPECT_EQ(image->frame_height, 3);
  EXPECT_EQ(image->last_frame, 0);
  EXPECT_TRUE(image->IsEmpty());
  EXPECT_EQ(image->Width(), 0);
  EXPECT_EQ(image->frame_width, 0);
  EXPECT_EQ(image->frame_height, 0);
  EXPECT_EQ(image->last_frame, 0);
  // A header beyond the skin's limits, or none at all, never waits: the image is empty at once.
  record.stored = whole;
  record.stored[16] = 0x7F;  // a width of more than 2^30
  const std::unique_ptr<CAnimBitmap> huge =
      ReadImage(Stored(kCurrentFileVersion, record), kCurrentFileVersion).image;
  EXPECT_FALSE(huge->DecodePending());
  EXPECT_TRUE(huge->IsEmpty());
  EXPECT_EQ(huge->frame_width, 0);
}

TEST(SkinStoredForm, EveryCutIsACleanArchiveError) {
  for (int version : {94960, 95163}) {
    const std::vector<std::uint8_t> bytes = Stored(version, KnobRecord());
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + cut);
      try {
        const Read read = ReadImage(part, version);
        // A cut at 0 reads nothing: there is no object at all.
        EXPECT_EQ(cut, 0u);
        EXPECT_EQ(read.image, nullptr);
      } catch (const wv::ArchiveError& error) {
        EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile) << cut;
      }
    }
  }
  // A storing archive cannot read one.
  wv::Archive storing(wv::Archive::StoreTag{});
  CAnimBitmap image;
  try {
    image.Serialize(storing);
    ADD_FAILURE() << "no error";
  } catch (const wv::ArchiveError& error) {
    EXPECT_EQ(error.cause(), wv::kArchiveWriteOnly);
  }
}

}  // namespace

}  // namespace skin_bitmap_test
