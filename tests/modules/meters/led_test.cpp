// "LED Indicator" and "Peak Meter" on the module bench at 44.1 and 48 kHz, with sub-blocks of 96
// and of the prime 1021: the first tick, lighting within the run, the sleep lit or dark, the
// strict threshold; the peak meter's decibel and linear displays, the fall of 20 per tick, the
// signed peak, and the timer that stops while the module stays on the run list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "modules/meters/meters_modules.h"
#include "modules/meters/ug_led.h"
#include "modules/meters/ug_peak_meter.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace led_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

using Param = std::tuple<int, float>;  // host block (= sub-block), sample rate

std::vector<double> Numbers(const Recorder& r) {
  std::vector<double> out;
  for (const auto& v : r.values) out.push_back(v.number);
  return out;
}

class MeterTest : public testing::TestWithParam<Param> {
 protected:
  MeterTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterMetersModules(bench.Registry());
  }
  int Interval() const { return static_cast<int>(std::get<1>(GetParam())) / 6; }
  ModuleBench bench;
};

using LedTest = MeterTest;

// The first tick at time 0 sends 0; a static 0.5 from sample 1 lights the LED in the run that
// first scans it (1000 at that run's start); the LED sleeps lit at the second tick. 0.2 stays
// dark and sleeps the same way.
TEST_P(LedTest, LightsWithinTheRunAndSleepsAtTheSecondTick) {
  for (const float input : {0.5f, 0.2f}) {
    SCOPED_TRACE(input);
    ModuleBench b(std::get<0>(GetParam()), std::get<1>(GetParam()));
    RegisterMetersModules(b.Registry());
    auto* led = b.AddAs<ug_led>(u"LED Indicator");
    Recorder& r = b.Record(led, u"patchValue");
    b.Pin(led, u"Threshold")->SetDefault(u"3.333");  // as a design gives it
    b.Drive(led, u"Signal in").Hold(input, 1);
    b.Run(2 * Interval() - 1);
    EXPECT_TRUE(b.OnRunList(led));
    b.Run(Interval() * 4);
    EXPECT_EQ(b.Allocations(), 0);
    ASSERT_FALSE(r.values.empty());
    EXPECT_EQ(r.values[0].time, 0);
    EXPECT_EQ(r.values[0].number, 0.0);
    if (input > 0.3333f) {
      ASSERT_EQ(r.values.size(), 2u);
      EXPECT_EQ(r.values[1].time, 1);
      EXPECT_EQ(r.values[1].number, 1000.0);
    } else {
      EXPECT_EQ(r.values.size(), 1u);
    }
    EXPECT_FALSE(b.OnRunList(led)) << "asleep at the second tick";
    EXPECT_FALSE(led->TimerRunning());
  }
}

// A signal exactly at the threshold does not light; just above it does. A streaming signal that
// crosses it once lights at its run and goes dark at the first tick after a whole interval
// without a crossing.
TEST_P(LedTest, TheThresholdIsStrictAndTheLedGoesDarkAfterAQuietInterval) {
  auto* led = bench.AddAs<ug_led>(u"LED Indicator");
  Recorder& r = bench.Record(led, u"patchValue");
  bench.Drive(led, u"Threshold").Hold(0.25);
  const SampleTime over = Interval() + 500;
  bench.Drive(led, u"Signal in").Stream([over](SampleTime t) {
    return t == over ? std::nextafter(0.25f, 1.0f) : 0.25f;
  });
  bench.Run(5 * Interval());
  ASSERT_EQ(Numbers(r), (std::vector<double>{0.0, 1000.0, 0.0}));
  EXPECT_LE(r.values[1].time, over);
  EXPECT_GT(r.values[1].time, over - std::get<0>(GetParam()));
  EXPECT_EQ(r.values[2].time, 3 * Interval()) << "dark after a whole quiet interval";
  EXPECT_TRUE(led->TimerRunning()) << "a streaming input keeps the timer";
}

INSTANTIATE_TEST_SUITE_P(Rates, LedTest,
                         testing::Combine(testing::Values(96, 1021),
                                          testing::Values(44100.0f, 48000.0f)),
                         wvtest::SubBlockRateName);

using PeakMeterTest = MeterTest;

// Decibel: silence from -1 falls by 20 per tick to -100 ("patchValue" -210, -410, -610, -810,
// -1000); then the timer stops but the module stays on the run list.
TEST_P(PeakMeterTest, FirstTicksFallFromMinusOneToTheFloor) {
  auto* meter = bench.AddAs<ug_peak_meter>(u"Peak Meter");
  Recorder& r = bench.Record(meter, u"patchValue");
  bench.Run(8 * Interval());
  EXPECT_EQ(Numbers(r), (std::vector<double>{-210.0, -410.0, -610.0, -810.0, -1000.0}));
  for (std::size_t i = 0; i < r.values.size(); ++i)
    EXPECT_EQ(r.values[i].time, static_cast<SampleTime>(i) * Interval());
  EXPECT_FALSE(meter->TimerRunning());
  EXPECT_TRUE(bench.OnRunList(meter)) << "HoldPeak runs on";
}

