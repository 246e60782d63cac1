// "SV Filter": coefficients from held and streaming values on both pitch scales, the step bit for
// bit against a float32 model on every wiring with the single-output roads, responses from the
// impulse response at 44.1 and 48 kHz, and settling: a held input, a ringing tail, a NaN burst,
// no denormals while decaying.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_filter_sv.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"

namespace wvtest {
namespace sv_filter_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uniform noise in [-amplitude, amplitude), the same on every run.
std::vector<float> Noise(int count, float amplitude) {
  return wvtest::Noise(count, amplitude, 4242);
}

// The outputs, as bits of a mask.
enum Outputs : int {
  kLow = 1,
  kHigh = 2,
  kBand = 4,
  kReject = 8,
  kAll = 15,
};
constexpr const char16_t* kOutputNames[] = {u"Low Pass", u"Hi Pass", u"Band Pass", u"Band Reject"};

// An "SV Filter" with its three audio inputs driven and the outputs of `wired` recorded (a
// recorder is a wire, so only those outputs count as connected).
struct SvRig {
  explicit SvRig(int host_block, int wired = kAll, float rate = 44100.0f)
      : bench(host_block, rate) {
    RegisterSignalModules(bench.Registry());
    filter = bench.AddAs<ug_filter_sv>(u"SV Filter");
    signal = &bench.Drive(filter, u"Signal");
    pitch = &bench.Drive(filter, u"Pitch");
    resonance = &bench.Drive(filter, u"Resonance");
    for (int k = 0; k < 4; ++k) {
      if ((wired & (1 << k)) != 0) out[k] = &bench.Record(filter, kOutputNames[k]);
    }
  }
  Driver& FreqScale() { return bench.Drive(filter, u"Freq Scale"); }
  float* Block(int k) { return bench.Pin(filter, kOutputNames[k])->GetSamplePtr(); }

  ModuleBench bench;
  ug_filter_sv* filter;
  Driver* signal;
  Driver* pitch;
  Driver* resonance;
  Recorder* out[4] = {};
};

// The step as written for the filter, in float.
struct SvModel {
  float low = 0.0f;
  float band = 0.0f;
  // Answers low, high, band and band reject.
  std::array<float, 4> Step(float s, float f, float q) {
    low = low + f * band;
    const float high = (s - q * band) - low;
    const float b = band + f * high;
    band = (b + 1e-18f) - 1e-18f;
    return {low, high, band, low + high};
  }
};

// The formulas in double: the cutoff coefficient of a frequency and the resonance limit entry.
double CutoffOf(double hz, double rate) { return 2.0 * M_PI * hz / rate; }
double LimitEntry(int i) { return (2.5e-5 * i * i + 0.009 * i + 7.8) * 0.1; }

TEST(SvFilterTest, TablesFollowTheirFormulas) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SvRig rig(64, kAll, rate);
    rig.signal->Hold(0.0);
    rig.pitch->Hold(0.5);
    rig.resonance->Hold(0.0);
    rig.bench.Run(1);
    const ULookup& cutoff = rig.filter->CutoffTable();
    const ULookup& limit = rig.filter->LimitTable();
    ASSERT_EQ(cutoff.size, filter::kTableSize);
    ASSERT_EQ(limit.size, filter::kTableSize);
    for (int i = 0; i < filter::kTableSize; ++i) {
      const double hz = std::min(440.0 * std::exp2(10.0 * i / 512.0 - 5.0), rate / 2.0);
      ASSERT_NEAR(cutoff.GetValue(i), CutoffOf(hz, rate), 2e-6 * CutoffOf(hz, rate)) << i;
      ASSERT_NEAR(limit.GetValue(i), LimitEntry(i), 1e-6 * LimitEntry(i)) << i;
    }
    EXPECT_FLOAT_EQ(limit.GetValue(0), 0.78f);
    EXPECT_NEAR(limit.GetValue(256), 1.174, 1e-3);
    EXPECT_NEAR(limit.GetValue(511), 1.893, 1e-3);
  }
}

