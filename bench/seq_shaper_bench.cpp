// What the wave shapers, the step sequencer and "OS Command" cost. Targets: a shaped sample
// 2 ns, a "5 * sin(x/PI)" table 250 us, a sequencer tick with 8 events 1 us (nothing between
// ticks: the module only runs at its scheduled ticks), an OS Command trigger 1 us on the audio
// thread (the hand-over to the launcher; the process starts on the launcher's thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "kit/pattern_hand_over.h"
#include "modules/host/ug_system_command.h"
#include "modules/midi/ug_step_sequencer.h"
#include "modules/signal/shape_formula.h"
#include "modules/signal/ug_wave_shaper.h"
#include "platform/system/process_launcher.h"

namespace seq_shaper_bench {
namespace {

constexpr char16_t kStraight[] =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)"
    u"(3.0,3.0)(4.0,4.0)(5.0,5.0)";

// One sub-block of a sine through a point table: ns per sample.
void BM_WaveShaper(benchmark::State& state) {
  std::vector<float> table(514, 0.0f);
  wave_shaper::BuildPointTable(kStraight, table.data());
  constexpr int kBlock = 96;
  std::vector<float> in(kBlock);
  std::vector<float> out(kBlock);
  for (int i = 0; i < kBlock; ++i) in[i] = 0.6f * std::sin(0.1f * static_cast<float>(i));
  ScopedFpuGuard fpu;
  for (auto _ : state) {
    wave_shaper::Shape(table.data(), in.data(), out.data(), kBlock);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WaveShaper);

// The default formula's table, 513 evaluations: us per table.
void BM_WaveShaperFormulaTable(benchmark::State& state) {
  std::vector<float> table(514, 0.0f);
  wv::Evaluator evaluator;
  for (auto _ : state) {
    wave_shaper::BuildFormulaTable(evaluator, u"5 * sin(x/PI)", table.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WaveShaperFormulaTable)->Unit(benchmark::kMicrosecond);

// One tick playing 8 events (four notes on, four off), clocked by hand (MIDI-In sync, so no
// tick is scheduled): ns per tick.
void BM_StepSequencerTick(benchmark::State& state) {
  wvbench::ModuleRig rig;
  auto* seq = static_cast<ug_step_sequencer*>(rig.Add(u"Step Sequencer"));
  rig.Hold(seq, ug_step_sequencer::kClockSync, u"1");
  wv::PatternHandOver hand_over;
  auto set = std::make_unique<wv::RenderedPatterns>();
  for (wv::MidiBar& bar : set->bars) {
    bar.length = 48;
    for (int tick = 0; tick < 48; ++tick) {
      for (int k = 0; k < 8; ++k) {
        const std::uint32_t note = 60 + static_cast<std::uint32_t>(k % 4);
        const std::uint32_t status = k < 4 ? 0x90 : 0x80;
        bar.events.push_back({k == 0 && tick > 0 ? 1 : 0, 0, status | note << 8 | 100u << 16});
      }
    }
  }
  hand_over.Publish(std::move(set));
  seq->SetPatternHandOver(&hand_over);
  rig.Start();
  ScopedFpuGuard fpu;
  for (auto _ : state) seq->Tick();
}
BENCHMARK(BM_StepSequencerTick);

// A 1 kHz trigger streamed into "OS Command" with an empty command (handed over, nothing
// started): ns per sample of the scan, and ns per trigger (the replayed 96-sample sub-block holds
// two rises and two falls): the whole sub-block's cost shared by its two rises, an upper bound
// of what one trigger costs the audio thread.
void BM_OsCommandTrigger(benchmark::State& state) {
  wvbench::ModuleRig rig;
  ug_base* module = rig.Add(u"OS Command");
  rig.StreamInto(module, ug_system_command::kTriggerIn,
                 [](long n) { return (n % 44) < 22 ? 0.5f : 0.0f; });
  rig.Start();
  wvbench::ModuleRig::MeasureProcess(state, module);
  state.counters["ns_per_trigger"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OsCommandTrigger);

// One trigger's hand-over on its own, each to an idle launcher (so every request is taken, none
// dropped, and the launcher sleeps when the trigger comes, as when triggers are rare): ns per
// trigger, timed by hand around the hand-over alone (two clock reads included). The command is
// empty, so nothing starts; a fixed count, since each settling takes a launcher pass.
void BM_OsCommandHandOver(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  wv::LaunchSlot slot;
  slot.Register(".");
  for (auto _ : state) {
    wv::WaitForLaunchesToSettle(std::chrono::milliseconds(1000));
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(slot.Post(u""));
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  wv::WaitForLaunchesToSettle(std::chrono::milliseconds(1000));
  if (slot.Dropped() != 0) state.SkipWithError("a request was dropped");
}
BENCHMARK(BM_OsCommandHandOver)->UseManualTime()->Iterations(10000);

}  // namespace
}  // namespace seq_shaper_bench
