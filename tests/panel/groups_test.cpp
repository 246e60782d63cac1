// Layouts: grids and stacks, loose groups, borders and the frame of a module's controls.
#include "panel/groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace groups_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::POINT;
using wv::gfx::RECT;
using wv::gfx::SIZE;

// The probe comes from `new`, and each test hands it to a parent that deletes it: through
// AddOwnedChild, or through AddItem and a later VO_OWNED.
ProbeObject* Sized(const char* name, SIZE wanted, std::vector<std::string>* log = nullptr) {
  auto* probe = new ProbeObject(name, log);
  probe->wanted = wanted;
  return probe;
}

TEST(CGroupLayout, AStackMeasuresWithEveryGapAndCentresOnRequest) {
  for (const bool centred : {false, true}) {
    SCOPED_TRACE(centred ? "centred" : "left");
    CGroupStack stack;
    ProbeObject* wide = Sized("wide", {50, 10});
    ProbeObject* narrow = Sized("narrow", {30, 20});
    stack.AddOwnedChild(wide);
    stack.AddOwnedChild(narrow);
    narrow->SetFlags(VO_CENTER_H, centred);
    EXPECT_EQ(stack.GetRowCount(), 2);
    // Width is the widest child plus a gap of 2: 50 + 2. Height counts a gap of 4 after both rows,
    // the last one too: 10 + 4 + 20 + 4 = 38.
    EXPECT_EQ(stack.Measure(20000, 20000), (SIZE{52, 38}));
    stack.SetRect(RECT{0, 0, 52, 38});
    EXPECT_EQ(wide->GetRect(), (RECT{0, 0, 50, 10}));
    // Row 1 starts at 10 + 4 = 14. Centring splits the spare width of the 50 wide column, (50 -
    // 30) / 2 = 10, so the narrow child runs from 10 to 40.
    EXPECT_EQ(narrow->GetRect(), centred ? (RECT{10, 14, 40, 34}) : (RECT{0, 14, 30, 34}));
    stack.DeleteOwnedChildren();
  }
}

TEST(CGroupLayout, TheStretchRowShrinksNoFurtherThanItsChildrenReport) {
  struct Case {
    int available_height;
    int row1;  // the stretch row's height after measuring
    int total;
  };
  // Rows 30, 40 (flex) and 20 with gaps of 4: 102 wanted.
  for (const Case& c : {Case{200, 40, 102}, Case{80, 18, 80}, Case{60, 15, 77}}) {
    SCOPED_TRACE(c.available_height);
    CGroup grid;
    ProbeObject* top = Sized("top", {20, 30});
    auto* flex = new ProbeObject("flex", nullptr);
    // Without this flag no row would give way: the row of the flex child is the one that takes up
    // the shortage.
    flex->SetFlags(VO_FLEX_HEIGHT, true);
    // Reports 40 high when it may, 15 at the least.
    flex->measure = [](int w, int h) { return SIZE{20, std::clamp(h, 15, 40)}; };
    ProbeObject* bottom = Sized("bottom", {20, 20});
    grid.AddItem(top, 0, 0);
    grid.AddItem(flex, 1, 0);
    grid.AddItem(bottom, 2, 0);
    // Rows 0 and 2 and the three gaps take 30 + 20 + 12 = 62. Of 80 that leaves 18 for the flex
    // child. Of 60 it leaves less than nothing, so the child answers with its least height 15 and
    // the grid reports 77, more than it was offered.
    EXPECT_EQ(grid.Measure(100, c.available_height).cy, c.total);
    EXPECT_EQ(grid.RowHeights()[1], c.row1);
    // AddItem alone does not make the grid the owner. The flag must be set before
    // DeleteOwnedChildren, which frees the children it marks.
    for (ProbeObject* p : {top, flex, bottom}) p->SetFlags(VO_OWNED, true);
    grid.DeleteOwnedChildren();
  }
}

