// "1 Pole LP" and "1 Pole HP": the pole from both pitch scales and the table, the step bit for
// bit against a float32 model with the high-pass exactly the input less the low-pass, the -3 dB
// point at 44.1 and 48 kHz, and settling to sleep on a held input and after NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_filter_1pole.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"

namespace wvtest {
namespace one_pole_filter_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uniform noise in [-amplitude, amplitude), the same on every run.
std::vector<float> Noise(int count, float amplitude) {
  return wvtest::Noise(count, amplitude, 777);
}

// A low-pass and a high-pass on one bench, both fed by the same "Signal" and "Pitch" drivers.
struct OnePoleRig {
  explicit OnePoleRig(int host_block, float rate = 44100.0f) : bench(host_block, rate) {
    RegisterSignalModules(bench.Registry());
    low = bench.AddAs<ug_filter_1pole>(u"1 Pole LP");
    high = bench.AddAs<ug_filter_1pole_hp>(u"1 Pole HP");
    signal = &bench.Drive(low, u"Signal");
    pitch = &bench.Drive(low, u"Pitch");
    bench.Connect(signal->Output(), bench.Pin(high, u"Signal"));
    bench.Connect(pitch->Output(), bench.Pin(high, u"Pitch"));
    low_out = &bench.Record(low, u"Output");
    high_out = &bench.Record(high, u"Output");
  }
  void FreqScale(std::int16_t scale, SampleTime at = 0) {
    bench.Drive(low, u"Freq Scale").Hold(scale, at);
    bench.Drive(high, u"Freq Scale").Hold(scale, at);
  }

  ModuleBench bench;
  ug_filter_1pole* low;
  ug_filter_1pole* high;
  Driver* signal;
  Driver* pitch;
  Recorder* low_out;
  Recorder* high_out;
};

double Pole(double hz, double rate) { return std::exp(-2.0 * M_PI * hz / rate); }

TEST(OnePoleFilterTest, PoleFromTheTableAndTheFormula) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    const double upper = 0.495 * rate;
    struct Case {
      std::int16_t scale;
      float pitch;
      double hz;
      double tolerance;
    };
    const Case cases[] = {
        {filter::kVoltsPerKhz, 0.3f, 3000.0, 1e-7},
        {filter::kVoltsPerKhz, 2.5f, upper, 1e-7},  // 25 kHz clamps to 0.495 fs
        {filter::kVoltsPerKhz, kNaN, upper, 1e-7},
        {filter::kVoltsPerKhz, -0.2f, 0.0, 0.0},  // negative: 0 Hz, a = 1, never above
        {filter::kVoltsPerOctave, -0.1f, 6.875, 1e-7},
        {filter::kVoltsPerOctave, 1.0f, 14080.0, 1e-5},  // the table's last point
        {filter::kVoltsPerOctave, 1.6f, 14080.0, 1e-5},  // above 10 V: the same point
        {filter::kVoltsPerOctave, 0.5f, 440.0, 1e-5},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << " pitch " << c.pitch);
      OnePoleRig rig(64, rate);
      rig.signal->Hold(0.0);
      rig.pitch->Hold(0.0);
      rig.FreqScale(c.scale);
      rig.bench.Run(1);
      rig.low->CalcCoefficient(c.pitch);
      EXPECT_NEAR(rig.low->GetCoefficient(), Pole(c.hz, rate), c.tolerance);
      EXPECT_LE(rig.low->GetCoefficient(), 1.0f);
    }
    // The table at its points agrees with the formula.
    OnePoleRig rig(64, rate);
    rig.signal->Hold(0.0);
    rig.pitch->Hold(0.0);
    rig.bench.Run(1);
    for (int i = 0; i <= 512; ++i) {
      rig.low->CalcCoefficient(i / 512.0f);
      const double hz = std::min(440.0 * std::exp2(10.0 * i / 512.0 - 5.0), upper);
      ASSERT_NEAR(rig.low->GetCoefficient(), Pole(hz, rate), 1e-5) << i;
    }
  }
}

// "Freq Scale" recomputes the pole at its sample, also while "Pitch" streams.
TEST(OnePoleFilterTest, FreqScaleRecomputesWhilePitchStreams) {
  OnePoleRig rig(64);
  rig.signal->Hold(0.0);
  rig.pitch->Stream([](SampleTime) { return 0.3f; });
  rig.FreqScale(filter::kVoltsPerOctave);
  rig.FreqScale(filter::kVoltsPerKhz, 100);
  rig.bench.Run(100);
  EXPECT_NEAR(rig.low->GetCoefficient(), Pole(440.0 * std::exp2(-2.0), 44100), 1e-5);
  rig.bench.Run(1);
  EXPECT_NEAR(rig.low->GetCoefficient(), Pole(3000.0, 44100), 1e-7);
}

// The "1 Volt/kHz" poles of four samples at once are the one-sample poles, bit for bit.
TEST(OnePoleFilterTest, FourSamplePolesAreTheOneSamplePoles) {
  one_pole::Rates rates;
  std::vector<float> pitch = {kNaN, std::numeric_limits<float>::infinity(), -1.0f, 0.0f, 9.0f,
                              0.5f};
  for (int i = 0; i < 20000; ++i) pitch.push_back(-0.5f + 3.0f * i / 20000.0f);
  while (pitch.size() % 4 != 0) pitch.push_back(0.3f);
  for (std::size_t i = 0; i < pitch.size(); i += 4) {
    alignas(16) float four[4];
    one_pole::CalcKhz4(rates, &pitch[i], four);
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(
          std::bit_cast<std::uint32_t>(four[j]),
          std::bit_cast<std::uint32_t>(one_pole::Calc<filter::kVoltsPerKhz>(rates, pitch[i + j])))
          << pitch[i + j];
    }
  }
}

