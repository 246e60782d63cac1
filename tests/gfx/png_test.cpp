// PNG files through the one libpng wrapper: round trips, what other tools make of our files,
// real icons, and broken bytes that must fail cleanly without reading past their range.
#include "platform/gfx/png.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/gfx_probes.h"

namespace png_test {
namespace {

using namespace wv::gfx;

std::vector<std::uint8_t> Encode(const PngRows& rows, unsigned transforms) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodePng(rows, transforms, &bytes, &error)) << error;
  return bytes;
}

// A small RGBA image with every alpha the skins use: opaque, invisible and partial.
std::vector<std::uint8_t> SmallRgbaPng() {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 6 * 4; ++i)
    rgba.insert(rgba.end(), {std::uint8_t(i * 10), std::uint8_t(255 - i), std::uint8_t(i),
                             std::uint8_t(i % 3 == 0 ? 255 : i * 7)});
  return Encode({6, 4, PngRows::Format::kRgba, rgba.data(), 6 * 4}, 0);
}

TEST(Png, GreyRoundTrip) {
  std::vector<std::uint8_t> grey(7 * 3);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 12);
  const auto bytes = Encode({7, 3, PngRows::Format::kGrey, grey.data(), 7}, 0);
  PngImage image;
  ASSERT_TRUE(DecodePng(bytes, 0, &image));
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.color_type, 0);
  EXPECT_EQ(image.channels, 1);
  EXPECT_EQ(image.bytes, grey);
  // Read as colour: three equal channels.
  ASSERT_TRUE(DecodePng(bytes, kPngGrayToRgb, &image));
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ(image.Row(2)[3 * 4 + 1], grey[2 * 7 + 4]);
}

// Skin images are 32-bit values 0xTTRRGGBB (T = transparency): written with blue-green-red order
// and inverted alpha, read back with the transforms 1173, they come back unchanged.
TEST(Png, TransparencyPixelsRoundTripThroughTheSkinTransforms) {
  const std::vector<std::uint32_t> pixels = {0x00FF0000, 0xFF000000, 0x80123456,
                                             0x00FFFFFF, 0x7F00FF00, 0x01ABCDEF};
  const auto bytes = Encode(
      {3, 2, PngRows::Format::kRgba, reinterpret_cast<const std::uint8_t*>(pixels.data()), 3 * 4},
      kPngBgr | kPngInvertAlpha);
  PngImage image;
  ASSERT_TRUE(DecodePng(bytes, 1173, &image));
  EXPECT_EQ(image.color_type, 6);
  ASSERT_EQ(image.bytes.size(), pixels.size() * 4);
  std::vector<std::uint32_t> back(pixels.size());
  std::memcpy(back.data(), image.bytes.data(), image.bytes.size());
  EXPECT_EQ(back, pixels);
  // Stored plainly, the first pixel is opaque red.
  ASSERT_TRUE(DecodePng(bytes, 0, &image));
  EXPECT_EQ(std::vector<std::uint8_t>(image.Row(0), image.Row(0) + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(Png, PngcheckAcceptsWhatWeWrite) {
  if (access("/usr/bin/pngcheck", X_OK) != 0) GTEST_SKIP() << "pngcheck is not installed";
  const std::string folder = wvtest::TestOutputFolder("gfx");
  std::vector<std::uint8_t> grey(33 * 17, 0x5A);
  const std::string grey_path = folder + "/pngcheck_grey.png";
  ASSERT_TRUE(WritePngFile(grey_path, {33, 17, PngRows::Format::kGrey, grey.data(), 33}, 0));
  Surface surface(40, 20);
  surface.Fill(0x336699);
  const std::string rgba_path = wvtest::WriteSurfacePng(surface, "pngcheck_surface");
  ASSERT_FALSE(rgba_path.empty());
  for (const std::string& path : {grey_path, rgba_path})
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "' > /dev/null").c_str()), 0) << path;
}

TEST(Png, DebianIconsDecode) {
  const std::filesystem::path theme = "/usr/share/icons/Adwaita";
  if (!std::filesystem::exists(theme / "16x16")) GTEST_SKIP() << "adwaita-icon-theme is missing";
  int decoded = 0;
  for (const char* size : {"16x16", "48x48"}) {
    int in_folder = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(theme / size)) {
      if (entry.path().extension() != ".png" || in_folder == 25) continue;
      ++in_folder;
      PngImage image;
      std::string error;
      ASSERT_TRUE(DecodePngFile(entry.path().string(), kPngExpand | kPngStrip16 | kPngGrayToRgb,
                                &image, &error))
          << entry.path() << ": " << error;
      const int expected = std::atoi(size);
      EXPECT_EQ(image.width, expected) << entry.path();
      EXPECT_EQ(image.height, expected) << entry.path();
      EXPECT_GE(image.channels, 3);
      EXPECT_EQ(image.bit_depth, 8);
      ++decoded;
    }
  }
  EXPECT_EQ(decoded, 50);
}

