// The hosted plug-in's own editor on a headless panel: how it measures, the native child it gets
// before the plug-in's editor opens in it, the editor closed while that window still exists, the
// panel's shape (decorator, stack, scrolling window, editor), a second panel refused, and the
// "Controls On Panel" choice in the panel view.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/control_client_vst2.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "panel/automation_decorator.h"
#include "panel/design_views.h"
#include "panel/groups.h"
#include "panel/scroll_decorator.h"
#include "panel/ui_lock.h"
#include "platform/text/codepage.h"
#include "platform/window/native_child.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_vst_plugin.h"

namespace vst_editor_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;
using wvtest::TestPluginBehaviour;
using wvtest::TestVstPlugin;
using wvtest::panel_designs::Find;

std::u16string TestPluginName() {
  static const bool listed = [] {
    GetModuleDatabase().AddModuleFile(wv::Utf8ToUtf16(TestVstPlugin::Path()));
    return true;
  }();
  (void)listed;
  return wv::Utf8ToUtf16(std::filesystem::path(TestVstPlugin::Path()).filename().string());
}

bool Live(std::uint64_t id) { return wv::win::NativeChild::IsLive(id); }

TestPluginBehaviour WithEditor(wv::vst2::ERect rect, bool gives_rect = true) {
  TestPluginBehaviour b;
  b.hasEditor = true;
  b.editorRect = gives_rect;
  b.rect = rect;
  b.parentExists = &Live;
  return b;
}

// The editor's rectangle decides its size; none, or one without extent either way, gives 20 x 20.
TEST(VstEditor, MeasuresFromTheEditorRectangle) {
  TestVstPlugin test;
  struct Case {
    wv::vst2::ERect rect;
    bool gives;
    SIZE size;
  } cases[] = {
      {{0, 0, 200, 300}, true, {300, 200}},  // ERect is top, left, bottom, right
      {{10, 20, 110, 70}, true, {50, 100}},
      {{0, 0, 0, 0}, true, {20, 20}},
      {{0, 0, 100, 0}, true, {20, 20}},
      {{50, 0, 10, 100}, true, {20, 20}},
      {{0, 0, 0, 0}, false, {20, 20}},
  };
  for (const Case& c : cases) {
    test.Configure(WithEditor(c.rect, c.gives));
    Ctl_VST_Plugin module;
    ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
    CControlClient_vst2 client(&module.Plugin());
    wv::panel::UiLock lock;
    const SIZE size = client.Measure(20000, 20000);
    EXPECT_EQ(size.cx, c.size.cx) << c.rect.left << "," << c.rect.right;
    EXPECT_EQ(size.cy, c.size.cy) << c.rect.top << "," << c.rect.bottom;
  }
}

class VstEditorPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    test.Configure(WithEditor({0, 0, 80, 120}));
    ASSERT_TRUE(module.LocateAndLoad(TestPluginName()));
  }
  // The panels go before the design objects they show.
  void ClosePanels() {
    wv::panel::UiLock lock;
    bench.background->DeleteOwnedChildren();
  }
  void TearDown() override { ClosePanels(); }

  TestVstPlugin test;
  wvtest::PanelBench bench{SIZE{400, 300}};
  Ctl_VST_Plugin module;
};

