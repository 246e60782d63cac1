// An icon: RGBA pixels with straight (not premultiplied) alpha, drawn over what lies below it
// (DeviceContext::DrawIconEx). Icons are small and copied rarely; any thread may read one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wv::gfx {

class Icon {
 public:
  Icon() = default;
  // From width x height pixels of four bytes each, red, green, blue, alpha, rows `stride` bytes
  // apart. A negative size or a null pointer gives an empty icon.
  Icon(std::int32_t width, std::int32_t height, const std::uint8_t* rgba, std::size_t stride);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  bool IsEmpty() const { return pixels_.empty(); }
  // 0xAARRGGBB at (x, y), which must lie inside the icon.
  std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
  }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace wv::gfx
