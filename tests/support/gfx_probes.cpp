/*
 * Reads pixels back from a drawn surface and prepares the fonts and folders that drawing tests
 * use. The counting probes share one template that clips a rectangle and applies a colour test to
 * each pixel through ColorAt. The PNG writers get their folder from TestOutputFolder, which
 * creates it on demand.
 */
#include "tests/support/gfx_probes.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/gfx/png.h"

namespace wvtest {

wv::gfx::COLORREF ColorAt(const wv::gfx::Surface& surface, std::int32_t x, std::int32_t y) {
  return wv::gfx::ToColorRef(surface.At(x, y));
}

namespace gfx_probes_cpp {
namespace {

template <typename Match>
int Count(const wv::gfx::Surface& surface, const wv::gfx::RECT& rect, Match match) {
  // Clipping first keeps each coordinate passed to ColorAt inside the surface; a rectangle wholly
  // outside counts 0.
  const wv::gfx::RECT r = wv::gfx::Intersect(rect, surface.Bounds());
  int count = 0;
  for (std::int32_t y = r.top; y < r.bottom; ++y)
    for (std::int32_t x = r.left; x < r.right; ++x) count += match(ColorAt(surface, x, y)) ? 1 : 0;
  return count;
}

}  // namespace
}  // namespace gfx_probes_cpp

int CountColor(const wv::gfx::Surface& surface, const wv::gfx::RECT& rect,
               wv::gfx::COLORREF color) {
  return gfx_probes_cpp::Count(surface, rect, [&](wv::gfx::COLORREF c) { return c == color; });
}

int CountUnlike(const wv::gfx::Surface& surface, const wv::gfx::RECT& rect,
                wv::gfx::COLORREF background) {
  return gfx_probes_cpp::Count(surface, rect, [&](wv::gfx::COLORREF c) { return c != background; });
}

wv::gfx::RECT InkBounds(const wv::gfx::Surface& surface, wv::gfx::COLORREF background) {
  // Starts inside out, so the first differing pixel sets all four edges through min and max.
  wv::gfx::RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (std::int32_t y = 0; y < surface.Height(); ++y)
    for (std::int32_t x = 0; x < surface.Width(); ++x)
      if (ColorAt(surface, x, y) != background) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        // Right and bottom are exclusive, hence the + 1: a single pixel at (3, 5) gives the box 3,
        // 5, 4, 6.
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box.IsEmpty() ? wv::gfx::RECT{} : box;
}

void PinTestFonts() {
  static std::once_flag once;
  // The final 1 replaces a value already in the environment, so a developer's own setting does not
  // change the fonts. Later calls do nothing.
  std::call_once(once, [] { setenv("FONTCONFIG_FILE", WAVORIC_TEST_FONTS_CONF, 1); });
}

std::string TestOutputFolder(const std::string& area) {
  const std::filesystem::path folder = std::filesystem::path(WAVORIC_TEST_OUTPUT_DIR) / area;
  std::error_code ignored;
  // An error is not reported here; if the folder is missing, it shows when a file is written into
  // it.
  std::filesystem::create_directories(folder, ignored);
  return folder.string();
}

std::string WriteSurfacePng(const wv::gfx::Surface& surface, const std::string& name) {
  return WriteSurfacePngIn(surface, "gfx", name);
}

std::string WriteSurfacePngIn(const wv::gfx::Surface& surface, const std::string& area,
                              const std::string& name) {
  const std::string path = TestOutputFolder(area) + "/" + name + ".png";
  // A pixel 0x00RRGGBB is stored as the bytes blue, green, red, 0: read as blue-green-red order
  // with an inverted alpha, every pixel is opaque.
  wv::gfx::PngRows rows;
  rows.width = surface.Width();
  rows.height = surface.Height();
  rows.format = wv::gfx::PngRows::Format::kRgba;
  rows.pixels = reinterpret_cast<const std::uint8_t*>(surface.Row(0));
  // Stride() counts pixels while PngRows wants bytes, so it is scaled by the pixel size.
  rows.stride = static_cast<std::size_t>(surface.Stride()) * sizeof(wv::gfx::Pixel);
  if (!wv::gfx::WritePngFile(path, rows, wv::gfx::kPngBgr | wv::gfx::kPngInvertAlpha)) return {};
  return path;
}

}  // namespace wvtest