TEST(Png, CutOrFlippedBytesFailCleanly) {
  const std::vector<std::uint8_t> whole = SmallRgbaPng();
  PngImage image;
  ASSERT_TRUE(DecodePng(whole, 1173, &image));
  // Each prefix in a buffer of its own size, so that AddressSanitizer sees a read past it.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + n);
    std::string error;
    EXPECT_FALSE(DecodePng(cut, 1173, &image, &error)) << "cut at " << n;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(image.bytes.empty());
  }
  int failed = 0;
  for (std::size_t n = 0; n < whole.size(); ++n) {
    for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> flipped = whole;
      flipped[n] ^= mask;
      std::string error;
      const bool ok = DecodePng(flipped, 1173, &image, &error);
      if (ok) {
        EXPECT_EQ(image.bytes.size(), image.row_bytes * image.height);
      } else {
        EXPECT_FALSE(error.empty());
        ++failed;
      }
    }
  }
  EXPECT_GT(failed, static_cast<int>(whole.size()));  // the checksums catch most flips
}

TEST(Png, RefusedInputsAndLimits) {
  PngImage image;
  std::string error;
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'};
  EXPECT_FALSE(DecodePng(text, 0, &image, &error));
  EXPECT_EQ(error, "not a PNG file");
  EXPECT_FALSE(DecodePng(SmallRgbaPng(), 0x0008, &image, &error));  // a transform not built
  EXPECT_EQ(error, "unsupported PNG transform");
  EXPECT_FALSE(DecodePngFile("/nonexistent/file.png", 0, &image, &error));

  // A header claiming 10000 x 10000 RGBA pixels (400 MB) is refused before anything is sized.
  std::vector<std::uint8_t> big = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&big](const char* type, std::vector<std::uint8_t> data) {
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) big.push_back(static_cast<std::uint8_t>(length >> shift));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    big.insert(big.end(), body.begin(), body.end());
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body.data(), body.size()));
    for (int shift : {24, 16, 8, 0}) big.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  chunk("IHDR", {0, 0, 0x27, 0x10, 0, 0, 0x27, 0x10, 8, 6, 0, 0, 0});
  chunk("IDAT", {});
  EXPECT_FALSE(DecodePng(big, 0, &image, &error));
  EXPECT_EQ(error, "PNG image too large");

  // 67 bytes claiming 4096 x 4096 RGBA pixels, interlaced and not: data that cannot hold the
  // image is refused before the image is sized (interlaced images are decoded whole).
  for (const std::uint8_t interlace : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(interlace));
    big.assign({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    chunk("IHDR", {0, 0, 0x10, 0, 0, 0, 0x10, 0, 8, 6, 0, 0, interlace});
    chunk("IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    chunk("IEND", {});
    ASSERT_EQ(big.size(), 67u);
    EXPECT_FALSE(DecodePng(big, 0, &image, &error));
    EXPECT_EQ(error, "PNG data too short for its image size");
  }
  // The bound leaves room for the best compression there is: an image of zeros decodes.
  const std::vector<std::uint8_t> zeros(2048 * 2048, 0);
  const std::vector<std::uint8_t> blank =
      Encode({2048, 2048, PngRows::Format::kGrey, zeros.data(), 2048}, 0);
  ASSERT_TRUE(DecodePng(blank, 0, &image, &error)) << error << " (" << blank.size() << " bytes)";
  EXPECT_EQ(image.width, 2048);

  std::vector<std::uint8_t> out;
  std::uint8_t pixel[4] = {};
  EXPECT_FALSE(EncodePng({0, 1, PngRows::Format::kRgba, pixel, 4}, 0, &out));
  EXPECT_FALSE(EncodePng({2, 1, PngRows::Format::kRgba, pixel, 4}, 0, &out));  // short stride
  EXPECT_FALSE(EncodePng({1, 1, PngRows::Format::kGrey, pixel, 1}, kPngBgr, &out));
}

TEST(Png, LibraryVersionIsTheInstalledOne) {
  // "major.minor.release", as the running library reports it.
  const std::string version = PngLibraryVersion();
  int major = -1, minor = -1, release = -1;
  EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &release), 3) << version;
  EXPECT_EQ(major, 1) << version;
}

}  // namespace

}  // namespace png_test
