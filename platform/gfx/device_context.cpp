/*
 * Draws lines, shapes, fills, surface copies and icons onto the selected surface. Callers pass
 * logical coordinates; the drawing methods add the viewport origin in 64 bits and stay within
 * DrawableRect, which is the surface's bounds cut by the clip. Outlines all go through
 * StrokeSegment, which adds the origin itself and so must be given logical points. Origin, clip,
 * pen, brush and current position live in state_, which SaveDC copies onto a stack and RestoreDC
 * brings back; the surface is not part of it. With no surface or nothing drawable, drawing leaves
 * the pixels alone but does not count as an error.
 */
#include "platform/gfx/device_context.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/raster.h"
#include "platform/gfx/system_tables.h"

namespace wv::gfx {

namespace device_context_cpp {
namespace {

// Saturates instead of wrapping: 2147483647 + 10 stays 2147483647.
std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

raster::Point64 ToDevice(const POINT& origin, std::int64_t x, std::int64_t y) {
  return {x + origin.x, y + origin.y};
}

}  // namespace
}  // namespace device_context_cpp

Brush GetSysColorBrush(int index) { return Brush(GetSysColor(index)); }

DeviceContext::DeviceContext() = default;
DeviceContext::DeviceContext(Surface* surface) : surface_(surface) {}
DeviceContext::~DeviceContext() = default;

// Swaps the pointer only. Origin, clip, pen and brush carry over to the new surface, and the
// context deletes neither surface.
Surface* DeviceContext::SelectSurface(Surface* surface) {
  Surface* previous = surface_;
  surface_ = surface;
  return previous;
}

// The depth is fixed, so it is answered even with no surface selected; any other index gives 0.
int DeviceContext::GetDeviceCaps(int index) const { return index == BITSPIXEL ? 32 : 0; }

POINT DeviceContext::SetViewportOrg(std::int32_t x, std::int32_t y) {
  const POINT previous = state_.origin;
  state_.origin = {x, y};
  return previous;
}

// Summed in 64 bits and clamped, so repeated offsets stop at the 32-bit limits instead of
// overflowing.
POINT DeviceContext::OffsetViewportOrg(std::int32_t dx, std::int32_t dy) {
  const POINT previous = state_.origin;
  state_.origin = {device_context_cpp::ClampToInt32(std::int64_t{previous.x} + dx),
                   device_context_cpp::ClampToInt32(std::int64_t{previous.y} + dy)};
  return previous;
}

// The result is in device pixels. It is empty without a surface, so callers that find it non-empty
// may use surface_ without a null check.
RECT DeviceContext::DrawableRect() const {
  if (surface_ == nullptr) return RECT{};
  const RECT bounds = surface_->Bounds();
  return state_.clipped ? Intersect(bounds, state_.clip) : bounds;
}

int DeviceContext::ResetClip() {
  state_.clipped = false;
  state_.clip = RECT{};
  return DrawableRect().IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// The rectangle is turned into device pixels with the origin of this moment, so later origin
// changes do not move the clip. With origin (10, 20), the rectangle 0, 0, 5, 5 becomes 10, 20, 15,
// 25. Repeated calls can only shrink the clip; ResetClip or RestoreDC widens it again.
int DeviceContext::IntersectClipRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                     std::int32_t bottom) {
  const RECT device{device_context_cpp::ClampToInt32(std::int64_t{left} + state_.origin.x),
                    device_context_cpp::ClampToInt32(std::int64_t{top} + state_.origin.y),
                    device_context_cpp::ClampToInt32(std::int64_t{right} + state_.origin.x),
                    device_context_cpp::ClampToInt32(std::int64_t{bottom} + state_.origin.y)};
  state_.clip = state_.clipped ? Intersect(state_.clip, device) : device;
  if (state_.clip.IsEmpty()) state_.clip = RECT{};
  // Set even when the clip is empty; without the flag DrawableRect would answer the whole surface.
  state_.clipped = true;
  return DrawableRect().IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// Subtracts the origin to answer in logical coordinates, the reverse of IntersectClipRect. The
// return value is the same whether or not a box is asked for.
int DeviceContext::GetClipBox(RECT* box) const {
  const RECT drawable = DrawableRect();
  if (box != nullptr) {
    *box =
        drawable.IsEmpty()
            ? RECT{}
            : RECT{device_context_cpp::ClampToInt32(std::int64_t{drawable.left} - state_.origin.x),
                   device_context_cpp::ClampToInt32(std::int64_t{drawable.top} - state_.origin.y),
                   device_context_cpp::ClampToInt32(std::int64_t{drawable.right} - state_.origin.x),
                   device_context_cpp::ClampToInt32(std::int64_t{drawable.bottom} -
                                                    state_.origin.y)};
  }
  return drawable.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// Compares in 64 bits, so a far-off rectangle is not wrapped into view. An empty or inverted
// rectangle gives l >= r or t >= b and is not visible.
bool DeviceContext::RectVisible(const RECT& rect) const {
  const RECT drawable = DrawableRect();
  const std::int64_t l =
      std::max<std::int64_t>(std::int64_t{rect.left} + state_.origin.x, drawable.left);
  const std::int64_t t =
      std::max<std::int64_t>(std::int64_t{rect.top} + state_.origin.y, drawable.top);
  const std::int64_t r =
      std::min<std::int64_t>(std::int64_t{rect.right} + state_.origin.x, drawable.right);
  const std::int64_t b =
      std::min<std::int64_t>(std::int64_t{rect.bottom} + state_.origin.y, drawable.bottom);
  return l < r && t < b;
}

// The answer is the new depth, counted from 1, and is the level to hand to RestoreDC.
int DeviceContext::SaveDC() {
  saved_.push_back(state_);
  return static_cast<int>(saved_.size());
}

bool DeviceContext::RestoreDC(int saved) {
  const int count = static_cast<int>(saved_.size());
  // Negative values count back from the newest: with three saved states, -1 means level 3 and -3
  // means level 1. Zero stays 0 and is refused below.
  const int level = saved < 0 ? count + 1 + saved : saved;
  if (level < 1 || level > count) return false;
  state_ = saved_[static_cast<std::size_t>(level - 1)];
  // Drops the restored level and all above it, so each saved state can be restored once.
  saved_.resize(static_cast<std::size_t>(level - 1));
  return true;
}

Pen DeviceContext::SelectObject(const Pen& pen) {
  const Pen previous = state_.pen;
  state_.pen = pen;
  return previous;
}

Brush DeviceContext::SelectObject(const Brush& brush) {
  const Brush previous = state_.brush;
  state_.brush = brush;
  return previous;
}

// The position is kept in logical coordinates: after moving to (5, 5), an origin of (10, 0) makes
// the next line start at device (15, 5).
POINT DeviceContext::MoveTo(std::int32_t x, std::int32_t y) {
  const POINT previous = state_.position;
  state_.position = {x, y};
  return previous;
}

// The one place where the pen draws. The empty check also covers a missing surface and must come
// before Row(0).
void DeviceContext::StrokeSegment(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                  std::int64_t y1) {
  const RECT drawable = DrawableRect();
  if (drawable.IsEmpty()) return;
  const raster::Target target{surface_->Row(0), surface_->Stride(), drawable};
  const raster::Point64 from = device_context_cpp::ToDevice(state_.origin, x0, y0);
  const raster::Point64 to = device_context_cpp::ToDevice(state_.origin, x1, y1);
  const Pixel color = ToPixel(state_.pen.Color());
  // Widths of 0 and below draw like width 1.
  if (state_.pen.Width() <= 1)
    raster::Line(target, from, to, color);
  else
    raster::WideLine(target, from, to, state_.pen.Width(), color);
}

// The position moves to the end point even when nothing could be drawn, so a chain of calls stays
// connected.
bool DeviceContext::LineTo(std::int32_t x, std::int32_t y) {
  StrokeSegment(state_.position.x, state_.position.y, x, y);
  state_.position = {x, y};
  return true;
}

// Draws one segment fewer than there are points, and neither uses nor moves the current position.
bool DeviceContext::Polyline(std::span<const POINT> points) {
  if (points.size() < 2) return false;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    StrokeSegment(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  return true;
}

void DeviceContext::StrokeClosed(std::span<const POINT> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const POINT& a = points[i];
    // The modulo joins the last point to the first: with 4 points, i = 3 pairs with point 0.
    const POINT& b = points[(i + 1) % points.size()];
    StrokeSegment(a.x, a.y, b.x, b.y);
  }
}

// The right and bottom edges are exclusive: for 0, 0, 10, 5 the outline runs through columns 0 and
// 9 and rows 0 and 4, and the fill gets 1, 1, 9, 4. Corners may come in either order; zero width
// or height draws nothing and still answers true.
bool DeviceContext::Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return true;
  const RECT drawable = DrawableRect();
  if (!drawable.IsEmpty() && !state_.brush.IsHollow()) {
    const raster::Target target{surface_->Row(0), surface_->Stride(), drawable};
    raster::FillRect(target, std::int64_t{left} + 1 + state_.origin.x,
                     std::int64_t{top} + 1 + state_.origin.y,
                     std::int64_t{right} - 1 + state_.origin.x,
                     std::int64_t{bottom} - 1 + state_.origin.y, ToPixel(state_.brush.Color()));
  }
  // Stroked after the fill so that a wide pen's inner half is not painted over. Since left < right
  // here, right - 1 cannot overflow.
  const POINT corners[4] = {
      {left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
  StrokeClosed(corners);
  return true;
}

// Fills with the selected brush, then outlines with the selected pen. Two points are accepted and
// give a line drawn there and back.
bool DeviceContext::Polygon(std::span<const POINT> points) {
  if (points.size() < 2) return false;
  const RECT drawable = DrawableRect();
  if (!drawable.IsEmpty() && !state_.brush.IsHollow()) {
    std::vector<raster::Point64> device(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
      device[i] = device_context_cpp::ToDevice(state_.origin, points[i].x, points[i].y);
    const raster::Target target{surface_->Row(0), surface_->Stride(), drawable};
    raster::FillPolygon(target, device, ToPixel(state_.brush.Color()));
  }
  // Takes the logical points, not `device`: StrokeSegment would add the origin a second time.
  StrokeClosed(points);
  return true;
}

// Uses the given brush, not the selected one, and draws no outline, so the rectangle's edges are
// passed on without the inset that Rectangle applies.
bool DeviceContext::FillRect(const RECT& rect, const Brush& brush) {
  const RECT drawable = DrawableRect();
  if (drawable.IsEmpty() || brush.IsHollow()) return true;
  const raster::Target target{surface_->Row(0), surface_->Stride(), drawable};
  raster::FillRect(target, std::int64_t{rect.left} + state_.origin.x,
                   std::int64_t{rect.top} + state_.origin.y,
                   std::int64_t{rect.right} + state_.origin.x,
                   std::int64_t{rect.bottom} + state_.origin.y, ToPixel(brush.Color()));
  return true;
}

// Copies pixels without scaling; any operation but SRCCOPY is refused. Destination pixels with no
// source pixel behind them stay as they are. The source's origin counts, but its clip does not.
bool DeviceContext::BitBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           const DeviceContext& source, std::int32_t sx, std::int32_t sy,
                           std::uint32_t rop) {
  if (rop != SRCCOPY) return false;
  const RECT drawable = DrawableRect();
  if (drawable.IsEmpty() || source.surface_ == nullptr || w <= 0 || h <= 0) return true;
  const Surface& from = *source.surface_;
  // Destination and source rectangles in device pixels; shift is source minus destination.
  const std::int64_t dl = std::int64_t{x} + state_.origin.x;
  const std::int64_t dt = std::int64_t{y} + state_.origin.y;
  const std::int64_t shift_x = std::int64_t{sx} + source.state_.origin.x - dl;
  const std::int64_t shift_y = std::int64_t{sy} + source.state_.origin.y - dt;
  std::int64_t l = std::max<std::int64_t>(dl, drawable.left);
  std::int64_t t = std::max<std::int64_t>(dt, drawable.top);
  std::int64_t r = std::min<std::int64_t>(dl + w, drawable.right);
  std::int64_t b = std::min<std::int64_t>(dt + h, drawable.bottom);
  // Source column 0 lies at destination column -shift_x, so the source's bounds can be cut in
  // destination terms. With x = 10, sx = 4, w = 20 and a source 16 wide, shift_x is -6 and r
  // becomes 22: 12 columns are copied, from source columns 4 to 15.
  l = std::max<std::int64_t>(l, 0 - shift_x);
  t = std::max<std::int64_t>(t, 0 - shift_y);
  r = std::min<std::int64_t>(r, from.Width() - shift_x);
  b = std::min<std::int64_t>(b, from.Height() - shift_y);
  if (l >= r || t >= b) return true;
  const std::size_t bytes = static_cast<std::size_t>(r - l) * sizeof(Pixel);
  auto copy_row = [&](std::int64_t row) {
    // memmove, because source and destination may overlap within a row when a surface is copied
    // onto itself.
    std::memmove(surface_->Row(static_cast<std::int32_t>(row)) + l,
                 from.Row(static_cast<std::int32_t>(row + shift_y)) + (l + shift_x), bytes);
  };
  // Rows moving down on the same surface are copied from the bottom up.
  if (&from == surface_ && shift_y < 0) {
    // With shift_y = -3, row 10 reads row 7; going top down, row 7 would already have been
    // overwritten.
    for (std::int64_t row = b - 1; row >= t; --row) copy_row(row);
  } else {
    for (std::int64_t row = t; row < b; ++row) copy_row(row);
  }
  return true;
}

// Draws the icon unscaled: cx and cy can only crop it from the right and bottom, and zero or less
// means its full size. For an icon 32 wide, cx = 16 draws the left half and cx = 64 all of it.
bool DeviceContext::DrawIconEx(std::int32_t x, std::int32_t y, const Icon& icon, std::int32_t cx,
                               std::int32_t cy, unsigned flags) {
  if ((flags & DI_NORMAL) == 0) return true;
  const RECT drawable = DrawableRect();
  if (drawable.IsEmpty() || icon.IsEmpty()) return true;
  const std::int32_t w = cx > 0 ? std::min(cx, icon.Width()) : icon.Width();
  const std::int32_t h = cy > 0 ? std::min(cy, icon.Height()) : icon.Height();
  const std::int64_t dl = std::int64_t{x} + state_.origin.x;
  const std::int64_t dt = std::int64_t{y} + state_.origin.y;
  const std::int64_t l = std::max<std::int64_t>(dl, drawable.left);
  const std::int64_t t = std::max<std::int64_t>(dt, drawable.top);
  const std::int64_t r = std::min<std::int64_t>(dl + w, drawable.right);
  const std::int64_t b = std::min<std::int64_t>(dt + h, drawable.bottom);
  for (std::int64_t row = t; row < b; ++row) {
    Pixel* d = surface_->Row(static_cast<std::int32_t>(row));
    for (std::int64_t col = l; col < r; ++col) {
      const std::uint32_t s =
          icon.At(static_cast<std::int32_t>(col - dl), static_cast<std::int32_t>(row - dt));
      // Alpha 255 replaces the pixel, 0 leaves it and values between are blended. The masking
      // keeps alpha out of the stored pixel's top byte.
      const std::uint32_t alpha = s >> 24;
      if (alpha == 255)
        d[col] = s & 0xFFFFFF;
      else if (alpha != 0)
        d[col] = raster::Blend(d[col], s & 0xFFFFFF, alpha);
    }
  }
  return true;
}

}  // namespace wv::gfx
