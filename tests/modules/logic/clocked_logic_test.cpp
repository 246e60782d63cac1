// The clocked logic modules ("Binary Counter", "Step Counter", "Step Counter2", "Decade Counter",
// "Shift Register") on the module bench, at sub-blocks of 96 and of a prime 1021 and at 44.1 and
// 48 kHz. One table of pulse scripts gives the output levels and the samples they change at; every
// script runs twice, once as held values changing at their samples and once streamed, and both
// must give the same outputs, each change announced static at its sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "modules/logic/logic_modules.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace clocked_logic_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRateStreamed;

// Used both as input level and as the exact level expected of a high output, so the scripts and
// the expected tables share one scale.
constexpr float kHigh = 0.5f;
constexpr float kLow = 0.0f;

// An input's script: the values it takes, from their sample times on (0 before the first).
using Script = std::vector<std::pair<SampleTime, float>>;

// Pulses of 10 samples at the given times.
Script Pulses(std::initializer_list<SampleTime> times) {
  // Each time becomes a rise and a fall, so Pulses({100, 200}) gives high at 100, low at 110, high
  // at 200, low at 210. The times must ascend and lie more than 10 samples apart, or the script is
  // out of order.
  Script script;
  for (SampleTime t : times) {
    script.emplace_back(t, kHigh);
    script.emplace_back(t + 10, kLow);
  }
  return script;
}

// An output: its value at sample 0 and its changes after that.
struct Output {
  // The level sample 0 already has. A clock counted at time 0 therefore shows up here and not in
  // the changes: the step counter's output 1 then starts high with an empty list.
  float initial = kLow;
  std::vector<std::pair<SampleTime, float>> changes;
};

// One row of the table: the module type, what drives its inputs, and what its outputs must do.
// Scripts and change lists are in ascending time, because both the playback and the comparison
// walk them once from front to back.
struct Case {
  const char* what;
  const char16_t* type;
  int outputs;  // "Out" pins of the step counters; the fixed pins of the others
  Script clock;
  Script reset;
  Script input;                    // "Shift Register" only
  std::map<int, Output> expected;  // outputs not listed stay at 0
};

