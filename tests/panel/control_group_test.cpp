// The container's group on its parent's panel: showing and hiding by its GUI pins, its size from
// its contents, the place it keeps in the view, and its registration as the "Container" GUI
// object.
#include "panel/control_group.h"

#include <gtest/gtest.h>

#include <memory>

#include "document/container.h"
#include "engine/module_registry.h"
#include "panel/groups.h"
#include "panel/panel_controls.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace control_group_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::POINT;
using wv::gfx::RECT;
using wv::gfx::SIZE;

constexpr COLORREF kKnob = 0x0000C000;

ProbeObject* AddProbe(CVisualOb* parent, const std::string& name, const RECT& rect,
                      COLORREF colour = 0) {
  auto* probe = new ProbeObject(name, nullptr, colour);
  probe->wanted = SIZE{rect.Width(), rect.Height()};
  parent->AddOwnedChild(probe);
  probe->SetRect(rect);
  return probe;
}

// In the panel bench: a view of the container, a frame probe at (20, 20) in it, the group at
// (10, 10) in the frame holding a painted knob and a window object.
class GroupOnPanel : public ::testing::Test {
 protected:
  GroupOnPanel() {
    view = new CMyView(&container);
    bench.background->AddOwnedChild(view);
    view->SetRect(RECT{0, 0, 400, 300});
    frame = AddProbe(view, "frame", RECT{20, 20, 220, 120}, 0x00E0E0E0);
    group = new control_group_auto_size(&container, control_group_auto_size::kNotPlaced,
                                        control_group_auto_size::kNotPlaced);
    frame->AddOwnedChild(group);
    knob = AddProbe(group, "knob", RECT{0, 0, 40, 40}, kKnob);
    edit = new ProbeWindowObject("edit", nullptr);
    group->AddOwnedChild(edit);
    edit->SetRect(RECT{50, 0, 110, 30});
    const SIZE size = group->Measure(20000, 20000);
    group->SetRect(RECT{10, 10, 10 + size.cx, 10 + size.cy});
  }
  ~GroupOnPanel() override { bench.background->DeleteOwnedChildren(); }

  RECT EditWindow() { return edit->GetWnd()->GetRectInParent(); }
  int KnobPixels() {
    bench.view.InvalidateAll(false);
    bench.Pump();
    return CountColor(bench.Snapshot(), RECT{0, 0, 400, 300}, kKnob);
  }
  CVisualOb* HitKnob() {
    bool hit = false;
    return group->HitTest(20 - 8, 20 - 8, &hit);  // the knob's centre, less the content origin
  }

  CaptureNotifier notifier;
  PanelBench bench;
  FakeContainer container{"container", &bench.log, &bench.document};
  CMyView* view = nullptr;
  ProbeObject* frame = nullptr;
  control_group_auto_size* group = nullptr;
  ProbeObject* knob = nullptr;
  ProbeWindowObject* edit = nullptr;
};

TEST_F(GroupOnPanel, SizedToItsContentsLessTheFrameMargins) {
  // Window objects measure nothing of their own here: the knob alone gives the size.
  EXPECT_EQ(group->GetMeasuredSize(), (SIZE{40 - 16, 40 - 16}));
  EXPECT_EQ(group->GetScrollOffset(), (POINT{8, 8}));
  EXPECT_TRUE(group->TestFlags(VO_SIZE_TO_CHILD | VO_NO_HIT_TEST | VO_OWNED));
  control_group_auto_size empty(nullptr, 0, 0);
  EXPECT_EQ(empty.Measure(20000, 20000), (SIZE{}));
  EXPECT_EQ(empty.GetScrollOffset(), (POINT{}));
}

