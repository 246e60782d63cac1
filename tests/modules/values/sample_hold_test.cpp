// "Sample and Hold" on the module bench, at every host block and at 44.1 and 48 kHz: sampling at
// the rising edges of "Hold" (above 0, NaN low, no hysteresis), the output's state following
// "Hold", and the static pattern with both pin defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "modules/values/ug_sample_hold.h"
#include "modules/values/values_modules.h"
#include "tests/support/module_bench.h"

namespace sample_hold_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

class SampleHoldTest : public testing::TestWithParam<Param> {
 protected:
  SampleHoldTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterValuesModules(bench.Registry());
    module = bench.Add(u"Sample and Hold");
    out = &bench.Record(module, u"Output");
  }
  ModuleBench bench;
  ug_base* module = nullptr;
  Recorder* out = nullptr;
};

float Ramp(SampleTime t) { return 0.001f * static_cast<float>(t); }

// "Hold" from 0 to 0.5 at sample 10 of a streaming ramp holds the ramp's sample 10; a hold that
// stays high samples once. The output takes the state "Hold" reports.
TEST_P(SampleHoldTest, ARiseSamplesOnceAtItsSample) {
  bench.Drive(module, u"Audio").Stream(Ramp);
  bench.Drive(module, u"Hold").Hold(0.0).Hold(0.5, 10);
  bench.Run(500);
  EXPECT_EQ(bench.Allocations(), 0);
  for (SampleTime t = 0; t < 500; ++t) ASSERT_EQ(out->samples[t], t < 10 ? 0.0f : Ramp(10)) << t;
  EXPECT_EQ(out->states, (std::vector<StateChange>{{0, ST_STATIC}, {10, ST_STATIC}}));
}

// A streaming hold, as one table of its values: above 0 samples once per rise; 0, negative
// values and NaN re-arm (NaN is not above 0); -0.1 to 0.1 samples. The output streams with it.
TEST_P(SampleHoldTest, ZeroNegativeAndNaNHoldsReArm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    float hold;
    bool samples;  // the audio of this sample is taken
  };
  const Step steps[] = {{0.5f, true},   {0.5f, false}, {0.0f, false},   {0.5f, true},
                        {-0.3f, false}, {0.2f, true},  {nan, false},    {0.4f, true},
                        {-0.1f, false}, {0.1f, true},  {1e-30f, false}, {0.0f, false},
                        {1e-30f, true}};
  constexpr int kEach = 37;  // samples per step
  std::vector<float> hold;
  for (const Step& step : steps) hold.insert(hold.end(), kEach, step.hold);
  bench.Drive(module, u"Audio").Stream(Ramp);
  bench.Drive(module, u"Hold").Stream(hold);
  bench.Run(static_cast<int>(hold.size()));
  float held = 0.0f;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    for (int i = 0; i < kEach; ++i) {
      const auto t = static_cast<SampleTime>(k * kEach + i);
      if (i == 0 && steps[k].samples) held = Ramp(t);
      ASSERT_EQ(out->samples[t], held) << "step " << k << ", sample " << t;
    }
  }
  EXPECT_EQ(out->states, (std::vector<StateChange>{{0, ST_RUN}}));
}

// With both inputs at their defaults ("8", through the real default road of unconnected inputs)
// the output is 0.8 from the first sample, announced static, and the module sleeps after one
// sub-block.
TEST_P(SampleHoldTest, TheDefaultsHoldFromTheFirstSampleThenSleep) {
  module->GetPlug(ug_sample_hold::kAudio)->SetDefault(u"8");
  module->GetPlug(ug_sample_hold::kHold)->SetDefault(u"8");
  const int sub_block = bench.SubBlock();
  bench.Run(sub_block);
  bench.Run(1);
  EXPECT_FALSE(bench.OnRunList(module));
  bench.Run(5 * sub_block);
  EXPECT_FALSE(bench.OnRunList(module));
  for (float s : out->samples) ASSERT_EQ(s, 0.8f);
  EXPECT_EQ(out->states, (std::vector<StateChange>{{0, ST_STATIC}}));
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, SampleHoldTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

}  // namespace
}  // namespace sample_hold_test
