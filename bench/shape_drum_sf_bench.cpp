// The wave-shape, drum and SoundFont panels: the formula curve of 200 columns, a drum pattern
// rendered, the SoundFont panel painted and the program list of a bank of 128 presets.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "controls/drum_seq.h"
#include "controls/soundfont_panels.h"
#include "controls/soundfont_settings.h"
#include "controls/wave_shape.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "modules/files/soundfont_bank.h"
#include "panel/design_views.h"
#include "panel/paint_object.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"

namespace shape_drum_sf_bench {
namespace {

constexpr char16_t kTimGm[] = u"/usr/share/sounds/sf2/TimGM6mb.sf2";

ModuleDatabase& Types() {
  static ModuleDatabase* types = [] {
    auto* registry = new ModuleDatabase();
    RegisterBuiltInModulesInto(*registry, {});
    return registry;
  }();
  return *types;
}

bool HaveTimGm() { return std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2"); }

// The default formula's curve rows over 200 columns (target 2 ms).
void BM_FormulaCurve200(benchmark::State& state) {
  Ctl_WaveShape2 shaper(Types().FindModule(u"WaveShaper2"));
  shaper.Initialise(false);
  std::vector<int> rows;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shaper.CurveRows(200, 200, rows));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormulaCurve200)->Unit(benchmark::kMicrosecond);

// The default 16-step pattern rendered into a bar (target 5 us).
void BM_DrumPatternRender(benchmark::State& state) {
  CDrumSeq seq;
  wv::MidiBar bar;
  bar.events.reserve(64);
  for (auto _ : state) {
    bar.events.clear();
    seq.RenderPattern(0, &bar);
    benchmark::DoNotOptimize(bar.events.data());
  }
}
BENCHMARK(BM_DrumPatternRender);

// The player's 100 x 56 panel with TimGM6mb loaded (target 200 us).
void BM_SoundFontPanelPaint(benchmark::State& state) {
  if (!HaveTimGm()) {
    state.SkipWithError("timgm6mb-soundfont is not installed");
    return;
  }
  InstallPanelDesignViews();
  Ctl_SamplePlay2 player(Types().FindModule(u"Soundfont Player"));
  player.Initialise(false);
  player.SetValueFromText(-1, kTimGm);
  CPaintObject parent;
  CVisualOb* object = player.hasOwnerDrawn::CreatePanelGui(&parent, VIEW_PANEL);
  if (object == nullptr) {
    state.SkipWithError("no panel object");
    return;
  }
  object->SetRect({0, 0, 100, 56});
  wv::gfx::Surface surface(100, 56);
  wv::gfx::DeviceContext dc(&surface);
  for (auto _ : state) {
    dc.FillRect({0, 0, 100, 56}, wv::gfx::Brush(0));
    player.Paint(object, dc);
    benchmark::ClobberMemory();
  }
  parent.DeleteChild(object);
}
BENCHMARK(BM_SoundFontPanelPaint)->Unit(benchmark::kMicrosecond);

// The "Patch" list of TimGM6mb's bank 0, 128 presets (target 1 ms).
void BM_SoundFontProgramList128(benchmark::State& state) {
  if (!HaveTimGm()) {
    state.SkipWithError("timgm6mb-soundfont is not installed");
    return;
  }
  SoundFontBank bank;
  if (bank.LoadPath("/usr/share/sounds/sf2/TimGM6mb.sf2") != 0) {
    state.SkipWithError("the bank did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(SoundFontProgramList(bank, 0));
}
BENCHMARK(BM_SoundFontProgramList128)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace shape_drum_sf_bench
