// "Volt Meter" on the module bench at 44.1 and 48 kHz, with sub-blocks of 96 and of the prime
// 1021: the first reading at time 0, readings towards the average every interval, the sleep once
// the input is static and the reading settled, "AC RMS", waking on "Mode", non-finite averages,
// and the intervals at extreme rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "modules/meters/meters_modules.h"
#include "modules/meters/ug_volt_meter.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace volt_meter_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

using Param = std::tuple<int, float>;  // host block (= sub-block), sample rate

class VoltMeterTest : public testing::TestWithParam<Param> {
 protected:
  VoltMeterTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterMetersModules(bench.Registry());
    meter = bench.AddAs<ug_volt_meter>(u"Volt Meter");
    reading = &bench.Record(meter, u"patchValue");
  }
  int Rate() const { return static_cast<int>(std::get<1>(GetParam())); }

  ModuleBench bench;
  ug_volt_meter* meter = nullptr;
  Recorder* reading = nullptr;
};

// A static 0.5 (5 V) in "DC": 0 at time 0, then one reading per rate / 2 samples climbing to
// 5.0; the first tick without a change (the input having been seen static before) stops the
// timer and the module sleeps. The same at "Fast" every rate / 5 samples.
TEST_P(VoltMeterTest, AStaticInputReadsTowardsItsVoltageThenSleeps) {
  for (const int rate_per_second : {2, 5}) {
    SCOPED_TRACE(rate_per_second);
    ModuleBench b(std::get<0>(GetParam()), std::get<1>(GetParam()));
    RegisterMetersModules(b.Registry());
    auto* m = b.AddAs<ug_volt_meter>(u"Volt Meter");
    Recorder& r = b.Record(m, u"patchValue");
    b.Drive(m, u"Signal in").Hold(0.5);
    b.Drive(m, u"Update Rate").Hold(rate_per_second);
    b.Run(4 * Rate());
    EXPECT_EQ(b.Allocations(), 0);
    ASSERT_GE(r.values.size(), 2u);
    EXPECT_EQ(r.values[0].time, 0);
    EXPECT_EQ(r.values[0].number, 0.0);
    const int interval = Rate() / rate_per_second;
    for (std::size_t i = 1; i < r.values.size(); ++i) {
      EXPECT_EQ(r.values[i].time, static_cast<SampleTime>(i) * interval) << i;
      EXPECT_NEAR(r.values[i].number, 5.0, 1e-3) << i;
      EXPECT_GE(r.values[i].number, r.values[i - 1].number) << "climbs";
    }
    EXPECT_NEAR(r.LastValue(), 5.0, 1e-5);
    EXPECT_LE(r.values.size(), 4u) << "the reading settles within a few ticks";
    EXPECT_FALSE(m->TimerRunning());
    EXPECT_FALSE(b.OnRunList(m)) << "asleep";
  }
}

// "AC RMS" averages the squares and takes no root: 0.5 reads 2.5. A "Mode" change while asleep
// wakes the module and restarts the timer: the reading moves to 5.0 an interval later.
TEST_P(VoltMeterTest, AcRmsReadsTheMeanSquareAndModeWakesIt) {
  bench.Drive(meter, u"Signal in").Hold(0.5);
  bench.Drive(meter, u"Mode").Hold(ug_volt_meter::kAcRms).Hold(ug_volt_meter::kDc, 3 * Rate());
  bench.Run(3 * Rate() - 10);
  EXPECT_NEAR(reading->LastValue(), 2.5, 1e-4);
  EXPECT_FALSE(bench.OnRunList(meter));
  const std::size_t before = reading->values.size();
  bench.Run(3 * Rate());
  ASSERT_GT(reading->values.size(), before);
  EXPECT_EQ(reading->values[before].time, 3 * Rate() + Rate() / 2);
  EXPECT_NEAR(reading->LastValue(), 5.0, 1e-4);
  EXPECT_FALSE(bench.OnRunList(meter)) << "asleep again";
}

