// Points, sizes and rectangles of the 2-D layer, with the field names and the conventions of the
// platform's drawing interface: a rectangle holds its left and top edges and excludes its right
// and bottom edges, so (2, 2, 8, 8) covers the pixels 2..7 in both directions.
#pragma once

#include <algorithm>
#include <cstdint>

namespace wv::gfx {

struct POINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;

  constexpr std::int32_t Width() const { return right - left; }
  constexpr std::int32_t Height() const { return bottom - top; }
  // Empty when it covers no pixel (also when inverted).
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr bool Contains(std::int32_t x, std::int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};

// The common part of two rectangles; an empty result is (0, 0, 0, 0).
constexpr RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return r.IsEmpty() ? RECT{} : r;
}

constexpr RECT Offset(const RECT& r, std::int32_t dx, std::int32_t dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace wv::gfx
