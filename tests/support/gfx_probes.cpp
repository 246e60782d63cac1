#include "tests/support/gfx_probes.h"

#include <algorithm>

namespace wvtest {

using wv::gfx::COLORREF;
using wv::gfx::RECT;
using wv::gfx::Surface;

COLORREF ColorAt(const Surface& surface, std::int32_t x, std::int32_t y) {
  return wv::gfx::ToColorRef(surface.At(x, y));
}

namespace {

template <typename Match>
int Count(const Surface& surface, const RECT& rect, Match match) {
  const RECT r = wv::gfx::Intersect(rect, surface.Bounds());
  int count = 0;
  for (std::int32_t y = r.top; y < r.bottom; ++y)
    for (std::int32_t x = r.left; x < r.right; ++x) count += match(ColorAt(surface, x, y)) ? 1 : 0;
  return count;
}

}  // namespace

int CountColor(const Surface& surface, const RECT& rect, COLORREF color) {
  return Count(surface, rect, [&](COLORREF c) { return c == color; });
}

int CountUnlike(const Surface& surface, const RECT& rect, COLORREF background) {
  return Count(surface, rect, [&](COLORREF c) { return c != background; });
}

RECT InkBounds(const Surface& surface, COLORREF background) {
  RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (std::int32_t y = 0; y < surface.Height(); ++y)
    for (std::int32_t x = 0; x < surface.Width(); ++x)
      if (ColorAt(surface, x, y) != background) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box.IsEmpty() ? RECT{} : box;
}

}  // namespace wvtest
