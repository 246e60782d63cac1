// "Moog Filter": coefficients from both pitch scales and the table, the ladder step bit for bit
// against a float32 model written from its formulas, responses measured from sines at 44.1 and
// 48 kHz, and settling: decay to sleep, a held input, a NaN burst, no denormals while decaying.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_filter_biquad.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"
#include "tests/support/test_modules.h"

namespace wvtest {
namespace ladder_filter_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uniform noise in [-amplitude, amplitude), the same on every run.
std::vector<float> Noise(int count, float amplitude) {
  return wvtest::Noise(count, amplitude, 12345);
}

std::vector<float> Sine(int count, double hz, double rate, float amplitude) {
  std::vector<float> out(count);
  for (int i = 0; i < count; ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
  }
  return out;
}

// The coefficients by the formula, in double: c = 2 f / fs, k = 3.6 c - 1.6 c^2 - 1,
// p = (k + 1) / 2, scale = e^((1 - p) 1.386249).
struct Expected {
  double k, p, scale;
};
Expected Formula(double hz, double rate) {
  const double c = 2.0 * hz / rate;
  const double k = 3.6 * c - 1.6 * c * c - 1.0;
  const double p = (k + 1.0) / 2.0;
  return {k, p, std::exp((1.0 - p) * 1.386249)};
}

// The ladder step as written for the filter, in float.
struct LadderModel {
  float previous_input = 0, y1 = 0, previous_y1 = 0, y2 = 0, previous_y2 = 0, y3 = 0,
        previous_y3 = 0, y4 = 0;
  int clipped_to_zero = 0;
  float Step(float s, const ladder::Coefficients& c) {
    const float x = s - y4 * c.gain;
    y1 = (x + previous_input) * c.p - y1 * c.k;
    y2 = (y1 + previous_y1) * c.p - y2 * c.k;
    y3 = (y2 + previous_y2) * c.p - y3 * c.k;
    y4 = (y3 + previous_y3) * c.p - y4 * c.k;
    const float y = y4 - y4 * y4 * y4 * 0.16666667f;
    if ((y < 0.0f) != (y4 < 0.0f)) {
      y4 = 0.0f;
      ++clipped_to_zero;
    } else {
      y4 = y;
    }
    previous_input = x;
    previous_y1 = y1;
    previous_y2 = y2;
    previous_y3 = y3;
    y4 = (y4 + 1e-18f) - 1e-18f;
    return y4;
  }
};

// A "Moog Filter" on a bench with its three audio inputs driven.
struct LadderRig {
  explicit LadderRig(int host_block, float rate = 44100.0f) : bench(host_block, rate) {
    RegisterSignalModules(bench.Registry());
    filter = bench.AddAs<ug_filter_biquad>(u"Moog Filter");
    signal = &bench.Drive(filter, u"Signal");
    pitch = &bench.Drive(filter, u"Pitch");
    resonance = &bench.Drive(filter, u"Resonance");
    out = &bench.Record(filter, u"Output");
  }
  Driver& FreqScale() { return bench.Drive(filter, u"Freq Scale"); }

  ModuleBench bench;
  ug_filter_biquad* filter;
  Driver* signal;
  Driver* pitch;
  Driver* resonance;
  Recorder* out;
};

TEST(LadderFilterTest, CoefficientsFromTheTableAndTheFormula) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    LadderRig rig(64, rate);
    rig.signal->Hold(0.0);
    rig.pitch->Hold(0.5);
    rig.resonance->Hold(0.5);
    rig.bench.Run(1);
    ug_filter_biquad& f = *rig.filter;
    const float upper = 0.495f * rate;

