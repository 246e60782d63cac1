// Pixel rules of device contexts: lines, poly-lines, rectangles, polygons, fills, blits and icons,
// clipping and viewport origins, saved states and the system tables. Every case draws on a small
// white surface and probes the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"

namespace raster_test {
namespace {

using namespace wv::gfx;
using wvtest::ColorAt;
using wvtest::CountColor;
using wvtest::CountUnlike;
using wvtest::InkBounds;

// The tests draw through a DeviceContext onto a small in-memory Surface and then read that surface
// directly, so viewport origins and clips move what is drawn but not where the tests look. Pixel
// counts back up the single probes: a probe shows that a pixel is right, a count shows that
// nothing extra was set. The table tests build a new surface and context for each case, so a
// selected pen or clip cannot leak into the next one. Drawing calls take COLORREF values with red
// in the low byte, while a Surface stores pixels with red in the high byte; white, black and pure
// greens read the same both ways.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = RGB(255, 0, 0);

// One expected pixel, in surface coordinates with no viewport origin applied.
struct Probe {
  std::int32_t x, y;
  COLORREF color;
};

// One row of the table: `draw` runs on a new white surface of the given size with a context in its
// starting state, then `probes` and `ink` are checked.
struct PixelRuleCase {
  std::string name;
  std::int32_t width, height;
  std::function<void(DeviceContext&)> draw;
  std::vector<Probe> probes;
  // A negative value turns the count off, for shapes whose exact number of pixels is not fixed
  // here.
  int ink;  // pixels unlike white
};

TEST(DeviceContextPixels, RulesAsOneTable) {
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const std::vector<PixelRuleCase> cases = {
      {"horizontal line leaves out its end",
       12,
       10,
       [](DeviceContext& dc) {
         // Columns 2 to 8 are set, 9 - 2 = 7 pixels.
         dc.MoveTo(2, 5);
         dc.LineTo(9, 5);
       },
       {{2, 5, 0}, {8, 5, 0}, {9, 5, kWhite}, {1, 5, kWhite}},
       7},
      {"right-to-left line leaves out its end",
       12,
       10,
       [](DeviceContext& dc) {
         // The pixel left out is the one the line ends on, not the rightmost: columns 9 down to 3
         // are set and 2 stays white.
         dc.MoveTo(9, 5);
         dc.LineTo(2, 5);
       },
       {{9, 5, 0}, {3, 5, 0}, {2, 5, kWhite}},
       7},
      {"vertical line leaves out its end",
       10,
       12,
       [](DeviceContext& dc) {
         dc.MoveTo(5, 2);
         dc.LineTo(5, 9);
       },
       {{5, 2, 0}, {5, 8, 0}, {5, 9, kWhite}},
       7},
      {"45-degree line sets its diagonal without the end",
       10,
       10,
       [](DeviceContext& dc) {
         // The white probes at (2, 1) and (1, 2) make sure the line steps diagonally and adds no
         // corner pixels.
         dc.MoveTo(1, 1);
         dc.LineTo(7, 7);
       },
       {{1, 1, 0}, {4, 4, 0}, {6, 6, 0}, {7, 7, kWhite}, {2, 1, kWhite}, {1, 2, kWhite}},
       6},
      {"a frame's two poly-lines share their corners by the end rule",
       20,
       10,
       [shadow](DeviceContext& dc) {
         // The red ground makes all 200 pixels unlike white, which is why the ink is the whole
         // area; the probes do the real checking here.
         dc.FillRect({0, 0, 20, 10}, Brush(kRed));
         dc.SelectObject(Pen(1, shadow));
         // This line starts at (19, 0) and ends on (0, 9) without setting it. The second starts at
         // (0, 9) and ends on (19, 0), so that corner keeps the shadow colour. If Polyline drew
         // its end point, (19, 0) would turn 0xB4B4B4.
         const POINT right_bottom[] = {{19, 0}, {19, 9}, {0, 9}};
         dc.Polyline(right_bottom);
         dc.SelectObject(Pen(1, 0xB4B4B4));
         const POINT left_top[] = {{0, 9}, {0, 0}, {19, 0}};
         dc.Polyline(left_top);
       },
       {{19, 0, shadow},
        {19, 9, shadow},
        {0, 0, 0xB4B4B4},
        {0, 9, 0xB4B4B4},
        {19, 5, shadow},
        {10, 9, shadow},
        {0, 5, 0xB4B4B4},
        {10, 0, 0xB4B4B4},
        {1, 1, kRed}},
       20 * 10},
      {"rectangle outline covers columns and rows 2..7",
       10,
       10,
       [](DeviceContext& dc) {
         // Right and bottom are exclusive, so the outline is the border of a 6 x 6 square: 4 * 6 -
         // 4 = 20 pixels.
         dc.SelectObject(Brush::Hollow());
         dc.Rectangle(2, 2, 8, 8);
       },
       {{2, 2, 0}, {7, 2, 0}, {7, 7, 0}, {2, 7, 0}, {8, 2, kWhite}, {2, 8, kWhite}, {4, 4, kWhite}},
       20},
      {"rectangle with a brush fills inside its outline",
       10,
       10,
       [](DeviceContext& dc) {
         // The same 20 outline pixels plus 4 x 4 red ones inside make 36.
         dc.SelectObject(Brush(kRed));
         dc.Rectangle(2, 2, 8, 8);
       },
       {{2, 2, 0}, {3, 3, kRed}, {6, 6, kRed}, {7, 7, 0}},
       36},
      {"fill covers 3 x 2",
       6,
       6,
       [](DeviceContext& dc) {
         dc.FillRect({1, 1, 4, 3}, Brush(kRed));
       },
       {{1, 1, kRed}, {3, 2, kRed}, {4, 1, kWhite}, {1, 3, kWhite}, {0, 0, kWhite}},
       6},
      {"selector triangle: outline on every vertex, fill inside",
       130,
       10,
       [](DeviceContext& dc) {
         // Polygon closes its shape, so no vertex is left out as a line's end would be. Rows 2 to
         // 6 are 9, 7, 5, 3 and 1 pixels wide, 25 in all.
         dc.SelectObject(Pen(1, 0x00FF00));
         dc.SelectObject(Brush(0x009B00));
         const POINT triangle[] = {{118, 2}, {126, 2}, {122, 6}};
         dc.Polygon(triangle);
       },
       {{118, 2, 0x00FF00},
        {126, 2, 0x00FF00},
        {122, 6, 0x00FF00},
        {122, 3, 0x009B00},
        {122, 7, kWhite},
        {117, 2, kWhite},
        {127, 2, kWhite}},
       25},
      {"a 5-pixel pen has round ends and covers both ends",
       32,
       20,
       [](DeviceContext& dc) {
         // The pen reaches 2 pixels to each side of the line and past both ends: columns 8 to 22,
         // rows 8 to 12. The white probes at (8, 8) and (22, 12) show that the ends are rounded,
         // not square.
         dc.SelectObject(Pen(5, kRed));
         dc.MoveTo(10, 10);
         dc.LineTo(20, 10);
       },
       {{8, 10, kRed},
        {22, 10, kRed},
        {15, 8, kRed},
        {15, 12, kRed},
        {15, 7, kWhite},
        {15, 13, kWhite},
        {10, 8, kRed},
        {8, 8, kWhite},
        {22, 12, kWhite},
        {7, 10, kWhite}},
       -1},
      {"an even pen width covers exactly that many rows",
       20,
       20,
       [](DeviceContext& dc) {
         // An even width has no middle row; the extra row goes above the line, so y = 10 gives
         // rows 9 and 10.
         dc.SelectObject(Pen(2, kRed));
         dc.MoveTo(5, 10);
         dc.LineTo(15, 10);
       },
       {{10, 9, kRed}, {10, 10, kRed}, {10, 8, kWhite}, {10, 11, kWhite}},
       -1},
  };
  for (const PixelRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface surface(c.width, c.height);
    surface.Fill(0xFFFFFF);
    DeviceContext dc(&surface);
    c.draw(dc);
    for (const Probe& p : c.probes)
      EXPECT_EQ(ColorAt(surface, p.x, p.y), p.color) << "at (" << p.x << ", " << p.y << ")";
    if (c.ink >= 0) {
      EXPECT_EQ(CountUnlike(surface, kWhite), c.ink);
    }
  }
}

// Between the axis-aligned and the 45-degree cases the stepping rule is ours: it must set one
// pixel per step of the longer axis, start at the start, stop before the end, stay within half a
// pixel of the exact line and never leave a gap.
TEST(DeviceContextPixels, LinesOfEverySlopeAreConnected) {
  // The offsets cover all eight octants, plus two very short lines. None is longer than 19 on
  // either axis, so from the centre (20, 20) of a 41 x 41 surface nothing is clipped and the
  // counts are exact.
  const POINT ends[] = {{17, 3},  {17, 9},  {13, 18},  {9, 19},   {3, 17},   {-6, 16},
                        {-9, 11}, {-17, 5}, {-16, -4}, {-11, -9}, {-4, -17}, {3, -16},
                        {8, -14}, {16, -7}, {1, 2},    {2, -1}};
  for (const POINT& e : ends) {
    SCOPED_TRACE(testing::Message() << "to offset (" << e.x << ", " << e.y << ")");
    Surface surface(41, 41);
    surface.Fill(0xFFFFFF);
    DeviceContext dc(&surface);
    dc.MoveTo(20, 20);
    dc.LineTo(20 + e.x, 20 + e.y);
    // One pixel per step of the longer axis with the end left out: offset (17, 9) gives 17 pixels.
    const int steps = std::max(std::abs(e.x), std::abs(e.y));
    EXPECT_EQ(CountUnlike(surface, kWhite), steps);
    EXPECT_EQ(ColorAt(surface, 20, 20), 0u);
    EXPECT_EQ(ColorAt(surface, 20 + e.x, 20 + e.y), kWhite);
    const bool x_major = std::abs(e.x) >= std::abs(e.y);
    POINT previous{20, 20};
    for (int i = 0; i < steps; ++i) {
      // The one pixel drawn on this step of the longer axis.
      const int major = (x_major ? e.x : e.y) > 0 ? i : -i;
      int found = 0;
      POINT at{};
      // The scan crosses the whole surface at this step, so a second pixel anywhere on the same
      // column or row is found too.
      for (int minor = -20; minor <= 20; ++minor) {
        const POINT p = x_major ? POINT{20 + major, 20 + minor} : POINT{20 + minor, 20 + major};
        if (ColorAt(surface, p.x, p.y) == 0) {
          ++found;
          at = p;
        }
      }
      // This must stop the test: without exactly one match, `at` does not describe the line and
      // the checks below would mean nothing.
      ASSERT_EQ(found, 1) << "step " << i;
      // The divisor is the longer axis, so it is never zero. For offset (17, 9) at step 5 the
      // exact value is 9 / 17 * 5 = 2.65, so 3 passes and 2 does not.
      const double exact = (x_major ? double(e.y) / e.x : double(e.x) / e.y) * major;
      const int drawn = x_major ? at.y - 20 : at.x - 20;
      EXPECT_LE(std::abs(drawn - exact), 0.5) << "step " << i;
      // Moving at most one pixel on both axes means that neighbours touch at least at a corner,
      // which is the no-gap rule.
      EXPECT_LE(std::abs(at.x - previous.x), 1);
      EXPECT_LE(std::abs(at.y - previous.y), 1);
      previous = at;
    }
  }
}

TEST(DeviceContextPixels, FreshContextDrawsBlackOutlineAndWhiteFill) {
  Surface surface(6, 6);  // black
  DeviceContext dc(&surface);
  EXPECT_EQ(dc.GetCurrentPen().Width(), 1);
  dc.Rectangle(0, 0, 6, 6);
  EXPECT_EQ(ColorAt(surface, 0, 0), 0u);
  // The 1-pixel outline of a 6 x 6 rectangle leaves 4 x 4 = 16 pixels for the white fill.
  EXPECT_EQ(CountColor(surface, surface.Bounds(), kWhite), 16);
}

// A tile walk sets the clip under one origin and reads it back under another.
TEST(DeviceContextClip, ClipReadsBackInTheCoordinatesOfTheOriginInForce) {
  Surface tile(128, 128);
  DeviceContext dc(&tile);
  // The origin is added to the coordinates given: (130, 5, 300, 140) becomes (2, 1, 172, 136) on
  // the tile, and the 128 x 128 tile cuts that to (2, 1, 128, 128). Reading back subtracts the
  // origin in force.
  dc.SetViewportOrg(-128, -4);
  EXPECT_EQ(dc.IntersectClipRect(130, 5, 300, 140), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{130, 5, 256, 132}));  // limited by the tile
  dc.SetViewportOrg(0, 0);
  dc.GetClipBox(&box);
  EXPECT_EQ(box, (RECT{2, 1, 128, 128}));
  // The first rectangle shares just pixel (2, 1) with the clip; the second covers columns 0 and 1
  // and stops right before it, since right edges are exclusive.
  EXPECT_TRUE(dc.RectVisible({0, 0, 3, 2}));
  EXPECT_FALSE(dc.RectVisible({0, 0, 2, 128}));

