// The pixel rules, in device coordinates. Used by DeviceContext; panel code draws through a
// device context, never through these. Every function writes only inside `Target::clip`, which
// must lie inside the memory; coordinates are 64-bit so that a logical coordinate plus a viewport
// origin never overflows.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"

namespace wv::gfx::raster {

struct Target {
  Pixel* pixels = nullptr;
  std::int32_t stride = 0;
  RECT clip;  // device pixels that may be written
};

struct Point64 {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// Fills the device rectangle [left, right) x [top, bottom).
void FillRect(const Target& target, std::int64_t left, std::int64_t top, std::int64_t right,
              std::int64_t bottom, Pixel color);

// A 1-pixel line from `from` towards `to`, leaving out `to`. Steps along the longer axis; the
// shorter axis advances where i x (short / long) rounds up, halves rounding away from `from`.
// Horizontal, vertical and 45-degree lines therefore set exactly their own pixels.
void Line(const Target& target, Point64 from, Point64 to, Pixel color);

// A line of a wide pen (width >= 2): every pixel whose centre lies within width / 2 of the
// segment, so ends and joins are round. An even width measures from pixel centres shifted by
// half a pixel right and down, so that the line is exactly `width` pixels across, the extra half
// pixel falling above and left of the exact line. Both ends are drawn.
void WideLine(const Target& target, Point64 from, Point64 to, std::int32_t width, Pixel color);

// Fills a polygon by the alternate (even-odd) rule: on each pixel row y, the pixels x with
// ceil(a) <= x < ceil(b) between pairs of edge crossings a < b taken at y; an edge counts on the
// rows from its upper end to just above its lower end. Right and bottom edges stay unfilled.
void FillPolygon(const Target& target, std::span<const Point64> points, Pixel color);

// Blends `color` over the destination with coverage 0..255.
inline Pixel Blend(Pixel dst, Pixel color, std::uint32_t coverage) {
  const std::uint32_t inverse = 255 - coverage;
  auto channel = [&](int shift) {
    const std::uint32_t s = (color >> shift) & 0xFF;
    const std::uint32_t d = (dst >> shift) & 0xFF;
    return ((s * coverage + d * inverse + 127) / 255) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

}  // namespace wv::gfx::raster