// Held values at a state change, as one table: damping, resonance limit and the cutoff in use.
TEST(SvFilterTest, HeldCoefficients) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    const double top = CutoffOf(std::min(14080.0, rate / 2.0), rate);  // entry 512
    struct Case {
      std::int16_t scale;
      float pitch;
      float resonance;
      double f;  // before the limit
      double q;
      int limit;  // entry of the limit table
    };
    const Case cases[] = {
        {filter::kVoltsPerOctave, 0.5f, 0.0f, CutoffOf(440, rate), 2.0, 0},
        {filter::kVoltsPerOctave, 0.5f, 0.5f, CutoffOf(440, rate), 1.0, 256},
        {filter::kVoltsPerOctave, 0.5f, 1.0f, CutoffOf(440, rate), 0.0016, 511},  // r 0.9992
        {filter::kVoltsPerOctave, 0.5f, 7.0f, CutoffOf(440, rate), 0.0016, 511},
        {filter::kVoltsPerOctave, 0.5f, -0.3f, CutoffOf(440, rate), 2.0, 0},
        {filter::kVoltsPerOctave, 0.5f, kNaN, CutoffOf(440, rate), 2.0, 0},
        {filter::kVoltsPerOctave, 1.0f, 1.0f, top, 0.0016, 511},  // 10 V: entry 512
        {filter::kVoltsPerOctave, 3.0f, 1.0f, top, 0.0016, 511},  // 30 V: the same
        {filter::kVoltsPerOctave, 1.0f, 0.0f, top, 2.0, 0},
        {filter::kVoltsPerOctave, -0.1f, 0.5f, CutoffOf(6.875, rate), 1.0, 256},
        {filter::kVoltsPerOctave, kNaN, 0.5f, 1e-5, 1.0, 256},
        {filter::kVoltsPerKhz, 0.1f, 0.5f, CutoffOf(1000, rate), 1.0, 256},
        {filter::kVoltsPerKhz, 3.0f, 0.5f, CutoffOf(30000, rate), 1.0, 256},
        {filter::kVoltsPerKhz, -0.1f, 0.5f, 1e-5, 1.0, 256},  // -1 V: the floor
        {filter::kVoltsPerKhz, kNaN, 0.5f, 1e-5, 1.0, 256},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "scale " << c.scale << " pitch " << c.pitch << " resonance " << c.resonance);
      SvRig rig(64, kAll, rate);
      rig.signal->Hold(0.0);
      rig.pitch->Hold(c.pitch);
      rig.resonance->Hold(c.resonance);
      rig.FreqScale().Hold(c.scale);
      rig.bench.Run(1);
      const state_variable::Coefficients& got = rig.filter->GetCoefficients();
      const float limit = rig.filter->LimitTable().GetValue(c.limit);
      EXPECT_NEAR(got.q, c.q, 1e-6);
      EXPECT_EQ(got.limit, limit);
      const double expected = std::min(c.f, static_cast<double>(limit));
      EXPECT_NEAR(got.f, expected, 2e-6 * expected);
    }
  }
}

// A streaming "Pitch" keeps the floor of 1e-5 (a negative coefficient would make the filter
// unstable): on the general road and the low-pass road, noise stays bounded.
TEST(SvFilterTest, StreamingPitchKeepsTheFloor) {
  struct Case {
    std::int16_t scale;
    float pitch;
  };
  const Case cases[] = {
      {filter::kVoltsPerKhz, -0.1f},
      {filter::kVoltsPerKhz, -2.0f},
      {filter::kVoltsPerKhz, kNaN},
      {filter::kVoltsPerOctave, kNaN},
  };
  for (const int wired : {int{kAll}, int{kLow}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "wired " << wired << " scale " << c.scale << " pitch " << c.pitch);
      SvRig rig(64, wired);
      rig.signal->Stream(Noise(20000, 0.5f));
      const float pitch = c.pitch;
      rig.pitch->Stream([pitch](SampleTime) { return pitch; });
      rig.resonance->Hold(0.9);
      rig.FreqScale().Hold(c.scale);
      rig.bench.Run(20000);
      EXPECT_EQ(rig.filter->GetCoefficients().f, 1e-5f);
      for (float x : rig.out[0]->samples) ASSERT_LT(std::fabs(x), 1.0f);
    }
  }
}

