// "All Pass": coefficients from the tables and the direct formulas, unit gain and the phase of the
// transfer function from the impulse response at 44.1 and 48 kHz, the identity where the pole
// radius rounds to 1, and settling: a held input, waking without a transient, a NaN burst, no
// denormals while decaying.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_filter_allpass.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"

namespace wvtest {
namespace allpass_filter_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uniform noise in [-amplitude, amplitude), the same on every run.
std::vector<float> Noise(int count, float amplitude) {
  return wvtest::Noise(count, amplitude, 31337);
}

struct AllPassRig {
  explicit AllPassRig(int host_block, float rate = 44100.0f) : bench(host_block, rate) {
    RegisterSignalModules(bench.Registry());
    filter = bench.AddAs<ug_filter_allpass>(u"All Pass");
    signal = &bench.Drive(filter, u"Signal");
    pitch = &bench.Drive(filter, u"Pitch");
    resonance = &bench.Drive(filter, u"Resonance");
    out = &bench.Record(filter, u"Output");
  }
  Driver& FreqScale() { return bench.Drive(filter, u"Freq Scale"); }

  ModuleBench bench;
  ug_filter_allpass* filter;
  Driver* signal;
  Driver* pitch;
  Driver* resonance;
  Recorder* out;
};

// The tables as their formulas give them (A = e^(-2 pi u), B = 2 cos(2 pi u), 2 pi the float
// 6.2831855, each entry rounded to a float) and their interpolated read, in double.
double Table(bool b, int i) {
  const double angle = 6.2831855 * i / 512.0;
  return b ? static_cast<float>(2.0 * std::cos(angle)) : static_cast<float>(std::exp(-angle));
}
double Read(bool b, double u) {
  const int n = static_cast<int>(512.0 * u);
  return Table(b, n) + (Table(b, n + 1) - Table(b, n)) * (512.0 * u - n);
}

struct Expected {
  double a1, a2;
};
// The coefficients for a normalised frequency and a width: the table road (pitch >= 0) or the
// direct formulas.
Expected Coefficients(double fn, double width, bool table) {
  if (table) {
    const double x = std::min(fn * width, 1.0);
    return {Read(true, fn) * Read(false, x / 2.0), Read(false, x)};
  }
  return {2.0 * std::cos(2.0 * M_PI * fn) * std::exp(-M_PI * fn * width),
          std::exp(-2.0 * M_PI * fn * width)};
}

// H(z) = (a2 - a1 z^-1 + z^-2) / (1 - a1 z^-1 + a2 z^-2) at `hz`.
std::complex<double> Transfer(const Expected& c, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
  return (c.a2 - c.a1 * z1 + z1 * z1) / (1.0 - c.a1 * z1 + c.a2 * z1 * z1);
}

TEST(AllPassFilterTest, TablesFollowTheirFormulas) {
  AllPassRig rig(64);
  rig.signal->Hold(0.0);
  rig.bench.Run(1);
  for (int i = 0; i < filter::kTableSize; ++i) {
    ASSERT_NEAR(rig.filter->TableA().GetValue(i), std::exp(-2.0 * M_PI * i / 512.0), 1e-6) << i;
    ASSERT_NEAR(rig.filter->TableB().GetValue(i), 2.0 * std::cos(2.0 * M_PI * i / 512.0), 2e-6)
        << i;
  }
  EXPECT_EQ(rig.filter->TableB().GetValue(256), -2.0f);
}

// Held values as one table: the width from "Resonance", fn from "Pitch" on both scales, the
// table road for pitches of 0 V and above and the direct formulas below.
TEST(AllPassFilterTest, CoefficientsAsOneTable) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    struct Case {
      std::int16_t scale;
      float pitch;
      float resonance;
      double fn;
      double width;
      bool table;
    };
    const double fn_440 = 440.0 / rate;
    const Case cases[] = {
        {filter::kVoltsPerOctave, 0.5f, 0.0f, fn_440, 0.5, true},
        {filter::kVoltsPerOctave, 0.5f, 1.0f, fn_440, 2.0, true},
        {filter::kVoltsPerOctave, 0.5f, 7.0f / 3.0f, fn_440, 4.0, true},  // 23.3 V
        {filter::kVoltsPerOctave, 0.5f, 5.0f, fn_440, 4.0, true},
        {filter::kVoltsPerOctave, 0.5f, -1.0f, fn_440, 0.5, true},
        {filter::kVoltsPerOctave, 0.5f, kNaN, fn_440, 0.5, true},
        {filter::kVoltsPerOctave, 3.0f, 0.0f, 0.5, 0.5, true},         // very high: fn 0.5, B = -2
        {filter::kVoltsPerOctave, 3.0f, 7.0f / 3.0f, 0.5, 4.0, true},  // fn w above 1: 1
        {filter::kVoltsPerOctave, -0.1f, 0.5f, 6.875 / rate, 1.25, false},
        {filter::kVoltsPerOctave, kNaN, 0.5f, 0.5, 1.25, false},
        {filter::kVoltsPerKhz, 0.1f, 0.0f, 1000.0 / rate, 0.5, true},
        {filter::kVoltsPerKhz, 3.0f, 0.0f, 0.5, 0.5, true},
        {filter::kVoltsPerKhz, -0.1f, 0.5f, 0.0, 1.25, false},  // 0 Hz: a1 = 2, a2 = 1
        {filter::kVoltsPerKhz, kNaN, 0.5f, 0.5, 1.25, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "scale " << c.scale << " pitch " << c.pitch << " resonance " << c.resonance);
      AllPassRig rig(64, rate);
      rig.signal->Hold(0.0);
      rig.pitch->Hold(c.pitch);
      rig.resonance->Hold(c.resonance);
      rig.FreqScale().Hold(c.scale);
      rig.bench.Run(1);
      const Expected e = Coefficients(c.fn, c.width, c.table);
      const all_pass::Coefficients& got = rig.filter->GetCoefficients();
      EXPECT_NEAR(got.a1, e.a1, 1e-6 * std::max(1.0, std::fabs(e.a1)));
      EXPECT_NEAR(got.a2, e.a2, 1e-6);
    }
  }
}

