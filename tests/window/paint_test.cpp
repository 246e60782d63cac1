// Painting through the headless backend, checked by pixel probes on the screen's snapshot.
#include <gtest/gtest.h>

#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace paint_test {
namespace {

using wv::gfx::RECT;
using wv::win::POINT;
using namespace wv::win;

constexpr wv::gfx::COLORREF kWhite = 0xFFFFFF;
constexpr wv::gfx::COLORREF kRed = 0x0000FF;
constexpr wv::gfx::COLORREF kBlue = 0xFF0000;
constexpr wv::gfx::COLORREF kGreen = 0x00FF00;

// A white root over the whole top-level; red A at (10, 10) and blue B at (60, 60), both 100 px
// square, so they overlap on (60..110, 60..110) of the root.
class PaintTest : public WindowTest {
 protected:
  PaintTest() {
    root.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    a.Create(root, WS_VISIBLE, RECT{10, 10, 110, 110});
    b.Create(root, WS_VISIBLE, RECT{60, 60, 160, 160});
    screen.Pump();
  }
  // The colour at a point of the root's client area.
  wv::gfx::COLORREF Color(int x, int y) {
    const POINT p = At(root, x, y);
    return ColorAt(screen.Snapshot(), p.x, p.y);
  }
  void ResetPaints() {
    for (Probe* p : {&root, &a, &b}) {
      p->paints = 0;
      p->last_clip = RECT{};
    }
  }

  Probe root{"R", &log, kWhite};
  Probe a{"A", &log, kRed};
  Probe b{"B", &log, kBlue};
};

TEST_F(PaintTest, OverlappingChildrenPaintBackToFront) {
  EXPECT_EQ(Color(5, 5), kWhite);
  EXPECT_EQ(Color(20, 20), kRed);
  EXPECT_EQ(Color(80, 80), kBlue);  // B was made last: on top
  EXPECT_EQ(Color(150, 150), kBlue);

  a.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  screen.Pump();
  EXPECT_EQ(Color(80, 80), kRed);
  EXPECT_EQ(Color(150, 150), kBlue);

  a.SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  screen.Pump();
  EXPECT_EQ(Color(80, 80), kBlue);
}

TEST_F(PaintTest, InvalidatingPartOfTheParentRepaintsTheChildrenOverIt) {
  ResetPaints();
  const RECT part{0, 0, 80, 80};
  root.InvalidateRect(&part, true);
  screen.Pump();
  EXPECT_EQ(root.last_clip, part);
  EXPECT_EQ(a.last_clip, (RECT{0, 0, 70, 70}));
  EXPECT_EQ(b.last_clip, (RECT{0, 0, 20, 20}));
  EXPECT_EQ(Color(20, 20), kRed);
  EXPECT_EQ(Color(70, 70), kBlue);
  EXPECT_EQ(Color(5, 5), kWhite);

  // A lower sibling's paint is covered again by the higher one, over the overlap only.
  ResetPaints();
  const RECT corner{55, 55, 60, 60};
  a.InvalidateRect(&corner, false);
  screen.Pump();
  EXPECT_EQ(root.paints, 0);
  EXPECT_EQ(b.last_clip, (RECT{5, 5, 10, 10}));
  EXPECT_EQ(Color(66, 66), kBlue);
}

TEST_F(PaintTest, PaintClipBoxIsTheUpdateRectangle) {
  const RECT first{2, 3, 10, 12};
  const RECT second{20, 5, 25, 8};
  a.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  screen.Pump();
  a.InvalidateRect(&first, false);
  a.InvalidateRect(&second, false);
  screen.Pump();
  EXPECT_EQ(a.last_clip, (RECT{2, 3, 25, 12}));  // one rectangle: the bounding box

  const RECT beyond{-5, -5, 300, 300};
  a.InvalidateRect(&beyond, false);
  screen.Pump();
  EXPECT_EQ(a.last_clip, (RECT{0, 0, 100, 100}));  // within the client area

  // A child reaching past its parent paints only where the parent shows it.
  Probe c{"C", &log, kGreen};
  c.Create(a, WS_VISIBLE, RECT{80, 80, 150, 150});
  screen.Pump();
  EXPECT_EQ(c.last_clip, (RECT{0, 0, 20, 20}));
}

TEST_F(PaintTest, EraseUsesTheClassBrush) {
  Probe e{"E", &log};
  e.paint = false;
  e.log_erase = true;
  e.Create(root, WS_VISIBLE, RECT{200, 20, 260, 80}, wv::gfx::Brush(kGreen));
  screen.Pump();
  EXPECT_EQ(Color(230, 50), kGreen);
  EXPECT_EQ(std::count(log.begin(), log.end(), "E:erase"), 1);

  log.clear();
  e.InvalidateRect(nullptr, false);
  screen.Pump();
  EXPECT_EQ(std::count(log.begin(), log.end(), "E:erase"), 0);
  e.InvalidateRect(nullptr, true);
  screen.Pump();
  EXPECT_EQ(std::count(log.begin(), log.end(), "E:erase"), 1);
}

TEST_F(PaintTest, HidingMovingAndDestroyingUncoverWhatLiesBelow) {
  b.ShowWindow(SW_HIDE);
  screen.Pump();
  EXPECT_EQ(Color(80, 80), kRed);
  EXPECT_EQ(Color(150, 150), kWhite);
  b.ShowWindow(SW_SHOW);
  screen.Pump();
  EXPECT_EQ(Color(150, 150), kBlue);

  b.MoveWindow(RECT{200, 100, 250, 150});
  EXPECT_EQ(b.GetWindowRect(), (RECT{250, 140, 300, 190}));  // the top-level lies at (50, 40)
  EXPECT_EQ(b.ScreenToClient(POINT{260, 145}), (POINT{10, 5}));
  screen.Pump();
  EXPECT_EQ(Color(80, 80), kRed);
  EXPECT_EQ(Color(150, 150), kWhite);
  EXPECT_EQ(Color(220, 120), kBlue);

  a.DestroyWindow();
  screen.Pump();
  EXPECT_EQ(Color(20, 20), kWhite);
  EXPECT_FALSE(a.IsWindow());
}

TEST_F(PaintTest, ScrollWindowMovesTheChildrenAndUpdateWindowPaintsAtOnce) {
  root.ScrollWindow(-20, 0);
  EXPECT_EQ(a.GetWindowRect().left, 50 + 10 - 20);
  root.UpdateWindow();  // no pump needed
  EXPECT_EQ(Color(5, 20), kRed);
  EXPECT_EQ(Color(95, 20), kWhite);
}

}  // namespace
}  // namespace paint_test
}  // namespace wvtest
