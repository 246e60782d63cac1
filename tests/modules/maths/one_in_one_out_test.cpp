// The one-in/one-out family on the module bench, at sub-blocks of 96 and of a prime 1021 and at
// 44.1 and 48 kHz: each member's sample rule as one table of held inputs, "Ceil" and "Floor" bit
// for bit against std::ceil / std::floor on a streaming ramp, and the state pattern (a held input
// gives a static output at its sample, one more sub-block, then sleep; a stream keeps running).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ug_generic_1_1.h"
#include "modules/maths/maths_modules.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace one_in_one_out_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRate;

constexpr float Volts(double v) { return static_cast<float>(v / 10.0); }

class OneInOneOutTest : public testing::TestWithParam<Param> {
 protected:
  OneInOneOutTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterMathsModules(bench.Registry());
  }
  ModuleBench bench;
};

// The family's members: every type of the maths folder's table whose run-time module is a
// one-in/one-out module (a new row joins by itself).
std::vector<std::u16string> OneInOneOutMembers(const ModuleDatabase& registry) {
  std::vector<std::u16string> members;
  for (const kit::TypeEntry& entry : MathsModuleTypes()) {
    const Module_Info* info = registry.FindModule(entry.type->id);
    if (info == nullptr || info->GetDspFactory() == nullptr) continue;
    const std::unique_ptr<ug_base> module(info->GetDspFactory()());
    if (dynamic_cast<ug_generic_1_1*>(module.get()) != nullptr)
      members.emplace_back(entry.type->id);
  }
  return members;
}

// Held inputs and what each member makes of them, compared by bit pattern.
TEST_P(OneInOneOutTest, EachMemberAsOneTable) {
  struct Case {
    const char16_t* type;
    float in;
    float out;
  };
  // "Ceil" and "Floor" give whole volts as the double 0.1f x n rounded to a float.
  auto whole = [](double volts) { return static_cast<float>(static_cast<double>(0.1f) * volts); };
  const Case cases[] = {
      {u"Inverter", Volts(3), -Volts(3)},    {u"Inverter", -0.0f, 0.0f},
      {u"Rectifier", -0.0f, 0.0f},           {u"Rectifier", Volts(-2.5), Volts(2.5)},
      {u"Rectifier", Volts(4), Volts(4)},    {u"Ceil", Volts(2), whole(2)},
      {u"Ceil", Volts(2.0000005), whole(2)}, {u"Ceil", Volts(2.000001), whole(3)},
      {u"Ceil", Volts(2.01), whole(3)},      {u"Ceil", Volts(-2.5), whole(-2)},
      {u"Ceil", Volts(-0.5), -0.0f},         {u"Floor", Volts(1.9999995), whole(2)},
      {u"Floor", Volts(2.99), whole(2)},     {u"Floor", Volts(-2.5), whole(-3)},
      {u"Floor", Volts(0.5), 0.0f},
  };
  for (const std::u16string& member : OneInOneOutMembers(bench.Registry())) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&member](const Case& c) { return member == c.type; }))
        << wvtest::TypeName(member.c_str()) << " has no row in the table";
  }
  std::vector<Recorder*> outs;
  for (const Case& c : cases) {
    ug_base* module = bench.Add(c.type);
    bench.Drive(module, u"Signal in").Hold(c.in);
    outs.push_back(&bench.Record(module, u"Signal Out"));
  }
  bench.Run(3 * bench.SubBlock());
  EXPECT_EQ(bench.Allocations(), 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const std::string what = wvtest::TypeName(c.type) + " of " + std::to_string(c.in * 10) + " V";
    EXPECT_EQ(std::bit_cast<std::uint32_t>(outs[k]->samples[0]),
              std::bit_cast<std::uint32_t>(c.out))
        << what;
    EXPECT_EQ(outs[k]->states, (std::vector<StateChange>{{0, ST_STATIC}})) << what;
  }
}