    // The table path at its points agrees with the formula (f up to fs / 2).
    for (int i = 0; i <= 512; ++i) {
      f.CalcCoefficients(i / 512.0f, 0.5f);
      const double hz = std::min(440.0 * std::exp2(10.0 * i / 512.0 - 5.0), rate / 2.0);
      const Expected e = Formula(hz, rate);
      const ladder::Coefficients& c = f.GetCoefficients();
      ASSERT_NEAR(c.k, e.k, 1e-5) << i;
      ASSERT_NEAR(c.scale, e.scale, 1e-5) << i;
      ASSERT_EQ(c.p, (c.k + 1.0f) * 0.5f);
      ASSERT_EQ(c.gain, c.scale * 0.5f);
    }
    // Above 10 V the table is read at its last point.
    f.CalcCoefficients(1.0f, 1.0f);
    const ladder::Coefficients at_ten = f.GetCoefficients();
    EXPECT_EQ(at_ten.k, f.KTable().GetValue(512));
    f.CalcCoefficients(1.7f, 1.0f);
    EXPECT_EQ(f.GetCoefficients().k, at_ten.k);
    EXPECT_EQ(f.GetCoefficients().scale, at_ten.scale);

    // The formula: a negative pitch per octave, and "1 Volt/kHz".
    struct Case {
      std::int16_t scale;
      float pitch;
      double hz;
    };
    const Case cases[] = {
        {filter::kVoltsPerOctave, -0.1f, 6.875},
        {filter::kVoltsPerKhz, 0.25f, 2500.0},
        {filter::kVoltsPerKhz, 0.02f, 200.0},
        {filter::kVoltsPerKhz, 3.0f, upper},  // 30 kHz clamps to 0.495 fs
        {filter::kVoltsPerKhz, kNaN, upper},
        {filter::kVoltsPerOctave, kNaN, upper},
        {filter::kVoltsPerKhz, -0.3f, 0.0},  // negative: 0 Hz, never an unstable filter
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << " pitch " << c.pitch);
      ModuleBench local(64, rate);
      RegisterSignalModules(local.Registry());
      auto* g = local.AddAs<ug_filter_biquad>(u"Moog Filter");
      for (const char16_t* pin : {u"Signal", u"Pitch", u"Resonance"}) local.Drive(g, pin).Hold(0);
      local.Drive(g, u"Freq Scale").Hold(c.scale);
      local.Run(1);
      g->CalcCoefficients(c.pitch, 0.25f);
      const Expected e = Formula(c.hz, rate);
      EXPECT_NEAR(g->GetCoefficients().k, e.k, 1e-6);
      EXPECT_NEAR(g->GetCoefficients().p, e.p, 1e-6);
      EXPECT_NEAR(g->GetCoefficients().scale, e.scale, 4e-6);
      EXPECT_NEAR(g->GetCoefficients().gain, e.scale * 0.25, 2e-6);
      EXPECT_GE(g->GetCoefficients().k, -1.0f);
    }
  }
}

// Between its points the table stays close to the formula: the interpolation error grows with
// the curvature towards fs / 2 and stays below 5e-5.
TEST(LadderFilterTest, TableBetweenItsPoints) {
  LadderRig rig(64);
  rig.signal->Hold(0.0);
  rig.pitch->Hold(0.5);
  rig.resonance->Hold(0.5);
  rig.bench.Run(1);
  double worst = 0.0;
  for (int i = 0; i < 512; ++i) {
    const float v = (i + 0.5f) / 512.0f;
    rig.filter->CalcCoefficients(v, 0.0f);
    const double hz = std::min(440.0 * std::exp2(10.0 * v - 5.0), 22050.0);
    worst = std::max(worst, std::fabs(rig.filter->GetCoefficients().k - Formula(hz, 44100).k));
  }
  EXPECT_LT(worst, 5e-5);
}

// "Freq Scale" recomputes the coefficients at its sample.
TEST(LadderFilterTest, FreqScaleRecomputesAtOnce) {
  LadderRig rig(64);
  rig.signal->Hold(0.0);
  rig.pitch->Hold(0.25);
  rig.resonance->Hold(0.5);
  rig.FreqScale().Hold(filter::kVoltsPerOctave).Hold(filter::kVoltsPerKhz, 100);
  rig.bench.Run(100);
  const double per_octave = 440.0 * std::exp2(-2.5);
  EXPECT_NEAR(rig.filter->GetCoefficients().k, Formula(per_octave, 44100).k, 1e-5);
  rig.bench.Run(1);
  EXPECT_NEAR(rig.filter->GetCoefficients().k, Formula(2500.0, 44100).k, 1e-6);
}

class LadderBlocksTest : public testing::TestWithParam<int> {};

