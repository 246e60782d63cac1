// "Phase Dist Osc" on the module bench, at every host block and at 44.1 and 48 kHz: the
// generators bit for bit against a float32 model written here from the module's rules (given the
// cosine table and the high-pass coefficient), the alternation of "Wave1" and "Wave2", the depth
// limits, the pitch by spectrum, silence above the table's limit, and the DC high-pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_oscillator_pd.h"
#include "modules/signal/wavetable.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace phase_dist_osc_test {
namespace {

using wvtest::Driver;
using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;
using Pd = ug_oscillator_pd;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The shapes as the module's rules list them: shaped waves {x, y, k} at x + D k with value y;
// resonant ones {x, -, window} at x.
struct Point {
  float x;
  float y;
  float k;
};
const std::vector<Point>& ShapePoints(int shape) {
  static const std::vector<Point> shapes[] = {
      {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}},
      {{0, 0, 0},
       {0, 0, 0.25f},
       {0.5f, 0.5f, -0.25f},
       {0.5f, 0.5f, 0.25f},
       {1, 1, -0.25f},
       {1, 1, 0}},
      {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}},
      {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}},
      {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}},
      {{0, 0, 1}, {1, 1, 0}},
      {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}},
      {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}},
  };
  return shapes[shape];
}

// The oscillator, one sample at a time, every intermediate a float. The segment is found afresh
// each sample (the module keeps its breakpoint index between samples; both must agree).
struct Model {
  Model(float rate, int wave1, int wave2)
      : t(2.0f * std::sin(21.991149f / rate)), table(CosineBank().front().data()) {
    Build(wave1, wave2);
  }
  // An unknown Wave1 plays Saw, an unknown Wave2 is None.
  void Build(int wave1, int wave2) {
    slots.clear();
    slots.push_back(wave1 >= 0 && wave1 <= 7 ? wave1 : 0);
    if (wave2 >= 0 && wave2 <= 7) slots.push_back(wave2);
    slot = 0;
  }
  float Next(float depth, std::uint32_t step) {
    float d = depth;
    if (!(d > 0.0f)) d = 0.0f;
    if (!(d < 0.97f)) d = 0.97f;
    const float f = std::bit_cast<float>(0x3F800000u | (phase >> 9)) - 1.0f;
    const bool resonant = slots[slot] >= 5;
    const std::vector<Point>& pts = ShapePoints(slots[slot]);
    auto position = [&](std::size_t j) { return resonant ? pts[j].x : pts[j].x + d * pts[j].k; };
    std::size_t j = pts.size() - 2;
    while (position(j) > f) --j;
    const float v0 = resonant ? pts[j].k : pts[j].y;
    const float v1 = resonant ? pts[j + 1].k : pts[j + 1].y;
    const float slope = (v1 - v0) / (position(j + 1) - position(j));
    const float v = v0 + slope * (f - position(j));
    const float p = resonant ? f * (d * 10.0f + 1.0f) : v;
    const float scaled = p * 4294967296.0f;
    largest_scaled_phase = std::max(largest_scaled_phase, scaled);
    const auto q = static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled));
    const float m = WavetableRead(table, q);
    n = resonant ? (0.5f - 0.5f * v) + v * m : m;
    last_f = f;
    const float out = n - s;
    s = s + t * (n - s);
    const std::uint32_t before = phase;
    phase += step;
    if (phase < before) slot = (slot + 1) % slots.size();
    return out;
  }

  float t;
  const float* table;
  std::vector<int> slots;
  std::size_t slot = 0;
  std::uint32_t phase = 0;
  float s = 0.0f;
  float n = 0.0f;       // the last sample before the high-pass
  float last_f = 0.0f;  // the phase fraction of the last sample
  float largest_scaled_phase = 0.0f;
};