  dc.ResetClip();
  dc.GetClipBox(&box);
  EXPECT_EQ(box, tile.Bounds());
  // Column 200 lies beyond the 128-pixel tile, so the clip becomes empty, and it stays a valid
  // state that later calls report.
  EXPECT_EQ(dc.IntersectClipRect(200, 0, 300, 10), NULLREGION);
  EXPECT_EQ(dc.GetClipBox(&box), NULLREGION);
  EXPECT_FALSE(dc.RectVisible(tile.Bounds()));
  // The call answers the origin from before the move.
  EXPECT_EQ(dc.OffsetViewportOrg(3, 4), (POINT{0, 0}));
  EXPECT_EQ(dc.GetViewportOrg(), (POINT{3, 4}));
}

// Everything drawn from left of and above the clip, or reaching beyond the surface, stays inside
// the clip; far-away coordinates neither hang nor write anywhere else.
TEST(DeviceContextClip, NothingIsWrittenOutsideTheClip) {
  Surface blit_source(40, 40);  // black
  // Half-transparent grey blends with the white surface into a visible colour, so the icon counts
  // as ink.
  std::vector<std::uint8_t> rgba(40 * 40 * 4, 0x80);
  const Icon icon(40, 40, rgba.data(), 40 * 4);
  const std::vector<std::pair<std::string, std::function<void(DeviceContext&)>>> draws = {
      {"line", [](DeviceContext& dc) { dc.MoveTo(-5, -3), dc.LineTo(60, 30); }},
      {"steep line", [](DeviceContext& dc) { dc.MoveTo(7, -100), dc.LineTo(12, 100); }},
      {"far line", [](DeviceContext& dc) { dc.MoveTo(INT32_MIN, -7), dc.LineTo(INT32_MAX, 9); }},
      {"far diagonal",
       [](DeviceContext& dc) { dc.MoveTo(INT32_MIN, INT32_MIN), dc.LineTo(INT32_MAX, INT32_MAX); }},
      {"wide line",
       [](DeviceContext& dc) {
         dc.SelectObject(Pen(7, 0));
         dc.MoveTo(-20, 9);
         dc.LineTo(80, 11);
       }},
      {"rectangle",
       [](DeviceContext& dc) {
         // A black brush is needed because the starting white fill would not show on the white
         // surface.
         dc.SelectObject(Brush(0));
         dc.Rectangle(-10, -10, 100, 100);
       }},
      {"fill",
       [](DeviceContext& dc) {
         dc.FillRect({-10, -10, 100, 100}, Brush(0));
       }},
      {"polygon",
       [](DeviceContext& dc) {
         dc.SelectObject(Brush(0));
         const POINT points[] = {{-50, -50}, {90, -40}, {60, 95}, {-40, 60}};
         dc.Polygon(points);
       }},
      {"far polygon",
       [](DeviceContext& dc) {
         dc.SelectObject(Brush(0));
         // The spans between these points do not fit in 32 bits, nor does INT32_MIN once the
         // origin of -1 is added to it, so the case exercises coordinate arithmetic at its limits.
         const POINT points[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}};
         dc.Polygon(points);
       }},
      {"icon", [&icon](DeviceContext& dc) { dc.DrawIconEx(-7, -9, icon); }},
      {"text",
       [](DeviceContext& dc) {
         // The glyphs must be tall enough to reach the clip, which starts at column 5 and row 4,
         // from a start above and left of the surface.
         FontDescription big;
         big.height = 24;
         dc.SelectObject(Font(big));
         dc.TextOut(-3, -4, u"WWWW");
       }},
      {"unclipped text",
       [](DeviceContext& dc) {
         // DT_NOCLIP lifts the clipping to the rectangle passed in; the context's own clip must
         // still hold.
         dc.DrawText(u"MMM WWW MMM", {-20, -20, 100, 100}, DT_WORDBREAK | DT_NOCLIP);
       }},
      {"greyed text", [](DeviceContext& dc) { dc.GrayString(u"WWWW", -1, -1, 0, 0); }},
      {"blit",
       [&blit_source](DeviceContext& dc) {
         DeviceContext source(&blit_source);
         // The size asked for also goes beyond the 40 x 40 source, so both sides of the copy have
         // to be cut.
         dc.BitBlt(-3, -3, 100, 100, source, 0, 0, SRCCOPY);
       }},
  };
  const RECT clip{5, 4, 15, 12};
  for (const auto& [name, draw] : draws) {
    SCOPED_TRACE(name);
    Surface surface(30, 20);
    surface.Fill(0xFFFFFF);
    DeviceContext dc(&surface);
    dc.SetViewportOrg(2, 1);
    // `clip` is in surface coordinates, so the origin (2, 1) is taken off first: (3, 3, 13, 11) is
    // passed in and lands on (5, 4, 15, 12).
    dc.IntersectClipRect(Offset(clip, -2, -1));
    dc.SetViewportOrg(-1, -2);  // a later origin must not move the clip
    draw(dc);
    const int inside = CountUnlike(surface, clip, kWhite);
    // The two counts are equal only if no pixel outside the clip has changed.
    EXPECT_EQ(CountUnlike(surface, kWhite), inside);
    // The far line is nearly flat and passes the surface at about y = 1, which the origin moves to
    // row -1, above the clip. It rightly leaves no ink; the other draws must leave some, or the
    // check above would pass on an empty surface.
    if (name != "far line") {
      EXPECT_GT(inside, 0);
    }
  }
}