// The expected levels follow from three patterns. The binary counter shows bit k of its count on
// output k, so five pulses (101 in binary) leave outputs 0 and 2 high. The step and decade
// counters have one output high at a time, moving up one per clock and wrapping after the last.
// The register takes Input into output 0 at each clock and moves the older levels up by one. When
// reset and clock rise together, the counters show 0, but the register clears first and then
// shifts, so a high Input still leaves output 0 high.
const std::vector<Case>& Cases() {
  // Static, because the test keeps pointers to the rows while it runs. In the threshold row, 0.25
  // at 100 is too low to count as a rise, and 0.2 at 300 is too high to count as a fall, so the
  // return to 0.5 at 400 is no new edge. Only 200 and 600 count, which makes 2: output 0 falls and
  // output 1 rises at 600. The rows with a clock high at time 0 differ by module type on purpose,
  // so do not make them alike.
  static const std::vector<Case> cases = {
      {"five pulses show 5 (B0 and B2)",
       u"Binary Counter",
       8,
       Pulses({100, 200, 300, 400, 500}),
       {},
       {},
       {{0, {kLow, {{100, kHigh}, {200, kLow}, {300, kHigh}, {400, kLow}, {500, kHigh}}}},
        {1, {kLow, {{200, kHigh}, {400, kLow}}}},
        {2, {kLow, {{400, kHigh}}}}}},
      {"four steps run 0 1 2 3 0",
       u"Step Counter",
       4,
       Pulses({100, 200, 300, 400}),
       {},
       {},
       {{0, {kHigh, {{100, kLow}, {400, kHigh}}}},
        {1, {kLow, {{100, kHigh}, {200, kLow}}}},
        {2, {kLow, {{200, kHigh}, {300, kLow}}}},
        {3, {kLow, {{300, kHigh}, {400, kLow}}}}}},
      {"the decade counter wraps from B9 to B0",
       u"Decade Counter",
       10,
       Pulses({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}),
       {},
       {},
       {{0, {kHigh, {{100, kLow}, {1000, kHigh}}}},
        {1, {kLow, {{100, kHigh}, {200, kLow}}}},
        {8, {kLow, {{800, kHigh}, {900, kLow}}}},
        {9, {kLow, {{900, kHigh}, {1000, kLow}}}},
        {2, {kLow, {{200, kHigh}, {300, kLow}}}},
        {3, {kLow, {{300, kHigh}, {400, kLow}}}},
        {4, {kLow, {{400, kHigh}, {500, kLow}}}},
        {5, {kLow, {{500, kHigh}, {600, kLow}}}},
        {6, {kLow, {{600, kHigh}, {700, kLow}}}},
        {7, {kLow, {{700, kHigh}, {800, kLow}}}}}},
      {"binary: reset and clock rising at one sample show 0",
       u"Binary Counter",
       8,
       Pulses({100, 200, 300, 400}),
       Pulses({400}),
       {},
       {{0, {kLow, {{100, kHigh}, {200, kLow}, {300, kHigh}, {400, kLow}}}},
        {1, {kLow, {{200, kHigh}, {400, kLow}}}}}},
      {"step: reset and clock rising at one sample show 0",
       u"Step Counter",
       4,
       Pulses({100, 200, 300}),
       Pulses({300}),
       {},
       {{0, {kHigh, {{100, kLow}, {300, kHigh}}}},
        {1, {kLow, {{100, kHigh}, {200, kLow}}}},
        {2, {kLow, {{200, kHigh}, {300, kLow}}}}}},
      {"register: reset and clock at one sample leave only B0",
       u"Shift Register",
       10,
       Pulses({100, 200, 300}),
       Pulses({300}),
       {{0, kHigh}},
       {{0, {kLow, {{100, kHigh}}}}, {1, {kLow, {{200, kHigh}, {300, kLow}}}}}},
      {"clocks are ignored while Reset is high; its release does not count",
       u"Step Counter",
       4,
       Pulses({100, 200, 300, 500}),
       {{150, kHigh}, {450, kLow}},
       {},
       {{0, {kHigh, {{100, kLow}, {150, kHigh}, {500, kLow}}}},
        {1, {kLow, {{100, kHigh}, {150, kLow}, {500, kHigh}}}}}},
      {"binary: clocks are ignored while Reset is high",
       u"Binary Counter",
       8,
       Pulses({100, 200, 300, 500}),
       {{150, kHigh}, {450, kLow}},
       {},
       {{0, {kLow, {{100, kHigh}, {150, kLow}, {500, kHigh}}}}}},
      {"the register keeps shifting while Reset is high; only a new rise clears",
       u"Shift Register",
       10,
       Pulses({100, 200}),
       {{50, kHigh}, {250, kLow}, {300, kHigh}},
       {{0, kHigh}},
       {{0, {kLow, {{100, kHigh}, {300, kLow}}}}, {1, {kLow, {{200, kHigh}, {300, kLow}}}}}},
      {"step: a clock high at time 0 counts",
       u"Step Counter",
       4,
       {{0, kHigh}},
       {},
       {},
       {{0, {kLow, {}}}, {1, {kHigh, {}}}}},
      {"decade: a clock high at time 0 counts",
       u"Decade Counter",
       10,
       {{0, kHigh}},
       {},
       {},
       {{0, {kLow, {}}}, {1, {kHigh, {}}}}},
      {"step 2: a clock high at time 0 does not count",
       u"Step Counter2",
       4,
       {{0, kHigh}},
       {},
       {},
       {{0, {kHigh, {}}}}},
      {"binary: a clock high at time 0 does not count",
       u"Binary Counter",
       8,
       {{0, kHigh}},
       {},
       {},
       {}},
      {"step 2: a clock rising at time 1 counts",
       u"Step Counter2",
       4,
       {{1, kHigh}},
       {},
       {},
       {{0, {kHigh, {{1, kLow}}}}, {1, {kLow, {{1, kHigh}}}}}},
      {"binary: a clock rising at time 1 counts",
       u"Binary Counter",
       8,
       {{1, kHigh}},
       {},
       {},
       {{0, {kLow, {{1, kHigh}}}}}},
      {"a clock between the thresholds never counts; a fall to 2 V is no new edge",
       u"Binary Counter",
       8,
       {{100, 0.25f}, {200, kHigh}, {300, 0.2f}, {400, kHigh}, {500, kLow}, {600, kHigh}},
       {},
       {},
       {{0, {kLow, {{200, kHigh}, {600, kLow}}}}, {1, {kLow, {{600, kHigh}}}}}},
      {"two pulses in one sub-block count at their own samples",
       u"Binary Counter",
       8,
       {{10, kHigh}, {15, kLow}, {30, kHigh}, {35, kLow}},
       {},
       {},
       {{0, {kLow, {{10, kHigh}, {30, kLow}}}}, {1, {kLow, {{30, kHigh}}}}}},
      {"the register shifts three highs, then a low",
       u"Shift Register",
       10,
       Pulses({100, 200, 300, 400}),
       {},
       {{0, kHigh}, {350, kLow}},
       {{0, {kLow, {{100, kHigh}, {400, kLow}}}},
        {1, {kLow, {{200, kHigh}}}},
        {2, {kLow, {{300, kHigh}}}},
        {3, {kLow, {{400, kHigh}}}}}},
      {"the register takes the level Input has at the clock's sample",
       u"Shift Register",
       10,
       Pulses({100, 200}),
       {},
       {{100, kHigh}, {200, kLow}},
       {{0, {kLow, {{100, kHigh}, {200, kLow}}}}, {1, {kLow, {{200, kHigh}}}}}},
  };
  return cases;
}