// The pitch lookup of a rate and the conversions through it.
struct Pitch {
  explicit Pitch(float rate) : rate(rate) { FillOscPitchLookup(lookup, rate); }
  std::uint32_t Increment(float pitch, int freq_scale = 0) const {
    return freq_scale == 1 ? KilohertzPitchToIncrement(pitch, rate)
                           : OctavePitchToIncrement(lookup.data(), pitch);
  }
  float rate;
  mutable ULookup_Integer lookup;
};

// An oscillator with a recorder on "Audio Out". Inputs are driven on first use (In); every input
// a test leaves alone holds its pin default from the first Run.
struct Rig {
  Rig(int host_block, float rate) : bench(host_block, rate) {
    RegisterSignalModules(bench.Registry());
    osc = bench.AddAs<Pd>(u"Phase Dist Osc");
    out = &bench.Record(osc, u"Audio Out");
  }
  Driver& In(const std::u16string& pin) {
    auto found = drivers.find(pin);
    if (found != drivers.end()) return *found->second;
    Driver& driver = bench.Drive(osc, pin);
    drivers[pin] = &driver;
    return driver;
  }
  void Run(int samples) {
    const std::pair<const char16_t*, double> defaults[] = {
        {u"Pitch", 0.5}, {u"Modulation Depth", 0.5}, {u"Wave1", 0},
        {u"Wave2", 0},   {u"Freq Scale", 0},
    };
    for (const auto& [pin, value] : defaults) {
      if (drivers.count(pin) == 0) In(pin).Hold(value);
    }
    bench.Run(samples);
  }
  const std::vector<float>& Out() const { return out->samples; }

  ModuleBench bench;
  Pd* osc = nullptr;
  Recorder* out = nullptr;
  std::map<std::u16string, Driver*> drivers;
};

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

class PhaseDistOscTest : public testing::TestWithParam<Param> {
 protected:
  int HostBlock() const { return std::get<0>(GetParam()); }
  float Rate() const { return std::get<1>(GetParam()); }
};