TEST(DeviceContextState, RestoreBringsBackWhatWasSaved) {
  Surface surface(10, 10);
  DeviceContext dc(&surface);
  dc.SelectObject(Pen(3, kRed));
  dc.SetViewportOrg(1, 2);
  dc.MoveTo(4, 4);
  // The saved state includes the pen, brush, origin, clip and current position; the number
  // answered is the depth of the stack, counted from 1.
  const int level = dc.SaveDC();
  EXPECT_EQ(level, 1);
  dc.SelectObject(Pen(1, 0));
  dc.SelectObject(Brush::Hollow());
  dc.SetViewportOrg(5, 5);
  dc.IntersectClipRect(0, 0, 1, 1);
  dc.MoveTo(0, 0);
  EXPECT_EQ(dc.SaveDC(), 2);
  // Restoring level 1 skips the state saved at level 2 and drops both from the stack.
  EXPECT_TRUE(dc.RestoreDC(1));
  EXPECT_EQ(dc.GetCurrentPen().Width(), 3);
  EXPECT_FALSE(dc.GetCurrentBrush().IsHollow());
  EXPECT_EQ(dc.GetViewportOrg(), (POINT{1, 2}));
  EXPECT_EQ(dc.GetCurrentPosition(), (POINT{4, 4}));
  RECT box;
  dc.GetClipBox(&box);
  // The saved clip was the whole 10 x 10 surface, seen here under the origin (1, 2). Had the 1 x 1
  // clip survived, the box would be (4, 3, 5, 4).
  EXPECT_EQ(box, (RECT{-1, -2, 9, 8}));
  EXPECT_FALSE(dc.RestoreDC(-1));  // level 2 went with level 1
  EXPECT_FALSE(dc.RestoreDC(3));
}

