// Skinned image controls: one 64 x 64 knob frame blended in linear light, a drag step of the
// typed image control from the mouse move into the GUI-to-DSP queue of a running effect, and the
// poly-line's hit test over 10 segments.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "bench/drag_step.h"
#include "controls/image_controls.h"
#include "controls/multi_line.h"
#include "panel/anim_bitmap.h"
#include "platform/gfx/device_context.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_bar.h"
#include "tests/support/test_skin.h"

namespace image_controls_bench {
namespace {

namespace vst = wv::vst2;

// A 64-frame strip of 64 x 64 frames, one frame drawn per iteration into a 64 x 64 surface
// (target under 10 us). The pixels are opaque, invisible and partly transparent in turn, as an
// anti-aliased knob has them; with range(0) = 1 every pixel takes the linear-light mix.
void BM_ImageFrame64x64BlendToLinear(benchmark::State& state) {
  const bool all_partial = state.range(0) != 0;
  CAnimBitmap image(u"strip", 0);
  if (!image.Allocate(64, 64 * 64)) {
    state.SkipWithError("no pixels");
    return;
  }
  std::uint8_t* bytes = image.ColourPixels();
  for (int i = 0; i < 64 * 64 * 64; ++i) {
    const std::uint32_t partial = static_cast<std::uint32_t>(i * 7 % 200 + 20);
    const std::uint32_t t = all_partial ? partial : i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : partial;
    const std::uint32_t pixel = (t << 24) | (static_cast<std::uint32_t>(i % 251) << 16) | 0x4080u;
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(pixel >> (8 * b));
  }
  wv::gfx::Surface surface(64, 64);
  surface.Fill(0x00808080);
  wv::gfx::DeviceContext dc(&surface);
  int frame = 0;
  for (auto _ : state) {
    image.BlendToLinear(dc, 0, 0, 64, 64, 0, frame * 64);
    frame = (frame + 1) & 63;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageFrame64x64BlendToLinear)->Arg(0)->Arg(1);

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// A running effect of one "Test Bar"; a typed image control on the test skin's vertical knob,
// shown in the editor's panel, shares the bar's "Level" value (bound to its patch parameter).
// Each iteration is one mouse move of a drag, alternately 1 px up and down: the knob's position,
// its value, the patch parameter and the GUI-to-DSP queue (target under 20 us). The queue is sent
// and served by a block every 64 iterations, outside the timing.
void BM_ImageDragStepIntoTheGuiToDspQueue(benchmark::State& state) {
  RegisterPluginTypes();
  RegisterTestBar();
  wvtest::panel_designs::InstallTestParts();
  wv::win::HeadlessScreen screen({800, 400});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, wv::gfx::SIZE size, std::string*) {
    return wv::win::TopLevel::OpenHeadless(screen, {0, 0}, size);
  });
  wvtest::panel_designs::Writer d;
  const std::vector<std::uint8_t> design = d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36})});
  bool failed = true;
  auto* effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
  vst::AEffect* a = effect->GetAEffect();
  a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  a->dispatcher(a, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
  a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  a->dispatcher(a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f);
  const auto bars = wvtest::panel_designs::Find<TestBar>(&effect->Editor()->View());
  auto* pin = bars.size() == 1 ? dynamic_cast<GuiPinIn<float>*>(bars[0]->FindPin(1)) : nullptr;
  CMyBmpCtrl3* knob = nullptr;
  if (pin != nullptr) {
    std::lock_guard gui(effect->App().GuiLock());
    wvtest::UseTestSkin();
    knob = new CMyBmpCtrl3();
    bars[0]->GetParent()->AddOwnedChild(knob);
    knob->SetRect({300, 20, 320, 40});
    knob->FilenamePin().SetValueFromText(u"knob_sm");
    knob->AnimationPositionPin().ConnectTo(pin->GetFeature());
    pin->SetValue(0.5f);
    knob->Show();
  }
  if (knob == nullptr || knob->Image() == nullptr) {
    state.SkipWithError("no knob");
  } else {
    wvbench::DragStepLoop(state, effect, knob);
  }
  a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
  wv_vst_editor::SetTopLevelOpener({});
}
BENCHMARK(BM_ImageDragStepIntoTheGuiToDspQueue);

// A poly-line of 10 segments hit-tested at a point near its last segment (every segment is
// tried; target under 1 us).
void BM_MultiLineHitTest10Segments(benchmark::State& state) {
  MultiLine line;
  line.SetStart(0, 0);
  for (int i = 1; i <= 10; ++i) line.AddPoint(i * 20, (i % 2) * 30);
  line.SetRect({0, 0, 240, 60});
  const wv::gfx::POINT points[] = {{190, 16}, {195, 20}, {100, 50}, {5, 40}};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line.ContainsPoint(points[i]));
    i = (i + 1) & 3;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiLineHitTest10Segments);

}  // namespace
}  // namespace image_controls_bench
