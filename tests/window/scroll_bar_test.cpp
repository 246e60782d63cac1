// A window's own scroll bars: limits, client area, drawing, and the messages of the mouse.
#include <gtest/gtest.h>

#include <functional>

#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace scroll_bar_test {
namespace {

using wv::gfx::RECT;
using wv::win::POINT;
using namespace wv::win;

// S: 200 x 150 at (10, 10) of the root, both bars shown, so its client area is 183 x 133 and
// its window starts at screen (60, 50). The vertical bar has range 0..500, page 100, position
// 200: arrows at y 0..17 and 116..133, a 19-px thumb at y 56..75 of the window.
class ScrollBarTest : public WindowTest {
 public:
  ScrollBarTest() {
    root.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    s.Create(root, WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT{10, 10, 210, 160});
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 500;
    info.nPage = 100;
    info.nPos = 200;
    s.SetScrollInfo(SB_VERT, info);
    s.SetScrollInfo(SB_HORZ, info);
    screen.Pump();
    log.clear();
  }
  void TestBody() override {}

  // Screen points on the vertical bar (x 251) and the horizontal one (y 191).
  static POINT V(int window_y) { return POINT{251, 50 + window_y}; }
  static POINT H(int window_x) { return POINT{60 + window_x, 191}; }

  Probe root{"R", &log, 0xFFFFFF};
  Probe s{"S", &log, 0xFFFFFF};
  using WindowTest::log;
  using WindowTest::Run;
  using WindowTest::screen;
};

TEST(ScrollBarLimits, RangePageAndPosition) {
  ScrollBarTest t;
  EXPECT_EQ(t.s.GetScrollLimit(SB_VERT), 401);  // max - page + 1
  EXPECT_EQ(t.s.SetScrollPos(SB_VERT, 1000), 200);
  EXPECT_EQ(t.s.GetScrollPos(SB_VERT), 401);
  t.s.SetScrollPos(SB_VERT, -5);
  EXPECT_EQ(t.s.GetScrollPos(SB_VERT), 0);

  SCROLLINFO page;
  page.fMask = SIF_PAGE;
  page.nPage = 900;  // more than the range: cut to it
  t.s.SetScrollInfo(SB_VERT, page);
  SCROLLINFO read;
  read.fMask = SIF_ALL;
  ASSERT_TRUE(t.s.GetScrollInfo(SB_VERT, &read));
  EXPECT_EQ(read.nPage, 501u);
  EXPECT_EQ(t.s.GetScrollLimit(SB_VERT), 0);

  t.s.SetScrollRange(SB_HORZ, 10, 20);
  t.s.SetScrollPos(SB_HORZ, 0);
  EXPECT_EQ(t.s.GetScrollPos(SB_HORZ), 10);
  EXPECT_EQ(t.s.GetScrollLimit(SB_HORZ), 10);  // the page covers the range: the minimum
}

TEST(ScrollBarLimits, ClientAreaShrinksBy17ForEachShownBar) {
  ScrollBarTest t;
  EXPECT_EQ(t.s.GetClientRect(), (RECT{0, 0, 183, 133}));
  t.s.ShowScrollBar(SB_VERT, false);
  EXPECT_EQ(t.s.GetClientRect(), (RECT{0, 0, 200, 133}));
  t.s.ShowScrollBar(SB_BOTH, false);
  EXPECT_EQ(t.s.GetClientRect(), (RECT{0, 0, 200, 150}));
  t.s.ShowScrollBar(SB_VERT, true);
  EXPECT_EQ(t.s.GetClientRect(), (RECT{0, 0, 183, 150}));
}

TEST(ScrollBarLimits, BarsAreDrawnOutsideTheClientArea) {
  ScrollBarTest t;
  const wv::gfx::Surface shot = t.screen.Snapshot();
  const wv::gfx::COLORREF thumb = wv::gfx::GetSysColor(wv::gfx::COLOR_SCROLLBAR);
  const wv::gfx::COLORREF face = wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE);
  EXPECT_EQ(ColorAt(shot, 251, 50 + 65), thumb);           // the thumb
  EXPECT_EQ(ColorAt(shot, 251, 50 + 30), face);            // the track above it
  EXPECT_EQ(ColorAt(shot, 60 + 190, 50 + 140), face);      // the corner between the bars
  EXPECT_EQ(ColorAt(shot, 60 + 100, 50 + 60), 0xFFFFFFu);  // the client area
  // The arrow's triangle.
  EXPECT_GT(CountUnlike(shot, RECT{243, 50, 260, 67}, face), 5);

