// "Switch (1->Many)" and "Switch (Many->1)" on the module bench at every host block, with the
// pins a design gives them (the declared "Choice" and "Input"/"Output", then the wired copies of
// the spare pin): routing by "Choice" and its limits, the clearing of a left output for exactly
// one sub-block (counted across runs, restarted by the voice system's Wake), following the
// current input's state, and sleeping once the routed signal holds still.
#include <gtest/gtest.h>

#include <vector>

#include "modules/controls/controls_modules.h"
#include "modules/controls/ug_switch.h"
#include "modules/controls/ug_switch2.h"
#include "tests/support/module_bench.h"

namespace switch_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

float Signal(SampleTime t) { return 0.001f * static_cast<float>(t + 1); }

// The states announced after time 0 (time 0 carries the start-up announcements).
std::vector<StateChange> Later(const Recorder& r) {
  std::vector<StateChange> later;
  for (const StateChange& s : r.states) {
    if (s.time > 0) later.push_back(s);
  }
  return later;
}

class SwitchTest : public testing::TestWithParam<int> {
 protected:
  SwitchTest() : bench(GetParam()) { RegisterControlsModules(bench.Registry()); }

  ug_base* OneToMany(int outputs) {
    std::vector<ModuleBench::DesignPin> pins = {{DR_IN, DT_ENUM, true}, {DR_IN, DT_AUDIO, true}};
    for (int k = 0; k < outputs; ++k) pins.push_back({DR_OUT, DT_AUDIO});
    return bench.AddWithPins(u"Switch (1->Many)", pins);
  }
  ug_base* ManyToOne(int inputs) {
    std::vector<ModuleBench::DesignPin> pins = {{DR_IN, DT_ENUM, true}, {DR_OUT, DT_AUDIO, true}};
    for (int k = 0; k < inputs; ++k) pins.push_back({DR_IN, DT_AUDIO});
    return bench.AddWithPins(u"Switch (Many->1)", pins);
  }
  bool Clearing(ug_base* module) const {
    return module->GetProcess() ==
           static_cast<ug_base::ProcessFunction>(&ug_switch::ProcessCopyAndClear);
  }

  ModuleBench bench;
};

// Three outputs, a streaming input, "Choice" 0 -> 2 at k: output 2 streams from k, output 0 is
// announced static at k and is cleared for exactly one sub-block (the clearing ends on its last
// sample, however the runs were cut), output 1 stays a static 0. With `sleep`, the voice system
// puts the module to sleep 3 samples into the clearing and wakes it 50 samples later: the
// clearing starts again for a whole sub-block, so every sample of output 0's block is cleared.
TEST_P(SwitchTest, OneToManyClearsTheOutputItLeavesForOneSubBlock) {
  for (const bool sleep : {false, true}) {
    SCOPED_TRACE(sleep ? "asleep in between" : "awake");
    ModuleBench local(GetParam());
    RegisterControlsModules(local.Registry());
    ug_base* sw = local.AddWithPins(u"Switch (1->Many)", {{DR_IN, DT_ENUM, true},
                                                          {DR_IN, DT_AUDIO, true},
                                                          {DR_OUT, DT_AUDIO},
                                                          {DR_OUT, DT_AUDIO},
                                                          {DR_OUT, DT_AUDIO}});
    ASSERT_EQ(sw->GetPlugCount(), 5);
    const int sub_block = local.SubBlock();
    const SampleTime k = 3 * sub_block + 5;
    local.Drive(sw->GetPlug(0)).Hold(0).Hold(2, k);
    local.Drive(sw->GetPlug(1)).Stream(Signal);
    Recorder& out0 = local.Record(sw->GetPlug(2));
    Recorder& out1 = local.Record(sw->GetPlug(3));
    Recorder& out2 = local.Record(sw->GetPlug(4));
    local.Run(static_cast<int>(k));
    EXPECT_FALSE(Clearing(sw)) << "nothing to clear before the change";
    // Timed actions run at the start of a host block: each Run below ends where one acts.
    SampleTime clearing_from = k;
    if (sleep) {
      clearing_from = k + 53;
      local.At(k + 3, [sw] { sw->Sleep(); });
      local.At(k + 53, [sw] { sw->Wake(); });
      local.Run(3);
      local.Run(50);
    }
    if (sub_block > 3) {
      local.Run(sub_block - 1);
      EXPECT_TRUE(Clearing(sw)) << "one sample of the sub-block still to clear";
      local.Run(1);
      EXPECT_FALSE(Clearing(sw));
    }
    local.Run(3 * sub_block);
    EXPECT_EQ(local.Allocations(), 0);

    EXPECT_EQ(Later(out0), (std::vector<StateChange>{{k, ST_STATIC}}));
    EXPECT_EQ(Later(out1), std::vector<StateChange>{});
    ASSERT_FALSE(out1.states.empty());
    EXPECT_EQ(out1.states.back().state, ST_STATIC);
    EXPECT_EQ(Later(out2), (std::vector<StateChange>{{k, ST_RUN}}));
    for (SampleTime t = 0; t < static_cast<SampleTime>(out0.samples.size()); ++t) {
      ASSERT_EQ(out1.samples[t], 0.0f) << t;
      if (t < k) {
        ASSERT_EQ(out0.samples[t], Signal(t)) << t;
        ASSERT_EQ(out2.samples[t], 0.0f) << t;
        continue;
      }
      if (!sleep || t >= clearing_from + sub_block) {
        ASSERT_EQ(out0.samples[t], 0.0f) << t;
      }
      if (!sleep || t < k + 3 || t >= clearing_from) {
        ASSERT_EQ(out2.samples[t], Signal(t)) << t;
      }
    }
  }
}