// Every generator bit for bit against the model, as one table of shape, depth and pitch. Each
// case also checks what the rules promise of it, on the model's samples before the high-pass.
TEST_P(PhaseDistOscTest, GeneratorsFollowTheModelBitForBit) {
  struct Case {
    const char* name;
    int wave1;
    std::function<float(SampleTime)> depth;  // null: held at `held_depth`
    float held_depth;
    float pitch;
    bool pitch_streams;
    int freq_scale;
    // What the case shows, given the model after sample n (its n before the high-pass).
    std::function<void(const Model&, SampleTime)> property;
    // A held depth that changes at kDepthChange (NaN: none).
    float depth_later = std::numeric_limits<float>::quiet_NaN();
  };
  constexpr SampleTime kDepthChange = 1234;
  const Pitch pitch(Rate());
  // Depth 0 of Saw, Square and Pulse: the transfer is the straight line, so the table is read
  // at the phase's top 23 bits: a plain cosine of amplitude 0.5.
  auto plain_cosine = [](const Model& m, SampleTime n) {
    const auto top =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(m.last_f * 4294967296.0f));
    ASSERT_EQ(m.n, WavetableRead(m.table, top)) << n;
    ASSERT_NEAR(m.n, 0.5 * std::cos(2.0 * 3.141592653589793 * m.last_f), 1e-4) << n;
  };
  // Pulse at 0.97: the cosine's cycle squeezed into phases 0.485..0.515; outside, the flat 0.5
  // (the top at phase 1.0 is read as phase 0).
  auto squeezed = [](const Model& m, SampleTime n) {
    if (m.last_f < 0.485f || m.last_f >= 0.515f) {
      ASSERT_EQ(m.n, 0.5f) << n;
    }
  };
  const Case cases[] = {
      {"Saw at depth 0", Pd::kSaw, nullptr, 0.0f, 0.3f, false, 0, plain_cosine},
      {"Square at depth 0", Pd::kSquare, nullptr, 0.0f, 0.3f, false, 0, plain_cosine},
      {"Pulse at depth 0", Pd::kPulse, nullptr, 0.0f, 0.3f, false, 0, plain_cosine},
      {"Dbl Sine at depth 0", Pd::kDblSine, nullptr, 0.0f, 0.3f, false, 0, nullptr},
      {"Pulse at 0.97", Pd::kPulse, nullptr, 0.97f, 0.3f, false, 0, squeezed},
      {"Saw at 0.5", Pd::kSaw, nullptr, 0.5f, 0.3f, false, 0, nullptr},
      {"Square at 0.5", Pd::kSquare, nullptr, 0.5f, 0.45f, false, 0, nullptr},
      {"Saw-Pulse at 0.5", Pd::kSawPulse, nullptr, 0.5f, 0.3f, false, 0, nullptr},
      {"Reso1 at 0.5", Pd::kReso1, nullptr, 0.5f, 0.3f, false, 0, nullptr},
      {"Reso2 at 0.5", Pd::kReso2, nullptr, 0.5f, 0.3f, false, 0, nullptr},
      {"Reso3 at 0.5", Pd::kReso3, nullptr, 0.5f, 0.3f, false, 0, nullptr},
      {"Reso1 at 0.97", Pd::kReso1, nullptr, 0.97f, 0.2f, false, 0, nullptr},
      {"Reso3 at 0.97", Pd::kReso3, nullptr, 0.97f, 0.2f, false, 0, nullptr},
      {"Square, streaming depth through the limits", Pd::kSquare,
       [](SampleTime t) { return -0.2f + 1.4f * static_cast<float>(t % 1500) / 1500.0f; }, 0.0f,
       0.3f, false, 0, nullptr},
      {"Reso2, streaming depth", Pd::kReso2,
       [](SampleTime t) { return 0.5f + 0.45f * std::sin(0.01f * static_cast<float>(t)); }, 0.0f,
       0.3f, false, 0, nullptr},
      {"Saw at 0.5, streaming pitch", Pd::kSaw, nullptr, 0.5f, 0.42f, true, 0, nullptr},
      {"Pulse at 0.7, 1 V/kHz held", Pd::kPulse, nullptr, 0.7f, 0.03f, false, 1, nullptr},
      {"Reso1 at 0.7, 1 V/kHz streaming", Pd::kReso1, nullptr, 0.7f, 0.03f, true, 1, nullptr},
      {"Square, held depth 0.2 then 0.8", Pd::kSquare, nullptr, 0.2f, 0.3f, false, 0, nullptr,
       0.8f},
      {"Reso3, held depth 0.9 then 0.1, streaming pitch", Pd::kReso3, nullptr, 0.9f, 0.3f, true, 0,
       nullptr, 0.1f},
  };
  constexpr int kSamples = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(HostBlock(), Rate());
    rig.In(u"Wave1").Hold(c.wave1);
    rig.In(u"Wave2").Hold(Pd::kNone);
    rig.In(u"Freq Scale").Hold(c.freq_scale);
    if (c.depth) {
      rig.In(u"Modulation Depth").Stream(c.depth);
    } else {
      rig.In(u"Modulation Depth").Hold(c.held_depth);
      if (!std::isnan(c.depth_later)) rig.In(u"Modulation Depth").Hold(c.depth_later, kDepthChange);
    }
    if (c.pitch_streams) {
      rig.In(u"Pitch").Stream([p = c.pitch](SampleTime) { return p; });
    } else {
      rig.In(u"Pitch").Hold(c.pitch);
    }
    rig.Run(kSamples);
    rig.Run(200);
    EXPECT_EQ(rig.bench.Allocations(), 0);

    Model model(Rate(), c.wave1, Pd::kNone);
    const std::uint32_t step = pitch.Increment(c.pitch, c.freq_scale);
    ASSERT_EQ(rig.Out().size(), kSamples + 200u);
    for (SampleTime n = 0; n < kSamples + 200; ++n) {
      const float depth = c.depth                                           ? c.depth(n)
                          : n >= kDepthChange && !std::isnan(c.depth_later) ? c.depth_later
                                                                            : c.held_depth;
      ASSERT_EQ(rig.Out()[n], model.Next(depth, step)) << n;
      if (c.property) c.property(model, n);
    }
    EXPECT_EQ(rig.out->states, (std::vector<StateChange>{{0, ST_RUN}}));
    // The resonant waves at 0.97 read the table at p x 2^32 of about 4.6e10 at the end of each
    // cycle, far beyond 32 bits.
    if (c.wave1 >= Pd::kReso1 && c.held_depth == 0.97f) {
      EXPECT_GT(model.largest_scaled_phase, 4.5e10f);
    }
  }
}

