// The scrolling window on the headless screen: its bars as a table of geometries, the wheel and
// the bars' own actions, sizing to content, clicks, keys and menus through it, the auto-scroll
// of a drag on the fake clock, and what it paints.
#include "panel/scroll_decorator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/system_tables.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace scroll_decorator_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::POINT;
using wv::gfx::RECT;
using wv::gfx::SIZE;
using wv::win::MouseButton;

// The panel in the scrolling window: records the positions it hears with code 13.
class PanelProbe : public ProbeObject {
 public:
  using ProbeObject::ProbeObject;
  void OnNotify(Notifier* sender, int code, void* data) override {
    if (code == ScrollDecorator::kScrollNotification && data != nullptr)
      positions.push_back(*static_cast<POINT*>(data));
    ProbeObject::OnNotify(sender, code, data);
  }
  std::vector<POINT> positions;
};

// A bench whose view holds a scrolling window filling it, around a panel of `content` size whose
// extent is one child covering it.
class ScrollBench {
 public:
  explicit ScrollBench(SIZE view, SIZE content) : bench(view) {
    bench.view.DeleteChild(bench.background);
    bench.background = nullptr;
    decorator = new ScrollDecorator();
    bench.view.AddOwnedChild(decorator);
    panel = new PanelProbe("panel", &bench.log, 0xE0E0E0);
    panel->wanted = content;
    decorator->AddOwnedChild(panel);
    area = AddToPanel("area", RECT{0, 0, content.cx, content.cy}, 0xE0E0E0);
  }
  ProbeObject* AddToPanel(const std::string& name, const RECT& rect, COLORREF colour) {
    auto* probe = new ProbeObject(name, &bench.log, colour);
    probe->wanted = SIZE{rect.Width(), rect.Height()};
    panel->children.push_front(probe);
    probe->SetParent(panel);
    probe->SetFlags(VO_OWNED, true);
    probe->SetRect(rect);
    if (panel->IsVisible()) probe->Show();
    return probe;
  }
  void Open() { bench.Open(); }
  wv::win::SCROLLINFO Bar(int bar) const {
    wv::win::SCROLLINFO info;
    info.fMask = wv::win::SIF_ALL;
    decorator->GetScrollInfo(bar, &info);
    return info;
  }
  POINT Position() const { return decorator->GetScrollOffset(); }
  void Tick() {
    bench.clock.now += ScrollDecorator::kAutoScrollPeriod;
    bench.Pump();
  }

  PanelBench bench;
  ScrollDecorator* decorator = nullptr;
  PanelProbe* panel = nullptr;
  ProbeObject* area = nullptr;
};

struct GeometryCase {
  const char* name;
  SIZE view;
  SIZE content;
  POINT position;  // scrolled to before the window opens
  bool horizontal;
  bool vertical;
  int horizontal_max, horizontal_page;
  int vertical_max, vertical_page;
};

// Bars are 17 px. Ranges: 0..overflow + overflow/4 with a page of overflow/4, overflow being the
// content less the area the shown bars leave; 0..0 when the content fits on that axis.
const GeometryCase kGeometry[] = {
    // 400 px wider than the 383 px the vertical bar leaves: 0..500, page 100.
    {"both", {400, 300}, {783, 600}, {0, 0}, true, true, 500, 100, 396, 79},
    {"fits exactly", {400, 300}, {400, 300}, {0, 0}, false, false, 0, 0, 0, 0},
    {"fits with a vertical position", {400, 300}, {380, 290}, {0, 30}, false, true, 0, 0, 0, 0},
    {"fits with a horizontal position", {400, 300}, {380, 280}, {25, 0}, true, false, 0, 0, 0, 0},
    // The forced horizontal bar leaves 283 px: too few for 290, so the vertical bar shows too.
    {"a forced bar pushes the other", {400, 300}, {380, 290}, {25, 0}, true, true, 0, 0, 8, 1},
    {"tall only", {400, 300}, {300, 600}, {0, 0}, false, true, 0, 0, 375, 75},
    // 10 px too wide and short enough: the horizontal bar alone, so no strip stays out of reach.
    {"slightly too wide", {400, 300}, {410, 250}, {0, 0}, true, false, 12, 2, 0, 0},
    // Too wide, and then too tall for what the horizontal bar leaves: both.
    {"wide pushes tall", {400, 300}, {500, 290}, {0, 0}, true, true, 146, 29, 8, 1},
};