// 1000 samples of loud noise through a resonant ladder: every output sample is the model's, with
// the soft clip's sign rule firing. A constant streaming "Pitch" (the modulated road) gives the
// same bits as a held one.
TEST_P(LadderBlocksTest, StepMatchesTheFloatModelBitForBit) {
  const std::vector<float> noise = Noise(1000, 4.0f);  // 40 V: deep into the soft clip
  for (const bool streamed_pitch : {false, true}) {
    SCOPED_TRACE(streamed_pitch ? "pitch streams" : "pitch held");
    LadderRig rig(GetParam());
    rig.signal->Stream(noise);
    if (streamed_pitch) {
      rig.pitch->Stream([](SampleTime) { return 0.95f; });
    } else {
      rig.pitch->Hold(0.95);
    }
    rig.resonance->Hold(1.1);
    rig.bench.Run(1000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    const ladder::Coefficients c = rig.filter->GetCoefficients();
    LadderModel model;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.out->samples[i]),
                std::bit_cast<std::uint32_t>(model.Step(noise[i], c)))
          << i;
    }
    EXPECT_GT(model.clipped_to_zero, 0) << "the sign rule was exercised";
  }
}

// Settling on a held 0 after sound: at the watcher's next look (it looked once a second while the
// sound streamed) the stages are zeroed below 1.5e-6; once a whole output block is 0, "Output"
// stops (ST_STOP) and the module leaves the run list.
TEST_P(LadderBlocksTest, HeldZeroAfterSoundSleeps) {
  LadderRig rig(GetParam());
  std::vector<float> burst = Noise(2000, 0.5f);
  burst.push_back(0.0f);
  rig.signal->Stream(burst);
  rig.pitch->Hold(0.6);
  rig.resonance->Hold(0.5);
  rig.bench.Run(44100);
  EXPECT_TRUE(rig.bench.OnRunList(rig.filter)) << "still decaying before the watcher's look";
  rig.bench.Run(10000);
  EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
  const ladder::State& s = rig.filter->GetState();
  for (float v : {s.input, s.y1, s.y2, s.y3, s.y4}) EXPECT_EQ(v, 0.0f);
  ASSERT_EQ(rig.out->states.size(), 2u);
  EXPECT_EQ(rig.out->states.front(), (StateChange{0, ST_RUN}));
  EXPECT_EQ(rig.out->states.back().state, ST_STATIC) << "the stop announced";
  EXPECT_EQ(rig.out->samples.back(), 0.0f);
  EXPECT_EQ(rig.bench.Allocations(), 0);
}

// A held non-zero input: the output settles to its constant (the input over 1 + feedback gain,
// through the soft clip), a whole block holds it, and the module sleeps.
TEST_P(LadderBlocksTest, HeldInputSettlesToAConstantAndSleeps) {
  LadderRig rig(GetParam());
  rig.signal->Hold(0.3);
  rig.pitch->Hold(0.6);
  rig.resonance->Hold(0.5);
  rig.bench.Run(22050);
  EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
  const float last = rig.out->samples.back();
  const double gain = rig.filter->GetCoefficients().gain;
  EXPECT_NEAR(last, 0.3 / (1.0 + gain), 0.01);
  const int block = rig.bench.SubBlock();
  for (int i = 1; i <= block; ++i) ASSERT_EQ(rig.out->samples.end()[-i], last);
  EXPECT_EQ(rig.out->states.back().state, ST_STATIC);
}

// NaN at the input is cleared by the watcher at its next look (once a second while "Signal"
// streams, every four sub-blocks while it holds still), and the output is finite again.
TEST_P(LadderBlocksTest, NanAtTheInputIsCleared) {
  const SampleTime block = LadderRig(GetParam()).bench.SubBlock();
  {
    SCOPED_TRACE("a burst in a stream");
    LadderRig rig(GetParam());
    std::vector<float> input = Noise(50000, 0.3f);
    for (int i = 500; i < 505; ++i) input[i] = kNaN;
    rig.signal->Stream(input);
    rig.pitch->Hold(0.7);
    rig.resonance->Hold(0.7);
    rig.bench.Run(50000);
    ASSERT_TRUE(std::isnan(rig.out->samples[600]));
    for (SampleTime t = 50 + 44100 + 1; t < 50000; ++t) {
      ASSERT_TRUE(std::isfinite(rig.out->samples[t])) << t;
    }
  }
  {
    SCOPED_TRACE("a held NaN, then 0");
    LadderRig rig(GetParam());
    rig.signal->Hold(kNaN).Hold(0.0, 200);
    rig.pitch->Hold(0.7);
    rig.resonance->Hold(0.7);
    rig.bench.Run(20000);
    ASSERT_TRUE(std::isnan(rig.out->samples[150]));
    for (SampleTime t = 200 + 4 * block + 1; t < 20000; ++t) {
      ASSERT_TRUE(std::isfinite(rig.out->samples[t])) << t;
    }
    EXPECT_FALSE(rig.bench.OnRunList(rig.filter));
  }
}