TEST(CGroupLayout, ExtraSizeGoesToTheStretchColumnAndFlexChildrenFillTheirCells) {
  CGroup grid;
  grid.SetFlags(VO_SIZE_TO_CHILD, false);  // children moved by hand below do not resize it
  ProbeObject* label = Sized("label", {30, 10});
  ProbeObject* fill = Sized("fill", {20, 6});
  // This makes column 1 the stretch column; the children without the flag keep their measured size
  // in their cells.
  fill->SetFlags(VO_FLEX_WIDTH | VO_FLEX_HEIGHT, true);
  ProbeObject* below = Sized("below", {10, 10});
  grid.AddItem(label, 0, 0);
  grid.AddItem(fill, 0, 1);
  grid.AddItem(below, 1, 1);
  for (ProbeObject* p : {label, fill, below}) p->SetFlags(VO_OWNED, true);
  EXPECT_EQ(grid.Measure(20000, 20000), (SIZE{30 + 2 + 20 + 2, 10 + 4 + 10 + 4}));
  grid.SetRect(RECT{5, 5, 5 + 100, 5 + 28});
  // The grid measured 54 wide and gets 100. The extra 46 all go to column 1: 20 + 46 = 66, and 30
  // + 2 + 66 + 2 = 100.
  EXPECT_EQ(grid.ColumnWidths(), (std::vector<int>{30, 66}));
  // Child rectangles are relative to the group, so its corner at (5, 5) does not show here. The
  // flex child fills its cell: 66 wide from 30 + 2, and 10 high like the row, not its own 6.
  EXPECT_EQ(fill->GetRect(), (RECT{32, 0, 98, 10}));
  EXPECT_EQ(below->GetRect(), (RECT{32, 14, 42, 24}));

  // The same size again only moves the group: the children stay where the layout put them.
  fill->SetRect(RECT{0, 0, 1, 1});
  // Still 100 x 28, only at another corner. The odd rectangle given to the child just above would
  // be overwritten if the layout ran again.
  grid.SetRect(RECT{50, 60, 150, 88});
  EXPECT_EQ(grid.GetRect(), (RECT{50, 60, 150, 88}));
  EXPECT_EQ(fill->GetRect(), (RECT{0, 0, 1, 1}));
  grid.DeleteOwnedChildren();
}

TEST(CGroupLayout, AChildsNewSizeResizesTheGroupThroughItsParent) {
  ProbeObject parent("parent", nullptr);
  auto* stack = new CGroupStack();
  parent.AddOwnedChild(stack);
  ProbeObject* a = Sized("a", {20, 10});
  stack->AddOwnedChild(a);
  stack->Measure(20000, 20000);
  stack->SetRect(RECT{7, 7, 7 + 22, 7 + 14});
  // The wanted size has to change before SetRect, because the group measures the child again
  // during that call and would otherwise find the old 20.
  a->wanted = SIZE{40, 10};
  a->SetRect(RECT{0, 0, 40, 10});  // outside a layout: the group measures itself again
  // The top-left corner stays at (7, 7), and the width becomes the new 40 plus the gap of 2.
  EXPECT_EQ(stack->GetRect(), (RECT{7, 7, 7 + 42, 7 + 14}));
  parent.DeleteOwnedChildren();
}

TEST(CGroupLayout, ARemovedChildLeavesItsCell) {
  CGroupStack stack;
  ProbeObject* a = Sized("a", {20, 10});
  ProbeObject* b = Sized("b", {30, 20});
  stack.AddOwnedChild(a);
  stack.AddOwnedChild(b);
  stack.DeleteChild(a);  // the layout must not reach it again
  EXPECT_EQ(stack.Items().size(), 1u);
  // The second child is still in row 1. Row 0 has height 0 but keeps its gap, so the height is 0 +
  // 4 + 20 + 4 = 28.
  EXPECT_EQ(stack.Measure(20000, 20000), (SIZE{32, 24 + 4}));  // row 0 is empty now
  stack.DeleteOwnedChildren();
}

