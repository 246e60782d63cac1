// The panel object tree: insertion by layer, hit testing, raising and lowering, notifications,
// clicks and double clicks on the fake clock, focus, tab travel, snapping and dragging, and what
// a destroyed object leaves behind.
#include "panel/visual_ob.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/context_menu.h"
#include "platform/gfx/device_context.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace visual_ob_test {
namespace {

using wv::gfx::POINT;
using wv::gfx::RECT;

// The names of the direct children, front-most first. The cast is unchecked, so it fits just those
// parents whose children are all probes.
std::vector<std::string> Order(CVisualOb& parent) {
  std::vector<std::string> names;
  std::unique_ptr<it_visual_ob> it(parent.NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next())
    names.push_back(static_cast<ProbeObject*>(it->CurrentItem())->name());
  return names;
}

// Names a hit or focus result for comparison: "none" for null and "?" for an object that is not a
// probe. Casting a null pointer gives null, so no check is needed first.
std::string NameOf(CVisualOb* object) {
  auto* probe = dynamic_cast<ProbeObject*>(object);
  return probe != nullptr ? probe->name() : object != nullptr ? "?" : "none";
}

// A root probe (0, 0, 100, 100) whose children are probes made from the case's list, all shown.
struct Tree {
  struct Child {
    const char* name;
    int layer;
    RECT rect;
  };
  // Adds the children in the order of the list, because among equal layers the order of insertion
  // decides which is in front.
  explicit Tree(const std::vector<Child>& children) {
    root.SetRect(RECT{0, 0, 100, 100});
    for (const Child& c : children) {
      auto* probe = new ProbeObject(c.name, &log, 0, nullptr);
      // Set before the child is added, since its place in the parent's list is chosen by layer at
      // that moment.
      probe->layer = c.layer;
      probe->log_paint = true;
      probe->SetRect(c.rect);
      root.AddOwnedChild(probe);
      probes.push_back(probe);
    }
    // Shown last, so that one call reaches the whole tree.
    root.Show();
  }
  ~Tree() { root.DeleteOwnedChildren(); }
  // Finds a probe by name and returns null for an unknown one; the cases use the result unchecked,
  // so they must name probes from their own list. Objects added later by a case are not found
  // here.
  ProbeObject* operator[](const std::string& name) {
    for (ProbeObject* p : probes)
      if (p->name() == name) return p;
    return nullptr;
  }
  std::vector<std::string> PaintOrder() {
    // Drops what earlier steps logged, so that the result holds this painting alone.
    log.clear();
    wv::gfx::Surface surface(100, 100);
    wv::gfx::DeviceContext dc(&surface);
    root.DrawChildren(dc);
    return log;
  }