// A streaming ramp over whole volts and their neighbours: the output streams, and every sample is
// the model's (double arithmetic, std::ceil / std::floor) bit for bit.
TEST_P(OneInOneOutTest, CeilAndFloorMatchTheModelBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  auto signal = [inf](SampleTime t) {
    if (t == 5) return inf;
    if (t == 6) return -inf;
    if (t == 7) return 3e10f;
    // From -12 V upwards in steps just under a float rounding step of 1 V.
    return static_cast<float>(-1.2 + 1.1e-6 * static_cast<double>(t));
  };
  ug_base* ceil_module = bench.Add(u"Ceil");
  ug_base* floor_module = bench.Add(u"Floor");
  bench.Drive(ceil_module, u"Signal in").Stream(signal);
  bench.Drive(floor_module, u"Signal in").Stream(signal);
  Recorder& ceil_out = bench.Record(ceil_module, u"Signal Out");
  Recorder& floor_out = bench.Record(floor_module, u"Signal Out");
  constexpr int kSamples = 30000;
  bench.Run(kSamples);
  const double tenth = static_cast<double>(0.1f);
  const double nudge = static_cast<double>(6e-7f);
  for (SampleTime t = 0; t < kSamples; ++t) {
    const double v = static_cast<double>(signal(t)) * 10.0;
    const auto ceil_model = static_cast<float>(tenth * std::ceil(v - nudge));
    const auto floor_model = static_cast<float>(tenth * std::floor(v + nudge));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(ceil_out.samples[t]),
              std::bit_cast<std::uint32_t>(ceil_model))
        << t;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(floor_out.samples[t]),
              std::bit_cast<std::uint32_t>(floor_model))
        << t;
  }
  EXPECT_EQ(ceil_out.states, (std::vector<StateChange>{{0, ST_RUN}}));
  EXPECT_TRUE(bench.OnRunList(ceil_module));
}

// A static 3 V from sample 100 into a streaming-then-held "Inverter": -3 V announced static at
// sample 100, computed for one more sub-block, then off the run list; a new value wakes it.
TEST_P(OneInOneOutTest, AHeldInputSleepsAfterOneSubBlock) {
  const int sub_block = bench.SubBlock();
  ug_base* inverter = bench.Add(u"Inverter");
  bench.Drive(inverter, u"Signal in")
      .Stream([](SampleTime t) { return 0.001f * static_cast<float>(t % 50); })
      .Hold(Volts(3), 100)
      .Hold(Volts(1), 100 + 4 * sub_block);
  Recorder& out = bench.Record(inverter, u"Signal Out");
  const int first_sleep = 100 + sub_block;
  // The module's last run ends at the first sub-block boundary at or after first_sleep.
  const int boundary = (first_sleep + sub_block - 1) / sub_block * sub_block;
  bench.Run(boundary);
  const bool still_running = bench.OnRunList(inverter);
  bench.Run(sub_block);
  EXPECT_FALSE(bench.OnRunList(inverter));
  EXPECT_TRUE(still_running);
  bench.Run(6 * sub_block);
  EXPECT_EQ(bench.Allocations(), 0);
  for (SampleTime t = 0; t < 100; ++t) {
    ASSERT_EQ(out.samples[t], -0.001f * static_cast<float>(t % 50)) << t;
  }
  for (SampleTime t = 100; t < 100 + 4 * sub_block; ++t) ASSERT_EQ(out.samples[t], -Volts(3)) << t;
  for (SampleTime t = 100 + 4 * sub_block; t < 100 + 5 * sub_block; ++t) {
    ASSERT_EQ(out.samples[t], -Volts(1)) << t;
  }
  EXPECT_EQ(out.states, (std::vector<StateChange>{
                            {0, ST_RUN}, {100, ST_STATIC}, {100 + 4 * sub_block, ST_STATIC}}));
  EXPECT_FALSE(bench.OnRunList(inverter));
}

// Unconnected, "Signal in" holds its default "0": every member outputs a static value equal to 0.
TEST_P(OneInOneOutTest, UnconnectedEveryMemberOutputsAStaticZero) {
  const std::vector<std::u16string> members = OneInOneOutMembers(bench.Registry());
  ASSERT_GE(members.size(), 4u) << "\"Inverter\", \"Rectifier\", \"Ceil\" and \"Floor\" at least";
  std::vector<std::pair<ug_base*, Recorder*>> modules;
  for (const std::u16string& type : members) {
    ug_base* module = bench.Add(type);
    module->GetPlug(ug_generic_1_1::kSignalIn)->SetDefault(u"0");
    modules.emplace_back(module, &bench.Record(module, u"Signal Out"));
  }
  bench.Run(3 * bench.SubBlock());
  for (std::size_t k = 0; k < modules.size(); ++k) {
    const auto [module, out] = modules[k];
    const std::string what = wvtest::TypeName(members[k].c_str());
    for (float s : out->samples) ASSERT_EQ(s, 0.0f) << what;
    EXPECT_EQ(out->states, (std::vector<StateChange>{{0, ST_STATIC}})) << what;
    EXPECT_FALSE(bench.OnRunList(module)) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, OneInOneOutTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace one_in_one_out_test