TEST(CGroupLayout, SeparatorsLieInTheMiddleOfTheGapAfterEachRowAndColumn) {
  ProbeWindowObject window("window", nullptr);
  auto* grid = new CGroup();
  grid->SetSeparators(true, true);
  window.AddOwnedChild(grid);
  grid->AddItem(Sized("a", {30, 10}), 0, 0);
  grid->AddItem(Sized("b", {30, 20}), 1, 0);
  grid->AddItem(Sized("c", {25, 20}), 1, 1);
  grid->Measure(20000, 20000);
  grid->SetRect(RECT{0, 0, 100, 60});
  window.Show();
  // Children that painted themselves would add pixels of their own and upset the colour counts
  // below.
  for (const auto& item : grid->Items()) static_cast<ProbeObject*>(item.child)->paint = false;
  const wv::gfx::Surface shot = RenderDirect(window, SIZE{100, 60}, 0xFFFFFF);
  WritePanelPng(shot, "group_separators");
  const COLORREF line = 0xC8C8C8;
  // Rows 10 and 20 (gap 4): lines at 10 + 2 and 10 + 20 + 6; columns 30 and 25 (gap 2): lines at
  // 31 and 58.
  for (const int y : {12, 36}) EXPECT_EQ(CountColor(shot, RECT{0, y, 100, y + 1}, line), 100);
  for (const int x : {31, 58}) EXPECT_EQ(ColorAt(shot, x, 5), line);
  // The lines run across the whole 100 x 60 group, past the rows and columns. Two horizontal and
  // two vertical lines cross at four points, which would be counted twice without the - 4.
  EXPECT_EQ(CountColor(shot, shot.Bounds(), line), 2 * 100 + 2 * 60 - 4);
  for (const auto& item : grid->Items()) item.child->SetFlags(VO_OWNED, true);
  window.DeleteOwnedChildren();
}

TEST(CGroupLayout, AGroupPassesTheFocusToItsFirstChildInTabOrder) {
  // Reset here and again at the end, so that panel state shared between tests neither enters this
  // one nor outlives it.
  ResetPanelStatics();
  std::vector<std::string> log;
  CGroupStack stack;
  ProbeObject* a = Sized("a", {1, 1}, &log);
  ProbeObject* b = Sized("b", {1, 1}, &log);
  stack.AddOwnedChild(a);
  stack.AddOwnedChild(b);
  a->SetTabIndex(5);
  b->SetTabIndex(2);
  stack.TakeFocus();
  // The second child has tab index 2 against 5 and wins although it was added later. The exact
  // match of the log also proves that the first child was not given the focus on the way.
  EXPECT_EQ(log, std::vector<std::string>{"b:focus"});
  stack.DeleteOwnedChildren();
  ResetPanelStatics();
}

