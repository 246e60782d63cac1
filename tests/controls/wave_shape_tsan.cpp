// The formula wave shaper under ThreadSanitizer: the panel thread paints "WaveShaper2"'s curve
// (Ctl_WaveShape2 with its own Evaluator) again and again while the audio thread rebuilds the
// running "WaveShaper2"'s table from the formula, alternating two formulas so that every build
// evaluates afresh. Each side must give exactly what it gives alone: the same curve rows and
// painted pixels, the same table entries. A shared evaluator or any shared evaluation state
// shows as a race or as values of the other side's x.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/wave_shape.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_wave_shaper.h"
#include "panel/design_views.h"
#include "platform/gfx/device_context.h"
#include "platform/system/gui_lock.h"
#include "tests/support/panel_bench.h"

namespace wave_shape_tsan_cpp {
namespace {

constexpr int kBlock = 64;
constexpr int kPaints = 150;
constexpr int kBuilds = 300;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr char16_t kPanelFormula[] = u"5 * sin(x/PI)";
constexpr char16_t kFormulas[2][16] = {u"5 * sin(x/PI)", u"x * x / 5 - 2"};

using Table = std::vector<float>;

wv::gfx::Surface PaintCurve(Ctl_WaveShape2& shaper, CVisualOb* object) {
  wv::gfx::Surface surface(kWidth, kHeight);
  wv::gfx::DeviceContext dc(&surface);
  dc.FillRect(wv::gfx::RECT{0, 0, kWidth, kHeight}, wv::gfx::Brush(0xFFFFFF));
  shaper.Paint(object, dc);
  return surface;
}

bool SamePixels(const wv::gfx::Surface& a, const wv::gfx::Surface& b) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (a.At(x, y) != b.At(x, y)) return false;
    }
  }
  return true;
}

// The running module's table after `text` arrives on its "shape" pin (audio thread).
Table BuildTable(ug_wave_shaper2& dsp, const char16_t* text) {
  dsp.GetPlug(ug_wave_shaper::kShape)->SetDefault(text);
  dsp.OnPlugStateChange(0, nullptr, ST_STATIC);
  return Table(dsp.TableData(), dsp.TableData() + ug_wave_shaper::kTableSize);
}

bool PaintWhileBuilding() {
  InstallPanelDesignViews();
  ModuleDatabase types;
  RegisterBuiltInModulesInto(types, {});
  Module_Info* type = types.FindModule(u"WaveShaper2");
  if (type == nullptr) {
    std::printf("no \"WaveShaper2\" module type\n");
    return false;
  }
  Ctl_WaveShape2 shaper(type);
  shaper.Initialise(false);
  shaper.SetShapeText(kPanelFormula);
  std::vector<std::string> log;
  wvtest::ProbeObject parent("parent", &log);
  shaper.CreatePanelGui(&parent, VIEW_PANEL);
  if (parent.children.size() != 1) {
    std::printf("the formula panel made %zu objects, not 1\n", parent.children.size());
    return false;
  }
  CVisualOb* object = parent.children.front();
  object->SetRect(wv::gfx::RECT{0, 0, kWidth, kHeight});

  WvAudioMaster engine;
  engine.SetBlockSize(kBlock);
  std::unique_ptr<ug_base> made(shaper.CreateDspObject());
  auto* dsp = dynamic_cast<ug_wave_shaper2*>(made.get());
  if (dsp == nullptr) {
    std::printf("\"WaveShaper2\" made no ug_wave_shaper2\n");
    return false;
  }
  dsp->master = &engine;
  dsp->CreatePlugsFromInterface();
  dsp->OnPlugsCreated();
  engine.RegisterModule(dsp, 1);
  engine.Start(nullptr);
  engine.SetRunning(true);

  // What each side gives alone.
  std::vector<int> alone_rows;
  const int alone_error = shaper.CurveRows(kWidth, kHeight, alone_rows);
  const wv::gfx::Surface alone_paint = PaintCurve(shaper, object);
  Table alone_tables[2];
  {
    wv::AudioThreadScope audio_thread;
    dsp->Open();
    for (int i = 0; i < 2; ++i) alone_tables[i] = BuildTable(*dsp, kFormulas[i]);
  }
  int drawn = 0;
  for (int row : alone_rows) drawn += row != Ctl_WaveShape2::kNoRow;
  const bool tables_differ = alone_tables[0] != alone_tables[1];

  std::atomic<bool> go{false};
  std::atomic<int> panel_mismatches{0};
  std::atomic<int> paints{0};
  std::thread panel([&] {
    while (!go.load()) std::this_thread::yield();
    for (int n = 0; n < kPaints; ++n) {
      std::vector<int> rows;
      const int error = shaper.CurveRows(kWidth, kHeight, rows);
      const bool same = error == alone_error && rows == alone_rows &&
                        SamePixels(PaintCurve(shaper, object), alone_paint);
      if (!same) panel_mismatches.fetch_add(1);
      paints.fetch_add(1);
    }
  });

  int table_mismatches = 0;
  int builds = 0;
  go = true;
  {
    wv::AudioThreadScope audio_thread;
    // At least kBuilds builds, and on until the panel has painted its last curve.
    for (; builds < kBuilds || paints.load() < kPaints; ++builds) {
      const int which = builds % 2;
      if (BuildTable(*dsp, kFormulas[which]) != alone_tables[which]) ++table_mismatches;
    }
  }
  panel.join();
  engine.SetRunning(false);
  shaper.ClearDspObject();
  parent.DeleteChild(object);

  std::printf(
      "%d paints (%d columns drawn), %d mismatched; %d table builds, %d mismatched; the two "
      "formulas' tables differ: %s\n",
      paints.load(), drawn, panel_mismatches.load(), builds, table_mismatches,
      tables_differ ? "yes" : "no");
  return alone_error == 0 && drawn == kWidth && tables_differ && panel_mismatches == 0 &&
         table_mismatches == 0;
}

}  // namespace
}  // namespace wave_shape_tsan_cpp

int main() {
  const bool ok = wave_shape_tsan_cpp::PaintWhileBuilding();
  std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
  return ok ? 0 : 1;
}