// Pin 2 false on the panel: nothing painted, nothing hit, the windows 10000 px away; true
// brings them back.
TEST_F(GroupOnPanel, ControlsOnParentShowsAndHidesTheContents) {
  bench.Open();
  ASSERT_TRUE(group->IsVisible());
  EXPECT_FALSE(group->IsShown());
  EXPECT_EQ(KnobPixels(), 0);
  EXPECT_EQ(HitKnob(), nullptr);
  const RECT away = EditWindow();
  WritePanelPng(bench.Snapshot(), "container_group_hidden");

  group->ControlsOnParentPin().SetValueFromText(u"1");
  EXPECT_TRUE(group->IsShown());
  EXPECT_EQ(KnobPixels(), 40 * 40);
  EXPECT_EQ(HitKnob(), knob);
  const RECT back = EditWindow();
  EXPECT_EQ(away, wv::gfx::Offset(back, 10000, 10000));
  EXPECT_EQ(back, edit->GetRectInWindow());
  WritePanelPng(bench.Snapshot(), "container_group_shown");

  group->ControlsOnParentPin().SetValueFromText(u"0");
  EXPECT_EQ(KnobPixels(), 0);
  EXPECT_EQ(EditWindow(), away);
}

// With something observing pin 0 (a wire on the output), pin 0 decides; its changes are the
// container's auto-size option.
TEST_F(GroupOnPanel, AnObservedAutoSizePinOverridesControlsOnParent) {
  bench.Open();
  GuiPinIn<bool> wire;
  wire.ConnectTo(&group->AutoSizePin());
  group->ControlsOnParentPin().SetValueFromText(u"1");
  EXPECT_FALSE(group->IsShown());
  group->AutoSizePin().SetValue(true, nullptr);
  EXPECT_TRUE(container.auto_size);
  EXPECT_TRUE(group->IsShown());
  EXPECT_EQ(KnobPixels(), 40 * 40);
  group->ControlsOnParentPin().SetValueFromText(u"0");
  EXPECT_TRUE(group->IsShown());
  group->AutoSizePin().SetValue(false, nullptr);
  EXPECT_FALSE(container.auto_size);
  EXPECT_FALSE(group->IsShown());
}

// A root of a given view kind.
class KindRoot : public ProbeObject {
 public:
  explicit KindRoot(int kind) : ProbeObject("root", nullptr), kind_(kind) {}
  int GetViewFlags() override { return kind_; }

 private:
  int kind_;
};

