// What the one-in/one-out, logic, two-input math and monostable modules cost per streamed sample.
// Targets: "Inverter", "Rectifier", "Multiply", "Subtract" and the multiplier 0.5 ns, "Divide"
// 1 ns, "Ceil" and "Floor" 1.5 ns, "Quantiser" 2 ns, a gate or counter scan 1 ns per streaming
// input, "Monostable" 1 ns; with held inputs nothing from one sub-block after the last change.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <memory>

#include "bench/module_rig.h"

namespace logic_math_bench {
namespace {

using SmallModuleRig = wvbench::ModuleRig;

float Wave(long n) { return 0.9f * std::sin(0.0123f * static_cast<float>(n)); }
// A logic signal: high for 37 samples, low for 37.
float Clock(long n) { return (n / 37) % 2 == 0 ? 0.5f : 0.0f; }

const char16_t* const kOneInOneOut[] = {u"Inverter", u"Rectifier", u"Ceil", u"Floor"};

void BM_OneInOneOut(benchmark::State& state) {
  SmallModuleRig rig;
  ug_base* module = rig.Add(kOneInOneOut[state.range(0)]);
  rig.StreamInto(module, 0, Wave);
  rig.Start();
  SmallModuleRig::MeasureProcess(state, module);
}
BENCHMARK(BM_OneInOneOut)->ArgName("type")->DenseRange(0, 3);

const char16_t* const kMath[] = {u"Divide", u"Multiply", u"Subtract", u"Ring Modulator",
                                 u"Quantiser"};

// Arg 1: 0 both inputs streaming, 1 input 2 held.
void BM_TwoInputMath(benchmark::State& state) {
  SmallModuleRig rig;
  ug_base* module = rig.Add(kMath[state.range(0)]);
  rig.StreamInto(module, 0, Wave);
  if (state.range(1) == 0) {
    rig.StreamInto(module, 1, [](long n) { return 0.3f + 0.1f * Wave(n + 17); });
  } else {
    rig.Hold(module, 1, u"3");
  }
  rig.Start();
  SmallModuleRig::MeasureProcess(state, module);
}
BENCHMARK(BM_TwoInputMath)->ArgNames({"type", "held2"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

// An "AND Gate" with four streaming inputs (clocks of different phases): ns per sample and input.
void BM_GateScan(benchmark::State& state) {
  SmallModuleRig rig;
  constexpr int kInputs = 4;
  ug_base* gate = rig.Add(u"AND Gate");
  // A gate made from its registration has no input pins: give it four.
  for (int i = 0; i < kInputs; ++i) gate->AddPlug(std::make_unique<UPlug>(gate, DR_IN, DT_AUDIO));
  gate->OnPlugsCreated();
  for (int i = 0; i < kInputs; ++i)
    rig.StreamInto(gate, 1 + i, [i](long n) { return Clock(n + 11 * i); });
  rig.Start();
  SmallModuleRig::MeasureProcess(state, gate, kInputs);
}
BENCHMARK(BM_GateScan);

// "Binary Counter" with a streaming clock and reset: ns per sample and input.
void BM_CounterScan(benchmark::State& state) {
  SmallModuleRig rig;
  ug_base* counter = rig.Add(u"Binary Counter");
  rig.StreamInto(counter, 0, Clock);
  rig.StreamInto(counter, 1, [](long n) { return n % 5000 < 10 ? 0.5f : 0.0f; });
  rig.Start();
  SmallModuleRig::MeasureProcess(state, counter, 2);
}
BENCHMARK(BM_CounterScan);

// "Monostable" with a streaming trigger and the default length.
void BM_Monostable(benchmark::State& state) {
  SmallModuleRig rig;
  ug_base* module = rig.Add(u"Monostable");
  rig.StreamInto(module, 0, [](long n) { return (n / 500) % 2 == 0 ? 0.5f : 0.0f; });
  rig.Hold(module, 1, u"0.1");
  rig.Start();
  SmallModuleRig::MeasureProcess(state, module);
}
BENCHMARK(BM_Monostable);

// Sixteen modules of the family with held inputs, settled: what a 512-sample block costs per
// module and sample (the engine's run list without them).
void BM_HeldInputsAsleep(benchmark::State& state) {
  SmallModuleRig rig;
  const char16_t* const types[] = {
      u"Inverter",       u"Ceil",           u"NOT Gate",       u"Monostable",
      u"Multiply",       u"Divide",         u"Subtract",       u"Quantiser",
      u"Floor",          u"Rectifier",      u"Ring Modulator", u"Level Adj",
      u"Binary Counter", u"Decade Counter", u"Shift Register", u"NOT Gate"};
  for (const char16_t* type : types) {
    ug_base* module = rig.Add(type);
    for (int i = 0; i < module->GetPlugCount(); ++i) {
      if (module->GetPlug(i)->direction == DR_IN) rig.Hold(module, i, u"2");
    }
  }
  rig.Start();
  rig.MeasureBlocks(state, static_cast<int>(std::size(types)));
}
BENCHMARK(BM_HeldInputsAsleep);

}  // namespace
}  // namespace logic_math_bench
