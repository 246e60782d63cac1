// Support for tests of the 2-D layer: pixel probes, surfaces written as PNG files into the test
// output folder, and the fonts the tests draw with. Colours are COLORREF values (0x00BBGGRR),
// the form panel code names them in.
#pragma once

#include <cstdint>
#include <string>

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

// Makes fontconfig use the tests' own configuration: the faces of fonts-dejavu-core and
// fonts-liberation2 only, with fontconfig's metric aliases ("Arial" to Liberation Sans, ...) and
// DejaVu as the generic families. Must run before the first font is used (a test environment
// of each executable that draws text calls it).
void PinTestFonts();

// The folder for files that tests write (made when missing): <build>/test-output/<area>.
std::string TestOutputFolder(const std::string& area);

// Writes the surface as an opaque RGB(A) PNG into the "gfx" test output folder as <name>.png
// and answers the path; an empty text when it could not be written.
std::string WriteSurfacePng(const wv::gfx::Surface& surface, const std::string& name);
// The same into the test output folder of `area`.
std::string WriteSurfacePngIn(const wv::gfx::Surface& surface, const std::string& area,
                              const std::string& name);

}  // namespace wvtest
