/*
 * Draws rectangles, lines, wide lines and polygons straight into the target's pixel memory. Each
 * function first narrows its work to the clip, so the inner loops write without testing each pixel
 * against it. Line works in integers, with 128-bit intermediates where products may outgrow 64
 * bits, while WideLine measures distances in doubles. FillPolygon turns each row into spans and
 * hands them to FillRect, which does the final clipping. Nothing is kept between calls.
 */
#include "platform/gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace wv::gfx::raster {

namespace raster_cpp {
namespace {

using Int128 = __int128;

// floor(a / b) and ceil(a / b) for b > 0.
Int128 FloorDiv(Int128 a, Int128 b) {
  // C++ division truncates towards zero, so a negative inexact quotient is lowered by one: -7 / 2
  // gives -3 with remainder -1, hence -4. CeilDiv(7, 2) negates that result to 4.
  Int128 q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}
Int128 CeilDiv(Int128 a, Int128 b) { return -FloorDiv(-a, b); }

std::int64_t Clamp64(Int128 v, std::int64_t lo, std::int64_t hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<std::int64_t>(v));
}

}  // namespace
}  // namespace raster_cpp

void FillRect(const Target& target, std::int64_t left, std::int64_t top, std::int64_t right,
              std::int64_t bottom, Pixel color) {
  const std::int64_t l = std::max<std::int64_t>(left, target.clip.left);
  const std::int64_t t = std::max<std::int64_t>(top, target.clip.top);
  const std::int64_t r = std::min<std::int64_t>(right, target.clip.right);
  const std::int64_t b = std::min<std::int64_t>(bottom, target.clip.bottom);
  // Also ends the call for an inverted rectangle or one wholly outside the clip.
  if (l >= r || t >= b) return;
  for (std::int64_t y = t; y < b; ++y)
    std::fill(target.pixels + y * target.stride + l, target.pixels + y * target.stride + r, color);
}