class ClockedLogicTest : public testing::TestWithParam<Param> {
 protected:
  // The types are registered before a test adds a module by its type name.
  ClockedLogicTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterLogicModules(bench.Registry());
  }
  bool Streamed() const { return std::get<2>(GetParam()); }

  // Holds or streams the script on the input, up to `length` samples.
  void Play(UPlug* input, const Script& script, int length) {
    wvtest::Driver& driver = bench.Drive(input);
    if (Streamed()) {
      // Each entry fills from its time to the end and later ones overwrite the tail: {0, high},
      // {350, low} gives high for samples 0 to 349 and low from 350. Times must not exceed
      // `length`, or the fill would start past the end of the buffer.
      std::vector<float> samples(static_cast<std::size_t>(length), kLow);
      for (const auto& [time, value] : script) {
        std::fill(samples.begin() + time, samples.end(), value);
      }
      driver.Stream(samples);
    } else {
      // A script with its own value at 0 must not also get a low one there, since a clock high
      // from the start is what some rows test. The empty check comes first because front() needs
      // an entry.
      if (script.empty() || script.front().first != 0) driver.Hold(kLow);
      for (const auto& [time, value] : script) driver.Hold(value, time);
    }
  }

  // A module of the type with its inputs first and `outputs` outputs after them.
  ug_base* AddModule(const char16_t* type, int outputs) {
    // A string object, so that the comparisons below look at the text and not at pointers.
    const std::u16string t = type;
    // Only the step counters take their number of outputs from the design. The other types bring
    // their own pins, and `outputs` is not used for them.
    if (t != u"Step Counter" && t != u"Step Counter2") return bench.Add(type);
    std::vector<ModuleBench::DesignPin> pins{{DR_IN, DT_AUDIO}, {DR_IN, DT_AUDIO}};
    for (int i = 0; i < outputs; ++i) pins.push_back({DR_OUT, DT_AUDIO});
    return bench.AddWithPins(type, pins);
  }

  ModuleBench bench;
};

