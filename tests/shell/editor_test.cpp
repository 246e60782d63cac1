// The plug-in's editor through the effect's dispatcher, opened into parent windows of a headless
// screen: the rectangle, opening, idle, closing and their misuse, and the bar of a "Test Bar"
// module following a host parameter on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/dlg_assign_controller.h"
#include "controls/dlg_patch_mgr.h"
#include "controls/dlg_vst_about.h"
#include "document/container.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "panel/automation_decorator.h"
#include "panel/context_menu.h"
#include "panel/control_kit.h"
#include "panel/groups.h"
#include "panel/module_title.h"
#include "panel/my_view.h"
#include "panel/scroll_decorator.h"
#include "panel/ui_lock.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/gfx/surface.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_window.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/test_bar.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"

namespace editor_test {

// The threads of the process.
int ThreadCount() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

namespace vst = wv::vst2;
using namespace wvtest::panel_designs;

std::intptr_t HostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                           float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Parent windows on a headless screen: parent id n is a window at (100 n, 10); id 0 is no window.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPluginTypes();
    RegisterTestBar();
    InstallTestParts();
    wv_vst_editor::SetTopLevelOpener([this](std::uint64_t parent, wv::gfx::SIZE size,
                                            std::string* error) {
      if (parent == 0) {
        *error = "no parent window";
        return std::unique_ptr<wv::win::TopLevel>();
      }
      ++opened;
      return wv::win::TopLevel::OpenHeadless(screen, {static_cast<int>(parent) * 100, 10}, size);
    });
    Writer d;
    design = d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36})});
    bool failed = true;
    effect = new WvVst(&HostCallback, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
  }
  void TearDown() override {
    if (a != nullptr) Call(vst::effClose);
    wv_vst_editor::SetTopLevelOpener({});
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  }
  std::intptr_t Call(std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr) {
    return a->dispatcher(a, opcode, 0, value, ptr, 0.0f);
  }
  void* Parent(std::uintptr_t id) { return reinterpret_cast<void*>(id); }
  std::vector<TestBar*> Bars() { return Find<TestBar>(&effect->Editor()->View()); }

  wv::win::HeadlessScreen screen{{1400, 400}};
  int opened = 0;
  std::vector<std::uint8_t> design;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

TEST_F(EditorTest, RectangleIsThePanelSize) {
  vst::ERect* rect = nullptr;
  EXPECT_EQ(Call(vst::effEditGetRect, 0, &rect), 1) << "asked before the editor opens";
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 330);
  EXPECT_EQ(rect->right, 530);
  EXPECT_EQ(Call(vst::effEditGetRect, 0, nullptr), 0) << "a null pointer is refused";
  EXPECT_NE(a->flags & vst::effFlagsHasEditor, 0);
}

TEST_F(EditorTest, CallsWithoutAnOpenEditorAreHarmless) {
  EXPECT_EQ(Call(vst::effEditIdle), 1);
  EXPECT_EQ(Call(vst::effEditClose), 1);
  EXPECT_EQ(Call(vst::effEditClose), 1);
  EXPECT_EQ(Call(vst::effEditOpen, 0, Parent(0)), 0) << "no parent window: nothing opens";
  EXPECT_FALSE(effect->Editor()->IsOpen());
  EXPECT_EQ(effect->Editor()->View().GetChild(), nullptr) << "no panel objects are left";
  EXPECT_EQ(Call(vst::effEditIdle), 1);
}

TEST_F(EditorTest, OpensAChildOfThePanelSizeShowingTheBarAtItsParameter) {
  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  wv_vst_editor& editor = *effect->Editor();
  ASSERT_TRUE(editor.IsOpen());
  EXPECT_EQ(editor.View().Parent(), 1u);
  EXPECT_EQ(editor.View().Top()->GetSize(), (wv::gfx::SIZE{530, 330}));
  ASSERT_EQ(Bars().size(), 1u);
  TestBar* bar = Bars()[0];
  EXPECT_FLOAT_EQ(bar->Level(), 0.5f);
  Call(vst::effEditIdle);
  const wv::gfx::RECT on_screen = bar->GetRectInWindow();
  const int y = 10 + (on_screen.top + on_screen.bottom) / 2;
  auto pixel = [&](int x) { return wvtest::ColorAt(screen.Snapshot(), 100 + x, y); };
  const int quarter = on_screen.left + on_screen.Width() / 4;
  const int three_quarters = on_screen.left + on_screen.Width() * 3 / 4;
  EXPECT_EQ(pixel(quarter), TestBar::kColour);
  EXPECT_NE(pixel(three_quarters), TestBar::kColour);

  ASSERT_GE(a->numParams, 1);
  {
    // Taken first, as a host's thread inside a call would hold it: the idle timer's pass (which
    // pumps the open editor) cannot hold it at the moment of the change.
    std::lock_guard gui(effect->App().GuiLock());
    a->setParameter(a, 0, 1.0f);
  }
  EXPECT_GE(bar->Level(), 1.0f) << "the host's value reaches the bar";
  Call(vst::effEditIdle);
  EXPECT_EQ(pixel(three_quarters), TestBar::kColour);
}