void Line(const Target& target, Point64 from, Point64 to, Pixel color) {
  const std::int64_t dx = to.x - from.x;
  const std::int64_t dy = to.y - from.y;
  // Beyond drawing nothing for equal ends, this keeps d_major above zero for the divisions below.
  if (dx == 0 && dy == 0) return;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t d_major = x_major ? std::llabs(dx) : std::llabs(dy);
  const std::int64_t d_minor = x_major ? std::llabs(dy) : std::llabs(dx);
  const std::int64_t s_major = (x_major ? dx : dy) < 0 ? -1 : 1;
  const std::int64_t s_minor = (x_major ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t major0 = x_major ? from.x : from.y;
  const std::int64_t minor0 = x_major ? from.y : from.x;
  const RECT& c = target.clip;
  const std::int64_t major_lo = x_major ? c.left : c.top;
  const std::int64_t major_hi = x_major ? c.right : c.bottom;
  const std::int64_t minor_lo = x_major ? c.top : c.left;
  const std::int64_t minor_hi = x_major ? c.bottom : c.right;

  std::int64_t first = 0;
  std::int64_t last = d_major;
  // When both ends lie inside, so does every step between them, and the clipping arithmetic can be
  // skipped.
  const bool inside = std::min(from.x, to.x) >= c.left && std::max(from.x, to.x) < c.right &&
                      std::min(from.y, to.y) >= c.top && std::max(from.y, to.y) < c.bottom;
  if (!inside) {
    // Steps i in [first, last) put the major coordinate inside the clip.
    if (s_major > 0) {
      first = std::max(first, major_lo - major0);
      last = std::min(last, major_hi - major0);
    } else {
      // Moving down, step i sits at major0 - i. From 120 with a clip of 0..99 the first step is 21
      // (pixel 99) and the end is 121, one past the step on pixel 0.
      first = std::max(first, major0 - major_hi + 1);
      last = std::min(last, major0 - major_lo + 1);
    }
    if (first >= last) return;

    // Minor offset at step i: q(i) = floor((2 i d_minor + d_major) / (2 d_major)), which never
    // decreases. The first step whose q reaches k is ceil((2k - 1) d_major / (2 d_minor)); the
    // steps are narrowed so that the minor coordinate stays inside the clip as well.
    if (d_minor == 0) {
      if (minor0 < minor_lo || minor0 >= minor_hi) return;
    } else {
      // Offset 0 holds from step 0, hence the shortcut. For a line from (0, 0) to (10, 4), offset
      // 1 is first reached at ceil(10 / 8) = 2 and offset 2 at ceil(30 / 8) = 4.
      auto first_reaching = [&](raster_cpp::Int128 k) -> raster_cpp::Int128 {
        return k <= 0 ? raster_cpp::Int128{0}
                      : raster_cpp::CeilDiv((2 * k - 1) * d_major, raster_cpp::Int128{2} * d_minor);
      };
      // k_lo and k_hi are the smallest and largest minor offsets inside the clip. The step that
      // first reaches k_hi + 1 has already left it, so it serves as the exclusive end.
      const raster_cpp::Int128 k_lo = s_minor > 0 ? raster_cpp::Int128{minor_lo} - minor0
                                                  : raster_cpp::Int128{minor0} - minor_hi + 1;
      const raster_cpp::Int128 k_hi = s_minor > 0 ? raster_cpp::Int128{minor_hi} - 1 - minor0
                                                  : raster_cpp::Int128{minor0} - minor_lo;
      // The line starts past the edge it is moving towards, so it never enters the clip.
      if (k_hi < 0) return;
      first = raster_cpp::Clamp64(std::max<raster_cpp::Int128>(first, first_reaching(k_lo)), 0,
                                  d_major);
      last = raster_cpp::Clamp64(std::min<raster_cpp::Int128>(last, first_reaching(k_hi + 1)), 0,
                                 d_major);
      if (first >= last) return;
    }
  }

  // Every step in [first, last) lands inside the clip.
  const std::int64_t two_major = 2 * d_major;
  const std::int64_t two_minor = 2 * d_minor;
  std::int64_t quotient = 0;
  // Starting at half of two_major gives the rounding in q(i).
  std::int64_t remainder = d_major;
  // Jumps straight to the first visible step with the state the loop would have had. In the
  // example above, step 2 gives 26, so quotient 1 and remainder 6.
  if (first > 0) {
    const raster_cpp::Int128 start = raster_cpp::Int128{2} * first * d_minor + d_major;
    quotient = static_cast<std::int64_t>(start / two_major);
    remainder = static_cast<std::int64_t>(start % two_major);
  }
  const std::int64_t minor = minor0 + s_minor * quotient;
  const std::int64_t major = major0 + s_major * first;
  const std::int64_t stride = target.stride;
  const std::int64_t step_major = x_major ? s_major : s_major * stride;
  const std::int64_t step_minor = x_major ? s_minor * stride : s_minor;
  std::int64_t offset = x_major ? minor * stride + major : major * stride + minor;
  for (std::int64_t i = first; i < last; ++i) {
    target.pixels[offset] = color;
    offset += step_major;
    remainder += two_minor;
    // One subtraction is enough, because d_minor never exceeds d_major and the minor axis moves at
    // most one pixel per step.
    if (remainder >= two_major) {
      remainder -= two_major;
      offset += step_minor;
    }
  }
}

void WideLine(const Target& target, Point64 from, Point64 to, std::int32_t width, Pixel color) {
  const double radius = width / 2.0;
  // For width 2 on row 5, rows 4 and 5 lie 0.5 from the line and are drawn, while rows 3 and 6 lie
  // 1.5 away. Width 3 needs no shift and draws rows 4 to 6.
  const double shift = (width % 2 == 0) ? 0.5 : 0.0;
  // Bounds the box that is scanned; the distance test decides which of its pixels are set.
  const std::int64_t reach = width / 2 + 1;
  const std::int64_t l = std::max<std::int64_t>(std::min(from.x, to.x) - reach, target.clip.left);
  const std::int64_t r =
      std::min<std::int64_t>(std::max(from.x, to.x) + reach + 1, target.clip.right);
  const std::int64_t t = std::max<std::int64_t>(std::min(from.y, to.y) - reach, target.clip.top);
  const std::int64_t b =
      std::min<std::int64_t>(std::max(from.y, to.y) + reach + 1, target.clip.bottom);
  if (l >= r || t >= b) return;
  const double ax = static_cast<double>(from.x);
  const double ay = static_cast<double>(from.y);
  const double vx = static_cast<double>(to.x - from.x);
  const double vy = static_cast<double>(to.y - from.y);
  const double length2 = vx * vx + vy * vy;
  const double radius2 = radius * radius;
  for (std::int64_t y = t; y < b; ++y) {
    Pixel* row = target.pixels + y * target.stride;
    const double py = static_cast<double>(y) + shift - ay;
    for (std::int64_t x = l; x < r; ++x) {
      const double px = static_cast<double>(x) + shift - ax;
      // Position of the nearest point along the segment. Clamping it to 0..1 measures pixels
      // beyond an end from that end, which rounds it; a segment of no length gives a disc.
      double u = length2 > 0 ? (px * vx + py * vy) / length2 : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double ex = px - u * vx;
      const double ey = py - u * vy;
      if (ex * ex + ey * ey <= radius2) row[x] = color;
    }
  }
}

void FillPolygon(const Target& target, std::span<const Point64> points, Pixel color) {
  if (points.size() < 3) return;
  std::int64_t y_min = points[0].y;
  std::int64_t y_max = points[0].y;
  for (const Point64& p : points) {
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  const std::int64_t first_row = std::max<std::int64_t>(y_min, target.clip.top);
  const std::int64_t end_row = std::min<std::int64_t>(y_max, target.clip.bottom);
  std::vector<std::int64_t> crossings;
  crossings.reserve(points.size());
  for (std::int64_t y = first_row; y < end_row; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      Point64 a = points[i];
      Point64 b = points[(i + 1) % points.size()];
      if (a.y == b.y) continue;
      if (a.y > b.y) std::swap(a, b);
      // Counting the upper end but not the lower one makes a vertex passed on the way down count
      // once, and a peak twice or not at all. The number of crossings per row is therefore even.
      if (y < a.y || y >= b.y) continue;
      // x at row y is a.x + (y - a.y) (b.x - a.x) / (b.y - a.y); its ceiling starts the span.
      const raster_cpp::Int128 numerator =
          raster_cpp::Int128{a.x} * (b.y - a.y) + raster_cpp::Int128{y - a.y} * (b.x - a.x);
      // Far outside the clip the exact value does not matter, only its side.
      crossings.push_back(raster_cpp::Clamp64(raster_cpp::CeilDiv(numerator, b.y - a.y),
                                              INT64_MIN / 4, INT64_MAX / 4));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
      FillRect(target, crossings[i], y, crossings[i + 1], y + 1, color);
  }
}

}  // namespace wv::gfx::raster