class SvBlocksTest : public testing::TestWithParam<int> {};

// Every wiring as one table: the single-output flags from the wiring at Open, the process
// function they lead to, the recorded outputs bit for bit against the model on noise, and the
// blocks the road does not write still holding a marker.
TEST_P(SvBlocksTest, WiringPicksTheRoadAndTheStepMatchesTheModel) {
  constexpr float kMarker = 12345.0f;
  using Process = ug_base::ProcessFunction;
  struct Case {
    const char* name;
    int wired;
    bool pitch_streams;
    bool low_only;
    bool high_only;
    Process process;
    int written;
  };
  const auto general = static_cast<Process>(&ug_filter_sv::ProcessModulated);
  const auto low = static_cast<Process>(&ug_filter_sv::ProcessLowPass);
  const auto low_modulated = static_cast<Process>(&ug_filter_sv::ProcessLowPassModulated);
  const auto high = static_cast<Process>(&ug_filter_sv::ProcessHighPass);
  const Case cases[] = {
      {"all four", kAll, false, false, false, general, kAll},
      {"Low Pass alone", kLow, false, true, false, low, kLow},
      {"Low Pass alone, Pitch streams", kLow, true, true, false, low_modulated, kLow},
      {"Hi Pass alone", kHigh, false, false, true, high, kHigh},
      {"Hi Pass alone, Pitch streams", kHigh, true, false, true, general, kAll},
      {"Band Pass alone", kBand, false, false, false, general, kAll},
      {"Low and Hi Pass", kLow | kHigh, false, false, false, general, kAll},
      {"nothing", 0, false, true, true, low, kLow},
  };
  const std::vector<float> noise = Noise(1000, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvRig rig(GetParam(), c.wired);
    rig.signal->Stream(noise);
    if (c.pitch_streams) {
      rig.pitch->Stream([](SampleTime) { return 0.55f; });
    } else {
      rig.pitch->Hold(0.55);
    }
    rig.resonance->Hold(0.8);
    rig.bench.Build();
    rig.bench.Start();
    const int block = rig.bench.SubBlock();
    for (int k = 0; k < 4; ++k) std::fill(rig.Block(k), rig.Block(k) + block, kMarker);
    rig.bench.Run(1000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    EXPECT_EQ(rig.filter->LowPassOnly(), c.low_only);
    EXPECT_EQ(rig.filter->HighPassOnly(), c.high_only);
    EXPECT_TRUE(rig.filter->GetProcess() == c.process);
    const state_variable::Coefficients coefficients = rig.filter->GetCoefficients();
    SvModel model;
    std::array<float, 4> last{};
    for (int i = 0; i < 1000; ++i) {
      last = model.Step(noise[i], coefficients.f, coefficients.q);
      for (int k = 0; k < 4; ++k) {
        if (rig.out[k] == nullptr) continue;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.out[k]->samples[i]),
                  std::bit_cast<std::uint32_t>(last[k]))
            << "output " << k << " sample " << i;
      }
    }
    for (int k = 0; k < 4; ++k) {
      const float* data = rig.Block(k);
      if ((c.written & (1 << k)) != 0) {
        EXPECT_EQ(data[999 % block], last[k]) << "output " << k << " written";
      } else {
        for (int i = 0; i < block; ++i) ASSERT_EQ(data[i], kMarker) << "output " << k;
      }
    }
  }
}

// A held input from the start passes through the low pass with no transient (Open presets the
// state), and the filter sleeps once the watcher finds it settled.
TEST_P(SvBlocksTest, HeldInputAtOpenPassesUnchanged) {
  SvRig rig(GetParam());
  rig.signal->Hold(0.3);
  rig.pitch->Hold(0.5);
  rig.resonance->Hold(0.9);
  rig.bench.Run(2 * 4096);
  EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
  for (std::size_t i = 0; i < rig.out[0]->samples.size(); ++i) {
    ASSERT_EQ(rig.out[0]->samples[i], 0.3f) << i;
    ASSERT_EQ(rig.out[1]->samples[i], 0.0f) << i;
    ASSERT_EQ(rig.out[2]->samples[i], 0.0f) << i;
    ASSERT_EQ(rig.out[3]->samples[i], 0.3f) << i;
  }
}