  std::vector<std::string> log;
  ProbeObject root{"root", nullptr};
  std::vector<ProbeObject*> probes;
};

// One row: the children to build, an optional change to make, and then the expected order and the
// expected hit at one point.
struct TreeCase {
  const char* name;
  std::vector<Tree::Child> children;
  // May be null when the insertion itself is what the row checks.
  std::function<void(Tree&)> act;
  std::vector<std::string> order;  // list order, front-most first
  POINT probe;                     // a point whose hit is checked
  const char* hit;
};

// Shared by the children that compete for a hit. It contains the point 20, 20, so whichever child
// is front-most there must win.
const RECT kOverlap{10, 10, 60, 60};
// Stands for the design object whose visuals are moved together; the cases set it as the owner of
// x1 and x2.
FakeDesignObject g_owner_x("x");
// The container of x tells the view holding x's visuals (the tree's root) to move them.
FakeContainer& Container() {
  // Made on first use and kept until the process ends, so the container outlives the trees that
  // attach to it for a while.
  static FakeContainer* container = [] {
    auto* c = new FakeContainer("container");
    c->Add(&g_owner_x);
    return c;
  }();
  return *container;
}
// The root listens just for this one notification. It must be detached again, because the
// container lives on after the tree and its root are gone.
void ContainerTells(Tree& t, int code) {
  Container().Attach(&t.root);
  Container().Notify(code, &g_owner_x);
  Container().Detach(&t.root);
}

// The order lists run from front to back. Layers sort first, and raising or lowering moves a child
// just within its own layer: in 200, 100, 100, 1 the raised "b" stops behind "top".
const TreeCase kTreeCases[] = {
    {"layers 100, 1, 100: a new child goes behind its own layer, a lower layer behind all",
     {{"a", 100, kOverlap}, {"low", 1, kOverlap}, {"b", 100, kOverlap}},
     nullptr,
     {"a", "b", "low"},
     {20, 20},
     "a"},
    {"the second of a layer brought to front wins the overlap",
     {{"a", 100, kOverlap}, {"low", 1, kOverlap}, {"b", 100, kOverlap}},
     [](Tree& t) { t["b"]->BringToFront(); },
     {"b", "a", "low"},
     {20, 20},
     "b"},
    {"among 200, 100, 100, 1 a 100 brought to front lands right behind 200",
     {{"top", 200, kOverlap}, {"a", 100, kOverlap}, {"b", 100, kOverlap}, {"low", 1, kOverlap}},
     [](Tree& t) { t["b"]->BringToFront(); },
     {"top", "b", "a", "low"},
     {20, 20},
     "top"},
    {"sent to back a 100 stays in front of the lower layer",
     {{"a", 100, kOverlap}, {"b", 100, kOverlap}, {"low", 1, kOverlap}},
     [](Tree& t) { t["a"]->SendToBack(); },
     {"b", "a", "low"},
     {20, 20},
     "b"},
    {"a hidden child is still hit",
     {{"a", 100, kOverlap}},
     [](Tree& t) { t["a"]->Hide(); },
     {"a"},
     {20, 20},
     "a"},
    {"VO_NO_HIT_TEST: the object is never hit, its children are",
     {{"group", 100, RECT{0, 0, 80, 80}}},
     [](Tree& t) {
       ProbeObject* group = t["group"];
       group->SetFlags(VO_NO_HIT_TEST, true);
       // Covers 10 to 20 inside a group at 0, 0, so the point 15, 15 falls on it. It has no log
       // and is no direct child of the root, so the order and painting checks do not see it.
       auto* inner = new ProbeObject("inner", nullptr);
       inner->SetRect(RECT{10, 10, 20, 20});
       group->AddOwnedChild(inner);
     },
     {"group"},
     {15, 15},
     "inner"},
    {"VO_NO_HIT_TEST: a point on the object alone reaches what lies behind it",
     {{"group", 100, RECT{0, 0, 80, 80}}},
     [](Tree& t) { t["group"]->SetFlags(VO_NO_HIT_TEST, true); },
     {"group"},
     {50, 50},
     "root"},
    {"notification 51 brings the children of an owner to front in their order",
     {{"x1", 100, kOverlap}, {"y", 100, kOverlap}, {"x2", 100, kOverlap}, {"z", 100, kOverlap}},
     [](Tree& t) {
       // The owner is set after insertion. The notification passes that owner as its data, and the
       // root picks the children to move by it, keeping x1 before x2.
       t["x1"]->SetOwner(&g_owner_x);
       t["x2"]->SetOwner(&g_owner_x);
       ContainerTells(t, 51);
     },
     {"x1", "x2", "y", "z"},
     {20, 20},
     "x1"},
    {"notification 55 sends them to back in their order",
     {{"x1", 100, kOverlap}, {"y", 100, kOverlap}, {"x2", 100, kOverlap}, {"z", 100, kOverlap}},
     [](Tree& t) {
       t["x1"]->SetOwner(&g_owner_x);
       t["x2"]->SetOwner(&g_owner_x);
       ContainerTells(t, 55);
     },
     {"y", "z", "x1", "x2"},
     {20, 20},
     "y"},
};

TEST(VisualObTree, OrderHitTestAndPaintOrder) {
  for (const TreeCase& c : kTreeCases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row, so flags and order changed by one case do not reach the next.
    Tree tree(c.children);
    if (c.act) c.act(tree);
    EXPECT_EQ(Order(tree.root), c.order);
    bool hit = false;
    EXPECT_EQ(NameOf(tree.root.HitTest(c.probe.x, c.probe.y, &hit)), c.hit);
    // True even where the root itself is the answer, since the root covers the point too.
    EXPECT_TRUE(hit);
    // Painted back-most first: the list order reversed, hidden children left out.
    std::vector<std::string> expected;
    // A hidden child stays in the list and can still be hit, but it is left out of the expected
    // painting.
    for (auto it = c.order.rbegin(); it != c.order.rend(); ++it)
      if (tree[*it]->IsVisible()) expected.push_back(*it + ":paint");
    EXPECT_EQ(tree.PaintOrder(), expected);
  }
}

TEST(VisualObTree, NothingHitOutsideAndOffsetsAddUp) {
  Tree tree({{"a", 100, RECT{10, 10, 60, 60}}});
  auto* inner = new ProbeObject("inner", &tree.log);
  inner->SetRect(RECT{5, 5, 15, 15});
  tree["a"]->AddOwnedChild(inner);
  bool hit = false;
  // The root ends at 100, so at 150 there is no object at all: the result is null and the flag
  // stays false.
  EXPECT_EQ(tree.root.HitTest(150, 10, &hit), nullptr);
  EXPECT_FALSE(hit);
  EXPECT_EQ(tree.root.HitTest(16, 16, &hit), inner);  // 10 + 5 + 1
  // The inner object ends at 10 + 15 = 25, so 26 is past it but still on "a", which reaches to 60.
  EXPECT_EQ(tree.root.HitTest(26, 26, &hit), tree["a"]);
  POINT p{0, 0};
  // Adds the offsets on the way up: 5 inside "a" plus 10 inside the root gives 15 on both axes.
  inner->MapPointTo(&tree.root, &p);
  EXPECT_EQ(p, (POINT{15, 15}));
}

// Code 8 says that its sender is going away. The visual compares the sender with its owner to
// decide between deleting itself and merely detaching.
TEST(VisualObTree, OwnerGoingAwayDeletesItsVisualOthersOnlyStopBeingWatched) {
  std::vector<std::string> log;
  ProbeObject root("root", &log);
  auto owner = std::make_unique<FakeDesignObject>("owner", &log);
  FakeDesignObject other("other", &log);
  auto* visual = new ProbeObject("visual", &log, 0, owner.get());
  root.AddOwnedChild(visual);
  owner->Attach(visual);
  other.Attach(visual);
  // Detaching and attaching again must leave one plain registration, which the notification below
  // then removes.
  other.Detach(visual);
  other.Attach(visual);
  visual->OnNotify(&other, 8, nullptr);  // not the owner: only stops watching it
  // This must hold before "other" is destroyed, or it would still know a visual that has been
  // deleted by then.
  EXPECT_FALSE(other.IsAttached(visual));
  EXPECT_EQ(Order(root), std::vector<std::string>{"visual"});
  owner.reset();  // tells code 8: the visual goes with it
  EXPECT_TRUE(Order(root).empty());
}

// A repeated Select with the same value is no change, so the owner hears of it once.
TEST(VisualObTree, SelectionTellsTheOwnerOnceAndFollowsCode9) {
  std::vector<std::string> log;
  FakeDesignObject owner("owner", &log);
  ProbeObject visual("visual", &log, 0, &owner);
  owner.Attach(&visual);
  visual.Select(true);
  visual.Select(true);
  EXPECT_TRUE(visual.IsSelected());
  EXPECT_EQ(log, std::vector<std::string>{"owner:select 1"});
  // Code 9 from the owner with null data clears the selection.
  visual.OnNotify(&owner, 9, nullptr);
  EXPECT_FALSE(visual.IsSelected());
  owner.Detach(&visual);
}

// Clicks on the fake clock: double clicks are measured from the last single click, which a
// double click does not move.
class Clicks : public ::testing::Test {
 protected:
  // The fake clock and the reset of the shared panel state come first, so no click or focus from
  // another test counts here.
  Clicks() {
    wv::win::SetClock(&clock);
    ResetPanelStatics();
    root.AddChild(&mid);
    mid.AddChild(&child);
  }
  ~Clicks() override {
    // The three objects are members and not owned by their parents, so they are unlinked from the
    // bottom up before they are destroyed.
    mid.RemoveChild(&child);
    root.RemoveChild(&mid);
    ResetPanelStatics();
    wv::win::SetClock(nullptr);
  }
  std::vector<std::string> log;
  PanelClock clock;
  ProbeObject root{"root", &log};
  ProbeObject mid{"mid", &log};
  ProbeObject child{"child", &log};
};

// The limit is exclusive and counts from the last single click. In 0, 100, 190 the third click is
// 190 ms after the first, so it is double again; in 0, 150, 300 it is 300 ms after it and single,
// though just 150 ms have passed since the second. 199 is double, 200 is not.
TEST_F(Clicks, DoubleClicksWithin200MsOfTheLastSingleClick) {
  struct Case {
    std::vector<std::uint32_t> times;
    std::vector<bool> doubles;
  };
  const Case cases[] = {
      {{0, 100, 190}, {false, true, true}},
      {{0, 150, 300}, {false, true, false}},
      {{0, 199, 200}, {false, true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> doubles;
    // The 10 seconds put the first click of a row far from the last one of the row before, so it
    // is always single.
    const std::uint32_t start = clock.now + 10000;
    for (std::uint32_t t : c.times) {
      clock.now = start + t;
      log.clear();
      child.LButtonDown(0, 1, 1);
      // The plain press is logged first, so a double click shows up as the second entry. The size
      // is checked before that entry is read.
      doubles.push_back(log.size() > 1 && log[1] == "child:dblclk 1,1");
    }
    EXPECT_EQ(doubles, c.doubles);
  }
}

TEST_F(Clicks, FocusClimbsToTheNearestFocusableObjectOrTheRoot) {
  struct Case {
    const char* focusable;
    const char* expected;
  };
  // No probe has an empty name, so the last row leaves none of them focusable and the focus ends
  // at the root.
  for (const Case& c : {Case{"child", "child"}, Case{"mid", "mid"}, Case{"", "root"}}) {
    SCOPED_TRACE(c.focusable);
    ResetPanelStatics();
    for (ProbeObject* p : {&root, &mid, &child})
      p->SetFlags(VO_FOCUSABLE, p->name() == c.focusable);
    // Moves past the double-click time, so that the press is a single one.
    clock.now += 1000;
    child.LButtonDown(0, 1, 1);
    EXPECT_EQ(NameOf(CVisualOb::s_keyboardFocus), c.expected);
  }
  // The next focus object tells the previous one it lost the focus.
  mid.SetFlags(VO_FOCUSABLE, true);
  log.clear();
  clock.now += 1000;
  child.LButtonDown(0, 1, 1);
  // The root still holds the focus from the last row. The press is logged first, then the old
  // holder loses the focus, and then the new one gets it.
  EXPECT_EQ(log, (std::vector<std::string>{"child:down 1,1", "root:losefocus", "mid:focus"}));
}

// The object itself gets the release with its point; its ancestors are then told in order, nearest
// first. The capture is empty afterwards.
TEST_F(Clicks, TheReleaseClimbsAndGivesUpTheCapture) {
  CVisualOb::s_mouseCapture = &child;
  child.LButtonUp(0, 2, 3);
  EXPECT_EQ(CVisualOb::s_mouseCapture, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"child:up 2,3", "mid:released", "root:released"}));
}

// Tab travel among siblings with tab indexes 0, 1, 2 under a parent at -1, inside a window
// object (which takes the focus when the travel wraps onto the object that has it).
class TabTravel : public ::testing::Test {
 protected:
  // Builds the window, the parent and three items whose tab indexes match their places in the
  // vector, so items[1] is "t1".
  TabTravel() {
    ResetPanelStatics();
    window.AddChild(&parent);
    for (int i = 0; i < 3; ++i) {
      items.push_back(std::make_unique<ProbeObject>("t" + std::to_string(i), &log));
      items.back()->SetTabIndex(i);
      parent.AddChild(items.back().get());
    }
  }
  ~TabTravel() override {
    // The items belong to the vector and not to the parent, so they are unlinked before either is
    // destroyed.
    for (auto& item : items) parent.RemoveChild(item.get());
    window.RemoveChild(&parent);
    ResetPanelStatics();
  }
  // Gives an item the focus and clears the log, so that a test sees just the steps of the travel.
  void Focus(int i) {
    items[i]->TakeFocus();
    log.clear();
  }
  std::vector<std::string> log;
  ProbeWindowObject window{"window", &log};
  ProbeObject parent{"parent", &log};
  std::vector<std::unique_ptr<ProbeObject>> items;
};

// The start of the travel and the holder of the focus are separate inputs. In the last row the
// travel from t2 wraps to t0, which already has the focus; the window takes it for a moment, so
// that t0 still sees a loss and a gain.
TEST_F(TabTravel, ForwardBackwardAndWrapping) {
  struct Case {
    const char* name;
    int from;     // the object the travel starts at
    int focused;  // the object holding the focus before
    bool forward;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Shift+Tab from 1 goes to 0", 1, 1, false, {"t1:losefocus", "t0:focus"}},
      {"Tab from 1 goes to 2", 1, 1, true, {"t1:losefocus", "t2:focus"}},
      {"Tab from 2 under a parent at -1 wraps to 0", 2, 2, true, {"t2:losefocus", "t0:focus"}},
      {"Shift+Tab from 0 wraps to 2", 0, 0, false, {"t0:losefocus", "t2:focus"}},
      {"wrapping onto the focus object goes through the window",
       2,
       0,
       true,
       {"t0:losefocus", "window:focus", "window:losefocus", "t0:focus"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Focus(c.focused);
    items[c.from]->MoveFocusInTabOrder(c.forward);
    EXPECT_EQ(log, c.expected);
  }
}

TEST_F(TabTravel, TheSearchClimbsThroughParentsInTheTabOrder) {
  // The parent joins the tab order between two siblings of its own.
  ProbeObject before("before", &log), after("after", &log);
  // With the parent at 1 instead of -1, the travel can leave it: past t2, the last item, the
  // search goes on at the parent's level and finds "after" at 2.
  before.SetTabIndex(0);
  parent.SetTabIndex(1);
  after.SetTabIndex(2);
  window.AddChild(&before);
  window.AddChild(&after);
  Focus(2);
  items[2]->MoveFocusInTabOrder(true);  // past the last item: the parent's next sibling
  EXPECT_EQ(log, (std::vector<std::string>{"t2:losefocus", "after:focus"}));
  // These two are locals of the test, so they are unlinked before they are destroyed and the
  // fixture's window does not keep them.
  window.RemoveChild(&before);
  window.RemoveChild(&after);
}

TEST_F(TabTravel, TabAndEnterCharactersFollowShift) {
  PanelBench bench;  // a screen to hold Shift down on
  Focus(1);
  items[1]->KeyChar('\t', 1, 0);
  EXPECT_EQ(NameOf(CVisualOb::s_keyboardFocus), "t2");
  // With Shift held the same Tab character goes backward, from t2 to t1.
  bench.screen.KeyDown(wv::win::VK_SHIFT);
  items[2]->KeyChar('\t', 1, 0);
  EXPECT_EQ(NameOf(CVisualOb::s_keyboardFocus), "t1");
  items[1]->KeyChar('\r', 1, 0);  // Enter goes forward whatever Shift says
  EXPECT_EQ(NameOf(CVisualOb::s_keyboardFocus), "t2");
  bench.screen.KeyUp(wv::win::VK_SHIFT);
}

// Snapping: the horizontal centre and the top edge go to the parent's grid.
TEST(VisualObDrag, MoveSnappedAndKeepChildInside) {
  // A row gives the rect and the wanted move; the grid is applied to the moved rect, so a zero
  // delta can still shift it. With grid 8, the centre (3 + 13) / 2 = 8 stays and the top 5 goes
  // down to 0, which moves the rect up by 5.
  struct Case {
    const char* name;
    int grid;
    RECT rect;
    POINT delta;
    RECT expected;
  };
  const Case cases[] = {
      {"grid 8, centre 8 and top 5 with no delta: up by 5",
       8,
       {3, 5, 13, 25},
       {0, 0},
       {3, 0, 13, 20}},
      {"a negative centre floors: -3 snaps to -8", 8, {-8, 0, 2, 10}, {0, 0}, {-13, 0, -3, 10}},
      {"a negative top floors too", 8, {0, -3, 16, 5}, {0, 0}, {0, -8, 16, 0}},
      {"grid 1 is exact", 1, {3, 5, 13, 25}, {7, -3}, {10, 2, 20, 22}},
      {"a grid of 0 counts as 1", 0, {3, 5, 13, 25}, {1, 1}, {4, 6, 14, 26}},
      {"already on the grid: nothing moves", 8, {3, 8, 13, 28}, {0, 0}, {3, 8, 13, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeObject parent("parent", nullptr);
    ProbeObject child("child", nullptr);
    // The grid belongs to the parent; the child asks for it when it moves, so it must be the
    // child's parent by then.
    parent.grid = c.grid;
    parent.AddChild(&child);
    child.SetRect(c.rect);
    // Rounding goes toward minus infinity. A centre of -3 goes to -8, a shift of -5 that takes
    // left from -8 to -13; rounding toward zero would have moved it right instead.
    child.MoveSnapped(c.delta);
    EXPECT_EQ(child.GetRect(), c.expected);
    parent.RemoveChild(&child);
  }

  // An object that lies wholly outside is moved until 8 pixels of it show. A right edge of -20
  // goes to 8, a shift of 28, so left goes from -50 to -22. On the far side, left goes to 200 - 8
  // = 192.
  ProbeObject parent("parent", nullptr);
  parent.SetRect(RECT{0, 0, 200, 100});
  ProbeObject child("child", nullptr);
  parent.AddChild(&child);
  for (const auto& [from, to] : std::vector<std::pair<RECT, RECT>>{
           {{-50, 10, -20, 30}, {-22, 10, 8, 30}},      // wholly left: 8 px over the left edge
           {{250, -90, 280, -40}, {192, -42, 222, 8}},  // right and above
           {{10, 10, 40, 30}, {10, 10, 40, 30}},        // inside: stays
       }) {
    child.SetRect(from);
    parent.KeepChildInside(&child);
    EXPECT_EQ(child.GetRect(), to);
  }
  parent.RemoveChild(&child);
}

TEST(VisualObDrag, OnlySelectedDraggableChildrenMoveAndTheDocumentIsModified) {
  ResetPanelStatics();
  FakePanelDocument document;
  // The parent reaches the document through this owner, which is how a drag gets the document
  // marked as modified.
  FakeDesignObject owner("owner", nullptr, &document);
  std::vector<std::string> log;
  ProbeObject parent("parent", &log, 0, &owner);
  ProbeObject both("both", &log), selected("selected", &log), draggable("draggable", &log);
  for (ProbeObject* p : {&both, &selected, &draggable}) {
    parent.AddChild(p);
    p->SetRect(RECT{0, 0, 10, 10});
  }
  // One child has both flags and the others have one each, so a drag that checked a single flag
  // would move the wrong ones.
  both.SetFlags(VO_SELECTED | VO_DRAGGABLE, true);
  selected.SetFlags(VO_SELECTED, true);
  draggable.SetFlags(VO_DRAGGABLE, true);

  // A captured child turns a move into a drag of its parent's selection.
  both.capture_on_down = true;
  // The press takes the capture and sets the point from which the next move is measured.
  both.LButtonDown(0, 5, 5);
  EXPECT_EQ(CVisualOb::s_mouseCapture, &both);
  both.MouseMove(0, 5, 5);  // no move from the last point: nothing
  EXPECT_EQ(both.GetRect(), (RECT{0, 0, 10, 10}));
  // From 5, 5 to 12, 2 is a move of 7 and -3, which turns 0, 0, 10, 10 into 7, -3, 17, 7.
  both.MouseMove(0, 12, 2);
  EXPECT_EQ(both.GetRect(), (RECT{7, -3, 17, 7}));  // grid 1: exactly the move
  EXPECT_EQ(selected.GetRect(), (RECT{0, 0, 10, 10}));
  EXPECT_EQ(draggable.GetRect(), (RECT{0, 0, 10, 10}));
  // One call in all: the move without a change of position did not mark the document.
  EXPECT_EQ(document.modified_calls, 1);
  for (ProbeObject* p : {&both, &selected, &draggable}) parent.RemoveChild(p);
  ResetPanelStatics();
}

TEST(VisualObDrag, DropKeepsTheSelectionInsideAndOffersItToTheObjectUnderThePoint) {
  std::vector<std::string> log;
  ProbeObject parent("parent", &log);
  parent.SetRect(RECT{0, 0, 100, 100});
  ProbeObject dragged("dragged", &log), target("target", &log);
  parent.AddChild(&dragged);
  parent.AddChild(&target);
  dragged.SetRect(RECT{-40, 10, -30, 20});
  // Selected but not draggable: a drop works on the selection and does not look at the drag flag.
  dragged.SetFlags(VO_SELECTED, true);
  target.SetRect(RECT{50, 50, 70, 70});
  parent.DropSelectionAt(60, 60);
  // Wholly left of the parent, so it is moved by 38 until its right edge is at 8.
  EXPECT_EQ(dragged.GetRect(), (RECT{-2, 10, 8, 20}));
  // The point 60, 60 lies on the target, which hears of the drop once; the parent and the dragged
  // object log nothing.
  EXPECT_EQ(log, std::vector<std::string>{"target:drop"});
  parent.RemoveChild(&dragged);
  parent.RemoveChild(&target);
}

// Sets each shared pointer to the probe by hand and adds two menu entries for it, so that its
// destructor alone has to clear them all.
TEST(VisualObLifetime, ADestroyedObjectLeavesNothingPointingAtIt) {
  ResetPanelStatics();
  std::vector<std::string> log;
  auto probe = std::make_unique<ProbeObject>("gone", &log);
  CVisualOb::s_keyboardFocus = probe.get();
  CVisualOb::s_keyboardListener = probe.get();
  CVisualOb::s_mouseCapture = probe.get();
  CVisualOb::s_menuTarget = probe.get();
  // The builder is shared by the whole process, so entries from earlier tests are removed first;
  // the probe's entry is then at place 0, which is invoked below.
  ContextMenuBuilder::Instance().Clear();
  ContextMenuBuilder::Instance().AddItem(probe.get(), 7, u"Seven", 0);
  ContextMenuBuilder::Instance().AddItemWithId(probe.get(), 34923, u"About...", 0);
  probe.reset();
  EXPECT_EQ(CVisualOb::s_keyboardFocus, nullptr);
  EXPECT_EQ(CVisualOb::s_keyboardListener, nullptr);
  EXPECT_EQ(CVisualOb::s_mouseCapture, nullptr);
  EXPECT_EQ(CVisualOb::s_menuTarget, nullptr);
  // A late command finds no target (the entries keep their places).
  EXPECT_EQ(ContextMenuBuilder::Instance().FindTarget(34923), nullptr);
  ContextMenuBuilder::Instance().InvokeEntry(0, 0, 0);
  // The entry still exists but has no target, so invoking it reaches nobody.
  EXPECT_TRUE(log.empty());
  ResetPanelStatics();
}

TEST(VisualObLifetime, DeleteOwnedChildrenDeletesOwnedOnesDepthFirst) {
  ProbeObject root("root", nullptr);
  // Added with AddChild and not owned, so the deletion below must pass over this local object and
  // leave it in the list.
  ProbeObject kept("kept", nullptr);
  root.AddChild(&kept);
  auto* owned = new ProbeObject("owned", nullptr);
  root.AddOwnedChild(owned);
  owned->AddOwnedChild(new ProbeObject("grandchild", nullptr));
  EXPECT_TRUE(owned->TestFlags(VO_OWNED));
  root.DeleteOwnedChildren();  // ASan checks the grandchild goes too
  EXPECT_EQ(Order(root), std::vector<std::string>{"kept"});
  // The local was declared after the root and so is destroyed first; it is unlinked here and must
  // then have no parent.
  root.RemoveChild(&kept);
  EXPECT_EQ(kept.GetParent(), nullptr);
}

TEST(VisualObSizes, FlagsGrowClampAndExtent) {
  ProbeObject o("o", nullptr);
  // The result tells whether the flags were already as asked: true when nothing changes, false
  // when a flag does.
  EXPECT_TRUE(o.SetFlags(0, true));  // unchanged
  EXPECT_FALSE(o.SetFlags(VO_FOCUSABLE, true));
  EXPECT_TRUE(o.AcceptsFocus());
  o.SetRect(RECT{10, 10, 20, 20});
  o.GrowBy(POINT{-30, 5});
  // The right edge would be 20 - 30 = -10 and stops at left, 10; the bottom grows from 20 to 25.
  EXPECT_EQ(o.GetRect(), (RECT{10, 10, 10, 25}));  // never above left and top
  // The width 20000 is cut to the maximum of 100, and the height 3 is raised to the minimum of 16.
  // The result is also stored as the measured size.
  EXPECT_EQ(o.ClampMeasuredSize(20000, 3, 100, 60, 16, 16), (wv::gfx::SIZE{100, 16}));
  EXPECT_EQ(o.GetMeasuredSize(), (wv::gfx::SIZE{100, 16}));
  ProbeObject a("a", nullptr), b("b", nullptr);
  o.AddChild(&a);
  o.AddChild(&b);
  a.SetRect(RECT{-5, 0, 30, 10});
  b.SetRect(RECT{0, 20, 10, 45});
  // The extent runs from the parent's origin to the furthest right and bottom edges, 30 from "a"
  // and 45 from "b". The part of "a" left of 0 adds nothing, so the width is not 35.
  EXPECT_EQ(o.GetChildrenExtent(), (wv::gfx::SIZE{30, 45}));
  o.RemoveChild(&a);
  o.RemoveChild(&b);
}

}  // namespace
}  // namespace visual_ob_test
}  // namespace wvtest
