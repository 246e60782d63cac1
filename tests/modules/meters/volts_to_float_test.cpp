// "VoltsToFloat" on the module bench at 44.1 and 48 kHz, with sub-blocks of 96 and of the prime
// 1021: the first value at time 0, the decibel and volt readings of each response, the PPM
// ballistics, the unsent small moves and the sleep, the intervals, the static record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "modules/meters/meters_modules.h"
#include "modules/meters/ug_volts_to_float.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace volts_to_float_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

using Param = std::tuple<int, float>;  // host block (= sub-block), sample rate

class VoltsToFloatTest : public testing::TestWithParam<Param> {
 protected:
  VoltsToFloatTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterMetersModules(bench.Registry());
    meter = bench.AddAs<ug_volts_to_float>(u"VoltsToFloat");
    out = &bench.Record(meter, u"Float Out");
  }
  float Rate() const { return std::get<1>(GetParam()); }

  ModuleBench bench;
  ug_volts_to_float* meter = nullptr;
  Recorder* out = nullptr;
};

// The first tick, at time 0, always sends: a silent level reads -150 dB ("dB HeadRoom" +150) or
// 0 V. A static 0.5 then reads 20 log10(0.5) + 10 = 3.98 in "dB Peak" and -3.98 in
// "dB HeadRoom" at the next tick; about 5 V in " Volts DC Average" and " Volts RMS" once settled
// (the single-precision one-pole stalls within 1e-4 of its target, where a step rounds to
// nothing); each response's module ends asleep.
TEST_P(VoltsToFloatTest, FirstAndSettledReadingsOfEachResponse) {
  struct Case {
    std::int16_t response;
    double first;
    double settled;
    double tolerance;
  };
  const Case cases[] = {
      {ug_volts_to_float::kDbVu, -150.0, 3.9794, 2e-3},
      {ug_volts_to_float::kDbPpm, -150.0, 3.9794, 2e-3},
      {ug_volts_to_float::kDbPeak, -150.0, 3.9794, 1e-4},
      {ug_volts_to_float::kDbHeadRoom, 150.0, -3.9794, 1e-4},
      {ug_volts_to_float::kVoltsDcFast, 0.0, 5.0, 0.0},
      {ug_volts_to_float::kVoltsDcAverage, 0.0, 5.0, 1e-3},
      {ug_volts_to_float::kVoltsRms, 0.0, 5.0, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    ModuleBench b(std::get<0>(GetParam()), Rate());
    RegisterMetersModules(b.Registry());
    auto* m = b.AddAs<ug_volts_to_float>(u"VoltsToFloat");
    Recorder& r = b.Record(m, u"Float Out");
    b.Drive(m, u"Response").Hold(c.response);
    b.Drive(m, u"Volts In").Hold(0.5, 1);
    b.Run(static_cast<int>(Rate()) * 4);
    EXPECT_EQ(b.Allocations(), 0);
    ASSERT_GE(r.values.size(), 2u);
    EXPECT_EQ(r.values[0].time, 0);
    EXPECT_NEAR(r.values[0].number, c.first, 1e-4);
    if (c.response == ug_volts_to_float::kDbPeak || c.response == ug_volts_to_float::kDbHeadRoom ||
        c.response == ug_volts_to_float::kVoltsDcFast) {
      EXPECT_EQ(r.values.size(), 2u) << "the level jumps and stays";
      EXPECT_EQ(r.values[1].time, m->Interval());
    }
    EXPECT_NEAR(r.LastValue(), c.settled, c.tolerance);
    EXPECT_FALSE(b.OnRunList(m)) << "asleep";
    EXPECT_FALSE(m->TimerRunning());
  }
}

// "dB PPM" follows the RMS up with the 17 ms coefficient and down with the 650 ms one: 17 ms
// into a 0.5 burst the level is near (1 - 1/e) of 0.5 (the 100 Hz mean square lags it a little);
// 650 ms after the burst it has fallen to near 1/e of where it was.
TEST_P(VoltsToFloatTest, PpmRisesWithSeventeenAndFallsWithSixHundredFiftyMilliseconds) {
  bench.Drive(meter, u"Response").Hold(ug_volts_to_float::kDbPpm);
  const int rise = static_cast<int>(0.017f * Rate());
  const int burst = static_cast<int>(Rate() / 2);
  const int fall = static_cast<int>(0.65f * Rate());
  bench.Drive(meter, u"Volts In").Stream([burst](SampleTime t) {
    return t < burst ? 0.5f * (t % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
  });
  bench.Run(rise);
  const float risen = meter->Level();
  EXPECT_GT(risen, 0.5f * (1.0f - std::exp(-1.0f)) * 0.85f);
  EXPECT_LT(risen, 0.5f * (1.0f - std::exp(-1.0f)));
  bench.Run(burst - rise);
  const float top = meter->Level();
  EXPECT_NEAR(top, 0.5f, 1e-3f);
  bench.Run(fall);
  EXPECT_NEAR(meter->Level() / top, std::exp(-1.0f), 0.02f);
}

// " Volts DC (Fast)" sends the input's sample at the tick, times 10, with no smoothing; a
// streaming input keeps the timer at one value per interval.
TEST_P(VoltsToFloatTest, VoltsDcFastSendsTheSampleAtTheTick) {
  bench.Drive(meter, u"Response").Hold(ug_volts_to_float::kVoltsDcFast);
  bench.Drive(meter, u"Update Rate").Hold(40);
  const auto ramp = [](SampleTime t) { return 0.0001f * static_cast<float>(t % 5000); };
  bench.Drive(meter, u"Volts In").Stream(ramp);
  bench.Run(static_cast<int>(Rate()));
  ASSERT_GE(out->values.size(), 39u);
  const int interval = ug_volts_to_float::TickInterval(Rate(), 40);
  for (std::size_t i = 1; i < out->values.size(); ++i) {
    const SampleTime t = static_cast<SampleTime>(i) * interval;
    EXPECT_EQ(out->values[i].time, t);
    EXPECT_EQ(out->values[i].number, ramp(t) * 10.0f);
  }
}

// A NaN sample is shown once; the detector then starts again from silence and reads the input.
TEST_P(VoltsToFloatTest, ANonFiniteLevelIsSentOnceThenForgotten) {
  bench.Drive(meter, u"Response").Hold(ug_volts_to_float::kVoltsRms);
  std::vector<float> samples(
      static_cast<std::size_t>(ug_volts_to_float::TickInterval(Rate(), 10) + 1), 0.5f);
  samples[samples.size() - 3] = std::numeric_limits<float>::quiet_NaN();
  bench.Drive(meter, u"Volts In").Stream(samples);
  bench.Run(static_cast<int>(Rate()) * 4);
  int nans = 0;
  for (const auto& v : out->values) nans += std::isnan(v.number) ? 1 : 0;
  EXPECT_EQ(nans, 1);
  EXPECT_NEAR(out->LastValue(), 5.0, 1e-3);
  EXPECT_FALSE(bench.OnRunList(meter));
}

// A "Response" change while asleep wakes the module: the new reading reaches the output, here
// the same level of 0.5 in volts.
TEST_P(VoltsToFloatTest, AResponseChangeWhileAsleepIsShown) {
  bench.Drive(meter, u"Response")
      .Hold(ug_volts_to_float::kDbPeak)
      .Hold(ug_volts_to_float::kVoltsDcAverage, static_cast<SampleTime>(Rate()) * 2);
  bench.Drive(meter, u"Volts In").Hold(0.5);
  bench.Run(static_cast<int>(Rate()) * 2 - 1);
  EXPECT_FALSE(bench.OnRunList(meter));
  EXPECT_NEAR(out->LastValue(), 3.9794, 1e-4);
  bench.Run(static_cast<int>(Rate()) * 4);
  EXPECT_NEAR(out->LastValue(), 5.0, 1e-3);
  EXPECT_FALSE(bench.OnRunList(meter)) << "asleep again";
}

INSTANTIATE_TEST_SUITE_P(Rates, VoltsToFloatTest,
                         testing::Combine(testing::Values(96, 1021),
                                          testing::Values(44100.0f, 48000.0f)),
                         wvtest::SubBlockRateName);

// The interval: rate / float(update rate + 0.03), truncated, at least one sample; the default
// (10 Hz) is in place from Open.
TEST(VoltsToFloatIntervalTest, FromTheUpdateRate) {
  EXPECT_EQ(ug_volts_to_float::TickInterval(44100.0f, 10), 4396);
  EXPECT_EQ(ug_volts_to_float::TickInterval(48000.0f, 1), static_cast<int>(48000.0f / 1.03f));
  EXPECT_EQ(ug_volts_to_float::TickInterval(1.0f, 40), 1);
  EXPECT_EQ(ug_volts_to_float::TickInterval(44100.0f, -1), 1);
  ModuleBench bench(96);
  RegisterMetersModules(bench.Registry());
  auto* meter = bench.AddAs<ug_volts_to_float>(u"VoltsToFloat");
  Recorder& out = bench.Record(meter, u"Float Out");
  bench.Drive(meter, u"Volts In").Stream([](SampleTime t) { return 0.001f * (t % 100); });
  bench.Run(4397);
  EXPECT_EQ(meter->Interval(), 4396);
  ASSERT_EQ(out.values.size(), 2u);
  EXPECT_EQ(out.values[1].time, 4396);
}

// The decibel scale: 1.0 reads +10, 0.1 -10, below 1e-8 -150; volts are the level times 10.
TEST(VoltsToFloatReadingTest, DecibelsAndVolts) {
  EXPECT_FLOAT_EQ(ug_volts_to_float::Reading(ug_volts_to_float::kDbVu, 1.0f), 10.0f);
  EXPECT_FLOAT_EQ(ug_volts_to_float::Reading(ug_volts_to_float::kDbPeak, 0.1f), -10.0f);
  EXPECT_EQ(ug_volts_to_float::Reading(ug_volts_to_float::kDbPpm, 9e-9f), -150.0f);
  EXPECT_EQ(ug_volts_to_float::Reading(ug_volts_to_float::kDbHeadRoom, 0.0f), 150.0f);
  EXPECT_EQ(ug_volts_to_float::Reading(ug_volts_to_float::kVoltsRms, 0.25f), 2.5f);
  EXPECT_EQ(ug_volts_to_float::Reading(9, 0.25f), 2.5f) << "above the list: volts";
  EXPECT_FLOAT_EQ(ug_volts_to_float::Reading(-1, 1.0f), 10.0f) << "below it: decibels";
}

// Registered from its static record; the declared pins are the record's.
TEST(VoltsToFloatRecordTest, DeclaredPinsAreTheRecordsPins) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  const Module_Info* info = registry.FindModule(u"VoltsToFloat");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFlags() & CF_BUILT_IN_PINS, 0);
  ug_volts_to_float module;
  kit::PinList declared;
  module.ListInterface(declared);
  ASSERT_EQ(declared.size(), info->dsp_pins().size());
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const InterfaceObject* pin = info->FindPin(static_cast<int>(i));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(declared[i]->GetNameRef(), pin->GetNameRef());
    EXPECT_EQ(declared[i]->GetDatatype(), pin->GetDatatype());
    EXPECT_EQ(declared[i]->GetDefaultRef(), pin->GetDefaultRef());
    EXPECT_EQ(declared[i]->GetFlags(), pin->GetFlags());
  }
}

}  // namespace
}  // namespace volts_to_float_test