// Unit gain in every bin of the impulse response's DFT and the phase of the transfer function,
// on the table road (1 kHz, 440 Hz) and the direct road (a negative pitch).
TEST(AllPassFilterTest, UnitGainAndThePhaseOfTheTransferFunction) {
  for (const float rate : {44100.0f, 48000.0f}) {
    struct Case {
      std::int16_t scale;
      float pitch;
      float resonance;
      double fn;
      double width;
      bool table;
    };
    const Case cases[] = {
        {filter::kVoltsPerKhz, 0.1f, 0.0f, 1000.0 / rate, 0.5, true},
        {filter::kVoltsPerKhz, 0.1f, 1.0f, 1000.0 / rate, 2.0, true},
        {filter::kVoltsPerOctave, 0.5f, 0.5f, 440.0 / rate, 1.25, true},
        {filter::kVoltsPerOctave, -0.02f, 2.0f, 440.0 * std::exp2(-5.2) / rate, 3.5, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << rate << " Hz, pitch " << c.pitch << " resonance " << c.resonance);
      AllPassRig rig(512, rate);
      rig.signal->Stream(std::vector<float>{1.0f, 0.0f});
      rig.pitch->Hold(c.pitch);
      rig.resonance->Hold(c.resonance);
      rig.FreqScale().Hold(c.scale);
      constexpr int kLength = 8192;
      rig.bench.Run(kLength);
      const std::vector<std::complex<double>> spectrum =
          Spectrum(std::span<const float>(rig.out->samples.data(), kLength));
      ASSERT_EQ(spectrum.size(), std::size_t{kLength});
      // Near DC the phase around the centre hangs on the last bits of a1 (a float a1 near 2
      // moves a 12 Hz centre by a few percent), so the direct road's case takes the
      // coefficients the module holds; CoefficientsAsOneTable checks those against the formulas.
      const all_pass::Coefficients held = rig.filter->GetCoefficients();
      const Expected e = c.table ? Coefficients(c.fn, c.width, true) : Expected{held.a1, held.a2};
      for (int k = 0; k <= kLength / 2; ++k) {
        const std::complex<double> h = spectrum[k];
        const std::complex<double> model = Transfer(e, k * rate / kLength, rate);
        ASSERT_NEAR(20.0 * std::log10(std::abs(h)), 0.0, 0.01) << "bin " << k;
        ASSERT_NEAR(std::arg(h / model) * 180.0 / M_PI, 0.0, 0.5) << "bin " << k;
      }
    }
  }
}

// The phase reaches -180 degrees above the centre, the further the wider the band: at 1 kHz and
// 44.1 kHz about 1031 Hz at resonance 0 and 1410 Hz at 10 V.
TEST(AllPassFilterTest, HalfTurnRisesWithTheWidth) {
  for (const auto& [resonance, expected_hz] : {std::pair{0.0f, 1031.0}, std::pair{1.0f, 1410.0}}) {
    AllPassRig rig(512);
    rig.signal->Stream(std::vector<float>{1.0f, 0.0f});
    rig.pitch->Hold(0.1);
    rig.resonance->Hold(resonance);
    rig.FreqScale().Hold(filter::kVoltsPerKhz);
    constexpr int kLength = 4096;
    rig.bench.Run(kLength);
    const std::span<const float> response(rig.out->samples.data(), kLength);
    // Below the half turn the phase lies between 0 and -180 degrees (Im H < 0), above it between
    // -180 and -360 (Im H > 0): bisect on the sign.
    const auto imag = [&](double hz) { return DftBin(response, hz * kLength / 44100.0).imag(); };
    double low = 800.0;
    double high = 2000.0;
    ASSERT_LT(imag(low), 0.0);
    ASSERT_GT(imag(high), 0.0);
    while (high - low > 0.01) {
      const double middle = 0.5 * (low + high);
      (imag(middle) < 0.0 ? low : high) = middle;
    }
    const double half_turn = low;
    EXPECT_LT(DftBin(response, half_turn * kLength / 44100.0).real(), 0.0);
    EXPECT_NEAR(half_turn, expected_hz, 2.0) << "resonance " << resonance;
  }
}

