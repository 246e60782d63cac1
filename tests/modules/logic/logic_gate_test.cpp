// The logic gates ("AND Gate", "NAND Gate", "NOR Gate", "OR Gate", "XOR Gate" and "NOT Gate") on
// the module bench, at sub-blocks of 96 and of a prime 1021 and at 44.1 and 48 kHz: the logic
// thresholds with hysteresis on one streamed script, the truth tables with held inputs, and the
// static pattern (changes announced at their sample, sleep one sub-block after the last one).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ug_generic_1_1.h"
#include "modules/logic/logic_modules.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace logic_gate_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRate;

constexpr float kHigh = 0.5f;  // 5 V
const char16_t* const kGates[] = {u"AND Gate", u"NAND Gate", u"NOR Gate", u"OR Gate", u"XOR Gate"};

using wvtest::TypeName;

// The gate's output for `high` of `inputs` inputs high.
bool Truth(const char16_t* gate, int high, int inputs) {
  const std::u16string g = gate;
  if (g == u"AND Gate") return high == inputs;
  if (g == u"NAND Gate") return high < inputs;
  if (g == u"NOR Gate") return high == 0;
  if (g == u"OR Gate") return high > 0;
  return high % 2 == 1;
}

class LogicGateTest : public testing::TestWithParam<Param> {
 protected:
  LogicGateTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterLogicModules(bench.Registry());
  }
  // A gate whose design has `inputs` wired "Input" pins (plugs 1..inputs) after "Output".
  ug_base* AddGate(const char16_t* type, int inputs) {
    std::vector<ModuleBench::DesignPin> pins{{DR_OUT, DT_AUDIO}};
    for (int i = 0; i < inputs; ++i) pins.push_back({DR_IN, DT_AUDIO});
    return bench.AddWithPins(type, pins);
  }
  ModuleBench bench;
};

// One input streams a script around the thresholds: the level goes high at the first sample
// above 1/3 (0x3EAAAAAB) and low at the first below 1/6 (0x3E2AAAAB), never at the thresholds
// themselves; 2.5 V and NaN keep the level. Every gate with one input and the NOT follow it at
// those very samples.
TEST_P(LogicGateTest, ThresholdsAndHysteresisOnOneScript) {
  const float third = 1.0f / 3.0f;
  const float sixth = 1.0f / 6.0f;
  ASSERT_EQ(std::bit_cast<std::uint32_t>(third), 0x3EAAAAABu);
  ASSERT_EQ(std::bit_cast<std::uint32_t>(sixth), 0x3E2AAAABu);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float script[] = {0.0f,
                          0.2f,
                          third,
                          0.3f,
                          std::nextafter(third, 1.0f),
                          0.25f,
                          nan,
                          sixth,
                          0.2f,
                          std::nextafter(sixth, 0.0f),
                          0.25f,
                          nan,
                          third,
                          0.5f,
                          0.1f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  constexpr int kEach = 29;
  std::vector<float> input;
  for (float v : script) input.insert(input.end(), kEach, v);
  // The expected level per sample, and the sample times of its changes.
  std::vector<bool> level;
  std::vector<SampleTime> changes;
  bool now = false;
  for (std::size_t t = 0; t < input.size(); ++t) {
    const bool before = now;
    if (now && input[t] < sixth) now = false;
    if (!now && input[t] > third) now = true;
    if (now != before) changes.push_back(static_cast<SampleTime>(t));
    level.push_back(now);
  }
  ASSERT_EQ(changes, (std::vector<SampleTime>{4 * kEach, 9 * kEach, 13 * kEach, 14 * kEach,
                                              15 * kEach, 16 * kEach}));

  struct Probe {
    const char16_t* type;
    bool inverts;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (const char16_t* gate : kGates) {
    ug_base* module = AddGate(gate, 1);
    bench.Drive(module->GetPlug(1)).Stream(input);
    probes.push_back({gate, !Truth(gate, 1, 1), &bench.Record(module->GetPlug(0))});
  }
  ug_base* not_gate = bench.Add(u"NOT Gate");
  bench.Drive(not_gate, u"Signal in").Stream(input);
  probes.push_back({u"NOT Gate", true, &bench.Record(not_gate, u"Signal Out")});

  bench.Run(static_cast<int>(input.size()));
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Probe& p : probes) {
    for (std::size_t t = 0; t < input.size(); ++t) {
      ASSERT_EQ(p.out->samples[t], level[t] != p.inverts ? kHigh : 0.0f)
          << TypeName(p.type) << " " << t;
    }
    std::vector<StateChange> expected{{0, ST_STATIC}};
    for (SampleTime t : changes) expected.push_back({t, ST_STATIC});
    EXPECT_EQ(p.out->states, expected) << TypeName(p.type);
  }
}

// Three held inputs with 0 to 3 of them high (XOR by parity), and a design with no wired input
// (AND and NOR 5 V, the others 0): the output is static from sample 0 and the gate sleeps.
TEST_P(LogicGateTest, TruthTablesWithHeldInputs) {
  struct Probe {
    const char16_t* type;
    int high;  // -1: no input
    ug_base* module;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (const char16_t* gate : kGates) {
    for (int high = -1; high <= 3; ++high) {
      const int inputs = high < 0 ? 0 : 3;
      ug_base* module = AddGate(gate, inputs);
      for (int i = 0; i < inputs; ++i)
        bench.Drive(module->GetPlug(1 + i)).Hold(i < high ? 0.4 : 0.1);
      probes.push_back({gate, high, module, &bench.Record(module->GetPlug(0))});
    }
  }
  bench.Run(4 * bench.SubBlock());
  for (const Probe& p : probes) {
    const bool truth = p.high < 0 ? Truth(p.type, 0, 0) : Truth(p.type, p.high, 3);
    const std::string what = TypeName(p.type) + " with " + std::to_string(p.high) + " high";
    for (float s : p.out->samples) ASSERT_EQ(s, truth ? kHigh : 0.0f) << what;
    EXPECT_EQ(p.out->states, (std::vector<StateChange>{{0, ST_STATIC}})) << what;
    EXPECT_FALSE(bench.OnRunList(p.module)) << what;
  }
}

// Two held inputs of an "OR Gate" rising at one sample give one change announced there; the
// gate writes one sub-block after it and sleeps, and wakes for the next change.
TEST_P(LogicGateTest, HeldInputsCrossingAtOneSampleAndSleep) {
  const int sub_block = bench.SubBlock();
  ug_base* gate = AddGate(u"OR Gate", 2);
  bench.Drive(gate->GetPlug(1)).Hold(0.0).Hold(0.5, 150);
  bench.Drive(gate->GetPlug(2)).Hold(0.0).Hold(0.5, 150).Hold(0.0, 150 + 5 * sub_block);
  Recorder& out = bench.Record(gate->GetPlug(0));
  bench.Run(150 + 2 * sub_block + 1);
  EXPECT_FALSE(bench.OnRunList(gate));
  bench.Run(6 * sub_block);
  EXPECT_EQ(bench.Allocations(), 0);
  for (SampleTime t = 0; t < static_cast<SampleTime>(out.samples.size()); ++t) {
    ASSERT_EQ(out.samples[t], t < 150 ? 0.0f : kHigh) << t;
  }
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC}, {150, ST_STATIC}}));
  EXPECT_FALSE(bench.OnRunList(gate));
}