TEST_F(EditorTest, StandardPartsBuildTheScrollingPanelWithTitlesAndTheAutomator) {
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  Writer d;
  const std::vector<std::uint8_t> titled =
      d.Design({d.Bar(u"Shown", {}, {20, 20, 220, 36}), d.Bar(u"Blank", {{2, u"0"}})});
  bool failed = true;
  auto* other =
      new WvVst(&HostCallback, {.plugin_path = {}, .bytes = titled, .complete = {}}, failed);
  ASSERT_FALSE(failed);
  vst::AEffect* b = other->GetAEffect();
  ASSERT_EQ(b->dispatcher(b, vst::effEditOpen, 0, 0, Parent(3), 0.0f), 1);
  CWavoricViewVST& view = other->Editor()->View();
  auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(view.GetChild());
  ASSERT_NE(decorator, nullptr) << "the automator's panel side fills the view";
  const std::vector<ScrollDecorator*> scrolls = Find<ScrollDecorator>(&view);
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_NE(dynamic_cast<CMyView*>(scrolls[0]->GetChild()), nullptr);
  std::vector<std::u16string> titles;
  for (CUGWndTitle* title : Find<CUGWndTitle>(&view)) titles.push_back(title->GetText());
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Shown"}));
  int blanks = 0;
  for (CMyTextLabel* label : Find<CMyTextLabel>(&view)) blanks += label->GetText() == u"   ";
  EXPECT_EQ(blanks, 1);
  const std::vector<TestBar*> bars = Find<TestBar>(&view);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_FLOAT_EQ(bars[0]->Level(), 0.5f) << "bound through the real automator";
  {
    std::lock_guard gui(other->App().GuiLock());
    b->setParameter(b, 0, 0.1f);
    b->setParameter(b, 1, 0.1f);
  }
  EXPECT_FLOAT_EQ(bars[0]->Level(), 1.0f);
  EXPECT_FLOAT_EQ(bars[1]->Level(), 1.0f);
  b->dispatcher(b, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  b->dispatcher(b, vst::effClose, 0, 0, nullptr, 0.0f);
}

// The scroll bars follow the panel objects, not the module frames' invisible 8-px margins round
// them: a group box that ends at the panel's edges brings no bar, one that passes an edge by a
// pixel brings that axis's bar alone, stopping one pixel on.
TEST_F(EditorTest, ScrollBarsFollowThePanelObjects) {
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  struct Case {
    const char* name;
    std::array<int, 4> box;
    bool horizontal;
    bool vertical;
    wv::gfx::POINT stop;
  };
  const Case cases[] = {
      {"fills_the_panel", {0, 0, 530, 330}, false, false, {0, 0}},
      {"one_pixel_past_the_right", {0, 0, 531, 300}, true, false, {1, 0}},
      {"one_pixel_past_the_bottom", {0, 0, 500, 331}, false, true, {0, 1}},
  };
  // The group box draws its lines from the skin's "lines": here a solid dark cell, 2-px lines.
  wvtools::DocumentHeaderRecord header = Writer::Header();
  header.skins = {{.name = u"default",
                   .images = {{.name = u"lines",
                               .width = 13,
                               .height = 13,
                               .pixels = std::vector<std::uint32_t>(13 * 13, 0x00303030),
                               .segment_count = 3,
                               .frame_width = 11,
                               .frame_height = 11}},
                   .styles = {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer d(header);
    const std::vector<std::uint8_t> bytes =
        d.Design({d.Panel(u"Panel Group2", u"Box", {{0, u"Group"}}, c.box)});
    bool failed = true;
    auto* other =
        new WvVst(&HostCallback, {.plugin_path = {}, .bytes = bytes, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    vst::AEffect* b = other->GetAEffect();
    ASSERT_EQ(b->dispatcher(b, vst::effEditOpen, 0, 0, Parent(1), 0.0f), 1);
    b->dispatcher(b, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    const std::vector<ScrollDecorator*> scrolls = Find<ScrollDecorator>(&other->Editor()->View());
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0]->HasHorizontalBar(), c.horizontal);
    EXPECT_EQ(scrolls[0]->HasVerticalBar(), c.vertical);
    EXPECT_EQ(scrolls[0]->GetScrollStop(), c.stop);
    wvtest::WriteSurfacePngIn(screen.Snapshot(), "editor", std::string("scroll_bars_") + c.name);
    b->dispatcher(b, vst::effClose, 0, 0, nullptr, 0.0f);
  }
}

// Stored rectangles and points far past the int range a panel can use: read from design bytes,
// they are limited (far beyond any screen), and the panel lays them out, paints and scrolls to
// its ends without overflowing (the sanitizer build stops at a signed overflow). Each case puts
// the rectangle on a "Test Bar" (its frame), a "Panel Group2" box and a nested container (its
// frame and its panel at a stored position), and the point on the panel's stored scroll
// position.
TEST_F(EditorTest, HostileStoredRectanglesAreLimitedAndThePanelKeepsItsArithmetic) {
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  constexpr int kMin = std::numeric_limits<std::int32_t>::min();
  constexpr int kMax = std::numeric_limits<std::int32_t>::max();
  const std::array<int, 4> cases[] = {
      {kMin, kMin, kMax, kMax},
      {0, 0, kMax, kMax},
      {kMax - 10, kMax - 10, kMax, kMax},
      {kMin, kMin, kMin + 10, kMin + 10},
      {kMax, kMax, kMin, kMin},
      {100, 100, 10, 10},
      {0, 0, kMin, kMin},
      {-2000000000, 20, 2000000000, 40},
  };
  constexpr int kLimit = kStoredCoordinateLimit;
  int farthest = 0;  // the farthest scroll stop reached
  for (const std::array<int, 4>& r : cases) {
    SCOPED_TRACE(::testing::Message() << r[0] << "," << r[1] << "," << r[2] << "," << r[3]);
    Writer d;
    const auto panel = [&] {
      wvtools::ContainerFields fields;
      fields.module.title = u"Panel";
      fields.children = {
          d.Bar(u"Far", {}, r), d.Panel(u"Panel Group2", u"Box", {{0, u"Box"}}, r), [&] {
            wvtools::ContainerFields inner;
            inner.module.title = u"Inner";
            inner.children = {d.Bar(u"Inner bar")};
            std::copy(r.begin(), r.end(), inner.module.panel_rect);
            inner.panel_position[0] = r[0];
            inner.panel_position[1] = r[3];
            wvtools::WriteContainer(d.w, Writer::kVersion, d.DocOb(u"Container", 7001),
                                    d.Plugs(u"Container", {{2, u"1"}}), inner);
          }};
      fields.panel_scroll[0] = r[2];
      fields.panel_scroll[1] = r[1];
      wvtools::WriteContainer(d.w, Writer::kVersion, d.DocOb(u"Container", 7000),
                              d.Plugs(u"Container", {{2, u"1"}}), fields);
    };
    const std::vector<std::uint8_t> bytes = d.Finish(d.Container(u"Top", {panel}));
    bool failed = true;
    auto* other =
        new WvVst(&HostCallback, {.plugin_path = {}, .bytes = bytes, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    vst::AEffect* b = other->GetAEffect();
    ASSERT_EQ(b->dispatcher(b, vst::effEditOpen, 0, 0, Parent(1), 0.0f), 1);
    b->dispatcher(b, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    {
      std::lock_guard gui(other->App().GuiLock());
      const std::vector<TestBar*> bars = Find<TestBar>(&other->Editor()->View());
      ASSERT_EQ(bars.size(), 2u);
      for (TestBar* bar : bars) {
        const ViewRect stored = bar->GetOwner()->GetRect(VIEW_PANEL);
        for (int v : {stored.left, stored.top, stored.right, stored.bottom}) {
          EXPECT_GE(v, -kLimit);
          EXPECT_LE(v, kLimit);
        }
      }
      const std::vector<ScrollDecorator*> scrolls = Find<ScrollDecorator>(&other->Editor()->View());
      ASSERT_FALSE(scrolls.empty());
      for (ScrollDecorator* scroll : scrolls) {
        const wv::gfx::POINT stop = scroll->GetScrollStop();
        farthest = std::max({farthest, stop.x, stop.y});
        for (const wv::gfx::POINT to :
             {wv::gfx::POINT{0, 0}, stop, wv::gfx::POINT{0, stop.y}, wv::gfx::POINT{stop.x, 0}}) {
          scroll->ScrollTo(to.x, to.y);
          b->dispatcher(b, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        }
      }
    }
    b->dispatcher(b, vst::effEditClose, 0, 0, nullptr, 0.0f);
    b->dispatcher(b, vst::effClose, 0, 0, nullptr, 0.0f);
  }
  EXPECT_GT(farthest, kLimit - 1000) << "a panel about as wide as the limit scrolled to its end";
}

// "Test Strip": a bar whose module type (flag 0x4000) stands beside the whole panel.
void RegisterTestStrip() {
  static const kit::ControlType kStrip{
      .id = u"Test Strip",
      .display_text = u"Test/Test Strip",
      .flags = CF_PANEL_VIEW | PanelDesignViews::kBesidePanel,
  };
  static const bool done =
      kit::RegisterControl(GetModuleDatabase(), {&kStrip, &TestBar::Create, false});
  (void)done;
}

TEST_F(EditorTest, StripStandsBesideTheScrollingPanel) {
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  RegisterTestStrip();
  Writer d;
  const std::vector<std::uint8_t> bytes =
      d.Design({d.Bar(u"Bar"), d.Panel(u"Test Strip", u"Strip", {}, {0, 0, 100, 16})});
  bool failed = true;
  auto* other =
      new WvVst(&HostCallback, {.plugin_path = {}, .bytes = bytes, .complete = {}}, failed);
  ASSERT_FALSE(failed);
  vst::AEffect* b = other->GetAEffect();
  ASSERT_EQ(b->dispatcher(b, vst::effEditOpen, 0, 0, Parent(4), 0.0f), 1);
  CWavoricViewVST& view = other->Editor()->View();
  EXPECT_EQ(Find<control_frame_grab>(&view).size(), 1u) << "the strip has no frame";
  const std::vector<ScrollDecorator*> scrolls = Find<ScrollDecorator>(&view);
  ASSERT_EQ(scrolls.size(), 1u);
  auto* group = dynamic_cast<CGroup*>(scrolls[0]->CVisualOb::GetParent());
  ASSERT_NE(group, nullptr) << "the scrolling window moved into a group";
  CGroup* const beside[] = {group};
  ASSERT_EQ(beside[0]->Items().size(), 2u);
  for (const CGroup::group_item& item : beside[0]->Items()) {
    if (item.row == 0) {
      EXPECT_NE(dynamic_cast<TestBar*>(item.child), nullptr);
    }
    if (item.row == 1) {
      EXPECT_NE(dynamic_cast<ScrollDecorator*>(item.child), nullptr);
    }
  }
  EXPECT_NE(dynamic_cast<PatchAutomationDecorator_ui*>(beside[0]->GetParent()), nullptr);
  b->dispatcher(b, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  b->dispatcher(b, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(EditorTest, BarWriteReachesTheEngine) {
  a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  Call(vst::effSetBlockSize, 64);
  Call(vst::effMainsChanged, 1);
  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  ASSERT_EQ(Bars().size(), 1u);
  {
    std::lock_guard gui(effect->App().GuiLock());
    Bars()[0]->SetLevel(0.8f);
  }
  std::vector<float> silence(64), out0(64), out1(64);
  float* ins[] = {silence.data(), silence.data()};
  float* outs[] = {out0.data(), out1.data()};
  for (int block = 0; block < 8; ++block) a->processReplacing(a, ins, outs, 64);
  auto* module = dynamic_cast<CUG*>(Bars()[0]->GetOwner());
  auto* dsp = dynamic_cast<ug_test_bar*>(module->GetDspObject());
  ASSERT_NE(dsp, nullptr);
  EXPECT_FLOAT_EQ(dsp->PatchValue(), 0.8f);
  // A float parameter without a range of its own spans 0..10.
  EXPECT_NEAR(a->getParameter(a, 0), 0.08f, 1e-6f) << "the host sees the bar's value";
}

TEST_F(EditorTest, OpenWhileOpenClosesTheFirst) {
  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(2)), 1);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(effect->Editor()->View().Parent(), 2u);
  EXPECT_EQ(Bars().size(), 1u) << "the first editor's panel objects are gone";
  Call(vst::effEditClose);
  EXPECT_FALSE(effect->Editor()->IsOpen());
  EXPECT_EQ(effect->Editor()->View().GetChild(), nullptr);
  Call(vst::effEditIdle);
}

TEST_F(EditorTest, FileDialogsOpenTheChooserOverTheEditorOnlyWhileItIsOpen) {
  wvtest::CaptureNotifier notifier;
  std::vector<std::pair<bool, std::u16string>> answers;
  const auto ask = [&] {
    std::lock_guard gui(effect->App().GuiLock());
    effect->App().ShowFileDialog(true, u"wav", u"/tmp/", [&](bool chosen, std::u16string path) {
      answers.emplace_back(chosen, std::move(path));
    });
  };
  ask();  // no editor: nothing chosen, and the notifier says why
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"No file chosen: the plug-in's editor is not open.");

  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  ask();
  wv::win::TopLevel* top = effect->Editor()->View().Top();
  ASSERT_EQ(top->Dialogs().size(), 1u) << "the chooser is a dialog over the editor";
  EXPECT_EQ(answers.size(), 1u) << "not answered before the user chooses";
  Call(vst::effEditIdle);
  // Closing the editor answers "no file" once, and takes the chooser with it.
  Call(vst::effEditClose);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].first);
  ask();
  EXPECT_EQ(answers.size(), 3u);
}

TEST_F(EditorTest, PatchCopyOpensOverTheEditorOnlyWhileItIsOpen) {
  wvtest::CaptureNotifier notifier;
  CContainer* root = effect->GetRootContainer();
  CWavoricDocVST* document = effect->App().GetDocument();
  const auto copy_command = [&] {
    std::lock_guard gui(effect->App().GuiLock());
    root->DoPatchCommand(kPatchCommandCopy);
  };
  copy_command();
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, u"Patch not copied: the plug-in's editor is not open.");

  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  copy_command();
  copy_command();  // raises the open one
  EXPECT_EQ(effect->Editor()->View().Top()->Dialogs().size(), 1u);
  ASSERT_NE(document->PatchCopyDialog(), nullptr);
  EXPECT_EQ(document->PatchCopyDialog()->GetDlgItem(dlg_patch_mgr::kFromId)->GetWindowText(), u"2");
  Call(vst::effEditIdle);
  Call(vst::effEditClose);
  EXPECT_EQ(document->PatchCopyDialog(), nullptr);
}

// MIDI learn's "Edit..." (menu item 3 of a patch parameter): "Assign Controller" over the open
// editor, not modal; without an editor the notifier says so; closing the editor drops it.
TEST_F(EditorTest, EditOfMidiLearnOpensAssignControllerOverTheEditor) {
  CPatchManager* manager = effect->GetRootContainer()->GetPatchManager();
  ASSERT_NE(manager, nullptr);
  std::vector<PatchParameter_base*> parameters;
  manager->ListHostParameters(parameters);
  ASSERT_FALSE(parameters.empty());
  PatchParameter_base* level = parameters[0];
  const auto edit = [&] {
    std::lock_guard gui(effect->App().GuiLock());
    const std::int32_t item = 3;  // the menu selection field, as the panel's menu writes it
    level->SetFieldRaw(FT_MENU_SELECTION, &item, 4, 0, -1);
  };
  {
    wvtest::CaptureNotifier notifier;
    edit();  // no editor: no dialog is installed, nothing happens, and the notifier says so
    EXPECT_EQ(effect->Editor()->AssignControllerDialog(), nullptr);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text,
              u"Controller not assigned: the plug-in's editor is not open.");
  }

  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  edit();
  edit();  // raises the open one
  EXPECT_EQ(effect->Editor()->View().Top()->Dialogs().size(), 1u);
  dlg_assign_controller* dialog = effect->Editor()->AssignControllerDialog();
  ASSERT_NE(dialog, nullptr);
  {
    std::lock_guard gui(effect->App().GuiLock());
    wv::win::DialogDriver driver(*dialog);
    ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kKindsId, 1));
    ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kNamesId, 74));
    EXPECT_EQ(level->GetAutomationId(), 0x0200004A);
  }
  Call(vst::effEditIdle);
  Call(vst::effEditClose);
  EXPECT_EQ(effect->Editor()->AssignControllerDialog(), nullptr);
  EXPECT_EQ(manager->GetAssignControllerDialog(), nullptr);
}