// Dbl Sine at depth 0 plays two cosine cycles per period: all its level is at twice the pitch.
TEST_P(PhaseDistOscTest, DblSineAtDepthZeroPlaysTwoCyclesPerPeriod) {
  Rig rig(HostBlock(), Rate());
  rig.In(u"Wave1").Hold(Pd::kDblSine);
  rig.In(u"Wave2").Hold(Pd::kNone);
  rig.In(u"Modulation Depth").Hold(0.0);
  rig.In(u"Pitch").Hold(0.3);  // 110 Hz
  const int samples = static_cast<int>(Rate()) / 2;
  rig.Run(samples);
  const double hz = 440.0 * std::pow(2.0, 10.0 * 0.3 - 5.0);
  const std::span<const float> x = std::span<const float>(rig.Out()).subspan(samples / 2);
  EXPECT_NEAR(wvtest::GoertzelAmplitude(x, 2.0 * hz, Rate()), 0.5, 0.01);
  EXPECT_LT(wvtest::GoertzelAmplitude(x, hz, Rate()), 0.01);
}

// "Wave2" None repeats "Wave1" every cycle; with "Wave2" set, successive cycles alternate (a
// shaped and a resonant wave, so the slots differ in kind too); a "Wave1" change restarts at slot
// 0, breakpoint 0. Out-of-list values: Wave1 plays Saw, Wave2 means None.
TEST_P(PhaseDistOscTest, WaveSlotsAlternateCycleByCycle) {
  const Pitch pitch(Rate());
  constexpr float kNote = 0.4f;  // 220 Hz: about 200 samples a cycle
  constexpr SampleTime kChange = 1111;
  struct Case {
    const char* name;
    int wave1;
    int wave2;
    int wave1_later;  // from kChange; -2 for no change
  };
  const Case cases[] = {
      {"Saw, None", Pd::kSaw, Pd::kNone, -2},
      {"Saw, Reso2", Pd::kSaw, Pd::kReso2, -2},
      {"Reso3, Square", Pd::kReso3, Pd::kSquare, -2},
      {"Pulse, Dbl Sine; Wave1 becomes Reso1", Pd::kPulse, Pd::kDblSine, Pd::kReso1},
      {"out of list: 9 plays Saw, 12 is None", 9, 12, -2},
      {"out of list: -5 plays Saw, then Square", -5, Pd::kReso1, Pd::kSquare},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(HostBlock(), Rate());
    rig.In(u"Wave1").Hold(c.wave1);
    if (c.wave1_later != -2) rig.In(u"Wave1").Hold(c.wave1_later, kChange);
    rig.In(u"Wave2").Hold(c.wave2);
    rig.In(u"Modulation Depth").Hold(0.6);
    rig.In(u"Pitch").Hold(kNote);
    rig.Run(2500);

    Model model(Rate(), c.wave1, c.wave2);
    const std::uint32_t step = pitch.Increment(kNote);
    // The slot of each cycle until the change: 0, 1, 0, 1, ... or always 0.
    std::vector<std::size_t> slots_played;
    for (SampleTime n = 0; n < 2500; ++n) {
      if (n == kChange && c.wave1_later != -2) model.Build(c.wave1_later, c.wave2);
      if (n < kChange && (n == 0 || model.phase < step)) slots_played.push_back(model.slot);
      ASSERT_EQ(rig.Out()[n], model.Next(0.6f, step)) << n;
    }
    ASSERT_GE(slots_played.size(), 4u);
    for (std::size_t k = 0; k < slots_played.size(); ++k) {
      EXPECT_EQ(slots_played[k], model.slots.size() == 2 ? k % 2 : 0u) << k;
    }
  }
}