// "Choice" beyond the last output selects the last, a negative one the first. With a held input
// the chosen output carries it, the others 0, and one sub-block later the module sleeps; the
// next choice wakes it.
TEST_P(SwitchTest, OneToManyLimitsTheChoiceAndSleepsOnAHeldInput) {
  ug_base* sw = OneToMany(3);
  bench.Drive(sw->GetPlug(0)).Hold(7).Hold(-3, 300).Hold(1, 600);
  bench.Drive(sw->GetPlug(1)).Hold(0.5);
  std::vector<Recorder*> outs;
  for (int k = 0; k < 3; ++k) outs.push_back(&bench.Record(sw->GetPlug(k + 2)));
  bench.Run(299);
  EXPECT_FALSE(bench.OnRunList(sw));
  bench.Run(301 + 3 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(sw));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    for (SampleTime t = 0; t < static_cast<SampleTime>(outs[k]->samples.size()); ++t) {
      const int chosen = t < 300 ? 2 : t < 600 ? 0 : 1;
      ASSERT_EQ(outs[k]->samples[t], k == chosen ? 0.5f : 0.0f) << t;
    }
  }
  EXPECT_EQ(Later(*outs[0]), (std::vector<StateChange>{{300, ST_STATIC}, {600, ST_STATIC}}));
  EXPECT_EQ(Later(*outs[1]), (std::vector<StateChange>{{600, ST_STATIC}}));
  EXPECT_EQ(Later(*outs[2]), (std::vector<StateChange>{{300, ST_STATIC}}));
}

// Without outputs the module sleeps at its first change; with "Choice" and "Input" wired to
// nothing there is nothing to copy, and nothing is written.
TEST_P(SwitchTest, OneToManyWithoutOutputsOrInputs) {
  ug_base* empty = OneToMany(0);
  bench.Drive(empty->GetPlug(0)).Hold(1);
  bench.Drive(empty->GetPlug(1)).Stream(Signal);
  ug_base* unwired = OneToMany(2);
  Recorder& out = bench.Record(unwired->GetPlug(2));
  bench.Run(3 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(empty));
  for (float s : out.samples) ASSERT_EQ(s, 0.0f);
}