// Displays of static peaks (x 10 on "patchValue"): Decibel 0.5 reads 900, 1.0 reads 967.73;
// Linear 0.8 reads 800; a constant -0.5 reads its own level: -1000 and -500.
TEST_P(PeakMeterTest, StaticPeaksInDecibelAndLinear) {
  struct Case {
    std::int16_t response;
    float input;
    double reading;
  };
  const Case cases[] = {
      {ug_peak_meter::kDecibel, 0.5f, 900.0},  {ug_peak_meter::kDecibel, 1.0f, 967.73},
      {ug_peak_meter::kLinear, 0.8f, 800.0},   {ug_peak_meter::kDecibel, -0.5f, -1000.0},
      {ug_peak_meter::kLinear, -0.5f, -500.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ModuleBench b(std::get<0>(GetParam()), std::get<1>(GetParam()));
    RegisterMetersModules(b.Registry());
    auto* meter = b.AddAs<ug_peak_meter>(u"Peak Meter");
    Recorder& r = b.Record(meter, u"patchValue");
    b.Drive(meter, u"Response").Hold(c.response);
    b.Drive(meter, u"Signal in").Hold(c.input);
    b.Run(10 * Interval());
    EXPECT_EQ(b.Allocations(), 0);
    EXPECT_NEAR(r.LastValue(), c.reading, 0.01);
    EXPECT_FALSE(meter->TimerRunning()) << "settled";
  }
}

// A 0.5 signal that stops: the display rises to 90 at once, then falls 70, 50, ... by 20 per
// tick down to -100 from the first tick whose interval held no peak.
TEST_P(PeakMeterTest, SilenceAfterAPeakFallsByTwentyPerTick) {
  auto* meter = bench.AddAs<ug_peak_meter>(u"Peak Meter");
  Recorder& r = bench.Record(meter, u"patchValue");
  const SampleTime stop = 2 * Interval() + 100;
  bench.Drive(meter, u"Signal in").Stream([stop](SampleTime t) {
    return t < stop ? (t % 2 == 0 ? 0.5f : -0.5f) : 0.0f;
  });
  bench.Run(14 * Interval());
  EXPECT_EQ(Numbers(r), (std::vector<double>{-210.0, 900.0, 700.0, 500.0, 300.0, 100.0, -100.0,
                                             -300.0, -500.0, -700.0, -900.0, -1000.0}));
}

INSTANTIATE_TEST_SUITE_P(Rates, PeakMeterTest,
                         testing::Combine(testing::Values(96, 1021),
                                          testing::Values(44100.0f, 48000.0f)),
                         wvtest::SubBlockRateName);

// The targets in closed form: 2.25 x 10 log10(2 x peak) + 90, floored at -100.
TEST(PeakMeterTargetTest, DecibelScale) {
  EXPECT_FLOAT_EQ(ug_peak_meter::Target(ug_peak_meter::kDecibel, 0.5f), 90.0f);
  EXPECT_NEAR(ug_peak_meter::Target(ug_peak_meter::kDecibel, 1.0f), 96.77, 0.01);
  EXPECT_NEAR(ug_peak_meter::Target(ug_peak_meter::kDecibel, 0.05f), 67.5, 1e-4);
  EXPECT_EQ(ug_peak_meter::Target(ug_peak_meter::kDecibel, 1e-9f), -100.0f);
  EXPECT_EQ(ug_peak_meter::Target(ug_peak_meter::kDecibel, 0.0f), -100.0f);
  EXPECT_FLOAT_EQ(ug_peak_meter::Target(7, 0.8f), 80.0f) << "any other response is linear";
}

// A NaN peak is shown once; the next tick jumps to the present target instead of keeping NaN.
TEST(PeakMeterNonFiniteTest, ANonFiniteDisplayJumpsToTheTargetAtTheNextTick) {
  ModuleBench bench(96);
  RegisterMetersModules(bench.Registry());
  auto* meter = bench.AddAs<ug_peak_meter>(u"Peak Meter");
  Recorder& r = bench.Record(meter, u"patchValue");
  bench.Drive(meter, u"Response").Hold(ug_peak_meter::kLinear);
  const int interval = 44100 / 6;
  std::vector<float> samples(static_cast<std::size_t>(interval) + 2, 0.5f);
  samples[static_cast<std::size_t>(interval) - 1] = std::numeric_limits<float>::infinity();
  bench.Drive(meter, u"Signal in").Stream(samples);
  bench.Run(6 * interval);
  std::vector<double> numbers = Numbers(r);
  ASSERT_GE(numbers.size(), 3u);
  EXPECT_TRUE(std::isinf(numbers[1]));
  EXPECT_EQ(numbers[2], 500.0);
  EXPECT_EQ(r.LastValue(), 500.0);
  EXPECT_FALSE(meter->TimerRunning());
}

}  // namespace
}  // namespace led_test
