// Pixel probes for tests of the 2-D layer. Colours are COLORREF values (0x00BBGGRR), the form
// panel code names them in.
#pragma once

#include <cstdint>

#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

namespace wvtest {

// The colour at (x, y), which must lie inside the surface.
wv::gfx::COLORREF ColorAt(const wv::gfx::Surface& surface, std::int32_t x, std::int32_t y);

// How many pixels of `rect` (limited to the surface) have `color`.
int CountColor(const wv::gfx::Surface& surface, const wv::gfx::RECT& rect, wv::gfx::COLORREF color);

// How many pixels of `rect` (limited to the surface) differ from `background`.
int CountUnlike(const wv::gfx::Surface& surface, const wv::gfx::RECT& rect,
                wv::gfx::COLORREF background);
inline int CountUnlike(const wv::gfx::Surface& surface, wv::gfx::COLORREF background) {
  return CountUnlike(surface, surface.Bounds(), background);
}

// The smallest rectangle holding every pixel that differs from `background`; empty (all 0)
// when there is none.
wv::gfx::RECT InkBounds(const wv::gfx::Surface& surface, wv::gfx::COLORREF background);

}  // namespace wvtest