// Where the pole radius rounds to 1 ("1 Volt/kHz" at 0 V or below, or a pitch per octave so low
// that the exponential rounds to 1) the filter is the identity: ten seconds of a signal with a
// DC offset come out unchanged.
TEST(AllPassFilterTest, PoleRadiusOfOneIsTheIdentity) {
  struct Case {
    std::int16_t scale;
    float pitch;
  };
  for (const Case c : {Case{filter::kVoltsPerKhz, -0.1f}, Case{filter::kVoltsPerKhz, 0.0f},
                       Case{filter::kVoltsPerOctave, -3.0f}}) {
    for (const int host_block : {64, 441}) {
      SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " host block " << host_block);
      AllPassRig rig(host_block);
      std::vector<float> input = Noise(441000, 0.2f);
      for (float& x : input) x += 0.3f;
      rig.signal->Stream(input);
      rig.pitch->Hold(c.pitch);
      rig.resonance->Hold(0.5);
      rig.FreqScale().Hold(c.scale);
      rig.bench.Run(441000);
      EXPECT_GE(rig.filter->GetCoefficients().a2, 1.0f);
      ASSERT_EQ(rig.out->samples.size(), input.size());
      for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(rig.out->samples[i], input[i]) << i;
    }
  }
}

class AllPassBlocksTest : public testing::TestWithParam<int> {};

// A held 1 V after sound: at the watcher's look a second on the output holds 0.1, "Output"
// stops a sub-block later and the module sleeps. When a stream of the same value wakes it, the
// filter goes on from where it settled, without a transient.
TEST_P(AllPassBlocksTest, HeldInputSettlesSleepsAndWakesSmoothly) {
  AllPassRig rig(GetParam());
  std::vector<float> input = Noise(2000, 0.5f);
  input.push_back(0.1f);
  rig.signal->Stream(input);
  rig.signal->Stream([](SampleTime) { return 0.1f; }, 60000);
  rig.pitch->Hold(0.5);
  rig.resonance->Hold(0.5);
  rig.bench.Run(44100);
  EXPECT_TRUE(rig.bench.OnRunList(rig.filter));
  rig.bench.Run(2 * 4096);
  EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
  EXPECT_TRUE(rig.filter->WatcherIdle());
  for (std::size_t t = 44100; t < rig.out->samples.size(); ++t) {
    ASSERT_EQ(rig.out->samples[t], 0.1f) << t;
  }
  ASSERT_EQ(rig.out->states.size(), 2u);
  EXPECT_EQ(rig.out->states[0], (StateChange{0, ST_RUN}));
  EXPECT_EQ(rig.out->states[1].state, ST_STATIC) << "the stop";
  rig.bench.Run(60000 + 3000 - static_cast<int>(rig.bench.Now()));
  EXPECT_TRUE(rig.bench.OnRunList(rig.filter));
  for (SampleTime t = 60000; t < 63000; ++t) {
    ASSERT_NEAR(rig.out->samples[t], 0.1f, 1e-3) << t;
  }
}

// NaN at the input is cleared by the watcher at its next look; the output is finite again.
TEST_P(AllPassBlocksTest, NanBurstIsCleared) {
  AllPassRig rig(GetParam());
  std::vector<float> input = Noise(60000, 0.5f);
  for (int i = 300; i < 304; ++i) input[i] = kNaN;
  rig.signal->Stream(input);
  rig.pitch->Hold(0.5);
  rig.resonance->Hold(0.5);
  rig.bench.Run(60000);
  ASSERT_TRUE(std::isnan(rig.out->samples[400]));
  for (SampleTime t = 44100 + 1; t < 60000; ++t) {
    ASSERT_TRUE(std::isfinite(rig.out->samples[t])) << t;
  }
}

