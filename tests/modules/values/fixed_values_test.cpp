// "Fixed Values" and "FloatToVolts", the two sources of constant and slowly changing values, on
// the module bench at every host block.
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "modules/values/ug_fixed_values.h"
#include "modules/values/ug_float_to_volts.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace fixed_values_test {
namespace {

class FixedValuesTest : public testing::TestWithParam<int> {
 protected:
  FixedValuesTest() : bench(GetParam()) { RegisterBuiltInModulesInto(bench.Registry(), {}); }
  ModuleBench bench;
};

// Three audio outputs with the defaults 3, -2.5 and 10 hold 0.3, -0.25 and 1.0 as static values
// from the first sample; a float output sends its value once; then the module sleeps for good.
TEST_P(FixedValuesTest, OutputsHoldTheirDefaultsFromTheFirstBlockThenSleep) {
  ug_base* fixed = bench.AddWithPins(
      u"Fixed Values",
      {{DR_OUT, DT_AUDIO}, {DR_OUT, DT_AUDIO}, {DR_OUT, DT_AUDIO}, {DR_OUT, DT_FLOAT}});
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(fixed->GetPlugCount(), 4);
  std::vector<Recorder*> outs;
  for (int i = 0; i < 4; ++i) outs.push_back(&bench.Record(fixed->GetPlug(i)));
  const char16_t* defaults[] = {u"3", u"-2.5", u"10", u"2.5"};
  for (int i = 0; i < 4; ++i) fixed->GetPlug(i)->SetDefault(defaults[i]);

  bench.Run(bench.SubBlock());
  EXPECT_FALSE(bench.OnRunList(fixed)) << "asleep after its first block";
  bench.Run(5 * bench.SubBlock() + 3);
  EXPECT_FALSE(bench.OnRunList(fixed));
  EXPECT_EQ(bench.Allocations(), 0);
  const float expected[] = {0.3f, -0.25f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outs[i]->states, (std::vector<StateChange>{{0, ST_STATIC}}));
    for (float s : outs[i]->samples) ASSERT_EQ(s, expected[i]);
  }
  ASSERT_EQ(outs[3]->values.size(), 1u);
  EXPECT_EQ(outs[3]->values[0].time, 0);
  EXPECT_EQ(outs[3]->values[0].number, 2.5);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, FixedValuesTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

class FloatToVoltsTest : public testing::TestWithParam<int> {};

// A new value ramps to value / 10 over the ramp "Smoothing" chooses, landing on its sample:
// "None" jumps, "Fast" takes 4 samples, "Smooth" the sample rate / 32 (1378 samples at 44.1 kHz,
// 1500 at 48 kHz). A value at time 0 jumps whatever the smoothing; a "Smoothing" outside its
// list means no ramp. The ramp streams, the landing is static, and one sub-block later the
// module sleeps.
TEST_P(FloatToVoltsTest, RampsByTheSmoothing) {
  struct Case {
    int smoothing;
    float rate;
    SampleTime at;
    int ramp;
  };
  const Case cases[] = {
      {0, 44100.0f, 100, 1},    {1, 44100.0f, 100, 4}, {2, 44100.0f, 100, 1378},
      {2, 48000.0f, 100, 1500}, {2, 44100.0f, 0, 1},   {7, 44100.0f, 100, 1},
      {-1, 44100.0f, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "smoothing " << c.smoothing << ", " << c.rate << " Hz, at " << c.at);
    ModuleBench bench(GetParam(), c.rate);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    ug_base* module = bench.Add(u"FloatToVolts");
    bench.Drive(module, u"Smoothing").Hold(c.smoothing);
    bench.Drive(module, u"Float In").Hold(5.0, c.at);
    Recorder& out = bench.Record(module, u"Volts Out");
    const SampleTime landed = c.at + c.ramp - 1;
    bench.Run(static_cast<int>(landed + 4 * bench.SubBlock()));
    for (SampleTime t = 0; t < c.at; ++t) ASSERT_EQ(out.samples[t], 0.0f) << t;
    for (SampleTime t = c.at; t < landed; ++t) {
      const float expected = 0.5f * static_cast<float>(t - c.at + 1) / static_cast<float>(c.ramp);
      ASSERT_NEAR(out.samples[t], expected, 1e-6) << t;
    }
    for (auto t = static_cast<std::size_t>(landed); t < out.samples.size(); ++t) {
      ASSERT_EQ(out.samples[t], 0.5f) << t;
    }
    std::vector<StateChange> states;
    if (c.ramp > 1) states.push_back({c.at, ST_RUN});
    states.push_back({landed, ST_STATIC});
    EXPECT_EQ(out.states, states);
    EXPECT_FALSE(bench.OnRunList(module));
  }
}

// The same value again changes nothing: no announcement, no ramp, asleep.
TEST_P(FloatToVoltsTest, ARepeatedValueDoesNothing) {
  ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* module = bench.Add(u"FloatToVolts");
  bench.Drive(module, u"Smoothing").Hold(1);
  bench.Drive(module, u"Float In").Hold(-3.0, 10).Hold(-3.0, 500);
  Recorder& out = bench.Record(module, u"Volts Out");
  bench.Run(600 + 4 * bench.SubBlock());
  EXPECT_EQ(out.states, (std::vector<StateChange>{{10, ST_RUN}, {13, ST_STATIC}}));
  for (std::size_t t = 13; t < out.samples.size(); ++t) ASSERT_EQ(out.samples[t], -0.3f) << t;
  EXPECT_FALSE(bench.OnRunList(module));
  EXPECT_EQ(bench.Allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, FloatToVoltsTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

// "FloatToVolts" is registered from its static record (no built-in pin flag); the pins its
// ListInterface declares for clones and lookups are the record's.
TEST(FloatToVoltsRecordTest, DeclaredPinsAreTheRecordsPins) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  const Module_Info* info = registry.FindModule(u"FloatToVolts");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFlags() & CF_BUILT_IN_PINS, 0);
  ug_float_to_volts module;
  kit::PinList declared;
  module.ListInterface(declared);
  ASSERT_EQ(declared.size(), info->dsp_pins().size());
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const InterfaceObject* pin = info->FindPin(static_cast<int>(i));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(declared[i]->GetNameRef(), pin->GetNameRef());
    EXPECT_EQ(declared[i]->GetDirection(), pin->GetDirection());
    EXPECT_EQ(declared[i]->GetDatatype(), pin->GetDatatype());
    EXPECT_EQ(declared[i]->GetDefaultRef(), pin->GetDefaultRef());
    EXPECT_EQ(declared[i]->GetFlags(), pin->GetFlags());
  }
}

}  // namespace
}  // namespace fixed_values_test
}  // namespace wvtest
