// "random" on the module bench, at every host block and at 44.1 and 48 kHz: the generator's
// sequence from state 1, one-sample steps at the samples of true reports, sleep between them,
// the pin default's first value, and one sequence per engine shared by its modules in run order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/module_registry.h"
#include "modules/values/ug_random.h"
#include "modules/values/values_modules.h"
#include "tests/support/module_bench.h"

namespace random_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

// The generator from state 1, written from its rule: state x 214013 + 2531011, bits 16 to 30.
std::vector<float> Sequence(int count) {
  std::vector<float> values;
  std::uint32_t state = 1;
  for (int k = 0; k < count; ++k) {
    state = state * 214013u + 2531011u;
    values.push_back(static_cast<float>((state >> 16) & 0x7FFF) * (1.0f / 32767.0f));
  }
  return values;
}

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

class RandomTest : public testing::TestWithParam<Param> {
 protected:
  RandomTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterValuesModules(bench.Registry());
  }
  ModuleBench bench;
};

// The values from state 1 are 41, 18467, 6334, 26500, 19169; 32767 is exactly 1.0 (10 V), 0 is 0.
TEST(RandomGeneratorTest, SequenceFromStateOneAndItsScale) {
  std::uint32_t state = 1;
  std::vector<std::int32_t> values;
  for (int k = 0; k < 5; ++k) values.push_back(RandomNext(state));
  EXPECT_EQ(values, (std::vector<std::int32_t>{41, 18467, 6334, 26500, 19169}));
  EXPECT_EQ(RandomToSignal(32767), 1.0f);
  EXPECT_EQ(RandomToSignal(0), 0.0f);
  // The id is registered in lower case only.
  ModuleDatabase registry;
  RegisterValuesModules(registry);
  EXPECT_NE(registry.FindModule(u"random"), nullptr);
  EXPECT_EQ(registry.FindModule(u"Random"), nullptr);
}

// True, false, true gives two steps (the false report does nothing); two true reports in one
// sub-block give two one-sample steps at their own samples. Each step is announced static at its
// sample, held, and one sub-block later the module sleeps.
TEST_P(RandomTest, EachTrueReportStepsAtItsSample) {
  ug_base* random = bench.Add(u"random");
  bench.Drive(random, u"Trigger in").Hold(1, 0).Hold(0, 50).Hold(1, 70).Hold(1, 73);
  Recorder& out = bench.Record(random, u"Output");
  bench.Run(73 + 3 * bench.SubBlock() + 5);
  EXPECT_EQ(bench.Allocations(), 0);
  const std::vector<float> v = Sequence(3);
  for (std::size_t t = 0; t < out.samples.size(); ++t) {
    const float expected = t < 70 ? v[0] : t < 73 ? v[1] : v[2];
    ASSERT_EQ(out.samples[t], expected) << t;
  }
  EXPECT_EQ(out.states,
            (std::vector<StateChange>{{0, ST_STATIC}, {70, ST_STATIC}, {73, ST_STATIC}}));
  EXPECT_FALSE(bench.OnRunList(random));
}

// An unconnected trigger takes its default "1": one value at the start, then the module sleeps
// for good (it writes nothing more, and its block keeps the value).
TEST_P(RandomTest, TheDefaultTriggerGivesOneValueThenSleep) {
  ug_base* random = bench.Add(u"random");
  random->GetPlug(ug_random::kTriggerIn)->SetDefault(u"1");
  Recorder& out = bench.Record(random, u"Output");
  bench.Run(4 * bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(random));
  bench.Run(10 * bench.SubBlock() + 3);
  EXPECT_FALSE(bench.OnRunList(random));
  const float first = Sequence(1)[0];
  for (float s : out.samples) ASSERT_EQ(s, first);
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC}}));
}

// The modules of one engine draw from one sequence in run order; another engine (in the same
// process, run in turns) starts its own from state 1.
TEST_P(RandomTest, OneSequencePerEngineSharedInRunOrder) {
  Recorder* outs[2];
  for (Recorder*& out : outs) {
    ug_base* random = bench.Add(u"random");
    bench.Drive(random, u"Trigger in").Hold(1, 0).Hold(1, 40);
    out = &bench.Record(random, u"Output");
  }
  ModuleBench other(std::get<0>(GetParam()), 48000.0f);
  RegisterValuesModules(other.Registry());
  ug_base* lone = other.Add(u"random");
  other.Drive(lone, u"Trigger in").Hold(1, 0).Hold(0, 20).Hold(1, 40);
  Recorder& lone_out = other.Record(lone, u"Output");
  for (int turn = 0; turn < 5; ++turn) {
    bench.Run(20);
    other.Run(20);
  }
  const std::vector<float> v = Sequence(4);
  // Both modules run at each instant, one after the other: their draws interleave.
  const float a0 = outs[0]->samples[0], b0 = outs[1]->samples[0];
  EXPECT_TRUE((a0 == v[0] && b0 == v[1]) || (a0 == v[1] && b0 == v[0]));
  const float a1 = outs[0]->samples[40], b1 = outs[1]->samples[40];
  EXPECT_TRUE((a1 == v[2] && b1 == v[3]) || (a1 == v[3] && b1 == v[2]));
  EXPECT_EQ(lone_out.samples[0], v[0]);
  EXPECT_EQ(lone_out.samples[40], v[1]);
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, RandomTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

}  // namespace
}  // namespace random_test