// Without flush-to-zero, neither state word ever becomes a denormal number while the filter
// decays: the flush of w1 alone keeps them out (w2 is the previous w1).
TEST_P(AllPassBlocksTest, DecayingStateIsNeverDenormal) {
  for (const auto& [pitch, resonance] :
       {std::pair{0.5f, 0.0f}, std::pair{0.1f, 0.0f}, std::pair{0.9f, 7.0f / 3.0f}}) {
    SCOPED_TRACE(testing::Message() << pitch << " " << resonance);
    AllPassRig rig(GetParam());
    std::vector<float> burst = Noise(3000, 2.0f);
    burst.push_back(0.0f);
    rig.signal->Stream(burst);
    rig.pitch->Hold(pitch);
    rig.resonance->Hold(resonance);
    rig.bench.Run(3300);
    ASSERT_TRUE(rig.filter->GetProcess() ==
                static_cast<ug_base::ProcessFunction>(&ug_filter_allpass::ProcessFixed));
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the test thread runs without flush-to-zero";
    const auto denormal = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; };
    const all_pass::State& s = rig.filter->GetState();
    for (int step = 0; step < 200000; ++step) {
      rig.filter->ProcessFixed(0, 1);
      ASSERT_FALSE(denormal(s.w1)) << "after " << step << " samples";
      ASSERT_FALSE(denormal(s.w2)) << "after " << step << " samples";
    }
    EXPECT_LT(std::fabs(s.w1), 1e-20f) << "the decay went all the way down";
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, AllPassBlocksTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

// The table road of four samples at once gives Calc's bits for each sample.
TEST(AllPassFilterTest, FourSampleCoefficientsAreTheOneSampleOnes) {
  AllPassRig rig(64);
  rig.signal->Hold(0.0);
  rig.bench.Run(1);
  all_pass::Rates rates;
  rates.a_table = rig.filter->TableA().data();
  rates.b_table = rig.filter->TableB().data();
  std::vector<float> pitch = {0.0f, -0.0f, 3.0f, std::numeric_limits<float>::infinity(), 1.0f};
  for (int i = 0; i < 20000; ++i) pitch.push_back(2.0f * i / 20000.0f);
  while (pitch.size() % 4 != 0) pitch.push_back(0.3f);
  std::vector<float> resonance(pitch.size());
  for (std::size_t i = 0; i < pitch.size(); ++i) {
    resonance[i] = -0.5f + 0.25f * static_cast<float>(i % 17);
  }
  resonance[1] = kNaN;
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  for (const std::int16_t scale : {filter::kVoltsPerOctave, filter::kVoltsPerKhz}) {
    for (std::size_t i = 0; i < pitch.size(); i += 4) {
      alignas(16) float a1[4], a2[4];
      if (scale == filter::kVoltsPerKhz) {
        all_pass::CalcFromTables4<filter::kVoltsPerKhz>(rates, &pitch[i], &resonance[i], a1, a2);
      } else {
        all_pass::CalcFromTables4<filter::kVoltsPerOctave>(rates, &pitch[i], &resonance[i], a1, a2);
      }
      for (int j = 0; j < 4; ++j) {
        const all_pass::Coefficients one =
            scale == filter::kVoltsPerKhz
                ? all_pass::Calc<filter::kVoltsPerKhz>(rates, pitch[i + j], resonance[i + j])
                : all_pass::Calc<filter::kVoltsPerOctave>(rates, pitch[i + j], resonance[i + j]);
        ASSERT_EQ(bits(a1[j]), bits(one.a1)) << pitch[i + j];
        ASSERT_EQ(bits(a2[j]), bits(one.a2)) << pitch[i + j];
      }
    }
  }
}

// The step against a float32 model, on noise with a held and with a streaming "Pitch".
TEST(AllPassFilterTest, StepMatchesTheFloatModelBitForBit) {
  for (const bool streamed_pitch : {false, true}) {
    SCOPED_TRACE(streamed_pitch ? "pitch streams" : "pitch held");
    AllPassRig rig(64);
    const std::vector<float> noise = Noise(2000, 1.0f);
    rig.signal->Stream(noise);
    if (streamed_pitch) {
      rig.pitch->Stream([](SampleTime) { return 0.62f; });
    } else {
      rig.pitch->Hold(0.62);
    }
    rig.resonance->Hold(0.4);
    rig.bench.Run(2000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    const all_pass::Coefficients c = rig.filter->GetCoefficients();
    float w1 = 0.0f;
    float w2 = 0.0f;
    for (int i = 0; i < 2000; ++i) {
      const float d = c.a1 * w1;
      const float w = noise[i] + d - c.a2 * w2;
      const float out = c.a2 * w + w2 - d;
      w2 = w1;
      w1 = (w + 1e-18f) - 1e-18f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.out->samples[i]),
                std::bit_cast<std::uint32_t>(out))
          << i;
    }
  }
}

}  // namespace
}  // namespace allpass_filter_test
}  // namespace wvtest