// While decaying (nothing streams), without flush-to-zero, no state value is ever a denormal
// number: the stages are flushed as they are computed. The decaying process runs here sample by
// sample outside the engine's floating-point guard, from loud ringing down to the flush's last
// steps (values of about 1e-25, which the watcher clears).
TEST_P(LadderBlocksTest, DecayingStateIsNeverDenormal) {
  LadderRig rig(GetParam());
  std::vector<float> burst = Noise(3000, 2.0f);
  burst.push_back(0.0f);
  rig.signal->Stream(burst);
  rig.pitch->Hold(0.45);
  rig.resonance->Hold(0.9);
  rig.bench.Run(3300);  // past two sub-blocks of the held 0: the whole input block holds 0
  ASSERT_EQ(rig.filter->GetProcess(),
            static_cast<ug_base::ProcessFunction>(&ug_filter_biquad::ProcessDecaying));
  ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the test thread runs without flush-to-zero";
  const auto denormal = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; };
  const ladder::State& s = rig.filter->GetState();
  float largest = 0.0f;
  for (int step = 0; step < 300000; ++step) {
    rig.filter->ProcessDecaying(0, 1);
    largest = 0.0f;
    for (float v : {s.input, s.y1, s.previous_y1, s.y2, s.previous_y2, s.y3, s.previous_y3, s.y4}) {
      ASSERT_FALSE(denormal(v)) << "after " << step << " samples";
      largest = std::max(largest, std::fabs(v));
    }
  }
  EXPECT_LT(largest, 1e-23f) << "the decay went all the way down";
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, LadderBlocksTest, testing::ValuesIn(kHostBlocks),
                         HostBlockName);

// The "1 Volt/kHz" coefficients of four samples at once are the one-sample coefficients, bit for
// bit, special values included.
TEST(LadderFilterTest, FourSampleCoefficientsAreTheOneSampleOnes) {
  ladder::Rates rates;
  std::vector<float> pitch = {kNaN, std::numeric_limits<float>::infinity(), -1.0f, 0.0f, -0.0f,
                              9.0f};
  for (int i = 0; i < 20000; ++i) pitch.push_back(-0.5f + 3.0f * i / 20000.0f);
  while (pitch.size() % 4 != 0) pitch.push_back(0.3f);
  std::vector<float> resonance(pitch.size());
  for (std::size_t i = 0; i < pitch.size(); ++i) resonance[i] = 0.1f * static_cast<float>(i % 13);
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  for (std::size_t i = 0; i < pitch.size(); i += 4) {
    ladder::Coefficients four[4];
    ladder::CalcKhz4(rates, &pitch[i], &resonance[i], four);
    for (int j = 0; j < 4; ++j) {
      const ladder::Coefficients one =
          ladder::Calc<filter::kVoltsPerKhz>(rates, pitch[i + j], resonance[i + j]);
      ASSERT_EQ(bits(four[j].p), bits(one.p)) << pitch[i + j];
      ASSERT_EQ(bits(four[j].k), bits(one.k)) << pitch[i + j];
      ASSERT_EQ(bits(four[j].scale), bits(one.scale)) << pitch[i + j];
      ASSERT_EQ(bits(four[j].gain), bits(one.gain)) << pitch[i + j];
    }
  }
}

