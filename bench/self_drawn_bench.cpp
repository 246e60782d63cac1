// Self-drawn panels: the envelope editor, the spectrum display and the keyboard painted into an
// off-screen surface, and an envelope table of 32 segments published.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "controls/envelope_editor.h"
#include "controls/keyboards.h"
#include "controls/spectrum.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "panel/design_views.h"
#include "panel/paint_object.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"

namespace self_drawn_bench {
namespace {

// The drawer's panel object under a painted parent (no window: its client area is its rect),
// painted into a surface each iteration.
template <typename Drawer>
void PaintLoop(benchmark::State& state, Drawer& drawer, wv::gfx::SIZE size) {
  InstallPanelDesignViews();
  CPaintObject parent;
  CVisualOb* object = drawer.CreatePanelGui(&parent, VIEW_PANEL);
  if (object == nullptr) {
    state.SkipWithError("no panel object");
    return;
  }
  object->SetRect({0, 0, size.cx, size.cy});
  wv::gfx::Surface surface(size.cx, size.cy);
  wv::gfx::DeviceContext dc(&surface);
  for (auto _ : state) {
    dc.FillRect({0, 0, size.cx, size.cy}, wv::gfx::Brush(0));
    drawer.Paint(object, dc);
    benchmark::ClobberMemory();
  }
  parent.DeleteChild(object);
}

ModuleDatabase& Types() {
  static ModuleDatabase* types = [] {
    auto* registry = new ModuleDatabase();
    RegisterBuiltInModulesInto(*registry, {});
    return registry;
  }();
  return *types;
}

// The default envelope, point 1 selected, at the editor's own 100 x 50 (target 200 us).
void BM_EnvelopeEditorPaint100x50(benchmark::State& state) {
  Ctl_Env_Edit editor(Types().FindModule(u"Multistage Env"));
  PaintLoop(state, editor, {100, 50});
}
BENCHMARK(BM_EnvelopeEditorPaint100x50);

// A 32-segment shape built by the shared rule and published (target 5 us); the publisher frees
// what no module holds as it goes.
void BM_PublishSegmentTable32(benchmark::State& state) {
  EnvelopeShape shape;
  for (int i = 0; i < 32; ++i) {
    shape.points.push_back(
        {0.05f * static_cast<float>(i + 1), std::sin(0.3f * static_cast<float>(i))});
  }
  shape.sustain_point = 20;
  EnvelopeSegmentPublisher publisher;
  for (auto _ : state) {
    benchmark::DoNotOptimize(publisher.Publish(BuildEnvelopeSegmentTable(shape)));
  }
}
BENCHMARK(BM_PublishSegmentTable32);

// A full linear spectrum at the display's own 128 x 50 (target 300 us).
void BM_SpectrumPaint128x50(benchmark::State& state) {
  Ctl_FreqAn display(Types().FindModule(u"Freq Analyser"));
  SpectrumExchange::Frame& frame = display.Exchange().WriteFrame();
  for (int i = 0; i < SpectrumExchange::kSpectrumSize; ++i) {
    frame.spectrum[static_cast<std::size_t>(i)] = -60.0f + 50.0f * std::sin(0.05f * i);
  }
  display.Exchange().Publish();
  display.Refresh();
  PaintLoop(state, display, {128, 50});
}
BENCHMARK(BM_SpectrumPaint128x50);

// A 400 x 60 keyboard (target 100 us).
void BM_KeyboardPaint400x60(benchmark::State& state) {
  Ctl_Keyboard2 keyboard(Types().FindModule(u"KeyBoard"));
  PaintLoop(state, keyboard, {400, 60});
}
BENCHMARK(BM_KeyboardPaint400x60);

}  // namespace
}  // namespace self_drawn_bench
