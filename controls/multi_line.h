// MultiLine: a windowless open poly-line (the lines from a rotary switch's knob to its item
// labels). Its owner sets the rectangle's origin and gives the points relative to it; Show fits
// the rectangle to the points (3 px beside and 7 px above and below them). It lies in the lowest
// layer of its group, draws with a plain pen (twice as wide while selected) from the last point
// back to the first, and is hit near any of its segments. The anti-aliased path is not built:
// IsAntiAliased answers false.
//
// The 2-D vector functions serve its hit test; a null argument gives 0 or no result.
//
// Under the UI lock, like every panel object (the vector functions: any thread).
#pragma once

#include <vector>

#include "panel/control_kit.h"
#include "platform/gfx/color.h"

struct Vec2 {
  double x = 0.0;
  double y = 0.0;
};

// The projection of p onto d and what remains of p beside it, with both lengths. A d of length
// 0 gives lengths that are not numbers (nothing compares as near to it).
struct Vec2Projection {
  Vec2 projection;
  Vec2 remainder;
  double projection_length = 0.0;
  double remainder_length = 0.0;
};

double Vec2Dot(const Vec2* a, const Vec2* b);
void Vec2Sub(Vec2* out, const Vec2* a, const Vec2* b);
double Vec2LengthSquared(const Vec2* a);
double Vec2Length(const Vec2* a);
// |p - d (p.d / d.d)|: the distance of p from the line through the origin along d.
double Vec2DistanceToLine(const Vec2* p, const Vec2* d);
void Vec2Project(const Vec2* p, const Vec2* d, Vec2Projection* out);
// The distance of p from the line through a and b.
double PointLineDistance(const Vec2* a, const Vec2* b, const Vec2* p);
// Whether (px, py) lies within half the width (at least 1) of the segment, inside its bounding
// box grown by as much. A segment of length 0 is never near.
bool PointNearSegment(int x1, int y1, int x2, int y2, int px, int py, int width);

class MultiLine : public kit::Control<MultiLine> {
 public:
  static const kit::ControlType kType;

  MultiLine();
  // Repaints the area it occupied.
  ~MultiLine() override;

  // Removes all points and makes (x, y) the first.
  void SetStart(int x, int y);
  void AddPoint(int x, int y);
  const std::vector<wv::gfx::POINT>& Points() const { return points_; }

  // Fits the rectangle to the points, then shows.
  void Show() override;
  int GetLayer() override { return 0; }
  // Near a segment, by the width + 2.
  bool ContainsPoint(const wv::gfx::POINT& point) override;
  void Paint(wv::gfx::DeviceContext& dc) override;

  static bool IsAntiAliased() { return false; }

  wv::gfx::COLORREF colour = 0;
  int width = 1;

 private:
  void Fit();

  std::vector<wv::gfx::POINT> points_;
};