// The depth is held to 0..0.97: -1 and NaN play as 0, 0.97 and 2 as 0.97, bit for bit.
TEST_P(PhaseDistOscTest, DepthIsHeldToItsRange) {
  struct Case {
    float depth;
    float plays_as;
  };
  const Case cases[] = {{-1.0f, 0.0f}, {kNaN, 0.0f}, {0.97f, 0.97f}, {2.0f, 0.97f}};
  for (const int wave : {static_cast<int>(Pd::kSquare), static_cast<int>(Pd::kReso2)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "wave " << wave << ", depth " << c.depth);
      std::vector<float> played[2];
      for (int k = 0; k < 2; ++k) {
        Rig rig(HostBlock(), Rate());
        rig.In(u"Wave1").Hold(wave);
        rig.In(u"Wave2").Hold(Pd::kNone);
        rig.In(u"Modulation Depth").Hold(k == 0 ? c.depth : c.plays_as);
        rig.Run(1000);
        played[k] = rig.Out();
      }
      EXPECT_EQ(played[0], played[1]);
    }
  }
}

// A pitch whose increment is above the cosine table's limit (0.4454 x the rate) writes exact
// zeros until it comes down. A held pitch switches at its sample; a streaming one at the next
// run (the silent form looks at the first pitch sample of each run), so the test allows two
// sub-blocks either side. A NaN pitch is silent.
TEST_P(PhaseDistOscTest, PitchesAboveTheTableLimitAreSilent) {
  const Pitch pitch(Rate());
  const std::uint32_t limit = CosineBank().front().max_increment;
  constexpr float kHigh = 1.1f;  // 11 V: 28 kHz
  ASSERT_GT(pitch.Increment(kHigh), limit);
  ASSERT_LT(pitch.Increment(1.0f), limit);
  constexpr SampleTime kUp = 1000;
  constexpr SampleTime kDown = 2000;
  constexpr int kEnd = 3000;
  for (const bool streams : {false, true}) {
    SCOPED_TRACE(streams ? "streaming" : "held");
    Rig rig(HostBlock(), Rate());
    if (streams) {
      rig.In(u"Pitch").Stream([](SampleTime t) { return t >= kUp && t < kDown ? kHigh : 0.5f; });
    } else {
      rig.In(u"Pitch").Hold(0.5).Hold(kHigh, kUp).Hold(0.5, kDown);
    }
    rig.Run(kEnd);
    const SampleTime slack = streams ? 2 * rig.bench.SubBlock() : 0;
    const std::vector<float>& out = rig.Out();
    for (SampleTime n = kUp + slack; n < kDown; ++n) ASSERT_EQ(out[n], 0.0f) << n;
    float before = 0.0f;
    for (SampleTime n = 0; n < kUp; ++n) before = std::max(before, std::fabs(out[n]));
    float after = 0.0f;
    for (SampleTime n = kDown + slack; n < kEnd; ++n) after = std::max(after, std::fabs(out[n]));
    EXPECT_GT(before, 0.3f);
    EXPECT_GT(after, 0.3f);
    if (!streams) {
      EXPECT_NE(out[kDown], 0.0f);
      EXPECT_NE(out[kUp - 1], 0.0f);
    }
    EXPECT_FALSE(rig.osc->IsSilent());
  }
  for (const bool streams : {false, true}) {
    SCOPED_TRACE(streams ? "NaN streaming" : "NaN held");
    Rig rig(HostBlock(), Rate());
    if (streams) {
      rig.In(u"Pitch").Stream([](SampleTime) { return kNaN; });
    } else {
      rig.In(u"Pitch").Hold(kNaN);
    }
    rig.Run(1000);
    const SampleTime from = streams ? 2 * rig.bench.SubBlock() : 0;
    for (SampleTime n = from; n < 1000; ++n) ASSERT_EQ(rig.Out()[n], 0.0f) << n;
    EXPECT_TRUE(rig.osc->IsSilent());
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, PhaseDistOscTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

// Notes 36 to 96 of Saw at depth 0.5 sound at 440 x 2^((k - 69) / 12) within 0.1 % (FFT peak);
// 1 V at 1 V/kHz is 1000 Hz.
TEST(PhaseDistOscPitchTest, NotesAndKilohertz) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    for (int key = 36; key <= 97; ++key) {
      const bool kilohertz = key == 97;
      SCOPED_TRACE(kilohertz ? "1 V at 1 V/kHz" : "key " + std::to_string(key));
      Rig rig(4096, rate);
      rig.In(u"Freq Scale").Hold(kilohertz ? 1 : 0);
      rig.In(u"Pitch").Hold(kilohertz ? 0.1 : (key - 69) / 120.0 + 0.5);
      rig.In(u"Wave2").Hold(Pd::kNone);
      rig.Run(16384);
      const double expected = kilohertz ? 1000.0 : 440.0 * std::pow(2.0, (key - 69) / 12.0);
      const double measured =
          wvtest::PitchFromFftPeak(std::span<const float>(rig.Out()).subspan(4096), rate);
      EXPECT_NEAR(measured, expected, expected * 1e-3);
    }
  }
}

