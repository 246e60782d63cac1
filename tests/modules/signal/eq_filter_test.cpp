// "Parametric EQ": the cookbook coefficients against a double model, the identity where the
// formulas give no stable filter, gains at the centre and the band edges from the impulse
// response at 44.1 and 48 kHz, the step bit for bit against a float32 model, and the watcher:
// a held input, a NaN burst.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"

namespace wvtest {
namespace eq_filter_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uniform noise in [-amplitude, amplitude), the same on every run.
std::vector<float> Noise(int count, float amplitude) {
  return wvtest::Noise(count, amplitude, 2718);
}

struct EqRig {
  explicit EqRig(int host_block, float rate = 44100.0f) : bench(host_block, rate) {
    RegisterSignalModules(bench.Registry());
    filter = bench.AddAs<ug_filter_eq_parametric>(u"Parametric EQ");
    signal = &bench.Drive(filter, u"Signal");
    pitch = &bench.Drive(filter, u"Pitch");
    resonance = &bench.Drive(filter, u"Resonance");
    boost = &bench.Drive(filter, u"Boost/Cut");
    out = &bench.Record(filter, u"Output");
  }
  Driver& FreqScale() { return bench.Drive(filter, u"Freq Scale"); }

  ModuleBench bench;
  ug_filter_eq_parametric* filter;
  Driver* signal;
  Driver* pitch;
  Driver* resonance;
  Driver* boost;
  Recorder* out;
};

// The cookbook's peaking band in double, bandwidth in octaves.
struct Model {
  double b0, b1, b2, a0, a1, a2;
};
Model Cookbook(double hz, double octaves, double gain_db, double rate) {
  const double a = std::pow(10.0, gain_db / 40.0);
  const double w0 = 2.0 * M_PI * hz / rate;
  const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
  return {1 + alpha * a, -2 * std::cos(w0), 1 - alpha * a,
          1 + alpha / a, -2 * std::cos(w0), 1 - alpha / a};
}

void ExpectNearRelative(double got, double expected, const char* what) {
  EXPECT_NEAR(got, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << what;
}

// Held values at a state change: the raw coefficients as the cookbook gives them (within the
// library's rounding) and the normalised ones, on both pitch scales, above fs / 2 included
// (the frequency folds back).
TEST(EqFilterTest, CoefficientsFollowTheCookbook) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    struct Case {
      std::int16_t scale;
      float pitch, resonance, boost;
      double hz;
    };
    const Case cases[] = {
        {filter::kVoltsPerKhz, 0.1f, 0.1f, 0.12f, 1000.0},
        {filter::kVoltsPerKhz, 3.0f, 0.1f, 0.12f, 30000.0},
        {filter::kVoltsPerKhz, 0.3f, 0.05f, 0.6f, 3000.0},
        {filter::kVoltsPerOctave, 0.5f, 0.2f, -0.3f, 440.0},
        {filter::kVoltsPerOctave, 0.8f, 0.3f, 0.0f, 440.0 * 8.0},
        {filter::kVoltsPerOctave, -0.1f, 0.1f, 0.2f, 6.875},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << " pitch " << c.pitch);
      EqRig rig(64, rate);
      rig.signal->Hold(0.0);
      rig.pitch->Hold(c.pitch);
      rig.resonance->Hold(c.resonance);
      rig.boost->Hold(c.boost);
      rig.FreqScale().Hold(c.scale);
      rig.bench.Run(1);
      const Model m = Cookbook(c.hz, 10.0 * c.resonance, 100.0 * c.boost, rate);
      const parametric_eq::Raw& raw = rig.filter->GetRawCoefficients();
      ExpectNearRelative(raw.b0, m.b0, "b0");
      ExpectNearRelative(raw.b1, m.b1, "b1");
      ExpectNearRelative(raw.b2, m.b2, "b2");
      ExpectNearRelative(raw.a0, m.a0, "a0");
      ExpectNearRelative(raw.a1, m.a1, "a1");
      ExpectNearRelative(raw.a2, m.a2, "a2");
      const parametric_eq::Coefficients& n = rig.filter->GetCoefficients();
      EXPECT_EQ(n.b0, raw.b0 / raw.a0);
      EXPECT_EQ(n.b1, raw.b1 / raw.a0);
      EXPECT_EQ(n.b2, raw.b2 / raw.a0);
      EXPECT_EQ(n.a1, raw.a1 / raw.a0);
      EXPECT_EQ(n.a2, raw.a2 / raw.a0);
    }
  }
}