// Puts one module per row on a single bench, runs them all together, and then compares each output
// with its row sample by sample.
TEST_P(ClockedLogicTest, PulseScriptsAsOneTable) {
  // Longer than the last script entry (the decade counter's fall at 1010) and than a sub-block of
  // 1021, so the run crosses a sub-block border at either size.
  constexpr int kLength = 1300;
  struct Probe {
    const Case* c;
    ug_base* module;
    std::vector<Recorder*> outs;
  };
  std::vector<Probe> probes;
  for (const Case& c : Cases()) {
    ug_base* module = AddModule(c.type, c.outputs);
    // The register has Input between its clock and Reset, which moves Reset from pin 1 to pin 2
    // and the first output from pin 2 to pin 3.
    const bool shift = std::u16string(c.type) == u"Shift Register";
    Play(module->GetPlug(0), c.clock, kLength);
    if (shift) Play(module->GetPlug(1), c.input, kLength);
    Play(module->GetPlug(shift ? 2 : 1), c.reset, kLength);
    Probe probe{&c, module, {}};
    const int first_output = shift ? 3 : 2;
    for (int k = 0; k < c.outputs; ++k) {
      probe.outs.push_back(&bench.Record(module->GetPlug(first_output + k)));
    }
    probes.push_back(probe);
  }
  bench.Run(kLength);
  // Extra sub-blocks let modules with held inputs settle and leave the run list before that is
  // checked below. The sample comparison still ends at kLength.
  bench.Run(3 * bench.SubBlock());
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Probe& p : probes) {
    for (int k = 0; k < p.c->outputs; ++k) {
      const auto found = p.c->expected.find(k);
      const Output expected = found != p.c->expected.end() ? found->second : Output{};
      const Recorder& out = *p.outs[static_cast<std::size_t>(k)];
      // An output is expected to announce itself static at sample 0 whatever its level, so the
      // list starts with that entry.
      std::vector<StateChange> states{{0, ST_STATIC}};
      float level = expected.initial;
      std::size_t next = 0;
      for (SampleTime t = 0; t < kLength; ++t) {
        // `next` points at the first change not yet reached. For output 1 of the five-pulse row,
        // the level is low up to 199, high from 200 to 399 and low from 400, and the expected
        // states are at 0, 200 and 400.
        if (next < expected.changes.size() && expected.changes[next].first == t) {
          level = expected.changes[next++].second;
          // The entry for sample 0 is already in the list, so a change there must not add a second
          // one.
          if (t != 0) states.push_back({t, ST_STATIC});
        }
        ASSERT_EQ(out.samples[t], level) << p.c->what << ", output " << k << ", sample " << t;
      }
      // Comparing the whole list also catches a repeated announcement without a change of level,
      // which the samples alone would not show.
      EXPECT_EQ(out.states, states) << p.c->what << ", output " << k;
    }
    // Held inputs: the module sleeps once its outputs have settled.
    if (!Streamed()) {
      EXPECT_FALSE(bench.OnRunList(p.module)) << p.c->what;
    }
  }
}

// The 256th pulse takes the eight outputs of "Binary Counter" back to 0 (B7 rose at the 128th).
TEST_P(ClockedLogicTest, TheBinaryCounterWrapsAfter255) {
  ug_base* counter = bench.Add(u"Binary Counter");
  Script clock;
  // Pulse k rises at 20 * k, so the 128th comes at 2560 and the 256th at 5120.
  for (int k = 1; k <= 256; ++k) {
    clock.emplace_back(20 * k, kHigh);
    clock.emplace_back(20 * k + 10, kLow);
  }
  // Leaves 20 samples from the last rise, enough to hold its fall at 5130 and to show the outputs
  // after the wrap.
  constexpr int kLength = 20 * 257;
  Play(counter->GetPlug(0), clock, kLength);
  // An empty script still drives Reset, low for the whole run.
  Play(counter->GetPlug(1), {}, kLength);
  std::vector<Recorder*> outs;
  for (int k = 0; k < 8; ++k) outs.push_back(&bench.Record(counter->GetPlug(2 + k)));
  bench.Run(kLength);
  for (Recorder* out : outs) {
    EXPECT_EQ(out->samples.back(), kLow);
    // At a count of 255 all eight outputs are high, so the next pulse must take every one of them
    // down at the same sample, 5120; the sample before it is still high.
    EXPECT_EQ(out->states.back(), (StateChange{20 * 256, ST_STATIC}));
    EXPECT_EQ(out->samples[20 * 256 - 1], kHigh);
  }
  // The top output changes just twice, up at 2560 and down at 5120, so an early or extra count
  // would show here.
  EXPECT_EQ(outs[7]->states, (std::vector<StateChange>{
                                 {0, ST_STATIC}, {20 * 128, ST_STATIC}, {20 * 256, ST_STATIC}}));
}

// Runs each test for every combination of sub-block, rate and held or streamed input, in the order
// the fixture reads them from the parameter.
INSTANTIATE_TEST_SUITE_P(SubBlocksRatesAndInputs, ClockedLogicTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates), testing::Bool()),
                         wvtest::SubBlockRateInputName);

}  // namespace
}  // namespace clocked_logic_test