// "Output" follows the current input: its stream, then its stop (the module sleeps one sub-block
// later); another input's changes change nothing; a new choice takes that input and its state.
TEST_P(SwitchTest, ManyToOneFollowsTheCurrentInput) {
  ug_base* sw = ManyToOne(3);
  const int sub_block = bench.SubBlock();
  std::vector<float> burst;
  for (SampleTime t = 0; t < 200; ++t) burst.push_back(Signal(t));
  bench.Drive(sw->GetPlug(0)).Hold(0).Hold(1, 700);
  bench.Drive(sw->GetPlug(2)).Stream(burst);  // streams 0..199, then holds
  bench.Drive(sw->GetPlug(3)).Hold(0.25).Stream([](SampleTime t) { return -Signal(t); }, 400);
  bench.Drive(sw->GetPlug(4)).Hold(0.75);
  Recorder& out = bench.Record(sw->GetPlug(1));
  bench.Run(200 + sub_block - 1);
  EXPECT_TRUE(bench.OnRunList(sw)) << "the last sub-block of copying";
  bench.Run(sub_block + 1);
  EXPECT_FALSE(bench.OnRunList(sw));
  bench.Run(700 - 2 * sub_block - 200);  // input 1 starts streaming at 400: nothing happens
  EXPECT_FALSE(bench.OnRunList(sw));
  bench.Run(300);
  EXPECT_TRUE(bench.OnRunList(sw)) << "copying the stream of input 1";
  EXPECT_EQ(bench.Allocations(), 0);

  EXPECT_EQ(Later(out), (std::vector<StateChange>{{200, ST_STATIC}, {700, ST_RUN}}));
  for (SampleTime t = 0; t < static_cast<SampleTime>(out.samples.size()); ++t) {
    const float expected = t < 200 ? Signal(t) : t < 700 ? Signal(199) : -Signal(t);
    ASSERT_EQ(out.samples[t], expected) << t;
  }
}

// "Choice" beyond the last input selects the last, a negative one the first; without inputs the
// output is a static 0 and the module sleeps.
TEST_P(SwitchTest, ManyToOneLimitsTheChoiceAndIsSilentWithoutInputs) {
  ug_base* sw = ManyToOne(2);
  bench.Drive(sw->GetPlug(0)).Hold(9).Hold(-3, 300);
  bench.Drive(sw->GetPlug(2)).Hold(0.25);
  bench.Drive(sw->GetPlug(3)).Hold(0.75);
  Recorder& out = bench.Record(sw->GetPlug(1));
  ug_base* empty = ManyToOne(0);
  bench.Drive(empty->GetPlug(0)).Hold(2).Hold(0, 100);
  Recorder& silent = bench.Record(empty->GetPlug(1));
  ug_base* undriven = ManyToOne(0);  // no "Choice" value ever comes
  Recorder& quiet = bench.Record(undriven->GetPlug(1));
  bench.Run(300 + 3 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(sw));
  EXPECT_FALSE(bench.OnRunList(empty));
  EXPECT_FALSE(bench.OnRunList(undriven));
  EXPECT_EQ(quiet.states, (std::vector<StateChange>{{0, ST_STATIC}}));
  for (float s : quiet.samples) ASSERT_EQ(s, 0.0f);
  for (SampleTime t = 0; t < static_cast<SampleTime>(out.samples.size()); ++t) {
    ASSERT_EQ(out.samples[t], t < 300 ? 0.75f : 0.25f) << t;
    ASSERT_EQ(silent.samples[t], 0.0f) << t;
  }
  ASSERT_FALSE(silent.states.empty());
  for (const StateChange& s : silent.states) EXPECT_EQ(s.state, ST_STATIC);
}

// A stored design whose pins are not what the types declare (an input where "Output" belongs,
// outputs where inputs belong, and the reverse): the switches run, announce nothing on the
// wrong pins and write into no block they do not own.
TEST_P(SwitchTest, PinsOfTheWrongDirectionAreNeverWritten) {
  ug_base* many = bench.AddWithPins(
      u"Switch (Many->1)",
      {{DR_IN, DT_ENUM, true}, {DR_IN, DT_AUDIO, true}, {DR_OUT, DT_AUDIO}, {DR_IN, DT_AUDIO}});
  ug_base* one = bench.AddWithPins(
      u"Switch (1->Many)", {{DR_IN, DT_ENUM, true}, {DR_IN, DT_AUDIO, true}, {DR_IN, DT_AUDIO}});
  bench.Drive(many->GetPlug(0)).Hold(0).Hold(1, 100);
  bench.Drive(many->GetPlug(1)).Stream(Signal);
  bench.Drive(many->GetPlug(3)).Hold(0.5);
  Recorder& stray = bench.Record(many->GetPlug(2));
  bench.Drive(one->GetPlug(0)).Hold(0);
  bench.Drive(one->GetPlug(1)).Stream(Signal);
  bench.Drive(one->GetPlug(2)).Hold(0.25);
  bench.Run(100 + 3 * bench.SubBlock());
  EXPECT_TRUE(stray.states.empty());
  for (float s : stray.samples) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(bench.Allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, SwitchTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace switch_test