TEST(GroupLooseLayout, SizeCoversTheChildrenAndMoveToOrigin) {
  struct Case {
    const char* name;
    RECT a;
    RECT b;
    POINT moved_a;
    POINT moved_b;
  };
  const Case cases[] = {
      {"children at (12, 40) and (30, 8) move by (-12, -8)",
       {12, 40, 22, 50},
       {30, 8, 40, 18},
       {0, 32},
       {18, 0}},
      // The search starts at the first child: children beyond 999 reach the origin too.
      {"children beyond 999",
       {1200, 1500, 1210, 1510},
       {1100, 1300, 1110, 1310},
       {100, 200},
       {0, 0}},
      {"children left of and above the origin",
       {-20, 5, -10, 15},
       {3, -7, 13, 3},
       {0, 12},
       {23, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupLoose group;
    ProbeObject* a = Sized("a", {10, 10});
    ProbeObject* b = Sized("b", {10, 10});
    group.AddOwnedChild(a);
    group.AddOwnedChild(b);
    a->SetRect(c.a);
    b->SetRect(c.b);
    // The shift is found for each axis on its own, so the two minima may come from different
    // children. In the last case the least left is -20 and the least top -7: the children move by
    // (20, 7), to (0, 12) and (23, 0).
    group.MoveChildrenToOrigin();
    EXPECT_EQ((POINT{a->GetRect().left, a->GetRect().top}), c.moved_a);
    EXPECT_EQ((POINT{b->GetRect().left, b->GetRect().top}), c.moved_b);
    group.DeleteOwnedChildren();
  }

  GroupLoose group;
  ProbeObject* a = Sized("a", {25, 10});
  ProbeObject* b = Sized("b", {5, 30});
  group.AddOwnedChild(a);
  group.AddOwnedChild(b);
  a->SetRect(RECT{10, 10, 11, 11});
  b->SetRect(RECT{2, 40, 3, 41});
  // The size reaches from the origin to the farthest edge of a child, using wanted sizes and not
  // the 1 x 1 rectangles: 10 + 25 = 35 across from the first child, 40 + 30 = 70 down from the
  // second.
  EXPECT_EQ(group.Measure(20000, 20000), (SIZE{35, 70}));
  group.SetRect(RECT{0, 0, 35, 70});
  EXPECT_EQ(a->GetRect(), (RECT{10, 10, 35, 20}));  // top-left kept, measured size taken
  EXPECT_EQ(b->GetRect(), (RECT{2, 40, 7, 70}));
  group.DeleteOwnedChildren();
}

TEST(CBorderLayout, InsetPlacementMeasureAndEdges) {
  for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(VO_KEEP_WIDTH),
                                    static_cast<std::uint32_t>(VO_KEEP_HEIGHT)}) {
    SCOPED_TRACE(flags);
    // The inset is 1 for a plain border and 3 as soon as either keep flag is set, on all four
    // sides alike.
    const int a = flags != 0 ? 3 : 1;
    ProbeWindowObject window("window", nullptr);
    auto* border = new CBorder();
    border->SetFlags(flags, true);
    window.AddOwnedChild(border);
    ProbeObject* child = Sized("child", {40, 20});
    child->paint = false;
    border->AddOwnedChild(child);
    EXPECT_EQ(border->GetChild(), child);
    EXPECT_EQ(border->Measure(20000, 20000), (SIZE{40 + 2 * a, 20 + 2 * a}));
    border->SetRect(RECT{0, 0, 50, 30});
    EXPECT_EQ(child->GetRect(), (RECT{a, a, 50 - a, 30 - a}));
    window.Show();
    const wv::gfx::Surface shot = RenderDirect(window, SIZE{50, 30}, 0xFFFFFF);
    const COLORREF shadow = wv::gfx::GetSysColor(wv::gfx::COLOR_BTNSHADOW);
    const COLORREF light = 0xB4B4B4;
    EXPECT_EQ(ColorAt(shot, 49, 15), shadow);  // right edge
    EXPECT_EQ(ColorAt(shot, 20, 29), shadow);  // bottom edge
    // The corners are shared out: the shadow line owns top right and the light line bottom left,
    // so the order and the end points of the two strokes matter.
    EXPECT_EQ(ColorAt(shot, 49, 0), shadow);   // the shadow's first point
    EXPECT_EQ(ColorAt(shot, 0, 15), light);    // left edge
    EXPECT_EQ(ColorAt(shot, 20, 0), light);    // top edge
    EXPECT_EQ(ColorAt(shot, 0, 29), light);    // the light line's first point
    // Just the outline is coloured, 156 points with the corners counted once. With an inset of 3
    // the two inner rings stay white, so the lines do not grow thicker with the inset.
    EXPECT_EQ(CountUnlike(shot, 0xFFFFFF), 2 * 50 + 2 * 30 - 4);

    // With VO_SIZE_TO_CHILD it follows the child.
    border->SetFlags(VO_SIZE_TO_CHILD, true);
    child->SetRect(RECT{a, a, a + 10, a + 12});
    // The border wraps the child's new 10 x 12 with the inset on both sides: 12 x 14 for an inset
    // of 1, 16 x 18 for an inset of 3.
    EXPECT_EQ(border->GetRect(), (RECT{0, 0, 10 + 2 * a, 12 + 2 * a}));
    window.DeleteOwnedChildren();
  }
}

