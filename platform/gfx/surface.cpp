/*
 * Sets up a pixel buffer, either allocated and zeroed here or supplied by the caller, and fills
 * it.
 */
#include "platform/gfx/surface.h"

#include <algorithm>

namespace wv::gfx {

Surface::Surface(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), stride_(std::max(width, 0)) {
  if (width_ > 0 && height_ > 0) {
    owned_ = std::make_unique<Pixel[]>(static_cast<std::size_t>(width_) * height_);  // zeroed
    pixels_ = owned_.get();
  } else {
    // One size of zero clears both, so an empty surface has no width either.
    width_ = height_ = stride_ = 0;
  }
}

Surface::Surface(Pixel* pixels, std::int32_t width, std::int32_t height, std::int32_t stride)
    : pixels_(pixels), width_(width), height_(height), stride_(stride) {
  if (pixels == nullptr || width <= 0 || height <= 0 || stride < width) {
    pixels_ = nullptr;
    width_ = height_ = stride_ = 0;
  }
}

void Surface::Fill(Pixel value) {
  // Goes row by row, leaving memory between the width and a larger stride untouched.
  for (std::int32_t y = 0; y < height_; ++y) std::fill_n(Row(y), width_, value);
}

}  // namespace wv::gfx