// The panel: decorator, stack, scrolling window, the editor; the native child exists and sits at
// the editor's place before effEditOpen gets its id; a second panel is refused; closing the panel
// closes the editor while its window still exists, then the window goes.
TEST_F(VstEditorPanel, OpensInANativeChildAndClosesBeforeItGoes) {
  wv::panel::UiLock lock;
  module.OpenEditor(bench.background);
  auto decorators = Find<PatchAutomationDecorator_ui>(bench.background);
  ASSERT_EQ(decorators.size(), 1u);
  auto* stack = dynamic_cast<CGroupStack*>(decorators[0]->GetChild());
  ASSERT_NE(stack, nullptr);
  auto scrolls = Find<ScrollDecorator>(stack);
  ASSERT_EQ(scrolls.size(), 1u);
  auto clients = Find<CControlClient_vst2>(scrolls[0]);
  ASSERT_EQ(clients.size(), 1u);
  CControlClient_vst2* client = clients[0];
  EXPECT_EQ(test.Record().editOpens, 0);
  // Laid out at (10, 20) as a frame lays out its content.
  const SIZE size = decorators[0]->Measure(20000, 20000);
  decorators[0]->SetRect(RECT{10, 20, 10 + size.cx, 20 + size.cy});

  bench.Open();
  ASSERT_NE(client->Native(), nullptr);
  const std::uint64_t id = client->Native()->Id();
  EXPECT_EQ(test.Record().editOpens, 1);
  EXPECT_EQ(test.Record().editParent, id);
  EXPECT_EQ(test.Record().parentExistedAtOpen, 1);
  EXPECT_TRUE(module.Plugin().EditorOpen());
  EXPECT_TRUE(client->Native()->IsShown());
  EXPECT_EQ(client->Native()->RectInTop(), (RECT{10, 20, 130, 100}));
  EXPECT_EQ(client->Native()->VisibleInTop(), client->Native()->RectInTop());

  // Hidden and shown with the panel; the editor stays open meanwhile.
  scrolls[0]->Hide();
  bench.Pump();
  EXPECT_FALSE(client->Native()->IsShown());
  scrolls[0]->Show();
  bench.Pump();
  EXPECT_TRUE(client->Native()->IsShown());
  EXPECT_EQ(test.Record().editOpens, 1);

  {
    wvtest::CaptureNotifier notifier;
    module.OpenEditor(bench.background);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, Ctl_VST_Plugin::kPanelTwice);
  }
  EXPECT_EQ(Find<PatchAutomationDecorator_ui>(bench.background).size(), 1u);

  bench.background->DeleteChild(decorators[0]);
  EXPECT_EQ(test.Record().editCloses, 1);
  EXPECT_EQ(test.Record().parentExistedAtClose, 1);
  EXPECT_FALSE(Live(id));
  EXPECT_FALSE(module.Plugin().EditorOpen());
}

// A plug-in without an editor gets the decorator and the stack, nothing inside.
TEST_F(VstEditorPanel, NoEditorNoClient) {
  test.Configure(TestPluginBehaviour());
  Ctl_VST_Plugin plain;
  ASSERT_TRUE(plain.LocateAndLoad(TestPluginName()));
  {
    wv::panel::UiLock lock;
    plain.OpenEditor(bench.background);
    EXPECT_EQ(Find<PatchAutomationDecorator_ui>(bench.background).size(), 1u);
    EXPECT_TRUE(Find<ScrollDecorator>(bench.background).empty());
  }
  ClosePanels();
}

// In the panel view the module shows only with "Controls On Panel" at "1"; the panel it then
// shows is the plug-in's editor.
TEST_F(VstEditorPanel, ControlsOnPanelDecidesThePanelView) {
  ModuleDatabase registry;
  RegisterHostingModules(registry);
  Ctl_VST_Plugin typed(registry.FindModule(u"VST Plugin"));
  ASSERT_TRUE(typed.LocateAndLoad(TestPluginName()));
  typed.Initialise(true);
  IPlug* plug = typed.FindPlugByName(u"Controls On Panel");
  ASSERT_NE(plug, nullptr);
  {
    wv::panel::UiLock lock;
    typed.CreateTitleVisual(bench.background, nullptr);
    EXPECT_TRUE(Find<CControlClient_vst2>(bench.background).empty());
    plug->SetDefaultValue(u"1");
    typed.CreateTitleVisual(bench.background, nullptr);
    EXPECT_EQ(Find<CControlClient_vst2>(bench.background).size(), 1u);
  }
  ClosePanels();
}

}  // namespace
}  // namespace vst_editor_test