TEST(ScrollGeometry, BarsRangesAndPagesFollowTheContent) {
  for (const GeometryCase& c : kGeometry) {
    SCOPED_TRACE(c.name);
    ScrollBench s(c.view, c.content);
    s.decorator->ScrollTo(c.position.x, c.position.y);
    s.Open();
    EXPECT_EQ(s.decorator->HasHorizontalBar(), c.horizontal);
    EXPECT_EQ(s.decorator->HasVerticalBar(), c.vertical);
    // The window's client area is what the shown bars leave.
    EXPECT_EQ(s.decorator->GetClientRect(),
              (RECT{0, 0, c.view.cx - (c.vertical ? 17 : 0), c.view.cy - (c.horizontal ? 17 : 0)}));
    const wv::win::SCROLLINFO h = s.Bar(wv::win::SB_HORZ);
    const wv::win::SCROLLINFO v = s.Bar(wv::win::SB_VERT);
    EXPECT_EQ(h.nMin, 0);
    EXPECT_EQ(h.nMax, c.horizontal_max);
    EXPECT_EQ(h.nPage, static_cast<unsigned>(c.horizontal_page));
    EXPECT_EQ(v.nMin, 0);
    EXPECT_EQ(v.nMax, c.vertical_max);
    EXPECT_EQ(v.nPage, static_cast<unsigned>(c.vertical_page));
    // The position is kept, even past a negative overflow.
    EXPECT_EQ(s.Position(), c.position);
  }
}

TEST(ScrollGeometry, SizeToContentStopsAtTheDefaultSizePlusBars) {
  struct Case {
    SIZE content;
    SIZE measured;
  };
  const Case cases[] = {
      {{600, 400}, {600, 400}},
      {{1500, 500}, {1000, 517}},  // width limited: a horizontal bar below
      {{500, 1500}, {517, 1000}},  // height limited: a vertical bar beside
      {{1500, 1500}, {1017, 1017}},
      // The vertical bar is added only when the child is taller than the result with the bar
      // below: 1010 is not.
      {{1500, 1010}, {1000, 1017}},
  };
  for (const Case& c : cases) {
    ScrollBench s({400, 300}, c.content);
    s.decorator->SetMeasuringMode(ScrollDecorator::kMeasureSizeToContent);
    EXPECT_EQ(s.decorator->Measure(20000, 20000), c.measured)
        << c.content.cx << " x " << c.content.cy;
  }
  ScrollBench s({400, 300}, {1500, 1500});
  EXPECT_EQ(s.decorator->GetMeasuringMode(), ScrollDecorator::kMeasureChildExtent);
  EXPECT_EQ(s.decorator->Measure(20000, 20000), (SIZE{17, 17}));
  EXPECT_EQ(s.panel->GetMeasuredSize(), (SIZE{1500, 1500}));
}

// 400 x 300 around a panel 300 x 1000: the vertical bar alone, overflow 700, range 0..875 with a
// page of 175 (the bar's own limit, 701, is a pixel past the content).
class Scrolling : public ::testing::Test {
 protected:
  Scrolling() : s({400, 300}, {300, 1000}) {
    red = s.AddToPanel("red", RECT{20, 150, 120, 200}, 0x0000FF);
    s.Open();
  }
  POINT At(int x, int y) const { return s.bench.At(x, y); }
  // A click on the vertical bar at height y.
  void ClickBar(int y) { s.bench.screen.Click(MouseButton::kLeft, At(391, y)); }

  ScrollBench s;
  ProbeObject* red = nullptr;
};

TEST_F(Scrolling, TheWheelScrolls120ANotchNeverPastTheEnd) {
  ASSERT_TRUE(s.decorator->HasVerticalBar());
  EXPECT_EQ(s.decorator->GetScrollStop(), (POINT{0, 700}));
  s.bench.screen.Wheel(-1, At(100, 100));
  EXPECT_EQ(s.Position(), (POINT{0, 120}));
  EXPECT_EQ(s.decorator->GetScrollPos(wv::win::SB_VERT), 120);
  s.bench.screen.Wheel(-10, At(100, 100));
  EXPECT_EQ(s.Position(), (POINT{0, 700}));
  s.bench.screen.Wheel(1, At(100, 100));
  EXPECT_EQ(s.Position(), (POINT{0, 580}));
  s.bench.screen.Wheel(10, At(100, 100));
  EXPECT_EQ(s.Position(), (POINT{0, 0}));
  // The panel heard each new position with code 13.
  EXPECT_EQ(s.panel->positions, (std::vector<POINT>{{0, 120}, {0, 700}, {0, 580}, {0, 0}}));
}