// Where the formulas give no stable filter they take their limit, the identity, and the output
// is the input: "Resonance" 0 (alpha 0: rounding would excite an undamped resonance), a
// frequency of 0 or below and a bandwidth below 0 (alpha 0 or negative), fs / 2 (sinh
// overflows), gains so large that alpha / A vanishes, and NaN on any control.
TEST(EqFilterTest, IdentityWhereTheFormulasGiveNoStableFilter) {
  struct Case {
    std::int16_t scale;
    float pitch, resonance, boost;
    int seconds;
  };
  const Case cases[] = {
      {filter::kVoltsPerKhz, 0.1f, 0.0f, 0.12f, 10},   // "Resonance" 0 at 1 kHz
      {filter::kVoltsPerKhz, 0.01f, 0.0f, 0.12f, 10},  // and at 100 Hz
      {filter::kVoltsPerKhz, 0.0f, 0.1f, 0.12f, 1},    // 0 Hz
      {filter::kVoltsPerKhz, -0.1f, 0.1f, 0.12f, 1},   // below 0 Hz
      {filter::kVoltsPerKhz, 0.1f, -0.1f, 0.12f, 1},   // bandwidth below 0
      {filter::kVoltsPerKhz, 2.205f, 0.1f, 0.12f, 1},  // fs / 2
      {filter::kVoltsPerKhz, 0.1f, 0.1f, 10.0f, 1},    // +1000 dB
      {filter::kVoltsPerKhz, kNaN, 0.1f, 0.12f, 1},
      {filter::kVoltsPerOctave, kNaN, 0.1f, 0.12f, 1},
      {filter::kVoltsPerKhz, 0.1f, kNaN, 0.12f, 1},
      {filter::kVoltsPerKhz, 0.1f, 0.1f, kNaN, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "pitch " << c.pitch << " resonance " << c.resonance << " boost " << c.boost);
    EqRig rig(512);
    const std::vector<float> noise = Noise(44100 * c.seconds, 0.5f);
    rig.signal->Stream(noise);
    rig.pitch->Hold(c.pitch);
    rig.resonance->Hold(c.resonance);
    rig.boost->Hold(c.boost);
    rig.FreqScale().Hold(c.scale);
    rig.bench.Run(static_cast<int>(noise.size()));
    const parametric_eq::Coefficients& n = rig.filter->GetCoefficients();
    EXPECT_EQ(n.b0, 1.0f);
    EXPECT_EQ(n.b1, 0.0f);
    EXPECT_EQ(n.b2, 0.0f);
    EXPECT_EQ(n.a1, 0.0f);
    EXPECT_EQ(n.a2, 0.0f);
    for (std::size_t i = 0; i < noise.size(); ++i) ASSERT_EQ(rig.out->samples[i], noise[i]) << i;
  }
}

// "Boost/Cut" 0 cancels the poles (b = a): ten seconds of noise come out within 1e-5.
TEST(EqFilterTest, NoBoostPassesTheInput) {
  EqRig rig(512);
  const std::vector<float> noise = Noise(441000, 0.5f);
  rig.signal->Stream(noise);
  rig.pitch->Hold(0.1);
  rig.resonance->Hold(0.1);
  rig.boost->Hold(0.0);
  rig.FreqScale().Hold(filter::kVoltsPerKhz);
  rig.bench.Run(441000);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    ASSERT_NEAR(rig.out->samples[i], noise[i], 1e-5) << i;
  }
}

