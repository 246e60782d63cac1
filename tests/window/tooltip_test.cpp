// Tooltips through the headless screen and the fake clock.
#include <gtest/gtest.h>

#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace tooltip_test {
namespace {

using wv::gfx::RECT;
using wv::win::POINT;
using namespace wv::win;

// A window with one tool: (10, 10, 110, 40) of its client area, id 7.
class ToolWindow : public Probe {
 public:
  using Probe::Probe;
  int asked = 0;
  std::u16string text = u"Turns the filter's cutoff frequency up and down";

 protected:
  std::intptr_t OnToolHitTest(POINT point, ToolInfo* info) override {
    const RECT tool{10, 10, 110, 40};
    if (!tool.Contains(point.x, point.y)) return -1;
    info->rect = tool;
    info->id = 7;
    return 1;
  }
  std::u16string OnToolTipText(const ToolInfo& info) override {
    ++asked;
    return info.id == 7 ? text : u"";
  }
};

class TooltipTest : public WindowTest {
 protected:
  TooltipTest() {
    root.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    tools.Create(root, WS_VISIBLE, RECT{20, 20, 220, 120});
    // A child without tools over part of the tool: its parent answers for it.
    cover.Create(tools, WS_VISIBLE, RECT{60, 20, 100, 35});
    screen.Pump();
  }
  // The bounds of the tip on the screen (its background colour); empty when none shows.
  RECT Tip() {
    const wv::gfx::Surface shot = screen.Snapshot();
    const wv::gfx::COLORREF back = wv::gfx::GetSysColor(wv::gfx::COLOR_INFOBK);
    RECT box;
    for (int y = 0; y < shot.Height(); ++y)
      for (int x = 0; x < shot.Width(); ++x)
        if (ColorAt(shot, x, y) == back)
          box = box.IsEmpty() ? RECT{x, y, x + 1, y + 1}
                              : RECT{std::min(box.left, x), std::min(box.top, y),
                                     std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    return box;
  }

  Probe root{"R", nullptr, 0xFFFFFF};
  ToolWindow tools{"T", nullptr, 0xFFFFFF};
  Probe cover{"C", nullptr, 0xC0C0C0};
};

TEST_F(TooltipTest, ShowsAfterRestingAsksOnceWrapsAndHidesOnLeaving) {
  const POINT on_tool = At(tools, 30, 20);
  screen.MoveTo(on_tool);
  Run(499);
  EXPECT_TRUE(Tip().IsEmpty());
  EXPECT_EQ(tools.asked, 0);
  Run(1);
  const RECT tip = Tip();
  ASSERT_FALSE(tip.IsEmpty());
  EXPECT_EQ(tools.asked, 1);
  WriteWindowPng(screen.Snapshot(), "tooltip");
  // Wrapped at 128 px: no wider than that with its border and padding, several lines high.
  EXPECT_LE(tip.Width(), 128 + 8);
  EXPECT_GE(tip.Height(), 3 * 12);
  EXPECT_GT(tip.top, on_tool.y);  // below the pointer

  Run(1000);
  EXPECT_EQ(tools.asked, 1);          // asked once
  screen.MoveTo(At(tools, 100, 30));  // still on the tool
  Run(10);
  EXPECT_FALSE(Tip().IsEmpty());
  screen.MoveTo(At(tools, 150, 30));  // off the tool's rectangle
  EXPECT_TRUE(Tip().IsEmpty());

  // Back on the tool, over a child without tools: the parent's tool, after a new rest.
  screen.MoveTo(At(tools, 70, 25));
  Run(500);
  EXPECT_FALSE(Tip().IsEmpty());
  EXPECT_EQ(tools.asked, 2);
}

TEST_F(TooltipTest, AButtonOrAKeyHidesItForThatTool) {
  screen.MoveTo(At(tools, 30, 20));
  Run(500);
  ASSERT_FALSE(Tip().IsEmpty());
  screen.Click(MouseButton::kLeft, At(tools, 30, 20));
  EXPECT_TRUE(Tip().IsEmpty());
  Run(1000);
  EXPECT_TRUE(Tip().IsEmpty());
  EXPECT_EQ(tools.asked, 1);

  // Another tool (leaving and coming back) starts over; a key hides it as well.
  screen.MoveTo(At(tools, 150, 30));
  screen.MoveTo(At(tools, 30, 20));
  Run(500);
  ASSERT_FALSE(Tip().IsEmpty());
  screen.Key('A', u'a');
  EXPECT_TRUE(Tip().IsEmpty());
}

TEST_F(TooltipTest, NoTextNoTip) {
  tools.text.clear();
  screen.MoveTo(At(tools, 30, 20));
  Run(2000);
  EXPECT_TRUE(Tip().IsEmpty());
  EXPECT_EQ(tools.asked, 1);
}

}  // namespace
}  // namespace tooltip_test
}  // namespace wvtest