TEST_F(Scrolling, BarLinesMoveTenPagesThePageLessOneAndTheThumbStopsAtTheOverflow) {
  ClickBar(290);  // the lower arrow
  EXPECT_EQ(s.Position(), (POINT{0, 10}));
  ClickBar(5);  // the upper arrow
  EXPECT_EQ(s.Position(), (POINT{0, 0}));
  ClickBar(5);
  EXPECT_EQ(s.Position(), (POINT{0, 0}));
  ClickBar(200);  // the track below the thumb
  EXPECT_EQ(s.Position(), (POINT{0, 174}));
  // The thumb dragged to the bottom stops at the overflow, not at the bar's limit.
  const wv::win::SCROLLINFO before = s.Bar(wv::win::SB_VERT);
  EXPECT_EQ(s.decorator->GetScrollLimit(wv::win::SB_VERT), 701);
  const int thumb_y = 17 + (266 - 53) * before.nPos / 701 + 10;
  s.bench.screen.Press(MouseButton::kLeft, At(391, thumb_y));
  s.bench.screen.MoveTo(At(391, 299));
  EXPECT_EQ(s.Position(), (POINT{0, 700}));
  s.bench.screen.Release(MouseButton::kLeft, At(391, 299));
  EXPECT_EQ(s.Position(), (POINT{0, 700}));
  ClickBar(290);  // a line past the end
  EXPECT_EQ(s.Position(), (POINT{0, 700}));
}

// An overflow of 2 gives a page of 0: a page still moves one pixel the way it is asked.
TEST(ScrollPages, APageOfZeroStepsOnePixelForwards) {
  ScrollBench s({400, 300}, {300, 302});
  s.Open();
  ASSERT_TRUE(s.decorator->HasVerticalBar());
  ASSERT_EQ(s.Bar(wv::win::SB_VERT).nPage, 0u);
  auto click = [&](int y) { s.bench.screen.Click(MouseButton::kLeft, s.bench.At(391, y)); };
  click(290);  // a line: clamped to the overflow
  EXPECT_EQ(s.Position(), (POINT{0, 2}));
  click(100);  // above the thumb, which lies at the bottom
  EXPECT_EQ(s.Position(), (POINT{0, 1}));
  click(250);  // below the thumb, now in the middle
  EXPECT_EQ(s.Position(), (POINT{0, 2}));
}

TEST_F(Scrolling, PaintsThePanelAtItsScrollPositionBesideItsBar) {
  s.bench.screen.Wheel(-1, At(100, 100));
  s.bench.Pump();
  const wv::gfx::Surface shot = s.bench.Snapshot();
  WritePanelPng(shot, "scroll_decorator_scrolled");
  // The red box at content y 150..200 shows at 30..80.
  EXPECT_EQ(ColorAt(shot, 50, 29), 0xE0E0E0u);
  EXPECT_EQ(ColorAt(shot, 50, 30), 0x0000FFu);
  EXPECT_EQ(ColorAt(shot, 119, 79), 0x0000FFu);
  EXPECT_EQ(ColorAt(shot, 50, 80), 0xE0E0E0u);
  // Right of the 300-px panel, left of the bar: the window colour.
  EXPECT_EQ(ColorAt(shot, 340, 150), wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW));
  // The bar's face.
  EXPECT_EQ(ColorAt(shot, 384, 150), wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE));
}