// The high-pass: t = 2 sin(21.991149 / rate) (9.973e-4 at 44.1 kHz), so ten seconds of Pulse at
// depth 0.9 have a mean below 1e-3 after the first second. Two engines at 44.1 and 48 kHz in one
// process, run in turns, each keep their own t (bit for bit against the model of each rate).
TEST(PhaseDistOscDcTest, HighPassRemovesTheMeanAtEachEnginesRate) {
  {
    Rig rig(4096, 44100.0f);
    rig.In(u"Wave1").Hold(Pd::kPulse);
    rig.In(u"Wave2").Hold(Pd::kNone);
    rig.In(u"Modulation Depth").Hold(0.9);
    rig.Run(441000);
    EXPECT_NEAR(rig.osc->DcCoefficient(), 9.973e-4f, 1e-7f);
    EXPECT_EQ(rig.osc->DcCoefficient(), 2.0f * std::sin(21.991149f / 44100.0f));
    double sum = 0.0;
    for (std::size_t n = 44100; n < rig.Out().size(); ++n) sum += rig.Out()[n];
    EXPECT_LT(std::fabs(sum / (rig.Out().size() - 44100)), 1e-3);
  }
  Rig a(64, 44100.0f);
  Rig b(64, 48000.0f);
  for (Rig* rig : {&a, &b}) {
    rig->In(u"Wave1").Hold(Pd::kSaw);
    rig->In(u"Wave2").Hold(Pd::kNone);
  }
  for (int turn = 0; turn < 20; ++turn) {
    a.Run(100);
    b.Run(100);
  }
  for (Rig* rig : {&a, &b}) {
    const float rate = rig->bench.SampleRate();
    SCOPED_TRACE(rate);
    EXPECT_EQ(rig->osc->DcCoefficient(), 2.0f * std::sin(21.991149f / rate));
    Model model(rate, Pd::kSaw, Pd::kNone);
    const std::uint32_t step = Pitch(rate).Increment(0.5f);
    for (std::size_t n = 0; n < rig->Out().size(); ++n) {
      ASSERT_EQ(rig->Out()[n], model.Next(0.5f, step)) << n;
    }
  }
}

}  // namespace
}  // namespace phase_dist_osc_test
