// A 32-bit pixel surface: width x height pixels of 0x00RRGGBB, rows top to bottom, `Stride()`
// pixels from one row to the next. A surface owns its memory or wraps memory that someone else
// owns (a window's image, a shared tile).
//
// Rows are always top-down. Code that addresses a tile bottom-up (row 127 - y of a 128-pixel
// tile) reaches the same pixel as Row(y) here: no bottom-up layout exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"

namespace wv::gfx {

class Surface {
 public:
  // An empty surface (0 x 0); drawing into it does nothing.
  Surface() = default;
  // Owns width x height pixels, all 0 (black). A negative size counts as 0.
  Surface(std::int32_t width, std::int32_t height);
  // Wraps memory of at least stride x height pixels that outlives the surface; stride >= width.
  Surface(Pixel* pixels, std::int32_t width, std::int32_t height, std::int32_t stride);

  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Stride() const { return stride_; }
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
  RECT Bounds() const { return RECT{0, 0, width_, height_}; }

  // Row y (0 <= y < Height()); the row holds Width() pixels.
  Pixel* Row(std::int32_t y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }
  const Pixel* Row(std::int32_t y) const {
    return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_;
  }
  // The pixel at (x, y), which must lie inside the surface.
  Pixel At(std::int32_t x, std::int32_t y) const { return Row(y)[x]; }

  // Sets every pixel.
  void Fill(Pixel value);

 private:
  std::unique_ptr<Pixel[]> owned_;
  Pixel* pixels_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t stride_ = 0;
};

}  // namespace wv::gfx