TEST(DeviceContextBlit, CopiesBetweenContextsThroughTheirOrigins) {
  Surface source(8, 8);
  // Each source pixel holds its own coordinates as red and green, so a copied pixel tells where it
  // came from. Blue is 1 so that even (0, 0) differs from the black target.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) source.Row(y)[x] = ToPixel(RGB(x, y, 1));
  Surface target(8, 8);
  DeviceContext from(&source);
  DeviceContext to(&target);
  from.SetViewportOrg(1, 0);
  to.SetViewportOrg(0, 2);
  // On the target, (1, 1) plus the origin (0, 2) is (1, 3), so the block covers columns 1 to 3 and
  // rows 3 to 4.
  EXPECT_TRUE(to.BitBlt(1, 1, 3, 2, from, 2, 4));  // source pixels (3..5, 4..5)
  EXPECT_EQ(ColorAt(target, 1, 3), RGB(3, 4, 1));
  EXPECT_EQ(ColorAt(target, 3, 4), RGB(5, 5, 1));
  EXPECT_EQ(CountColor(target, target.Bounds(), 0), 64 - 6);
  EXPECT_FALSE(to.BitBlt(0, 0, 1, 1, from, 0, 0, 0x00EE0086));  // only SRCCOPY

  // Within one surface, moved down and right: every row is copied before it is overwritten.
  DeviceContext self(&source);
  // Source and target overlap, so the rows must be copied from the bottom up. From the top down,
  // row 0 would be carried along and (7, 7) would end as RGB(0, 0, 1).
  self.BitBlt(1, 1, 7, 7, self, 0, 0, SRCCOPY);
  EXPECT_EQ(ColorAt(source, 7, 7), RGB(6, 6, 1));
  EXPECT_EQ(ColorAt(source, 1, 1), RGB(0, 0, 1));
}