TEST_F(EditorTest, EffectDestroyedWithItsEditorOpen) {
  ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
  Call(vst::effEditIdle);
  Call(vst::effClose);
  a = nullptr;
  screen.Pump();  // nothing of the editor is left on the screen to reach
}

// The host's audio thread: blocks of 64 frames until stopped, counted.
class AudioThread {
 public:
  explicit AudioThread(vst::AEffect* a)
      : thread_([this, a] {
          std::vector<float> in(64), out0(64), out1(64);
          float* ins[] = {in.data(), in.data()};
          float* outs[] = {out0.data(), out1.data()};
          while (!stop_.load()) {
            a->processReplacing(a, ins, outs, 64);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
        }) {}
  ~AudioThread() {
    stop_.store(true);
    thread_.join();
  }
  // Waits until `count` more blocks have run.
  void WaitBlocks(int count) {
    const int until = blocks.load() + count;
    while (blocks.load() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<int> blocks{0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The plug-in's panel with a key bar in its scrolling window, the bar clicked so that it holds the
// keyboard focus, the effect resumed. A click on the bar leaves the keyboard with the host (it
// types nothing): the host gives the editor's window the keyboard (Activate), as a host that
// focuses its plug-in's window does. Keys arrive as the editor's pump delivers them: under the
// instance's GUI lock (the window system adds the UI lock).
class EditorKeysTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    RegisterKeyBar();
    Call(vst::effClose);
    Writer d;
    design = d.Design({d.Panel(u"Test Key Bar", u"Keys", {}, {20, 20, 220, 36}),
                       d.Bar(u"Level", {}, {20, 60, 220, 76})});
    bool failed = true;
    effect = new WvVst(&HostCallback, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(vst::effSetBlockSize, 64);
    Call(vst::effMainsChanged, 1);
    ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
    Call(vst::effEditIdle);
    const std::vector<KeyBar*> bars = Find<KeyBar>(&effect->Editor()->View());
    ASSERT_EQ(bars.size(), 1u);
    bar = bars[0];
    std::lock_guard gui(effect->App().GuiLock());
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;  // no double click
    const wv::gfx::RECT at = bar->GetRectInWindow();
    screen.Click(wv::win::MouseButton::kLeft, {100 + at.left + 5, 10 + at.top + 5});
    ASSERT_EQ(CVisualOb::s_keyboardFocus, bar);
    effect->Editor()->View().Top()->Activate();
  }
  void Type(char16_t ch) {
    std::lock_guard gui(effect->App().GuiLock());
    screen.Key(ch == u' ' ? wv::win::VK_SPACE : 'A' + (ch - u'a'), ch);
  }
  bool Running() { return effect->App().IsEngineRunning(); }
  std::u16string Chars() {
    std::lock_guard gui(effect->App().GuiLock());
    return bar->chars;
  }

  KeyBar* bar = nullptr;
};

// The space bar, which the bar does not use, goes on to the host as its transport's key: it never
// stops the running engine (the host's blocks go on with it), nor starts one the host suspended.
// The bar sees the space's character (every character reaches the focus object) and keeps the
// letters it uses; those stay with the panel.
TEST_F(EditorKeysTest, TheSpaceBarGoesOnToTheHostAndNeverStopsOrStartsTheEngine) {
  wvtest::CaptureNotifier notifier;
  AudioThread audio(a);
  audio.WaitBlocks(3);
  ASSERT_TRUE(Running());
  const auto host_keys = [&] {
    std::lock_guard gui(effect->App().GuiLock());
    std::vector<wv::win::HeadlessScreen::HostKey> keys = screen.HostKeys();
    screen.ClearHostKeys();
    return keys;
  };
  const std::vector<wv::win::HeadlessScreen::HostKey> space = {{wv::win::VK_SPACE, true},
                                                               {wv::win::VK_SPACE, false}};
  host_keys();
  Type(u' ');
  audio.WaitBlocks(3);
  EXPECT_TRUE(Running());
  EXPECT_EQ(host_keys(), space) << "the host hears the space bar";
  Type(u'a');
  EXPECT_EQ(Chars(), u" a");
  EXPECT_TRUE(host_keys().empty()) << "the letter is the bar's";

  Call(vst::effMainsChanged, 0);
  EXPECT_FALSE(Running());
  Type(u' ');
  EXPECT_FALSE(Running()) << "a suspended effect stays so";
  EXPECT_EQ(host_keys(), space);
  Call(vst::effMainsChanged, 1);
  EXPECT_TRUE(Running());
  EXPECT_TRUE(notifier.messages.empty());
}

// The application's engine switch (the editor's engine-stopped notice and its closing start a
// stopped engine with it) while a host thread suspends and resumes and the audio thread runs
// blocks: the stop waits for a block without any lock the audio thread needs, and resume and
// suspend wait for the switch; nothing deadlocks, no block runs on a freed engine (the sanitizers
// watch), and the engine is never reported as not responding.
TEST_F(EditorKeysTest, EngineSwitchAgainstResumeAndSuspend) {
  wvtest::CaptureNotifier notifier;
  AudioThread audio(a);
  std::thread host([this] {
    for (int i = 0; i < 20; ++i) {
      Call(vst::effMainsChanged, i % 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Call(vst::effMainsChanged, 1);
  });
  const auto toggle = [&] {
    std::lock_guard gui(effect->App().GuiLock());
    wv::panel::UiLock ui;
    effect->App().ToggleEngine();
  };
  for (int i = 0; i < 20; ++i) toggle();
  host.join();
  audio.WaitBlocks(2);
  if (!Running()) toggle();
  EXPECT_TRUE(Running());
  audio.WaitBlocks(2);
  for (const wvtest::CaptureNotifier::Message& message : notifier.messages)
    EXPECT_EQ(message.text.find(u"not responding"), std::u16string::npos);
}

// In the plug-in nothing on a bare spot of the panel offers an entry and no stored design carries
// an about text, so a right click there opens no menu. With an about text the panel offers
// "About...", and choosing it opens the about box over the editor, on this thread: OK closes it,
// a second "About..." raises the open one, closing the editor takes it along.
TEST_F(EditorKeysTest, AboutEntryOnlyWithAnAboutText) {
  const wv::gfx::POINT bare{100 + 300, 10 + 200};
  {
    std::lock_guard gui(effect->App().GuiLock());
    screen.Click(wv::win::MouseButton::kRight, bare);
  }
  Call(vst::effEditIdle);
  EXPECT_FALSE(wv::win::GetOpenMenuRect(0, nullptr)) << "no empty menu";

  wvtest::CaptureNotifier notifier;
  effect->App().GetDocument()->SetAboutText(u"Keys 1.0\r\nby us");
  const int threads = ThreadCount();
  // A bare spot beside the box, which opens over the middle of the editor.
  const wv::gfx::POINT beside{100 + 520, 10 + 320};
  const auto about = [&] {
    wv::gfx::RECT menu;
    {
      std::lock_guard gui(effect->App().GuiLock());
      screen.Click(wv::win::MouseButton::kRight, beside);
      ASSERT_TRUE(wv::win::GetOpenMenuRect(0, &menu));
      const wv::win::HMENU built = ContextMenuBuilder::Instance().GetMenu();
      ASSERT_EQ(wv::win::GetMenuItemCount(built), 1);
      EXPECT_EQ(wv::win::GetMenuString(built, 0), u"About...");
      const wv::gfx::POINT entry{menu.left + menu.Width() / 2, (menu.top + menu.bottom) / 2};
      screen.MoveTo(entry);
      screen.Click(wv::win::MouseButton::kLeft, entry);
    }
    Call(vst::effEditIdle);
  };
  const auto dialogs = [&] { return effect->Editor()->View().Top()->Dialogs(); };
  about();
  EXPECT_TRUE(notifier.messages.empty()) << "a window, not a message";
  EXPECT_FALSE(wv::win::GetOpenMenuRect(0, nullptr));
  ASSERT_EQ(dialogs().size(), 1u);
  wv::win::TopLevel* box = dialogs()[0];
  EXPECT_EQ(ThreadCount(), threads) << "no thread of its own";
  {
    std::lock_guard gui(effect->App().GuiLock());
    screen.Pump();
    EXPECT_FALSE(wvtest::WriteSurfacePngIn(screen.Snapshot(), "shell", "about_box").empty());
  }
  dlg_vst_about* shown = effect->App().GetDocument()->AboutBox();
  ASSERT_NE(shown, nullptr);
  auto* text = shown->Item<wv::win::Edit>(dlg_vst_about::kTextId);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetWindowText(), u"Keys 1.0\nby us");
  EXPECT_TRUE(text->IsReadOnly());
  EXPECT_NE(text->GetStyle() & wv::win::ES_CENTER, 0u);
  about();  // raised, not doubled
  ASSERT_EQ(dialogs(), std::vector<wv::win::TopLevel*>{box});
  {
    std::lock_guard gui(effect->App().GuiLock());
    screen.Key(wv::win::VK_RETURN, u'\r');  // OK, the default button, has the keyboard
  }
  Call(vst::effEditIdle);
  EXPECT_TRUE(dialogs().empty());
  about();
  ASSERT_EQ(dialogs().size(), 1u);
  ASSERT_NE(effect->App().GetDocument()->AboutBox(), nullptr);
  Call(vst::effEditClose);  // takes the box along
  EXPECT_EQ(effect->App().GetDocument()->AboutBox(), nullptr);
}

// The scrolling window's size-to-content limit is the application's default size.
TEST_F(EditorTest, DefaultSizeIsTheApplications) {
  CWavoricDocVST* document = effect->App().GetDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetDefaultSize(),
            (wv::gfx::SIZE{effect->App().GetDefaultSizeX(), effect->App().GetDefaultSizeY()}));
  EXPECT_EQ(&document->GetMenuCommandRouter(), &effect->App().GetMenuCommandRouter());
  EXPECT_FALSE(document->GetSnapToGrid());
}

// The clock of the message writer, held still: a test's messages all fall within one second.
std::chrono::steady_clock::time_point StillClock() {
  return std::chrono::steady_clock::time_point(std::chrono::hours(1));
}

// A design whose "VST Plugin" names a plug-in this machine lacks and whose "Wave Player" names a
// file that is not there. The instance is made and resumed before any editor exists, as a host
// restores a session: it says both on standard error only. Its editor shows both when it first
// opens, one at a time, until the user dismisses them with OK; one left when the editor closes
// shows again at the next opening. A second instance made within the second shows them too,
// though standard error held its lines back as repeats.
TEST_F(EditorTest, WhatTheLoadSaidShowsWhenTheEditorFirstOpensUntilDismissed) {
  Call(vst::effClose);
  a = nullptr;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wv-no-plugins-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("VST_PATH", folder.c_str(), 1);
  Ctl_VST_Plugin::ResetVstPathScan();
  // Whatever the test's end, the process's clock, path and folder are put back.
  struct Restore {
    std::filesystem::path folder;
    ~Restore() {
      wv::SetMessageClock(nullptr);
      ::unsetenv("VST_PATH");
      Ctl_VST_Plugin::ResetVstPathScan();
      std::filesystem::remove_all(folder);
    }
  } restore{folder};
  wvdesigns::RegisterDesignModules();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  const auto player = g.Add(u"Wave Player", u"Player");
  g.Set(player, u"File Name", std::u16string(u"missing-wavoric-test.wav"));
  g.Connect(player, u"Left Out", g.IoMod(), u"Left");
  wvtools::VstPluginRecord record;
  record.file_name = u"Gone-Wavoric.so";
  g.AddVstPlugin(u"Plugin", record);
  wvtools::DocumentHeaderRecord header;
  header.program_count = 1;
  design = g.Finish(header, {u"Init"});
  const std::u16string missing =
      u"VST Plugin Gone-Wavoric.so is not on this machine: it is neither among the design's files "
      u"nor in " +
      wv::Utf8ToUtf16(folder.string()) +
      u" (VST_PATH names other folders to search). Its module is silent.";
  const std::u16string not_opened = u"Player : Can't open: missing-wavoric-test.wav";

  wv::SetMessageClock(&StillClock);
  wvtest::CaptureNotifier standard_error;
  for (int instance = 0; instance < 2; ++instance) {
    SCOPED_TRACE(instance);
    bool failed = true;
    effect = new WvVst(&HostCallback, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(vst::effSetBlockSize, 64);
    Call(vst::effMainsChanged, 1);
    std::vector<float> out(64);
    std::vector<float*> outs(static_cast<std::size_t>(std::max(a->numOutputs, 1)), out.data());
    for (int i = 0; i < 4; ++i) a->processReplacing(a, nullptr, outs.data(), 64);
    // Opening takes what the blocks said first (the file), then shows everything kept.
    ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
    if (instance == 0) {
      ASSERT_EQ(standard_error.messages.size(), 2u);
      EXPECT_EQ(standard_error.messages[0].text, missing);
      EXPECT_TRUE(standard_error.messages[1].text.starts_with(not_opened));
    } else {
      EXPECT_TRUE(standard_error.messages.empty()) << "repeats within the second";
    }
    standard_error.messages.clear();
    wv::win::MessageDisplay* messages = effect->Editor()->Messages();
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->Waiting(), 2u);
    Call(vst::effEditIdle);
    ASSERT_TRUE(messages->Showing());
    ASSERT_FALSE(messages->ShownLines().empty());
    EXPECT_TRUE(messages->ShownLines().front().starts_with(u"VST Plugin Gone-Wavoric.so is"))
        << wv::Utf16ToUtf8(messages->ShownLines().front());
    const auto ok = [&] {
      std::lock_guard gui(effect->App().GuiLock());
      const wv::gfx::RECT at = effect->Editor()->Messages()->OkRect();
      screen.Click(wv::win::MouseButton::kLeft,
                   {100 + (at.left + at.right) / 2, 10 + (at.top + at.bottom) / 2});
    };
    ok();
    Call(vst::effEditIdle);
    EXPECT_EQ(messages->Waiting(), 1u);
    EXPECT_TRUE(messages->ShownLines().front().starts_with(not_opened))
        << wv::Utf16ToUtf8(messages->ShownLines().front());
    // Closed before the second is dismissed: it shows again at the next opening.
    Call(vst::effEditClose);
    ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
    messages = effect->Editor()->Messages();
    EXPECT_EQ(messages->Waiting(), 1u);
    Call(vst::effEditIdle);
    ok();
    Call(vst::effEditIdle);
    EXPECT_EQ(messages->Waiting(), 0u);
    EXPECT_FALSE(messages->Showing());
    Call(vst::effEditClose);
    ASSERT_EQ(Call(vst::effEditOpen, 0, Parent(1)), 1);
    EXPECT_EQ(effect->Editor()->Messages()->Waiting(), 0u) << "dismissed: gone for good";
    Call(vst::effEditClose);
    EXPECT_TRUE(standard_error.messages.empty()) << "nothing said twice";
    Call(vst::effClose);
    a = nullptr;
  }
}

}  // namespace editor_test