TEST_F(Scrolling, AClickGoesToTheFirstObjectUpwardsThatWantsClicksAtItsContentPoint) {
  s.bench.screen.Wheel(-1, At(100, 100));
  auto downs = [&] {
    std::vector<std::string> found;
    for (const std::string& line : s.bench.log)
      if (line.find(":down") != std::string::npos) found.push_back(line);
    s.bench.log.clear();
    return found;
  };
  downs();
  // Nothing wants clicks: nobody hears the button-down (the release goes to what is under it).
  s.bench.screen.Click(MouseButton::kLeft, At(50, 50));
  EXPECT_TRUE(downs().empty());
  // The panel wants them: a click on the red box (which does not) reaches the panel, at the
  // point plus the scroll position.
  s.panel->wants_clicks = true;
  s.bench.screen.Click(MouseButton::kLeft, At(50, 50));
  EXPECT_EQ(downs(), (std::vector<std::string>{"panel:down 50,170"}));
  red->wants_clicks = true;
  s.bench.screen.Click(MouseButton::kLeft, At(50, 50));
  EXPECT_EQ(downs(), (std::vector<std::string>{"red:down 30,20"}));
}

// Keys and their characters, the space bar's among them, reach the focus object; in a host's
// editor (the typing-only policy, the keyboard the host gave the panel) what the focus object
// leaves unused goes on to the host, the space bar too, and what it uses (a button pressed by
// space) stays, also while the key repeats.
TEST_F(Scrolling, KeysReachTheFocusAndWhatItLeavesUnusedGoesOnToTheHost) {
  red->wants_clicks = true;
  red->SetFlags(VO_FOCUSABLE, true);
  s.bench.screen.Click(MouseButton::kLeft, At(50, 160));
  ASSERT_EQ(CVisualOb::s_keyboardFocus, red);
  s.bench.top->SetKeyboardPolicy(wv::win::KeyboardPolicy::kTypingOnly);
  s.bench.screen.ClearHostKeys();
  s.bench.log.clear();
  using HostKey = wv::win::HeadlessScreen::HostKey;
  s.bench.screen.Key(wv::win::VK_SPACE, u' ');
  s.bench.screen.Key('A', u'a');
  for (const char* line : {"red:key 32", "red:char 32", "red:key 65", "red:char 97"})
    EXPECT_NE(std::find(s.bench.log.begin(), s.bench.log.end(), line), s.bench.log.end()) << line;
  EXPECT_EQ(s.bench.screen.HostKeys(),
            (std::vector<HostKey>{
                {wv::win::VK_SPACE, true}, {wv::win::VK_SPACE, false}, {'A', true}, {'A', false}}));

  red->uses_space = true;
  s.bench.screen.ClearHostKeys();
  s.bench.log.clear();
  s.bench.screen.KeyDown(wv::win::VK_SPACE, u' ');
  s.bench.screen.KeyDown(wv::win::VK_SPACE, u' ');
  s.bench.screen.KeyUp(wv::win::VK_SPACE);
  EXPECT_TRUE(s.bench.screen.HostKeys().empty());
  EXPECT_NE(std::find(s.bench.log.begin(), s.bench.log.end(), "red:char 32"), s.bench.log.end());
}

TEST_F(Scrolling, NoContextMenuDuringACaptureAndLosingTheKeyboardCancelsIt) {
  red->wants_clicks = true;
  red->capture_on_down = true;
  red->SetFlags(VO_FOCUSABLE, true);
  // Without a capture the object under the point builds the menu.
  s.bench.screen.Click(MouseButton::kRight, At(50, 160));
  EXPECT_NE(std::find(s.bench.log.begin(), s.bench.log.end(), "red:menu items at 30,10"),
            s.bench.log.end());
  wv::win::EndMenu();
  s.bench.log.clear();
  s.bench.screen.Press(MouseButton::kLeft, At(50, 160));
  ASSERT_EQ(CVisualOb::GetMouseCapture(), red);
  s.bench.screen.Click(MouseButton::kRight, At(50, 160));
  for (const std::string& line : s.bench.log) EXPECT_EQ(line.find("menu items"), std::string::npos);
  s.bench.log.clear();
  s.bench.screen.Deactivate();
  EXPECT_NE(std::find(s.bench.log.begin(), s.bench.log.end(), "red:up 0,0"), s.bench.log.end());
  EXPECT_EQ(CVisualOb::GetMouseCapture(), nullptr);
  s.bench.screen.Release(MouseButton::kLeft, At(50, 160));
}

