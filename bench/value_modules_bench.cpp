// What the value modules cost. Targets: "random" under 200 ns per step and nothing while asleep;
// "Sample and Hold" under 1 ns per sample; "Voltage To List" under 0.5 ns per sample scanned;
// "Peak Follower" with held times under 8 ns per sample (each sample waits on the last), with
// streaming times (two exponentials a sample) under 20 ns.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/values/ug_peak_det.h"
#include "modules/values/ug_random.h"
#include "modules/values/ug_sample_hold.h"
#include "modules/values/ug_voltage_to_enum.h"
#include "tests/support/test_modules.h"

namespace value_modules_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;
using Rig = wvbench::ModuleRig;

// Answers a list for a "Voltage To List".
class ListDesign final : public IModuleDesignObject {
 public:
  std::u16string GetTitle() const override { return u"Voltage To List"; }
  int GetHandle() const override { return 0; }
  std::atomic<bool>& RefreshPending() override { return pending_; }
  std::u16string GetPinEnumList(int, int, int) const override { return u"range 0,9"; }

 private:
  std::atomic<bool> pending_{false};
};

// One step: a true report, the new value written and held for a sub-block, then asleep again
// (the engine runs the sub-blocks until the module has left the run list).
void BM_RandomStep(benchmark::State& state) {
  Rig rig;
  ug_base* random = rig.root->CreateModule(u"random");
  rig.Start();
  ScopedFpuGuard fpu;
  const std::int32_t on = 1;
  for (auto _ : state) {
    random->PostPinEvent(rig.engine.GetNow(), ug_random::kTriggerIn, DT_BOOL, &on, 4);
    rig.engine.ProcessBlock(kBlock * 3);
  }
  state.counters["ns_per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RandomStep);

// 100 "random" modules asleep: what a 512-sample block costs per module and sample.
void BM_RandomAsleep(benchmark::State& state) {
  Rig rig;
  constexpr int kModules = 100;
  for (int m = 0; m < kModules; ++m) rig.root->CreateModule(u"random");
  rig.MeasureAsleep(state, kModules);
}
BENCHMARK(BM_RandomAsleep);

// Both inputs streaming: a ramp sampled by a square wave.
void BM_SampleHold(benchmark::State& state) {
  Rig rig;
  ug_base* module = rig.root->CreateModule(u"Sample and Hold");
  rig.StreamInto(module, ug_sample_hold::kAudio,
                 [](long n) { return 0.001f * static_cast<float>(n % 1000); });
  rig.StreamInto(module, ug_sample_hold::kHold,
                 [](long n) { return (n / 37) % 2 == 0 ? 0.5f : -0.5f; });
  rig.Start();
  Rig::MeasureProcess(state, module);
}
BENCHMARK(BM_SampleHold);

// Ten items; the voltage wanders inside the current item's band, so every sample is scanned and
// none selects.
void BM_VoltageToListScan(benchmark::State& state) {
  Rig rig;
  ListDesign design;
  auto made = std::make_unique<ug_voltage_to_enum>();
  made->designObject = &design;
  ug_base* module = wvtest::AddModule(*rig.root, std::move(made));
  rig.StreamInto(module, ug_voltage_to_enum::kSignalIn,
                 [](long n) { return 0.55f + 0.01f * std::sin(0.01f * static_cast<float>(n)); });
  rig.Start();
  Rig::MeasureProcess(state, module);
}
BENCHMARK(BM_VoltageToListScan);

// Arg: 0 held times, 1 streaming times.
void BM_PeakFollower(benchmark::State& state) {
  Rig rig;
  ug_base* module = rig.root->CreateModule(u"Peak Follower");
  rig.StreamInto(module, ug_peak_det::kSignalIn, [](long n) {
    return 0.5f * std::sin(0.03f * static_cast<float>(n)) * std::sin(0.0007f * n);
  });
  if (state.range(0) != 0) {
    rig.StreamInto(module, ug_peak_det::kAttack, [](long) { return 0.8f; });
    rig.StreamInto(module, ug_peak_det::kDecay, [](long) { return 0.7f; });
  } else {
    module->GetPlug(ug_peak_det::kAttack)->SetDefault(u"8");
    module->GetPlug(ug_peak_det::kDecay)->SetDefault(u"7");
  }
  rig.Start();
  Rig::MeasureProcess(state, module);
}
BENCHMARK(BM_PeakFollower)->ArgName("times_stream")->Arg(0)->Arg(1);

}  // namespace
}  // namespace value_modules_bench