// A held 2 V after sound: at the watcher's look a second on, "Low Pass" and "Band Reject" hold
// 0.2 and the others 0; all four outputs stop a sub-block later and the module leaves the run
// list. The same with only "Hi Pass" wired (its block is the one the watcher tests).
TEST_P(SvBlocksTest, HeldValueAfterSoundSettlesAndSleeps) {
  for (const int wired : {int{kAll}, int{kHigh}}) {
    SCOPED_TRACE(wired == kAll ? "all four wired" : "Hi Pass alone");
    SvRig rig(GetParam(), wired);
    std::vector<float> input = Noise(2000, 0.5f);
    input.push_back(0.2f);
    rig.signal->Stream(input);
    rig.pitch->Hold(0.6);
    rig.resonance->Hold(0.5);
    rig.bench.Run(44100);
    EXPECT_TRUE(rig.bench.OnRunList(rig.filter));
    rig.bench.Run(2 * 4096);
    EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
    EXPECT_TRUE(rig.filter->WatcherIdle());
    const int block = rig.bench.SubBlock();
    const float settled[4] = {0.2f, 0.0f, 0.0f, 0.2f};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(rig.bench.Pin(rig.filter, kOutputNames[k])->state, ST_STOP);
      for (int i = 0; i < block; ++i) ASSERT_EQ(rig.Block(k)[i], settled[k]);
      if (rig.out[k] == nullptr) continue;
      for (std::size_t t = 44100; t < rig.out[k]->samples.size(); ++t) {
        ASSERT_EQ(rig.out[k]->samples[t], settled[k]) << t;
      }
      const StateChange stop = rig.out[k]->states.back();
      EXPECT_EQ(stop.state, ST_STATIC) << "the stop";
      EXPECT_GE(stop.time, 44100 + block);
      EXPECT_LT(stop.time, 44100 + 2 * block);
    }
  }
}

// A resonant filter still ringing when the watcher takes its first look at a held input is not
// settled: neither with only "Hi Pass" wired (whose road never writes "Low Pass") nor with a
// sub-block of one sample (whose last sample is also the sample a sub-block earlier). The tail
// rings on and the filter sleeps at a later look.
TEST_P(SvBlocksTest, RingingTailIsNotCut) {
  for (const int wired : {int{kAll}, int{kHigh}}) {
    SCOPED_TRACE(wired == kAll ? "all four wired" : "Hi Pass alone");
    SvRig rig(GetParam(), wired);
    std::vector<float> input(43000, 0.0f);
    const std::vector<float> burst = Noise(500, 0.5f);
    input.insert(input.end(), burst.begin(), burst.end());
    input.push_back(0.0f);
    rig.signal->Stream(input);
    rig.pitch->Hold(0.5);
    rig.resonance->Hold(0.992);  // q 0.016: a decay time of about 2000 samples at 440 Hz
    rig.bench.Run(44100 + 2000);
    EXPECT_TRUE(rig.bench.OnRunList(rig.filter));
    const std::vector<float>& watched = rig.out[wired == kAll ? 0 : 1]->samples;
    const double before = Rms(std::span<const float>(watched.data() + 43600, 500));
    const double after = Rms(std::span<const float>(watched.data() + 44100 + 500, 500));
    EXPECT_GT(after, 0.5 * before) << "still ringing";
    rig.bench.Run(44100);
    EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
    EXPECT_EQ(watched.back(), 0.0f);
  }
}

// NaN at the input is cleared by the watcher at its next look (once a second while "Signal"
// streams); every output is finite again.
TEST_P(SvBlocksTest, NanBurstIsCleared) {
  SvRig rig(GetParam());
  std::vector<float> input = Noise(60000, 0.5f);
  for (int i = 300; i < 304; ++i) input[i] = kNaN;
  rig.signal->Stream(input);
  rig.pitch->Hold(0.6);
  rig.resonance->Hold(0.7);
  rig.bench.Run(60000);
  ASSERT_TRUE(std::isnan(rig.out[0]->samples[400]));
  for (int k = 0; k < 4; ++k) {
    for (SampleTime t = 44100 + 1; t < 60000; ++t) {
      ASSERT_TRUE(std::isfinite(rig.out[k]->samples[t])) << k << " " << t;
    }
  }
}

