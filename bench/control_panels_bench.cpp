// The control modules' panel side: a panel of 100 "Slider" knobs built (target 20 ms), a knob
// drag step of a running effect's "Slider" from the mouse move into the GUI-to-DSP queue (target
// 50 us), and the rotary switch's layout of 32 items (target 50 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/drag_step.h"
#include "controls/image_controls.h"
#include "controls/list_selector.h"
#include "controls/slider_module.h"
#include "document/container.h"
#include "document/plug.h"
#include "engine/module_registry.h"
#include "panel/groups.h"
#include "panel/skin.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_skin.h"

namespace control_panels_bench {
namespace {

namespace vst = wv::vst2;

// A parent drawing with the test skin, as the panel view gives it.
class SkinnedStack : public CGroupStack {
 public:
  SkinInfo* GetSkin() override { return SkinManager::Instance().GetSkin(u"default"); }
};

// 100 knobs with their readouts, built and laid out into one parent (the parts deleted outside
// the timing).
void BM_BuildPanelOf100Sliders(benchmark::State& state) {
  RegisterPluginTypes();
  wvtest::UseTestSkin();
  CContainer top;
  std::vector<Ctl_Slider*> sliders;
  for (int i = 0; i < 100; ++i) {
    auto* slider = static_cast<Ctl_Slider*>(
        top.AddChild(std::unique_ptr<CUG>(GetModuleDatabase().CreateDesignObject(u"Slider"))));
    slider->Initialise(false);
    slider->FindPlugByName(u"Appearance")->SetDefaultValue(u"3");
    sliders.push_back(slider);
  }
  for (auto _ : state) {
    SkinnedStack parent;
    for (Ctl_Slider* slider : sliders) slider->CreatePanelGui(&parent, nullptr);
    const wv::gfx::SIZE size = parent.Measure(20000, 20000);
    parent.SetRect({0, 0, size.cx, size.cy});
    state.PauseTiming();
    parent.DeleteOwnedChildren();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_BuildPanelOf100Sliders)->Unit(benchmark::kMillisecond);

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// A running effect of one "Slider" knob in its editor; each iteration is one mouse move of a
// drag (wvbench::DragStepLoop): the knob's position, the patch parameter's normalised field and
// the GUI-to-DSP queue.
void BM_SliderKnobDragStepIntoTheGuiToDspQueue(benchmark::State& state) {
  RegisterPluginTypes();
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  wv::win::HeadlessScreen screen({800, 400});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, wv::gfx::SIZE size, std::string*) {
    return wv::win::TopLevel::OpenHeadless(screen, {0, 0}, size);
  });
  wvtest::panel_designs::Writer d;
  // Plug 9 is "Appearance" (3, the knob), 11 "Show Title On Panel".
  const std::vector<std::uint8_t> design = d.Design(
      {d.Panel(u"Slider", u"Level", {{9, u"3"}, {11, u"0"}}, {20, 20, 120, 120}, "Ctl_Slider")});
  bool failed = true;
  auto* effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
  vst::AEffect* a = effect->GetAEffect();
  wvtest::UseTestSkin();
  a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  a->dispatcher(a, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
  a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  a->dispatcher(a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f);
  a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  const auto knobs = wvtest::panel_designs::Find<CMyBmpCtrl3>(&effect->Editor()->View());
  if (knobs.size() != 1 || knobs[0]->Image() == nullptr) {
    state.SkipWithError("no knob");
  } else {
    wvbench::DragStepLoop(state, effect, knobs[0]);
  }
  a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
  wv_vst_editor::SetTopLevelOpener({});
}
BENCHMARK(BM_SliderKnobDragStepIntoTheGuiToDspQueue);

// The rotary switch's layout of 32 items on two sides.
void BM_RotaryLayout32Items(benchmark::State& state) {
  for (auto _ : state) {
    RotaryLayout layout = ComputeRotaryLayout(32, 12.0f, 20);
    benchmark::DoNotOptimize(layout.items.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotaryLayout32Items);

}  // namespace
}  // namespace control_panels_bench
