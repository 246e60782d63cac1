/*
 * Draws an open line through a list of points and tells whether the mouse is near it. Points are
 * first given relative to an origin set by the owner; showing the line shrinks or grows the
 * rectangle around them and shifts them to its new corner. Painting and hit testing then use these
 * shifted points. The hit test goes segment by segment through the vector functions, which measure
 * the distance to an endless line and leave the ends to a box check.
 */
#include "controls/multi_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/gfx/device_context.h"

double Vec2Dot(const Vec2* a, const Vec2* b) {
  if (a == nullptr || b == nullptr) return 0.0;
  return a->x * b->x + a->y * b->y;
}

// The output may be one of the inputs, because both differences are computed before it is
// assigned.
void Vec2Sub(Vec2* out, const Vec2* a, const Vec2* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return;
  *out = {a->x - b->x, a->y - b->y};
}

double Vec2LengthSquared(const Vec2* a) { return Vec2Dot(a, a); }

double Vec2Length(const Vec2* a) { return std::sqrt(Vec2LengthSquared(a)); }

// For p (3, 4) and d (10, 0), k is 30 / 100 = 0.3, so the projection is (3, 0), the remainder (0,
// 4) and the lengths are 3 and 4.
void Vec2Project(const Vec2* p, const Vec2* d, Vec2Projection* out) {
  if (p == nullptr || d == nullptr || out == nullptr) return;
  const double dd = Vec2Dot(d, d);
  // Along a zero vector there is no projection: its lengths are not numbers.
  const double k = dd != 0.0 ? Vec2Dot(p, d) / dd : std::numeric_limits<double>::quiet_NaN();
  out->projection = {d->x * k, d->y * k};
  Vec2Sub(&out->remainder, p, &out->projection);
  out->projection_length = Vec2Length(&out->projection);
  out->remainder_length = Vec2Length(&out->remainder);
}

double Vec2DistanceToLine(const Vec2* p, const Vec2* d) {
  if (p == nullptr || d == nullptr) return 0.0;
  Vec2Projection projection;
  Vec2Project(p, d, &projection);
  return projection.remainder_length;
}

double PointLineDistance(const Vec2* a, const Vec2* b, const Vec2* p) {
  if (a == nullptr || b == nullptr || p == nullptr) return 0.0;
  Vec2 ap, ab;
  Vec2Sub(&ap, p, a);
  Vec2Sub(&ab, b, a);
  return Vec2DistanceToLine(&ap, &ab);
}

bool PointNearSegment(int x1, int y1, int x2, int y2, int px, int py, int width) {
  const int h = std::max(width / 2, 1);
  // In 64 bits: points anywhere in the 32-bit plane.
  const long long lx = std::min(x1, x2) - static_cast<long long>(h);
  const long long hx = std::max(x1, x2) + static_cast<long long>(h);
  const long long ly = std::min(y1, y2) - static_cast<long long>(h);
  const long long hy = std::max(y1, y2) + static_cast<long long>(h);
  // The distance below is to the endless line, so this box is what stops hits beyond the ends.
  // With (0, 0) to (10, 0) and width 4, h is 2: (12, 0) is near, (13, 0) is not.
  if (px < lx || px > hx || py < ly || py > hy) return false;
  const Vec2 a{static_cast<double>(x1), static_cast<double>(y1)};
  const Vec2 b{static_cast<double>(x2), static_cast<double>(y2)};
  const Vec2 p{static_cast<double>(px), static_cast<double>(py)};
  // A segment of length 0 gives a distance that is not a number: never near.
  return PointLineDistance(&a, &b, &p) <= h;
}

MultiLine::MultiLine() { SetFlags(VO_OWNED, true); }

MultiLine::~MultiLine() {
  if (IsVisible()) Hide();
}

void MultiLine::SetStart(int x, int y) {
  points_.clear();
  points_.push_back({x, y});
}

// Once the line has been shown, the origin is the fitted corner, so points added later are
// relative to that.
void MultiLine::AddPoint(int x, int y) { points_.push_back({x, y}); }

void MultiLine::Fit() {
  if (points_.empty()) return;
  int left = points_[0].x, right = left, top = points_[0].y, bottom = top;
  for (const wv::gfx::POINT& p : points_) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  left -= 3;
  right += 3;
  top -= 7;
  bottom += 7;
  // With the origin at (100, 50), points (10, 20) and (40, 20) become (3, 7) and (33, 7), and the
  // rectangle becomes (107, 63, 143, 77). The line stays where it was on the panel. Fitting again
  // changes nothing, as the margins are already included.
  for (wv::gfx::POINT& p : points_) p = {p.x - left, p.y - top};
  const wv::gfx::RECT origin = GetRect();
  SetRect({origin.left + left, origin.top + top, origin.left + right, origin.top + bottom});
}

void MultiLine::Show() {
  Fit();
  CPaintObject::Show();
}

bool MultiLine::ContainsPoint(const wv::gfx::POINT& point) {
  if (!CPaintObject::ContainsPoint(point)) return false;
  // Written as i + 1 < size because size - 1 would wrap round for an empty list.
  for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
    if (PointNearSegment(points_[i].x, points_[i].y, points_[i + 1].x, points_[i + 1].y, point.x,
                         point.y, width + 2))
      return true;
  }
  return false;
}

void MultiLine::Paint(wv::gfx::DeviceContext& dc) {
  // Fewer than two points make no segment, and the loop below relies on this: its unsigned start
  // would wrap for an empty list.
  if (points_.size() < 2) return;
  const int w = IsSelected() ? 2 * width : width;
  const wv::gfx::Pen old = dc.SelectObject(wv::gfx::Pen(w, colour));
  dc.MoveTo(points_.back().x, points_.back().y);
  // The test lowers i before the body runs, so three points start at 2 and draw to 1, then 0.
  for (std::size_t i = points_.size() - 1; i-- > 0;) dc.LineTo(points_[i].x, points_[i].y);
  dc.SelectObject(old);
}

// There are no pins: the owner sets colour and width directly as members.
const kit::ControlType MultiLine::kType{
    .id = nullptr,
    .display_text = u"Controls/Poly-line",
    .flags = 0,
    .gui_pins = {},
};