// A streaming input keeps the timer running: a 5 V sine reads near 0 in "DC".
TEST_P(VoltMeterTest, AStreamingInputKeepsTicking) {
  const double w = 2.0 * 3.141592653589793 * 441.0 / Rate();
  bench.Drive(meter, u"Signal in").Stream([w](SampleTime t) {
    return static_cast<float>(0.5 * std::sin(w * static_cast<double>(t)));
  });
  bench.Run(5 * Rate());
  EXPECT_GE(reading->values.size(), 9u);
  EXPECT_TRUE(meter->TimerRunning());
  EXPECT_NEAR(reading->LastValue(), 0.0, 0.2);
}

// A NaN sample makes the average NaN: it is sent once, the average starts again from 0 at the
// next tick, and the reading recovers to the input's 5 V although the input is static by then.
TEST_P(VoltMeterTest, ANonFiniteAverageIsSentOnceThenReset) {
  // The NaN is in the last run before the first tick after time 0.
  std::vector<float> samples(static_cast<std::size_t>(Rate() / 2 + 1), 0.5f);
  samples[Rate() / 2 - 1] = std::numeric_limits<float>::quiet_NaN();
  bench.Drive(meter, u"Signal in").Stream(samples);
  bench.Run(6 * Rate());
  int nans = 0;
  for (const auto& v : reading->values) nans += std::isnan(v.number) ? 1 : 0;
  EXPECT_EQ(nans, 1);
  EXPECT_NEAR(reading->LastValue(), 5.0, 1e-4);
  EXPECT_FALSE(bench.OnRunList(meter));
}

INSTANTIATE_TEST_SUITE_P(Rates, VoltMeterTest,
                         testing::Combine(testing::Values(96, 1021),
                                          testing::Values(44100.0f, 48000.0f)),
                         wvtest::SubBlockRateName);

// The average of one run: the old average keeps the weight 1000 - n (in double, times the
// single-precision 0.001); a run longer than 1000 samples takes its own mean.
TEST(VoltMeterAverageTest, WeighsTheRunByItsLength) {
  constexpr double k = 0.001f;
  struct Case {
    float average, sum;
    int n;
    float expected;
  };
  const Case cases[] = {
      {0.0f, 48.0f, 96, static_cast<float>(48.0 * k)},
      {0.25f, 48.0f, 96, static_cast<float>((904.0 * 0.25 + 48.0) * k)},
      {0.3f, 500.0f, 1000, static_cast<float>(500.0 * k)},
      {0.3f, 510.5f, 1021, 0.5f},
      {-7.0f, 4096.0f, 4096, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ug_volt_meter::Average(c.average, c.sum, c.n), c.expected) << c.n;
  }
  EXPECT_EQ(ug_volt_meter::ReadingsPerSecond(0), 2);
  EXPECT_EQ(ug_volt_meter::ReadingsPerSecond(-3), 2);
  EXPECT_EQ(ug_volt_meter::ReadingsPerSecond(5), 5);
}

// At a sample rate of 1 Hz an interval would be 0 samples: each tick comes at least one sample
// after the one before, and an "Update Rate" below 0 reads as 2.
TEST(VoltMeterIntervalTest, EveryTickIsAtLeastOneSampleOn) {
  ModuleBench bench(7, 1.0f);
  RegisterMetersModules(bench.Registry());
  auto* meter = bench.AddAs<ug_volt_meter>(u"Volt Meter");
  Recorder& reading = bench.Record(meter, u"patchValue");
  bench.Drive(meter, u"Signal in").Stream([](SampleTime t) { return 0.01f * t; });
  bench.Drive(meter, u"Update Rate").Hold(5).Hold(-4, 50);
  bench.Run(100);
  ASSERT_GE(reading.values.size(), 90u);
  for (std::size_t i = 1; i < reading.values.size(); ++i)
    EXPECT_GT(reading.values[i].time, reading.values[i - 1].time);

  ModuleBench slow(96, 44100.0f);
  RegisterMetersModules(slow.Registry());
  auto* m = slow.AddAs<ug_volt_meter>(u"Volt Meter");
  Recorder& r = slow.Record(m, u"patchValue");
  slow.Drive(m, u"Signal in").Stream([](SampleTime t) { return 0.01f * (t % 7); });
  slow.Drive(m, u"Update Rate").Hold(-4);
  slow.Run(3 * 22050 + 1);
  ASSERT_EQ(r.values.size(), 4u);
  EXPECT_EQ(r.values[3].time, 3 * 22050);
}

}  // namespace
}  // namespace volt_meter_test