// Gain of the filter for a sine near `hz` (moved to a whole number of periods in 8192 samples),
// from the last 8192 samples of 16384.
double GainAt(float rate, float pitch, std::int16_t scale, float resonance, double hz) {
  hz = std::round(hz * 8192.0 / rate) * rate / 8192.0;
  LadderRig rig(512, rate);
  rig.signal->Stream(Sine(16384, hz, rate, 0.01f));
  rig.pitch->Hold(pitch);
  rig.resonance->Hold(resonance);
  rig.FreqScale().Hold(scale);
  rig.bench.Run(16384);
  const std::span<const float> tail(rig.out->samples.data() + 8192, 8192);
  return GoertzelAmplitude(tail, hz, rate) / 0.01;
}

double Db(double gain) { return 20.0 * std::log10(gain); }

TEST(LadderFilterTest, ResponsesAt44And48Khz) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    // Resonance 0, cutoff 500 Hz: flat below, falling about 24 dB per octave above.
    EXPECT_NEAR(Db(GainAt(rate, 0.05f, filter::kVoltsPerKhz, 0.0f, 50.0)), 0.0, 0.5);
    const double octave = Db(GainAt(rate, 0.05f, filter::kVoltsPerKhz, 0.0f, 2000.0)) -
                          Db(GainAt(rate, 0.05f, filter::kVoltsPerKhz, 0.0f, 4000.0));
    EXPECT_NEAR(octave, 24.0, 2.5);
    // High resonance: the response peaks at the cutoff (1 kHz), well above the pass band. The
    // coefficient map tunes each stage a little above the cutoff (its pole sits at 1 - 3.6 c,
    // an analog corner of 3.6 c fs / (2 pi), 1.15 f), so the peak lies just above.
    double best_gain = 0.0;
    double best_hz = 0.0;
    for (double hz = 700.0; hz <= 1400.0; hz += 25.0) {
      const double gain = GainAt(rate, 0.1f, filter::kVoltsPerKhz, 0.9f, hz);
      if (gain > best_gain) {
        best_gain = gain;
        best_hz = hz;
      }
    }
    EXPECT_GE(best_hz, 1000.0);
    EXPECT_LE(best_hz, 1250.0);
    EXPECT_GT(Db(best_gain) - Db(GainAt(rate, 0.1f, filter::kVoltsPerKhz, 0.9f, 100.0)), 12.0);
  }
}

// Past the resonance limit the ladder oscillates by itself near its cutoff (tuned as above, a
// little higher), bounded by the soft clip, whose largest output is 2 sqrt(2) / 3.
TEST(LadderFilterTest, SelfOscillationStaysBounded) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    LadderRig rig(64, rate);
    rig.signal->Stream(std::vector<float>{0.5f, 0.0f});
    rig.pitch->Hold(0.5);  // 440 Hz
    rig.resonance->Hold(1.2);
    rig.bench.Run(static_cast<int>(rate));
    const std::span<const float> tail(rig.out->samples.data() + 24000, 8192);
    double peak = 0.0;
    for (float x : rig.out->samples) {
      ASSERT_TRUE(std::isfinite(x));
      peak = std::max(peak, std::fabs(static_cast<double>(x)));
    }
    EXPECT_LE(peak, 2.0 * std::sqrt(2.0) / 3.0 + 1e-6);
    EXPECT_GT(Rms(tail), 0.1) << "it keeps sounding";
    const double hz = PitchFromZeroCrossings(tail, rate);
    EXPECT_GT(hz, 1.1 * 440.0);
    EXPECT_LT(hz, 1.3 * 440.0);
    EXPECT_TRUE(rig.bench.OnRunList(rig.filter));
  }
}

// Voices of one "Moog Filter" computed side by side in lanes give every voice the per-clone bits:
// "Pitch" held (the streaming road) or streaming per voice from -1 to 1 (the modulated road, on
// "1 Volt/Octave" lanes reading the tables beside lanes taking the formula), on both scales,
// with notes starting inside blocks and voices released to decay and sleep.
struct VoicesCase {
  int voices;
  int host_block;
};