TEST(FrameGrab, AClickInTheMarginHitsWhatLiesBehind) {
  ProbeObject root("root", nullptr);
  root.SetRect(RECT{0, 0, 200, 200});
  ProbeObject* behind = Sized("behind", {200, 200});
  root.AddOwnedChild(behind);
  behind->SetRect(RECT{0, 0, 200, 200});
  FakeDesignObject module("module");
  auto* frame = new control_frame_grab(&module, RECT{20, 20, 60, 50});
  // The constructor takes the rectangle of the controls and adds a margin of 8 on each side: 20 -
  // 8 = 12 and 60 + 8 = 68.
  EXPECT_EQ(frame->GetRect(), (RECT{12, 12, 68, 58}));
  EXPECT_EQ(frame->GetFlags(),
            static_cast<std::uint32_t>(VO_OWNED | VO_DRAGGABLE | VO_REDRAW_ON_SELECT));
  // Plain AddChild is enough for ownership, since the constructor already set VO_OWNED;
  // DeleteOwnedChildren on the root frees the frame.
  root.AddChild(frame);
  frame->BringToFront();
  ProbeObject* controls = Sized("controls", {40, 30});
  frame->AddOwnedChild(controls);
  frame->SetRect(frame->GetRect());
  frame->SetRect(RECT{12, 12, 68, 59});
  // The frame is 56 x 47 now, and the child gets that less the margin, in the frame's own
  // coordinates: 56 - 8 = 48 and 47 - 8 = 39.
  EXPECT_EQ(controls->GetRect(), (RECT{8, 8, 48, 39}));
  bool hit = false;
  // Inside the frame this point is (2, 2), short of the margin's 8, so the search goes on to the
  // object below. The next point is (18, 18) and meets the child.
  EXPECT_EQ(root.HitTest(14, 14, &hit), behind);    // in the margin
  EXPECT_EQ(root.HitTest(30, 30, &hit), controls);  // on the controls
  EXPECT_FALSE(frame->WantsMouseClicks());
  // Selection passes to the child.
  frame->Select(true);
  EXPECT_TRUE(controls->IsSelected());
  root.DeleteOwnedChildren();
}

TEST(FrameGrab, FollowsItsChildAndOnlyGrowsForAUserSizedChild) {
  FakeDesignObject module("module");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep width" : "follow");
    control_frame_grab frame(&module, RECT{8, 8, 108, 108});  // 116 x 116
    ProbeObject* child = Sized("child", {100, 100});
    // The flag sits on the child here, and the frame reads it from there when the child changes
    // size.
    child->SetFlags(VO_KEEP_WIDTH, keep);
    frame.AddOwnedChild(child);
    child->SetRect(RECT{8, 8, 28, 28});  // shrinks
    // A following frame becomes 20 + 2 * 8 = 36 on each side. With the flag on it does not shrink
    // in either direction, even though the flag names the width alone.
    EXPECT_EQ(frame.GetRect(), keep ? (RECT{0, 0, 116, 116}) : (RECT{0, 0, 36, 36}));
    child->SetRect(RECT{8, 8, 148, 38});  // grows in width
    // Both grow to 140 + 16 = 156 in width. The height of 30 would give 46, but the frame of the
    // user-sized child stays at 116.
    EXPECT_EQ(frame.GetRect(), keep ? (RECT{0, 0, 156, 116}) : (RECT{0, 0, 156, 46}));
    frame.DeleteOwnedChildren();
  }
}

TEST(FrameGrab, MeasureTakesTheStoredSizeOfAUserSizedFrame) {
  ProbeObject view("view", nullptr);
  FakeDesignObject module("module");
  module.rects[0] = ViewRect{0, 0, 150, 90};  // the stored rect of view kind 0 (detached view)
  auto* frame = new control_frame_grab(&module, RECT{});
  view.AddOwnedChild(frame);
  frame->AddOwnedChild(Sized("child", {40, 30}));
  EXPECT_EQ(frame->Measure(0, 0), (SIZE{56, 46}));
  frame->SetFlags(VO_KEEP_WIDTH, true);
  // Each keep flag on the frame swaps one measured side for the stored one plus margins: 150 + 16
  // = 166 here, and 90 + 16 = 106 once the height flag is set too. Without flags it is the child's
  // 40 x 30 plus 16.
  EXPECT_EQ(frame->Measure(0, 0), (SIZE{166, 46}));
  frame->SetFlags(VO_KEEP_HEIGHT, true);
  EXPECT_EQ(frame->Measure(0, 0), (SIZE{166, 106}));
  view.DeleteOwnedChildren();
}

}  // namespace
}  // namespace groups_test
}  // namespace wvtest