// Without flush-to-zero, no state word ever becomes a denormal number while the filter decays:
// the flush of band alone keeps them out. Stepped sample by sample outside the engine's
// floating-point guard, from loud ringing down to the flush's last steps.
TEST_P(SvBlocksTest, DecayingStateIsNeverDenormal) {
  struct Case {
    std::int16_t scale;
    float pitch;
    float resonance;
  };
  const Case cases[] = {
      {filter::kVoltsPerOctave, 0.45f, 0.9f},
      {filter::kVoltsPerOctave, 0.2f, 0.0f},
      {filter::kVoltsPerOctave, 0.95f, 1.0f},
      {filter::kVoltsPerKhz, -0.1f, 0.5f},  // the floor of 1e-5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.resonance);
    SvRig rig(GetParam());
    std::vector<float> burst = Noise(3000, 2.0f);
    burst.push_back(0.0f);
    rig.signal->Stream(burst);
    rig.pitch->Hold(c.pitch);
    rig.resonance->Hold(c.resonance);
    rig.FreqScale().Hold(c.scale);
    rig.bench.Run(3300);
    ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the test thread runs without flush-to-zero";
    const auto denormal = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; };
    ASSERT_TRUE(rig.filter->GetProcess() ==
                static_cast<ug_base::ProcessFunction>(&ug_filter_sv::ProcessModulated));
    const state_variable::State& s = rig.filter->GetState();
    float largest = 0.0f;
    for (int step = 0; step < 400000; ++step) {
      rig.filter->ProcessModulated(0, 1);
      ASSERT_FALSE(denormal(s.low)) << "after " << step << " samples";
      ASSERT_FALSE(denormal(s.band)) << "after " << step << " samples";
      largest = std::max(std::fabs(s.low), std::fabs(s.band));
    }
    if (c.scale == filter::kVoltsPerOctave) {
      EXPECT_LT(largest, 1e-18f) << "the decay went all the way down";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, SvBlocksTest, testing::ValuesIn(kHostBlocks), HostBlockName);

// Responses from the DFT of the impulse response, cutoff 1 kHz: at resonance 0 the low, high and
// band pass are 6 dB down at the cutoff and the band reject has a deep notch there; the low pass
// is about 23 dB down two octaves up; the band pass peaks at 1 / q.
TEST(SvFilterTest, ResponsesFromTheImpulseResponse) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    for (const auto& [resonance, peak_db] :
         {std::pair{0.0f, -6.0}, std::pair{0.5f, 0.0}, std::pair{0.9f, 14.0}}) {
      SCOPED_TRACE(resonance);
      SvRig rig(512, kAll, rate);
      rig.signal->Stream(std::vector<float>{1.0f, 0.0f});
      rig.pitch->Hold(0.1);
      rig.resonance->Hold(resonance);
      rig.FreqScale().Hold(filter::kVoltsPerKhz);
      constexpr int kLength = 16384;
      rig.bench.Run(kLength);
      const auto db = [&](int k, double hz) {
        const std::span<const float> response(rig.out[k]->samples.data(), kLength);
        return 20.0 * std::log10(std::abs(DftBin(response, hz * kLength / rate)));
      };
      EXPECT_NEAR(db(2, 1000.0), peak_db, 0.2) << "band pass";
      if (resonance == 0.0f) {
        EXPECT_NEAR(db(0, 1000.0), -6.0, 0.1) << "low pass";
        EXPECT_NEAR(db(1, 1000.0), -6.0, 0.1) << "high pass";
        EXPECT_NEAR(db(2, 1000.0), -6.0, 0.1) << "band pass";
        EXPECT_LT(db(3, 1000.0), -50.0) << "band reject";
        EXPECT_NEAR(db(0, 4000.0), -23.0, 0.5) << "low pass two octaves up";
        EXPECT_NEAR(db(0, 50.0), 0.0, 0.1) << "low pass far below";
      }
    }
  }
}

}  // namespace
}  // namespace sv_filter_test
}  // namespace wvtest