  // The parent painting over the bars has them drawn again; what they cover counts as painted
  // (for the windows above) only where the bars lie: a child inside the client area, away from
  // the parent's part, is not painted again with them.
  Probe child{"C", &t.log, 0x00FF00};
  child.Create(t.s, WS_VISIBLE, RECT{10, 10, 60, 60});
  t.screen.Pump();
  const int child_paints = child.paints;
  const RECT right_part{150, 0, 300, 200};
  t.root.InvalidateRect(&right_part, true);
  t.screen.Pump();
  EXPECT_EQ(ColorAt(t.screen.Snapshot(), 251, 50 + 65), thumb);
  EXPECT_EQ(child.paints, child_paints);
}

struct BarCase {
  const char* name;
  std::function<void(ScrollBarTest&)> act;
  std::vector<std::string> expected;
};

const BarCase kBarCases[] = {
    {"up arrow",
     [](ScrollBarTest& t) { t.screen.Click(MouseButton::kLeft, t.V(8)); },
     {"S:vscroll 0 0", "S:vscroll 8 0"}},
    {"down arrow",
     [](ScrollBarTest& t) { t.screen.Click(MouseButton::kLeft, t.V(124)); },
     {"S:vscroll 1 0", "S:vscroll 8 0"}},
    {"track above the thumb",
     [](ScrollBarTest& t) { t.screen.Click(MouseButton::kLeft, t.V(30)); },
     {"S:vscroll 2 0", "S:vscroll 8 0"}},
    {"track below the thumb",
     [](ScrollBarTest& t) { t.screen.Click(MouseButton::kLeft, t.V(100)); },
     {"S:vscroll 3 0", "S:vscroll 8 0"}},
    {"left arrow of the horizontal bar",
     [](ScrollBarTest& t) { t.screen.Click(MouseButton::kLeft, t.H(8)); },
     {"S:hscroll 0 0", "S:hscroll 8 0"}},
    {"dragging the thumb tracks, then sets the position",
     [](ScrollBarTest& t) {
       t.screen.Press(MouseButton::kLeft, t.V(65));  // 9 px into the thumb
       t.screen.MoveTo(t.V(65));                     // not moved: no message
       t.screen.MoveTo(t.V(105));                    // thumb at 96: 79 of 80 px of room
       SCROLLINFO info;
       info.fMask = SIF_POS | SIF_TRACKPOS;
       t.s.GetScrollInfo(SB_VERT, &info);
       t.log.push_back("pos " + std::to_string(info.nPos) + " track " +
                       std::to_string(info.nTrackPos));
       t.screen.MoveTo(POINT{400, 299});  // far past the end: the limit
       t.screen.Release(MouseButton::kLeft, POINT{400, 299});
     },
     {"S:vscroll 5 396", "pos 200 track 396", "S:vscroll 5 401", "S:vscroll 4 401",
      "S:vscroll 8 0"}},
    {"a held arrow repeats after 250 ms, then every 50 ms, while the pointer stays on it",
     [](ScrollBarTest& t) {
       t.screen.Press(MouseButton::kLeft, t.V(124));
       t.Run(249);
       t.log.push_back("249 ms");
       t.Run(1);
       t.Run(50);
       t.screen.MoveTo(t.V(100));  // off the arrow: no repeat
       t.Run(100);
       t.screen.Release(MouseButton::kLeft, t.V(100));
     },
     {"S:vscroll 1 0", "249 ms", "S:vscroll 1 0", "S:vscroll 1 0", "S:vscroll 8 0"}},
    {"a bar that cannot move sends nothing",
     [](ScrollBarTest& t) {
       t.s.SetScrollRange(SB_VERT, 0, 50);  // the page of 100 covers it
       SCROLLINFO page;
       page.fMask = SIF_PAGE;
       page.nPage = 100;
       t.s.SetScrollInfo(SB_VERT, page);
       t.screen.Click(MouseButton::kLeft, t.V(124));
       t.screen.Click(MouseButton::kLeft, t.V(60));
     },
     {}},
};

class ScrollBarActions : public ::testing::TestWithParam<BarCase> {};

TEST_P(ScrollBarActions, SendTheirCodes) {
  ScrollBarTest t;
  GetParam().act(t);
  EXPECT_EQ(t.log, GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, ScrollBarActions, ::testing::ValuesIn(kBarCases),
                         [](const ::testing::TestParamInfo<BarCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace scroll_bar_test
}  // namespace wvtest