// The menu's command comes back through the view, at the click point mapped into the target,
// also when the scrolling window does not sit at the view's origin and is scrolled.
TEST_F(Scrolling, AMenuCommandArrivesAtTheClickPointInItsTarget) {
  s.decorator->SetRect(RECT{40, 30, 400, 300});
  s.bench.screen.Wheel(-1, At(100, 100));
  ASSERT_EQ(s.Position(), (POINT{0, 120}));
  red->menu_items = [this](ContextMenuBuilder* b, int, int) { b->AddItem(red, 5, u"Five", 0); };
  s.bench.log.clear();
  // View (70, 70): client (30, 40) of the scrolling window, content (30, 160), red's (10, 10).
  s.bench.screen.Click(MouseButton::kRight, At(70, 70));
  EXPECT_NE(std::find(s.bench.log.begin(), s.bench.log.end(), "red:menu items at 10,10"),
            s.bench.log.end());
  RECT menu;
  ASSERT_TRUE(wv::win::GetOpenMenuRect(0, &menu));
  const POINT item{menu.left + 30, menu.top + menu.Height() / 2};
  s.bench.screen.MoveTo(item);
  s.bench.screen.Click(MouseButton::kLeft, item);
  s.bench.Pump();
  EXPECT_NE(std::find(s.bench.log.begin(), s.bench.log.end(), "red:command 5 at 10,10"),
            s.bench.log.end());
}

// A panel larger both ways; a handle held and dragged to 5 px inside the client's right edge.
TEST(AutoScroll, ADragHeldNearAnEdgeScrollsTenPixelsATickUntilTheButtonIsUp) {
  ScrollBench s({400, 300}, {1000, 1000});
  ProbeObject* handle = s.AddToPanel("handle", RECT{300, 100, 340, 140}, 0x00FF00);
  handle->wants_clicks = true;
  handle->capture_on_down = true;
  s.Open();
  ASSERT_EQ(s.decorator->GetClientRect(), (RECT{0, 0, 383, 283}));
  s.bench.screen.Press(MouseButton::kLeft, s.bench.At(310, 110));
  ASSERT_EQ(CVisualOb::GetMouseCapture(), handle);
  s.bench.screen.MoveTo(s.bench.At(378, 110));
  s.decorator->StartAutoScroll();
  ASSERT_TRUE(s.decorator->IsAutoScrolling());
  EXPECT_EQ(s.Position(), (POINT{0, 0}));
  s.Tick();
  EXPECT_EQ(s.Position(), (POINT{10, 0}));
  s.Tick();
  EXPECT_EQ(s.Position(), (POINT{20, 0}));
  // Only a full period ticks.
  s.bench.clock.now += 20;
  s.bench.Pump();
  EXPECT_EQ(s.Position(), (POINT{20, 0}));
  // Away from the edges the ticks do nothing.
  s.bench.screen.MoveTo(s.bench.At(200, 150));
  s.Tick();
  EXPECT_EQ(s.Position(), (POINT{20, 0}));
  // Near the top-left corner: up and left, stopping at 0.
  s.bench.screen.MoveTo(s.bench.At(5, 5));
  s.Tick();
  EXPECT_EQ(s.Position(), (POINT{10, 0}));
  s.bench.screen.MoveTo(s.bench.At(200, 280));
  s.Tick();
  EXPECT_EQ(s.Position(), (POINT{10, 10}));
  s.bench.screen.Release(MouseButton::kLeft, s.bench.At(200, 280));
  EXPECT_FALSE(s.decorator->IsAutoScrolling());
  s.bench.Pump();
  const wv::gfx::Surface shot = s.bench.Snapshot();
  WritePanelPng(shot, "scroll_decorator_both_bars");
  // The handle moved with the contents: content (300, 100) shows at (290, 90).
  EXPECT_EQ(ColorAt(shot, 290, 90), 0x00FF00u);
  EXPECT_EQ(ColorAt(shot, 289, 90), 0xE0E0E0u);
  // Both bars and the corner between them in the face colour.
  EXPECT_EQ(ColorAt(shot, 391, 291), wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE));
  s.Tick();
  EXPECT_EQ(s.Position(), (POINT{10, 10}));
  // Nothing pending: the drag code's question moves nothing.
  EXPECT_EQ(s.decorator->ApplyPendingScroll(), (POINT{0, 0}));
}

}  // namespace
}  // namespace scroll_decorator_test
}  // namespace wvtest