TEST(DeviceContextIcon, BlendsThroughAlphaAndCutsToTheGivenSize) {
  // 2 x 1 icon: opaque red, half-transparent blue; a third column cut off by cx.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 128, 0, 255, 0, 255};
  const Icon icon(3, 1, rgba, sizeof rgba);
  Surface surface(4, 2);
  surface.Fill(ToPixel(RGB(0, 0, 0)));
  DeviceContext dc(&surface);
  // The width of 2 cuts the icon and does not scale it: the opaque green third column would show
  // at (2, 0) if it were drawn. Blue at alpha 128 over black gives 255 * 128 / 255 = 128.
  dc.DrawIconEx(0, 0, icon, 2, 1, DI_NORMAL);
  EXPECT_EQ(ColorAt(surface, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(ColorAt(surface, 1, 0), RGB(0, 0, 128));
  EXPECT_EQ(ColorAt(surface, 2, 0), 0u);
}

TEST(SystemTables, ColoursMetricsAndDepth) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), 0xA0A0A0u);
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), 0x6D6D6Du);
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(153, 180, 209));
  // Indexes outside the table, below and above, answer 0, as does an unknown metric further down.
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(31), 0u);
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE).Color(), 0xF0F0F0u);
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
  EXPECT_EQ(GetSystemMetrics(SM_CXHSCROLL), 17);
  EXPECT_EQ(GetSystemMetrics(SM_CYEDGE), 2);
  EXPECT_EQ(GetSystemMetrics(9999), 0);
  // A context without a surface can still be asked for the screen's depth.
  DeviceContext screen;
  EXPECT_EQ(screen.GetDeviceCaps(BITSPIXEL), 32);
}

}  // namespace

}  // namespace raster_test