TEST(GroupViewKinds, ThePanelFollowsControlsOnParentTheStructureViewControlsOnModule) {
  struct Case {
    int kind;
    const char16_t* on_module;
    const char16_t* on_parent;
    bool shown;
  };
  const Case cases[] = {
      {VIEW_PANEL, u"1", u"0", false},       {VIEW_PANEL, u"0", u"1", true},
      {VIEW_STRUCTURE, u"1", u"0", true},    {VIEW_STRUCTURE, u"0", u"1", false},
      {VIEW_STATUS_TEXT, u"1", u"1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    KindRoot root(c.kind);
    auto* group = new control_group_auto_size(nullptr, 0, 0);
    root.AddOwnedChild(group);
    group->ControlsOnModulePin().SetValueFromText(c.on_module);
    group->ControlsOnParentPin().SetValueFromText(c.on_parent);
    root.Show();
    EXPECT_EQ(group->IsShown(), c.shown);
    EXPECT_EQ(group->GetViewFlags(), VIEW_PANEL);
    root.DeleteOwnedChildren();
  }
}

// The group centred in a stack that is a direct child of the view: its first origin in the view
// is stored; when its contents grow left and the stack lays it out further left, the stack
// moves so that the group's origin is back where it was stored.
TEST(GroupPlace, TheFirstPlaceIsStoredAndKeptWhileTheContentsGrowLeft) {
  CaptureNotifier notifier;
  PanelBench bench;
  FakeContainer container("container", &bench.log, &bench.document);
  auto* view = new CMyView(&container);
  bench.background->AddOwnedChild(view);
  view->SetRect(RECT{0, 0, 400, 300});
  auto* stack = new CGroupStack();
  view->AddOwnedChild(stack);
  AddProbe(stack, "title", RECT{0, 0, 60, 20});
  auto* group = new control_group_auto_size(&container, control_group_auto_size::kNotPlaced,
                                            control_group_auto_size::kNotPlaced);
  group->SetFlags(VO_CENTER_H, true);
  stack->AddOwnedChild(group);
  ProbeObject* module = AddProbe(group, "module", RECT{0, 0, 50, 30});
  const SIZE size = stack->Measure(20000, 20000);
  stack->SetRect(RECT{100, 50, 100 + size.cx, 50 + size.cy});
  bench.Open();
  auto origin_in_view = [&] {
    POINT p{group->GetRect().left, group->GetRect().top};
    group->GetParent()->MapPointTo(view, &p);
    return p;
  };
  ASSERT_EQ(group->GetRect().left, (60 - 34) / 2);

  group->RecalcLayout();
  const POINT first = origin_in_view();
  EXPECT_EQ(group->GetStoredPosition(), first);
  EXPECT_EQ(first, (POINT{113, 74}));

  module->wanted = SIZE{90, 30};
  module->SetRect(RECT{-40, 0, 50, 30});
  EXPECT_EQ(group->GetScrollOffset(), (POINT{-32, 8}));
  EXPECT_EQ(group->GetRect().Width(), 74);
  EXPECT_EQ(group->GetRect().left, 0);  // laid out further left by the stack
  EXPECT_EQ(origin_in_view(), first);
  EXPECT_EQ(stack->GetRect().left, 113);
  EXPECT_EQ(group->GetStoredPosition(), first);
}

// The minimum size reaches the farthest child's minimum size from its own top-left; the focus
// goes to the child with the lowest tab index, else to the group.
TEST(PlainGroup, MinimumSizeAndFocus) {
  ResetPanelStatics();
  control_group group(nullptr);
  EXPECT_TRUE(group.TestFlags(VO_OWNED));
  EXPECT_EQ(group.GetMinimumSize(), (SIZE{}));
  ProbeObject* near = AddProbe(&group, "near", RECT{5, 40, 200, 300});
  ProbeObject* far = AddProbe(&group, "far", RECT{100, 8, 150, 20});
  EXPECT_EQ(group.GetMinimumSize(), (SIZE{100 + 10, 40 + 10}));  // probes' minimum is 10 x 10
  group.TakeFocus();
  EXPECT_EQ(CVisualOb::s_keyboardFocus, &group);
  near->SetTabIndex(2);
  far->SetTabIndex(1);
  group.TakeFocus();
  EXPECT_EQ(CVisualOb::s_keyboardFocus, far);
  group.DeleteOwnedChildren();
  ResetPanelStatics();
}

// The "Container" record and pins come from the design layer; panel's table adds the factory,
// which makes the group with its four pins.
TEST(GroupRegistration, TheContainerTypeMakesTheGroupWithItsFourPins) {
  ModuleDatabase registry;
  RegisterContainerGuiModule(registry);
  RegisterPanelControls(registry);
  Module_Info* info = registry.FindModule(u"Container");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFlags() & 0x180, 0x180);
  ASSERT_NE(info->FindGuiPin(3), nullptr);
  EXPECT_EQ(info->FindGuiPin(3)->GetNameRef(), u"Ignore Program Change");
  std::unique_ptr<CVisualOb> made(info->CreateGuiObject());
  auto* group = dynamic_cast<control_group_auto_size*>(made.get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetContainer(), nullptr);
  EXPECT_EQ(group->GetStoredPosition(), (POINT{0, 0}));
  const int directions[] = {DR_OUT, DR_IN, DR_IN, DR_IN};
  for (int id = 0; id < 4; ++id) {
    ASSERT_NE(group->FindPin(id), nullptr) << id;
    EXPECT_EQ(group->FindPin(id)->GetDirection(), directions[id]) << id;
    EXPECT_EQ(group->FindPin(id)->GetDatatype(), DT_BOOL) << id;
  }
  EXPECT_EQ(group->GetPinCount(), 4);
}

}  // namespace
}  // namespace control_group_test
}  // namespace wvtest
