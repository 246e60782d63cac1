// The typed image control inside the real plug-in (the control bench): "Animation Position",
// "Menu Items" and "Menu Selection" bound through the patch manager's GuiPatchAutomator to the
// normalised value, menu items and menu selection fields of the bench's float parameter; a
// button image pressed by the space bar in the scrolling window.
#include <gtest/gtest.h>

#include <vector>

#include "controls/image_controls.h"
#include "document/ug.h"
#include "engine/interface_object.h"
#include "panel/automation_decorator.h"
#include "panel/context_menu.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "platform/window/input.h"
#include "tests/support/control_bench.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/test_skin.h"

namespace wvtest {
namespace image_bench_test {
namespace {

void RegisterImages() {
  RegisterControlBench();
  auto image = [](const char16_t* name) {
    return [name](generic_parameter*) -> CVisualOb* {
      // The effect hands the skin manager its own data folder when it loads: the test skin's
      // folder is given again before the first image is asked for.
      UseTestSkin();
      auto* control = new CMyBmpCtrl3();
      control->FilenamePin().SetValueFromText(name);
      return control;
    };
  };
  RegisterBenchControl(u"Image2 Knob", image(u"knob_med"));
  RegisterBenchControl(u"Image2 Button", image(u"button"));
}

struct Bound {
  GuiPatchAutomator* automator = nullptr;
  int handle = 0;
};

// The patch manager's automator and the handle of the bench's parameter. Under the GUI lock.
Bound FindBinding(ControlBench& bench) {
  Bound b;
  auto* module = dynamic_cast<CUG*>(bench.Host().GetOwner());
  if (module == nullptr) return b;
  auto* manager = dynamic_cast<CPatchManager*>(module->GetProgramMemory());
  if (manager == nullptr) return b;
  IGuiHostParameter* parameter = manager->FindModuleParameter(module, 0);
  if (parameter == nullptr) return b;
  parameter->GetHandle(&b.handle);
  // The automator of the decorator the panel sits in: the one the panel's own bindings use.
  b.automator = FindPatchAutomator(bench.Control());
  return b;
}

TEST(ImageOnTheBench, BoundToTheParameterFieldsThroughTheAutomator) {
  RegisterImages();
  ControlBench bench({.datatype = BenchDatatype::kFloat,
                      .control = u"Image2 Knob",
                      .initial = u"0",
                      .rect = {20, 20, 120, 120}});
  ASSERT_TRUE(bench.Ok());
  auto* knob = bench.ControlAs<CMyBmpCtrl3>();
  ASSERT_NE(knob, nullptr);
  GuiPinIn<int> selection_watch;
  std::vector<int> selections;
  selection_watch.AddUpdateDelegate(
      new GuiPinUpdateDelegate_A([&] { selections.push_back(selection_watch.GetValue()); }));
  Bound bound;
  bench.Locked([&] {
    bound = FindBinding(bench);
    ASSERT_NE(bound.automator, nullptr);
    EXPECT_TRUE(bound.automator->ConnectGuiPin(bound.handle, FT_NORMALIZED,
                                               &knob->AnimationPositionPin(), false));
    EXPECT_TRUE(
        bound.automator->ConnectGuiPin(bound.handle, FT_MENU_ITEMS, &knob->MenuItemsPin(), false));
    EXPECT_TRUE(bound.automator->ConnectGuiPin(bound.handle, FT_MENU_SELECTION,
                                               &knob->MenuSelectionPin(), false));
    EXPECT_TRUE(
        bound.automator->ConnectGuiPin(bound.handle, FT_MENU_SELECTION, &selection_watch, false));
  });
  bench.Idle();
  EXPECT_EQ(knob->GetRect().Width(), 32) << "the padded frame size of knob_med";
  EXPECT_EQ(knob->FrameCountOut().GetValue(), 64);

  // A drag up by 20 px moves the DSP value and the host parameter by 0.1.
  const wv::gfx::RECT r = bench.OnScreen();
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  bench.Press(cx - r.left, cy - r.top);
  bench.MoveTo(cx - r.left, cy - r.top - 10);
  bench.MoveTo(cx - r.left, cy - r.top - 20);
  bench.Release(cx - r.left, cy - r.top - 20);
  bench.Blocks();
  EXPECT_NEAR(bench.DspValue(), 0.1f, 1e-5f);
  EXPECT_NEAR(bench.HostParameter(), 0.1f, 1e-5f);
  EXPECT_FALSE(knob->MouseDownOut().GetValue());

  // A host change moves the frame after the idle pass.
  bench.SetHostParameter(0.5f);
  bench.Blocks();
  EXPECT_FLOAT_EQ(knob->Position(), 0.5f);
  bench.Idle();
  EXPECT_EQ(ColorAt(bench.Snapshot(), cx, cy), TestSkinColour(u"knob_med", 32));
  WriteSurfacePngIn(bench.Snapshot(), "controls", "image_on_the_bench");

  // The menu items field gives the entries; Mid pulses the selection field 1, then 0.
  bench.Locked([&] {
    IGuiHostParameter* parameter = nullptr;
    auto* module = dynamic_cast<CUG*>(bench.Host().GetOwner());
    parameter = module->GetProgramMemory()->FindModuleParameter(module, 0);
    const std::u16string items = u"Low,Mid,High";
    parameter->SetFieldRaw(FT_MENU_ITEMS, 0, items.data(), static_cast<int>(items.size() * 2));
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    builder.Clear();
    knob->AddContextMenuItems(&builder, 0, 0);
    std::vector<int> ids;
    for (const ContextMenuEntry& e : builder.Entries())
      if (e.target == knob) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{41301, 41302, 41303}));
    builder.Clear();
    selections.clear();
    knob->OnContextMenuCommand(41302, 0, 0);
  });
  EXPECT_EQ(selections, (std::vector<int>{1, 0}));

  // A new file name while shown: loaded at once, the control takes its size, both pins the count.
  bench.Locked([&] { knob->FilenamePin().SetValueFromText(u"knob_sm"); });
  EXPECT_EQ(knob->GetRect().Width(), 20);
  EXPECT_EQ(knob->GetRect().Height(), 20);
  EXPECT_EQ(knob->FrameCountOut().GetValue(), 40);
  EXPECT_EQ(knob->FrameCountIn().GetValue(), 40);
  bench.Locked([&] { selection_watch.ConnectTo(nullptr); });
}

TEST(ImageOnTheBench, AFocusedButtonTakesTheSpaceBarAndTheEngineStaysStopped) {
  RegisterImages();
  ControlBench bench(
      {.datatype = BenchDatatype::kFloat, .control = u"Image2 Button", .initial = u"0"});
  ASSERT_TRUE(bench.Ok());
  auto* button = bench.ControlAs<CMyBmpCtrl3>();
  ASSERT_NE(button, nullptr);
  bench.Click(5, 5);
  EXPECT_EQ(button->Position(), 0.0f) << "pressed and sprung back";
  // Suspended, the engine stands stopped; a space that toggled it would start one.
  bench.a->dispatcher(bench.a, wv::vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
  ASSERT_FALSE(bench.EngineRunning());
  bench.KeyDown(wv::win::VK_SPACE, u' ');
  EXPECT_EQ(button->Position(), 1.0f);
  EXPECT_FALSE(bench.EngineRunning()) << "the space went to the button, not to the engine";
  bench.KeyUp(wv::win::VK_SPACE);
  EXPECT_EQ(button->Position(), 0.0f);
}

}  // namespace
}  // namespace image_bench_test
}  // namespace wvtest