class OnePoleBlocksTest : public testing::TestWithParam<int> {};

// Noise through both: the low-pass is the float model sample for sample, and the high-pass is
// exactly the input less the low-pass. (Added back in float, low + high can differ from the input
// by half a unit in the last place of the high-pass sample; the difference itself is exact.)
TEST_P(OnePoleBlocksTest, LowAndHighPassAreComplementaryBitForBit) {
  for (const bool streamed_pitch : {false, true}) {
    SCOPED_TRACE(streamed_pitch ? "pitch streams" : "pitch held");
    OnePoleRig rig(GetParam());
    std::vector<float> noise = Noise(1000, 1.0f);
    noise[0] = 0.0f;
    rig.signal->Stream(noise);
    if (streamed_pitch) {
      rig.pitch->Stream([](SampleTime) { return 0.55f; });
    } else {
      rig.pitch->Hold(0.55);
    }
    rig.bench.Run(1000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    const float a = rig.low->GetCoefficient();
    ASSERT_EQ(rig.high->GetCoefficient(), a);
    float y = 0.0f;
    for (int i = 0; i < 1000; ++i) {
      const float x = noise[i];
      y = (x + a * (y - x) + 1e-18f) - 1e-18f;
      ASSERT_EQ(rig.low_out->samples[i], y) << i;
      ASSERT_EQ(rig.high_out->samples[i], x - rig.low_out->samples[i]) << i;
    }
  }
}

// A held 1 V: the low-pass holds 0.1 (preset at once), the high-pass 0; once the watcher finds
// them settled (its look a second on) "Output" stops and both sleep.
TEST_P(OnePoleBlocksTest, HeldInputSettlesAndSleeps) {
  OnePoleRig rig(GetParam());
  rig.signal->Hold(0.1);
  rig.pitch->Hold(0.5);
  rig.bench.Run(44100 + 2 * 4096);
  EXPECT_FALSE(rig.bench.OnRunList(rig.low));
  EXPECT_FALSE(rig.bench.OnRunList(rig.high));
  for (float x : rig.low_out->samples) ASSERT_EQ(x, 0.1f);
  for (float x : rig.high_out->samples) ASSERT_EQ(x, 0.0f);
  for (Recorder* out : {rig.low_out, rig.high_out}) {
    ASSERT_EQ(out->states.size(), 2u);
    EXPECT_EQ(out->states[0], (StateChange{0, ST_RUN}));
    EXPECT_EQ(out->states[1].state, ST_STATIC) << "the stop";
  }
  EXPECT_EQ(rig.low->GetState(), 0.1f);
}

// A change of the held input moves the low-pass towards it, settles and sleeps again.
TEST_P(OnePoleBlocksTest, NewHeldValueWakesAndSettles) {
  OnePoleRig rig(GetParam());
  rig.signal->Hold(0.1).Hold(-0.2, 50000);
  rig.pitch->Hold(0.5);
  rig.bench.Run(50000);
  EXPECT_FALSE(rig.bench.OnRunList(rig.low));
  rig.bench.Run(100);
  EXPECT_TRUE(rig.bench.OnRunList(rig.low));
  EXPECT_GT(rig.low_out->samples[50001], -0.2f);
  EXPECT_LT(rig.low_out->samples[50001], 0.1f);
  rig.bench.Run(2 * 44100);
  EXPECT_FALSE(rig.bench.OnRunList(rig.low));
  EXPECT_EQ(rig.low_out->samples.back(), -0.2f);
  EXPECT_EQ(rig.high_out->samples.back(), 0.0f);
}

// NaN in a stream is cleared by the watcher within a second; the outputs are finite again.
TEST_P(OnePoleBlocksTest, NanBurstIsCleared) {
  OnePoleRig rig(GetParam());
  std::vector<float> input = Noise(60000, 0.5f);
  for (int i = 300; i < 303; ++i) input[i] = kNaN;
  rig.signal->Stream(input);
  rig.pitch->Hold(0.5);
  rig.bench.Run(60000);
  ASSERT_TRUE(std::isnan(rig.low_out->samples[400]));
  for (SampleTime t = 44100 + 1; t < 60000; ++t) {
    ASSERT_TRUE(std::isfinite(rig.low_out->samples[t])) << t;
    ASSERT_TRUE(std::isfinite(rig.high_out->samples[t])) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, OnePoleBlocksTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

// The low-pass is 3 dB down at its cutoff.
TEST(OnePoleFilterTest, ThreeDecibelsDownAtTheCutoff) {
  for (const float rate : {44100.0f, 48000.0f}) {
    for (const auto& [pitch, scale, hz] : {std::tuple{0.1f, filter::kVoltsPerKhz, 1000.0},
                                           std::tuple{0.5f, filter::kVoltsPerOctave, 440.0}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, cutoff " << hz);
      OnePoleRig rig(512, rate);
      // A whole number of periods in the measured 8192 samples.
      const double tone = std::round(hz * 8192.0 / rate) * rate / 8192.0;
      rig.signal->Stream([&](SampleTime t) {
        return 0.1f * static_cast<float>(std::sin(2.0 * M_PI * tone * t / rate));
      });
      rig.pitch->Hold(pitch);
      rig.FreqScale(scale);
      rig.bench.Run(16384);
      const std::span<const float> tail(rig.low_out->samples.data() + 8192, 8192);
      const double db = 20.0 * std::log10(GoertzelAmplitude(tail, tone, rate) / 0.1);
      EXPECT_NEAR(db, -3.0, 0.15);
    }
  }
}

}  // namespace
}  // namespace one_pole_filter_test
}  // namespace wvtest
