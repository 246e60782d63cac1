// The poly-line panel object (fitting, hit test, painting) and the 2-D vector functions.
#include "controls/multi_line.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace multi_line_test {
namespace {

TEST(Vec2, FunctionsAndNullArguments) {
  const Vec2 a{3, 4}, b{1, 0}, d{2, 0};
  EXPECT_EQ(Vec2Dot(&a, &b), 3.0);
  EXPECT_EQ(Vec2LengthSquared(&a), 25.0);
  EXPECT_EQ(Vec2Length(&a), 5.0);
  Vec2 out;
  Vec2Sub(&out, &a, &b);
  EXPECT_EQ(out.x, 2.0);
  EXPECT_EQ(out.y, 4.0);
  EXPECT_EQ(Vec2DistanceToLine(&a, &d), 4.0);
  Vec2Projection projection;
  Vec2Project(&a, &d, &projection);
  EXPECT_EQ(projection.projection.x, 3.0);
  EXPECT_EQ(projection.projection.y, 0.0);
  EXPECT_EQ(projection.remainder.y, 4.0);
  EXPECT_EQ(projection.projection_length, 3.0);
  EXPECT_EQ(projection.remainder_length, 4.0);
  const Vec2 p{5, 7}, q{5, 1}, r{8, 3};
  EXPECT_EQ(PointLineDistance(&p, &q, &r), 3.0);
  // A zero direction has no distance that compares.
  const Vec2 zero{};
  EXPECT_TRUE(std::isnan(Vec2DistanceToLine(&a, &zero)));
  // Nulls: 0 or nothing written.
  EXPECT_EQ(Vec2Dot(nullptr, &a), 0.0);
  EXPECT_EQ(Vec2Length(nullptr), 0.0);
  EXPECT_EQ(Vec2DistanceToLine(&a, nullptr), 0.0);
  EXPECT_EQ(PointLineDistance(nullptr, &a, &b), 0.0);
  Vec2Sub(nullptr, &a, &b);
  Vec2Sub(&out, nullptr, &b);
  EXPECT_EQ(out.x, 2.0);
  Vec2Project(&a, &d, nullptr);
}

TEST(Vec2, PointNearSegmentByHalfTheWidth) {
  struct Case {
    int x1, y1, x2, y2, px, py, width;
    bool near;
  };
  const Case cases[] = {
      {0, 0, 40, 0, 20, 1, 3, true},  // (1 + 2) / 2 = 1
      {0, 0, 40, 0, 20, 2, 3, false},
      {0, 0, 40, 0, 41, 0, 3, true},  // within the grown box beyond the end
      {0, 0, 40, 0, 42, 0, 3, false},
      {0, 0, 40, 40, 20, 21, 3, true},   // 0.7 px from the diagonal
      {0, 0, 40, 40, 20, 23, 3, false},  // 2.1 px
      {0, 0, 40, 0, 20, 1, 0, true},     // half the width is at least 1
      {5, 5, 5, 5, 5, 5, 9, false},      // a segment of length 0
      {-2147483647, 0, 2147483647, 0, 0, 1, 3, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PointNearSegment(c.x1, c.y1, c.x2, c.y2, c.px, c.py, c.width), c.near)
        << c.px << "," << c.py;
}

TEST(MultiLine, FitsItsRectToThePointsAndIsHitNearItsSegments) {
  PanelBench bench;
  auto* line = new MultiLine();
  bench.background->AddOwnedChild(line);
  line->SetRect({100, 100, 100, 100});
  line->SetStart(10, 10);
  line->AddPoint(50, 10);
  line->colour = wv::gfx::RGB(200, 0, 0);
  bench.Open();
  ASSERT_EQ(line->Points().size(), 2u);
  EXPECT_EQ(line->Points()[0], (wv::gfx::POINT{3, 7}));
  EXPECT_EQ(line->Points()[1], (wv::gfx::POINT{43, 7}));
  EXPECT_EQ(line->GetRect(), (wv::gfx::RECT{107, 103, 153, 117}));
  EXPECT_EQ(line->GetLayer(), 0);
  EXPECT_FALSE(MultiLine::IsAntiAliased());
  // Width 1: a hit 1 px beside the segment, a miss 2 px beside it.
  EXPECT_TRUE(line->ContainsPoint({20, 8}));
  EXPECT_TRUE(line->ContainsPoint({20, 6}));
  EXPECT_FALSE(line->ContainsPoint({20, 9}));
  EXPECT_FALSE(line->ContainsPoint({20, 5}));
  // Showing again keeps the fit.
  line->Hide();
  line->Show();
  EXPECT_EQ(line->GetRect(), (wv::gfx::RECT{107, 103, 153, 117}));

  // Selected, it draws twice as wide: the pixels across the line at its middle.
  bench.Pump();
  const wv::gfx::RECT across{130, 100, 131, 120};
  EXPECT_EQ(CountColor(bench.Snapshot(), across, line->colour), 1);
  EXPECT_EQ(CountColor(bench.Snapshot(), {100, 100, 160, 120}, line->colour), 40);
  line->Select(true);
  bench.Pump();
  EXPECT_EQ(CountColor(bench.Snapshot(), across, line->colour), 2);
  WritePanelPng(bench.Snapshot(), "multi_line_selected");
}

TEST(MultiLine, OnePointOrAZeroLengthSegmentDrawsAndHitsNothing) {
  PanelBench bench;
  auto* single = new MultiLine();
  auto* zero = new MultiLine();
  for (MultiLine* line : {single, zero}) {
    bench.background->AddOwnedChild(line);
    line->colour = wv::gfx::RGB(200, 0, 0);
  }
  single->SetRect({20, 20, 20, 20});
  single->SetStart(5, 5);
  zero->SetRect({60, 20, 60, 20});
  zero->SetStart(5, 5);
  zero->AddPoint(5, 5);
  bench.Open();
  EXPECT_EQ(CountColor(bench.Snapshot(), {0, 0, 120, 60}, wv::gfx::RGB(200, 0, 0)), 0);
  for (int y = 0; y < single->GetRect().Height(); ++y)
    for (int x = 0; x < single->GetRect().Width(); ++x) {
      EXPECT_FALSE(single->ContainsPoint({x, y}));
      EXPECT_FALSE(zero->ContainsPoint({x, y}));
    }
}

}  // namespace
}  // namespace multi_line_test
}  // namespace wvtest
