// What "Delay" costs. Targets: held modulation and feedback under 1.5 ns per sample; streaming
// modulation with interpolation under 3 ns; nothing once asleep.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "engine/interface_object.h"
#include "engine/ug_container.h"
#include "modules/signal/ug_delay.h"
#include "tests/support/test_modules.h"

namespace delay_bench {
namespace {

using Rig = wvbench::ModuleRig;

float Noise(long n) { return 0.3f * std::sin(0.37f * static_cast<float>(n)); }

// A streaming input through a 0.25-second line, modulation and feedback held (unconnected).
void BM_DelayHeld(benchmark::State& state) {
  Rig rig;
  ug_base* delay = rig.root->CreateModule(u"Delay");
  rig.StreamInto(delay, ug_delay::kSignalIn, Noise);
  rig.Start();
  if (delay->GetProcess() !=
      static_cast<ug_base::ProcessFunction>(&ug_delay::Process<false, false, false>)) {
    state.SkipWithError("not the held variant");
    return;
  }
  Rig::MeasureProcess(state, delay);
}
BENCHMARK(BM_DelayHeld);

// Streaming modulation sweeping most of the line, with interpolation; feedback held.
void BM_DelayModulatedInterpolated(benchmark::State& state) {
  Rig rig;
  ug_base* delay = rig.root->CreateModule(u"Delay");
  rig.StreamInto(delay, ug_delay::kSignalIn, Noise);
  rig.StreamInto(delay, ug_delay::kModulation,
                 [](long n) { return 0.45f * std::sin(0.001f * static_cast<float>(n)); });
  delay->GetPlug(ug_delay::kInterpolate)->SetDefault(u"1");
  rig.Start();
  if (delay->GetProcess() !=
      static_cast<ug_base::ProcessFunction>(&ug_delay::Process<true, false, true>)) {
    state.SkipWithError("not the modulated, interpolating variant");
    return;
  }
  Rig::MeasureProcess(state, delay);
}
BENCHMARK(BM_DelayModulatedInterpolated);

// 100 delays of 0.01 s whose input holds 0: asleep after one line length of silence. What a
// 512-sample block costs per module and sample.
void BM_DelayAsleep(benchmark::State& state) {
  Rig rig;
  constexpr int kModules = 100;
  std::vector<ug_base*> delays;
  for (int m = 0; m < kModules; ++m) {
    ug_base* delay = rig.root->CreateModule(u"Delay");
    rig.bench.Drive(delay->GetPlug(ug_delay::kSignalIn)).Hold(0.0);
    delay->GetPlug(ug_delay::kDelayTime)->SetDefault(u"0.01");
    delays.push_back(delay);
  }
  rig.MeasureAsleep(state, kModules);
  for (ug_base* delay : delays) {
    if (delay->GetProcess() != &ug_base::SleepProcess) state.SkipWithError("a delay is awake");
  }
}
BENCHMARK(BM_DelayAsleep);

}  // namespace
}  // namespace delay_bench