// Gains from the impulse response at a centre of 1 kHz: +-60 dB at the centre for +-6 V, and
// for 1.2 V over one octave +12 dB at the centre and +6 dB at the band edges.
TEST(EqFilterTest, GainsAtTheCentreAndTheBandEdges) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    struct Case {
      float boost;
      double hz;
      double db;
    };
    const Case cases[] = {
        {0.6f, 1000.0, 60.0},   {-0.6f, 1000.0, -60.0},  {0.12f, 1000.0, 12.0},
        {0.12f, 707.1068, 6.0}, {0.12f, 1414.2136, 6.0}, {0.12f, 100.0, 0.08},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.boost << " at " << c.hz << " Hz");
      EqRig rig(512, rate);
      rig.signal->Stream(std::vector<float>{1.0f, 0.0f});
      rig.pitch->Hold(0.1);
      rig.resonance->Hold(0.1);
      rig.boost->Hold(c.boost);
      rig.FreqScale().Hold(filter::kVoltsPerKhz);
      constexpr int kLength = 16384;
      rig.bench.Run(kLength);
      const std::span<const float> response(rig.out->samples.data(), kLength);
      const double db = 20.0 * std::log10(std::abs(DftBin(response, c.hz * kLength / rate)));
      EXPECT_NEAR(db, c.db, 0.1);
    }
  }
}

class EqBlocksTest : public testing::TestWithParam<int> {};

// Noise through the band: every output sample is the float32 model's, with "Pitch" held (the
// fixed road) and streaming a constant (the modulated road).
TEST_P(EqBlocksTest, StepMatchesTheFloatModelBitForBit) {
  const std::vector<float> noise = Noise(1500, 1.0f);
  for (const bool streamed_pitch : {false, true}) {
    SCOPED_TRACE(streamed_pitch ? "pitch streams" : "pitch held");
    EqRig rig(GetParam());
    rig.signal->Stream(noise);
    if (streamed_pitch) {
      rig.pitch->Stream([](SampleTime) { return 0.47f; });
    } else {
      rig.pitch->Hold(0.47);
    }
    rig.resonance->Hold(0.15);
    rig.boost->Hold(0.3);
    rig.bench.Run(1500);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    const parametric_eq::Coefficients c = rig.filter->GetCoefficients();
    ASSERT_NE(c.a1, 0.0f);
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 1500; ++i) {
      const float x = noise[i];
      const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.out->samples[i]), std::bit_cast<std::uint32_t>(y))
          << i;
    }
  }
}

// A held 1 V after sound: at the watcher's first look, a second after the first "Signal" change,
// the output holds 0.1; "Output" stops at the start of the last static run, within the next
// sub-block, and the module sleeps.
TEST_P(EqBlocksTest, HeldInputIsHeldAtTheFirstLook) {
  EqRig rig(GetParam());
  std::vector<float> input = Noise(2000, 0.5f);
  input.push_back(0.1f);
  rig.signal->Stream(input);
  rig.pitch->Hold(0.5);
  rig.resonance->Hold(0.1);
  rig.boost->Hold(0.2);
  rig.bench.Run(44100);
  EXPECT_TRUE(rig.bench.OnRunList(rig.filter));
  EXPECT_NE(rig.out->samples.back(), 0.1f) << "not held before the look";
  rig.bench.Run(2 * 4096);
  EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
  EXPECT_TRUE(rig.filter->WatcherIdle());
  for (std::size_t t = 44100; t < rig.out->samples.size(); ++t) {
    ASSERT_EQ(rig.out->samples[t], 0.1f) << t;
  }
  ASSERT_EQ(rig.out->states.size(), 2u);
  EXPECT_EQ(rig.out->states[0], (StateChange{0, ST_RUN}));
  EXPECT_EQ(rig.out->states[1].state, ST_STATIC) << "the stop";
  EXPECT_GE(rig.out->states[1].time, 44100);
  EXPECT_LT(rig.out->states[1].time, 44100 + rig.bench.SubBlock());
}

// NaN at the input reaches the output history; the watcher's next look zeroes every state word
// that is not finite, and the output is finite again.
TEST_P(EqBlocksTest, NanBurstIsCleared) {
  EqRig rig(GetParam());
  std::vector<float> input = Noise(60000, 0.5f);
  for (int i = 300; i < 304; ++i) input[i] = kNaN;
  rig.signal->Stream(input);
  rig.pitch->Hold(0.5);
  rig.resonance->Hold(0.1);
  rig.boost->Hold(0.2);
  rig.bench.Run(60000);
  ASSERT_TRUE(std::isnan(rig.out->samples[400]));
  for (SampleTime t = 44100 + 1; t < 60000; ++t) {
    ASSERT_TRUE(std::isfinite(rig.out->samples[t])) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, EqBlocksTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace eq_filter_test
}  // namespace wvtest