// `grouped_runs`, when given, receives the clone-runs the filter computed in group calls.
std::vector<std::vector<float>> PlayVoices(const VoicesCase& c, std::int16_t scale, bool modulated,
                                           LaneMode mode, std::int64_t* grouped_runs = nullptr) {
  constexpr int kLength = 2500;
  ModuleBench bench(c.host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Engine().SetLaneMode(mode);
  auto* saw = bench.Add<VoiceSaw>(0.002f);
  ug_base* filter = bench.Add(u"Moog Filter");
  auto* tap = bench.Add<Tap>(kLength);
  ug_base* combiner = bench.Root().CreateModule(u"Voice Combiner");
  auto* sink = bench.Add<Sink>();
  bench.Connect(saw->GetPlug(0), bench.Pin(filter, u"Signal"));
  if (modulated) {
    bench.Connect(saw->GetPlug(0), bench.Pin(filter, u"Pitch"));
  } else {
    bench.Drive(filter, u"Pitch").Hold(0.55);
  }
  bench.Drive(filter, u"Resonance").Hold(0.6);
  bench.Drive(filter, u"Freq Scale").Hold(scale);
  bench.Connect(bench.Pin(filter, u"Output"), tap->GetPlug(0));
  bench.Connect(tap->GetPlug(1), combiner->GetPlug(1));
  bench.Connect(combiner->GetPlug(0), sink->GetPlug(0));
  bench.Root().SetPolyphony(c.voices);
  bench.Root().SetPolyphonyReserve(0);
  for (int v = 0; v < c.voices; ++v) {
    const SampleTime on = 5 + 29 * v;
    const SampleTime off = v % 3 == 1 ? 700 + 13 * v : 0;
    bench.At(on,
             [&bench, on, v] { bench.Root().NoteOn(on, 40 + v, 100, VoiceList::kSoftSteal, v); });
    if (off > 0) bench.At(off, [&bench, off, v] { bench.Root().NoteOff(off, 40 + v, 0); });
  }
  bench.Run(kLength);
  std::vector<std::vector<float>> voices(static_cast<std::size_t>(c.voices));
  for (Tap* t : bench.ModulesOf<Tap>())
    voices[static_cast<std::size_t>(t->voiceNumber)] = t->samples;
  if (grouped_runs != nullptr) {
    *grouped_runs = 0;
    for (ug_base* m : bench.Root().ListModules()) {
      if (m->GetTypeName() == filter->GetTypeName()) *grouped_runs += m->groupedRuns;
    }
  }
  return voices;
}

class LadderVoicesTest : public testing::TestWithParam<VoicesCase> {};

TEST_P(LadderVoicesTest, LanesGiveThePerCloneBits) {
  for (const std::int16_t scale : {filter::kVoltsPerOctave, filter::kVoltsPerKhz}) {
    for (const bool modulated : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (modulated ? " modulated" : " held"));
      std::int64_t grouped_runs = 0;
      const auto per_clone =
          PlayVoices(GetParam(), scale, modulated, LaneMode::kPerClone, &grouped_runs);
      EXPECT_EQ(grouped_runs, 0);
      for (const auto& voice : per_clone) {
        for (float x : voice) ASSERT_TRUE(std::isfinite(x));
        EXPECT_TRUE(std::any_of(voice.begin(), voice.end(), [](float x) { return x != 0.0f; }))
            << "every voice sounds";
      }
      for (const LaneMode mode : {LaneMode::kSse2, LaneMode::kAvx2}) {
        const auto grouped = PlayVoices(GetParam(), scale, modulated, mode, &grouped_runs);
        EXPECT_GT(grouped_runs, 0) << "the filter's voices ran in group calls";
        for (std::size_t v = 0; v < per_clone.size(); ++v) {
          EXPECT_EQ(std::memcmp(per_clone[v].data(), grouped[v].data(),
                                per_clone[v].size() * sizeof(float)),
                    0)
              << "voice " << v << (mode == LaneMode::kSse2 ? " SSE2" : " AVX2");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VoicesAndBlocks, LadderVoicesTest,
                         testing::Values(VoicesCase{3, 64}, VoicesCase{5, 7}, VoicesCase{9, 512},
                                         VoicesCase{16, 1}),
                         [](const testing::TestParamInfo<VoicesCase>& info) {
                           return "Voices" + std::to_string(info.param.voices) + "Block" +
                                  std::to_string(info.param.host_block);
                         });

}  // namespace
}  // namespace ladder_filter_test
}  // namespace wvtest