// "NOT Gate": unconnected ("0") a static 5 V; a held 4 V from sample 200 gives 0 from there; a
// streaming rise through 3.4 V switches at that very sample.
TEST_P(LogicGateTest, NotGateHeldAndStreaming) {
  ug_base* unconnected = bench.Add(u"NOT Gate");
  unconnected->GetPlug(ug_generic_1_1::kSignalIn)->SetDefault(u"0");
  Recorder& unconnected_out = bench.Record(unconnected, u"Signal Out");
  ug_base* held = bench.Add(u"NOT Gate");
  bench.Drive(held, u"Signal in").Hold(0.0).Hold(0.4, 200);
  Recorder& held_out = bench.Record(held, u"Signal Out");
  ug_base* streamed = bench.Add(u"NOT Gate");
  // 0.01 V per sample: 3.34 V at sample 334 is the first above 1/3.
  bench.Drive(streamed, u"Signal in").Stream([](SampleTime t) {
    return static_cast<float>(static_cast<double>(t) * 0.001);
  });
  Recorder& streamed_out = bench.Record(streamed, u"Signal Out");
  bench.Run(200 + 3 * bench.SubBlock());
  for (float s : unconnected_out.samples) ASSERT_EQ(s, kHigh);
  EXPECT_EQ(unconnected_out.states, (std::vector<StateChange>{{0, ST_STATIC}}));
  EXPECT_FALSE(bench.OnRunList(unconnected));
  for (SampleTime t = 0; t < static_cast<SampleTime>(held_out.samples.size()); ++t) {
    ASSERT_EQ(held_out.samples[t], t < 200 ? kHigh : 0.0f) << t;
  }
  EXPECT_EQ(held_out.states, (std::vector<StateChange>{{0, ST_STATIC}, {200, ST_STATIC}}));
  EXPECT_FALSE(bench.OnRunList(held));
  SampleTime first_high = 0;
  while (!(static_cast<float>(static_cast<double>(first_high) * 0.001) > 1.0f / 3.0f)) ++first_high;
  for (SampleTime t = 0; t < static_cast<SampleTime>(streamed_out.samples.size()); ++t) {
    ASSERT_EQ(streamed_out.samples[t], t < first_high ? kHigh : 0.0f) << t;
  }
  EXPECT_EQ(streamed_out.states,
            (std::vector<StateChange>{{0, ST_STATIC}, {first_high, ST_STATIC}}));
  EXPECT_TRUE(bench.OnRunList(streamed));
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, LogicGateTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace logic_gate_test
