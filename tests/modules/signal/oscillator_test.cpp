// "Oscillator" on the module bench, at every host block: each generator bit for bit against a
// single-precision model written from the rules (table reads at the 32-bit phase, the table the
// increment needs, the cross-fades and their weights, the same at every host block), pulse
// widths, phase modulation, table changes with their hysteresis, sync with its sub-sample reset
// and fade, white and pink noise, each oscillator's own noise sequence, and a voice's oscillator
// starting afresh when the voice is taken again; then band-limiting and pitch by spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/wavetable.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace oscillator_test {
namespace {

using Osc = ug_oscillator2;

// An oscillator with a recorder on "Audio Out". Inputs are driven on first use (In); every
// input a test leaves alone holds its pin default from the first Run (Waveform too, unless
// `drive_waveform` is false).
struct Rig {
  explicit Rig(int host_block, float rate = 44100.0f, bool drive_waveform = true)
      : bench(host_block, rate), waveform_driven(drive_waveform) {
    RegisterSignalModules(bench.Registry());
    osc = bench.AddAs<Osc>(u"Oscillator");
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
        {u"Pitch", 0.5},
        {u"Pulse Width", 0.5},
        {u"Waveform", Osc::kSaw},
        {u"Sync", 0.0},
        {u"Phase Mod", 0.0},
        {u"Freq Scale", 0.0},
        {u"PM Depth", 0.5},
        {u"Smooth Peaks (Gibbs Effect)", 1.0},
        {u"Sync X-Fade (Anti Alias)", 1.0},
    };
    for (const auto& [pin, value] : defaults) {
      if (drivers.count(pin) != 0 || (!waveform_driven && pin == std::u16string(u"Waveform"))) {
        continue;
      }
      In(pin).Hold(value);
    }
    bench.Run(samples);
  }
  const std::vector<float>& Out() const { return out->samples; }
  int SubBlock() const { return bench.SubBlock(); }

  ModuleBench bench;
  bool waveform_driven;
  Osc* osc = nullptr;
  Recorder* out = nullptr;
  std::map<std::u16string, Driver*> drivers;
};

// The pitch lookup of a rate and the conversions through it.
struct Pitch {
  explicit Pitch(float rate) : rate(rate) { FillOscPitchLookup(lookup, rate); }
  std::uint32_t Octave(float pitch) const { return OctavePitchToIncrement(lookup.data(), pitch); }
  std::uint32_t Increment(float pitch, int freq_scale) const {
    return freq_scale == 1 ? KilohertzPitchToIncrement(pitch, rate) : Octave(pitch);
  }
  // A pitch whose increment is close to `increment`.
  float ForIncrement(double increment) const {
    return static_cast<float>(
        0.8 + std::log2(increment / static_cast<std::uint32_t>(lookup.GetValue(0))) / 10.0);
  }
  float rate;
  mutable ULookup_Integer lookup;
};

// The richest table that can play the increment; silence above the poorest.
const Uwavetable& TableFor(const WavetableBank& bank, std::uint32_t increment) {
  for (const Uwavetable& table : bank) {
    if (table.max_increment > increment) return table;
  }
  return bank.back().max_increment >= increment ? bank.back() : SilenceTable();
}

float Read(const Uwavetable& table, std::uint32_t phase) {
  return WavetableRead(table.data(), phase);
}

// The weight of the old signal over a cross-fade of `length` samples: x starts at 1 and every
// sample takes x -= 1/21 (the table fade) or 0.2 (the sync fade) before it mixes, carried over
// however the runs cut the fade.
std::vector<float> FadeWeights(int length) {
  std::vector<float> x(length);
  const bool table_fade = length == Osc::kTableFadeSamples;
  float w = 1.0f;
  for (int k = 0; k < length; ++k) {
    w -= table_fade ? 0.0476190485f : 0.2f;
    x[k] = w;
  }
  return x;
}

float Mix(float fresh, float old, float x) { return (1.0f - x) * fresh + x * old; }

// The largest sample-to-sample step of a pitch sweep, as a multiple of the largest step of the
// saw held anywhere in the sweep's range: a regression bound set from measurement (1.015 at
// 44.1 kHz, the excess coming from tables kept a little past their limits while a fade goes
// by).
constexpr double kSweepStepBound = 1.05;
// The largest component of a held saw off its harmonic series, relative to its fundamental: a
// regression bound set from measurement (SawHasNothingOffItsHarmonicSeriesAboveTheBound: -94 dB
// at worst, 1 kHz at 44.1 kHz, an image of the table interpolation).
constexpr double kOffHarmonicBoundDb = -90.0;

// What plays from time 0, when every input arrives at once in pin order: "Waveform" selects the
// bank (its richest table) and starts a fade to the table the pitch needs; "Smooth Peaks (Gibbs
// Effect)" selects the bank again in the middle of that fade, which brings back the richest
// table and clears the limits, so the fade plays the richest table, and when it ends the table
// the pitch needs follows in a second fade from the next sample, whatever the host block.
class StartFades {
 public:
  StartFades(const Uwavetable& first, const Uwavetable& target)
      : first_(first),
        target_(target),
        second_(Osc::kTableFadeSamples),
        x1_(FadeWeights(Osc::kTableFadeSamples)),
        x2_(FadeWeights(Osc::kTableFadeSamples)) {}

  // `read` gives a table's sample at a phase: (const Uwavetable&, uint32) -> float.
  template <typename ReadFunction>
  float At(SampleTime n, std::uint32_t phase, ReadFunction read) const {
    const float first = read(first_, phase);
    if (n < Osc::kTableFadeSamples) return Mix(first, first, x1_[n]);
    if (n < second_) return first;
    if (n < second_ + Osc::kTableFadeSamples) {
      return Mix(read(target_, phase), first, x2_[n - second_]);
    }
    return read(target_, phase);
  }
  // The first sample that plays the target table alone.
  SampleTime Settled() const { return second_ + Osc::kTableFadeSamples; }

 private:
  const Uwavetable& first_;
  const Uwavetable& target_;
  SampleTime second_;
  std::vector<float> x1_;
  std::vector<float> x2_;
};

// Spectra: an in-place radix-2 FFT and window helpers for the band-limiting and pink-noise checks.
// The twiddle advances by one complex multiplication per butterfly. The arithmetic is written
// on the real and imaginary parts (the same products and sums, in the same order, as the complex
// operators): the tests' own code runs unoptimised, where each complex operation is a call.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  double* const d = reinterpret_cast<double*>(a.data());
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / len);
    const double wr = w.real(), wi = w.imag();
    for (std::size_t i = 0; i < n; i += len) {
      double kr = 1.0, ki = 0.0;
      for (std::size_t k = 0; k < len / 2; ++k) {
        double* const x = d + 2 * (i + k);
        double* const y = d + 2 * (i + k + len / 2);
        const double vr = y[0] * kr - y[1] * ki;
        const double vi = y[0] * ki + y[1] * kr;
        const double ur = x[0], ui = x[1];
        x[0] = ur + vr;
        x[1] = ui + vi;
        y[0] = ur - vr;
        y[1] = ui - vi;
        const double next_r = kr * wr - ki * wi;
        ki = kr * wi + ki * wr;
        kr = next_r;
      }
    }
  }
}

// Amplitudes of a power-of-two block in a 4-term Blackman-Harris window (side lobes below
// -92 dB, main lobe 4 bins each side), scaled so that a sine of amplitude A on a bin reads A.
std::vector<double> AmplitudeSpectrum(std::span<const float> x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> a(n);
  double gain = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    const double w =
        0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    a[i] = x[i] * w;
    gain += w;
  }
  Fft(a);
  std::vector<double> amplitude(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) amplitude[k] = 2.0 * std::abs(a[k]) / gain;
  return amplitude;
}

class OscillatorTest : public testing::TestWithParam<int> {};

// Sine, Saw, Triangle and Ramp at held and streaming pitches, 1 V per octave and per kHz: the
// table the increment needs, read at n x increment, after the fades of the start. Ramp is the
// negative of Saw.
TEST_P(OscillatorTest, GeneratorsReadTheirTablesBitForBit) {
  struct Case {
    const char* name;
    Osc::Waveform waveform;
    float pitch;
    int freq_scale;
    bool pitch_streams;
    bool smooth;
    const WavetableBank& (*bank)();
  };
  const Case cases[] = {
      {"sine 5 V", Osc::kSine, 0.5f, 0, false, true, &SineBank},
      {"sine -10 V", Osc::kSine, -1.0f, 0, false, true, &SineBank},
      {"saw 5 V", Osc::kSaw, 0.5f, 0, false, true, &SawBankSmooth},
      {"saw 5 V without smoothing", Osc::kSaw, 0.5f, 0, false, false, &SawBank},
      {"saw 5.3 V streaming", Osc::kSaw, 0.53f, 0, true, true, &SawBankSmooth},
      {"saw 1 kHz at 1 V/kHz", Osc::kSaw, 0.1f, 1, false, true, &SawBankSmooth},
      {"saw 1 kHz at 1 V/kHz streaming", Osc::kSaw, 0.1f, 1, true, true, &SawBankSmooth},
      {"saw 20 kHz: above 0.4454 x the rate, silent", Osc::kSaw, 2.0f, 1, false, true,
       &SawBankSmooth},
      {"triangle 2.5 V", Osc::kTriangle, 0.25f, 0, false, false, &TriangleBank},
      {"ramp 6 V", Osc::kRamp, 0.6f, 0, false, true, &SawBankSmooth},
      {"ramp 6 V streaming", Osc::kRamp, 0.6f, 0, true, true, &SawBankSmooth},
  };
  constexpr int kSamples = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(GetParam());
    rig.In(u"Waveform").Hold(c.waveform);
    rig.In(u"Freq Scale").Hold(c.freq_scale);
    rig.In(u"Smooth Peaks (Gibbs Effect)").Hold(c.smooth ? 1 : 0);
    if (c.pitch_streams) {
      rig.In(u"Pitch").Stream([p = c.pitch](SampleTime) { return p; });
    } else {
      rig.In(u"Pitch").Hold(c.pitch);
    }
    rig.Run(kSamples);
    rig.Run(300);
    EXPECT_EQ(rig.bench.Allocations(), 0);

    const Pitch pitch(44100.0f);
    const std::uint32_t increment = pitch.Increment(c.pitch, c.freq_scale);
    const WavetableBank& bank = c.bank();
    const Uwavetable& table = TableFor(bank, increment);
    const StartFades start(bank.front(), table);
    const float sign = c.waveform == Osc::kRamp ? -1.0f : 1.0f;
    ASSERT_EQ(rig.Out().size(), kSamples + 300u);
    for (SampleTime n = 0; n < kSamples + 300; ++n) {
      const auto phase = static_cast<std::uint32_t>(n * increment);
      ASSERT_EQ(rig.Out()[n], sign * start.At(n, phase, Read)) << n;
    }
    EXPECT_EQ(rig.osc->CurrentTable(), &table);
    EXPECT_EQ(rig.out->states, (std::vector<StateChange>{{0, ST_RUN}}));
  }
}

// The pulse is two saw reads (1 - w) x 2^31 apart: its high part lasts offset / 2^32 of the cycle
// and its mean is 0 at every width. Widths beyond +-0.99 (and NaN) are held there.
TEST_P(OscillatorTest, PulseWidthSetsTheHighPartAndKeepsTheMeanAtZero) {
  struct Case {
    float width;
    float held_at;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{-0.99f, -0.99f}, {0.0f, 0.0f},    {0.5f, 0.5f}, {0.99f, 0.99f},
                        {1.5f, 0.99f},    {-1.0f, -0.99f}, {nan, -0.99f}};
  constexpr int kSamples = 6000;
  const Pitch pitch(44100.0f);
  const float note = 0.2f;  // 55 Hz: about 800 samples a cycle
  const std::uint32_t increment = pitch.Octave(note);
  const Uwavetable& table = TableFor(SawBankSmooth(), increment);
  for (const bool streams : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "width " << c.width << (streams ? " streaming" : ""));
      Rig rig(GetParam());
      rig.In(u"Waveform").Hold(Osc::kPulse);
      rig.In(u"Pitch").Hold(note);
      if (streams) {
        rig.In(u"Pulse Width").Stream([w = c.width](SampleTime) { return w; });
      } else {
        rig.In(u"Pulse Width").Hold(c.width);
      }
      rig.Run(kSamples);

      const auto offset = static_cast<std::uint32_t>((1.0f - c.held_at) * 2147483648.0f);
      const StartFades start(SawBankSmooth().front(), table);
      auto pulse = [offset](const Uwavetable& t, std::uint32_t phase) {
        return PulseRead(t.data(), phase, offset);
      };
      for (SampleTime n = 0; n < kSamples; ++n) {
        const auto phase = static_cast<std::uint32_t>(n * increment);
        ASSERT_EQ(rig.Out()[n], start.At(n, phase, pulse)) << n;
      }
      // Whole cycles from the first wrap of the phase to the last.
      std::vector<int> wraps;
      for (int n = 1; n < kSamples; ++n) {
        if (static_cast<std::uint32_t>(n * increment) <
            static_cast<std::uint32_t>((n - 1) * increment)) {
          wraps.push_back(n);
        }
      }
      ASSERT_GE(wraps.size(), 5u);
      const double share = offset / 4294967296.0;
      const double middle = 0.5 - share;  // between the high (1 - share) and low (-share) levels
      double sum = 0.0;
      int high = 0;
      for (int n = wraps.front(); n < wraps.back(); ++n) {
        sum += rig.Out()[n];
        if (rig.Out()[n] > middle) ++high;
      }
      const int length = wraps.back() - wraps.front();
      const int cycles = static_cast<int>(wraps.size()) - 1;
      EXPECT_NEAR(sum / length, 0.0, 2e-3);
      EXPECT_NEAR(static_cast<double>(high) / length, share, 2.0 * cycles / length);
    }
  }
}

// "Phase Mod" x "PM Depth" cycles are taken off the phase read: 0.5 x 1.0 is half a cycle (an
// offset that a 32-bit conversion could not hold). A held value moves the phase at once, a
// streaming one (a streaming depth too) from the next sample; a held change of the depth alone
// does not move the phase.
TEST_P(OscillatorTest, PhaseModulationShiftsThePhaseRead) {
  constexpr SampleTime kChange = 201;  // after the fades of the start
  struct Case {
    const char* name;
    std::function<void(Rig&)> drive;
    std::function<std::uint32_t(SampleTime)> offset;  // the offset read at sample n
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"held 0.5 x 1.0",
       [](Rig& r) {
         r.In(u"Phase Mod").Hold(0.5);
         r.In(u"PM Depth").Hold(1.0);
       },
       [](SampleTime) { return 0x80000000u; }},
      {"streaming 0.5 x 1.0",
       [](Rig& r) {
         r.In(u"Phase Mod").Stream([](SampleTime) { return 0.5f; });
         r.In(u"PM Depth").Hold(1.0);
       },
       [](SampleTime) { return 0x80000000u; }},
      {"streaming 0 then 0.25: one sample late",
       [](Rig& r) {
         r.In(u"Phase Mod").Stream([](SampleTime t) { return t < kChange ? 0.0f : 0.25f; });
         r.In(u"PM Depth").Hold(1.0);
       },
       [](SampleTime n) { return n <= kChange ? 0u : 0x40000000u; }},
      {"held value, streaming depth 1 then 0.5: one sample late",
       [](Rig& r) {
         r.In(u"Phase Mod").Hold(0.25);
         r.In(u"PM Depth").Stream([](SampleTime t) { return t < kChange ? 1.0f : 0.5f; });
       },
       [](SampleTime n) { return n <= kChange ? 0x40000000u : 0x20000000u; }},
      {"held 0 then 0.25: at once",
       [](Rig& r) {
         r.In(u"Phase Mod").Hold(0.0).Hold(0.25, kChange);
         r.In(u"PM Depth").Hold(1.0);
       },
       [](SampleTime n) { return n < kChange ? 0u : 0x40000000u; }},
      {"held depth change alone",
       [](Rig& r) {
         r.In(u"Phase Mod").Hold(0.5);
         r.In(u"PM Depth").Hold(1.0).Hold(0.5, kChange);
       },
       [](SampleTime) { return 0x80000000u; }},
      {"NaN",
       [nan](Rig& r) {
         r.In(u"Phase Mod").Hold(nan);
         r.In(u"PM Depth").Hold(1.0);
       },
       [](SampleTime) { return 0u; }},
  };
  const Pitch pitch(44100.0f);
  const std::uint32_t increment = pitch.Octave(0.5f);
  const Uwavetable& table = TableFor(SawBankSmooth(), increment);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(GetParam());
    c.drive(rig);
    rig.Run(600);
    const StartFades start(SawBankSmooth().front(), table);
    for (SampleTime n = 0; n < 600; ++n) {
      const std::uint32_t phase = static_cast<std::uint32_t>(n * increment) - c.offset(n);
      ASSERT_EQ(rig.Out()[n], start.At(n, phase, Read)) << n;
    }
  }
}

// A held pitch that needs another table fades to it over 20 samples (the weight of the old table
// falling by 1/21 a sample, carried over the runs); a table in use is kept until the increment
// falls a semitone below the point where a richer table would serve.
TEST_P(OscillatorTest, PitchChangesFadeToTheTableTheyNeedWithASemitoneOfHysteresis) {
  const Pitch pitch(44100.0f);
  const WavetableBank& bank = SawBankSmooth();
  const Uwavetable& poorer = bank[5];
  const Uwavetable& richer = bank[4];
  struct Step {
    SampleTime at;
    double increment;
    const Uwavetable* table;
    bool fades;
  };
  const Step steps[] = {
      {300, (poorer.min_increment + 0.5 * (poorer.max_increment - poorer.min_increment)), &poorer,
       true},
      {700, 0.5 * (poorer.keep_min_increment + poorer.min_increment), &poorer, false},
      {1100, poorer.keep_min_increment * 0.98, &richer, true},
      {1500, richer.max_increment * 1.02, &poorer, true},
  };
  std::vector<float> pitches;
  std::vector<std::uint32_t> increments;
  for (const Step& step : steps) {
    pitches.push_back(pitch.ForIncrement(step.increment));
    increments.push_back(pitch.Octave(pitches.back()));
  }
  // The increments lie where the steps need them.
  ASSERT_TRUE(increments[0] > poorer.min_increment && increments[0] < poorer.max_increment);
  ASSERT_TRUE(increments[1] >= poorer.keep_min_increment && increments[1] < poorer.min_increment);
  ASSERT_LT(increments[2], poorer.keep_min_increment);
  ASSERT_TRUE(increments[3] > richer.max_increment && increments[3] < poorer.max_increment);

  Rig rig(GetParam());
  Driver& pitch_in = rig.In(u"Pitch").Hold(0.2);
  for (std::size_t k = 0; k < std::size(steps); ++k) pitch_in.Hold(pitches[k], steps[k].at);
  constexpr SampleTime kEnd = 1900;
  rig.Run(kEnd);

  std::uint32_t increment = pitch.Octave(0.2f);
  const Uwavetable* current = &TableFor(bank, increment);
  const StartFades start(bank.front(), *current);
  const Uwavetable* old = nullptr;
  SampleTime fade_at = -1;
  std::vector<float> x;
  std::uint32_t phase = 0;
  std::size_t next = 0;
  for (SampleTime n = 0; n < kEnd; ++n) {
    if (next < std::size(steps) && n == steps[next].at) {
      increment = increments[next];
      if (steps[next].fades) {
        old = current;
        fade_at = n;
        x = FadeWeights(Osc::kTableFadeSamples);
      }
      current = steps[next].table;
      ++next;
    }
    float expected;
    if (n < steps[0].at) {
      expected = start.At(n, phase, Read);
    } else if (fade_at >= 0 && n < fade_at + Osc::kTableFadeSamples) {
      expected = Mix(Read(*current, phase), Read(*old, phase), x[n - fade_at]);
    } else {
      expected = Read(*current, phase);
    }
    ASSERT_EQ(rig.Out()[n], expected) << n;
    phase += increment;
  }
  EXPECT_EQ(rig.osc->CurrentTable(), &poorer);
  EXPECT_EQ(rig.osc->TargetTable(), &poorer);
}

// A streaming pitch sweeping up and down across many tables: outside the fades every sample is
// one table read at the running phase, from the table whose range keeps the increment; each fade
// starts at the first sample whose increment leaves that range (or right after the fade before,
// where its last sample had left it), whatever the host block, and runs 20 samples, its weights
// falling by 1/21, between the table before and the next one; and no sample-to-sample jump
// exceeds what the saw itself makes.
TEST_P(OscillatorTest, PitchSweepFadesBetweenTablesWithoutJumps) {
  constexpr int kHalf = 20000;
  constexpr int kSamples = 2 * kHalf;
  auto pitch_at = [](SampleTime t) {
    const double u = static_cast<double>(t % kSamples) / kHalf;
    return static_cast<float>(0.35 + 0.5 * (u <= 1.0 ? u : 2.0 - u));
  };
  Rig rig(GetParam());
  rig.In(u"Pitch").Stream(pitch_at);
  rig.Run(kSamples);
  const std::vector<float>& out = rig.Out();

  const Pitch pitch(44100.0f);
  const WavetableBank& bank = SawBankSmooth();
  std::vector<std::uint32_t> increment(kSamples);
  std::vector<std::uint32_t> phase(kSamples + 1, 0);
  for (int n = 0; n < kSamples; ++n) {
    increment[n] = pitch.Octave(pitch_at(n));
    phase[n + 1] = phase[n] + increment[n];
  }
  std::vector<const Uwavetable*> tables;
  for (const Uwavetable& table : bank) tables.push_back(&table);

  // From where the fades of the start are over.
  int n = static_cast<int>(StartFades(bank.front(), bank.front()).Settled());
  const Uwavetable* current = nullptr;
  for (const Uwavetable* table : tables) {
    if (out[n] == Read(*table, phase[n])) current = table;
  }
  ASSERT_NE(current, nullptr);
  std::vector<std::size_t> played = {static_cast<std::size_t>(current - &bank.front())};
  const auto kept = [&](int at) {
    return increment[at] >= current->keep_min_increment && increment[at] <= current->max_increment;
  };
  while (n < kSamples) {
    if (out[n] == Read(*current, phase[n])) {
      ASSERT_TRUE(kept(n)) << n;
      ++n;
      continue;
    }
    ASSERT_TRUE(!kept(n) || !kept(n - 1)) << "a fade starts where the increment leaves, at " << n;
    if (n + Osc::kTableFadeSamples > kSamples) break;
    const std::vector<float> x = FadeWeights(Osc::kTableFadeSamples);
    const Uwavetable* fresh = nullptr;
    for (const Uwavetable* table : tables) {
      if (table == current) continue;
      bool all = true;
      for (int k = 0; k < Osc::kTableFadeSamples && all; ++k) {
        all = out[n + k] == Mix(Read(*table, phase[n + k]), Read(*current, phase[n + k]), x[k]);
      }
      if (all) fresh = table;
    }
    ASSERT_NE(fresh, nullptr) << "no table fades in at " << n;
    current = fresh;
    played.push_back(static_cast<std::size_t>(current - &bank.front()));
    n += Osc::kTableFadeSamples;
  }
  // Up through the tables and back, one table at a time.
  EXPECT_GE(played.size(), 15u);
  for (std::size_t k = 1; k < played.size(); ++k) {
    EXPECT_EQ(std::max(played[k], played[k - 1]) - std::min(played[k], played[k - 1]), 1u) << k;
  }
  // No jump beyond the largest step the saw makes when held anywhere in the sweep's range.
  double held_step = 0.0;
  for (float p = pitch_at(0); p <= pitch_at(kHalf); p += 0.0025f) {
    const std::uint32_t inc = pitch.Octave(p);
    const Uwavetable& table = TableFor(bank, inc);
    for (std::uint32_t k = 1, at = inc; k < 4000; ++k, at += inc) {
      held_step = std::max<double>(held_step, std::fabs(Read(table, at) - Read(table, at - inc)));
    }
  }
  const std::span<const float> settled(out.begin() + 200, out.end());
  EXPECT_LE(LargestStep(settled).size, held_step * kSweepStepBound)
      << "largest sweep step at " << LargestStep(settled).index + 200 << ", held " << held_step;
}

// A rise of "Sync" from prev <= 0 to cur > 0 restarts the phase at increment x cur / (cur - prev)
// (the time since the crossing), the ratio held to 0..1 with NaN as 0 (the previous sample may be
// a stale one from a call long ago). With "Sync X-Fade (Anti Alias)" the next 4 samples blend
// 0.8, 0.6, 0.4 and 0.2 of the old signal, however the runs cut them; without it the reset is
// immediate. A sync input that never rises above 0 never resets.
TEST_P(OscillatorTest, SyncRiseRestartsThePhaseBetweenSamples) {
  constexpr SampleTime kRise = 300;
  struct Reset {
    SampleTime at;
    float previous;  // 0 and 0 for a held rise: the phase restarts at 0
    float current;
  };
  struct Case {
    const char* name;
    std::function<void(Driver&)> drive;
    bool crossfade;
    std::vector<Reset> resets;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto step = [](float before, float after) {
    return [before, after](SampleTime t) { return t < kRise ? before : after; };
  };
  const Case cases[] = {
      {"-0.25 then 0.75",
       [&](Driver& d) { d.Stream(step(-0.25f, 0.75f)); },
       false,
       {{kRise, -0.25f, 0.75f}}},
      {"-0.25 then 0.75, faded",
       [&](Driver& d) { d.Stream(step(-0.25f, 0.75f)); },
       true,
       {{kRise, -0.25f, 0.75f}}},
      {"held 0 then 0.5, faded",
       [](Driver& d) { d.Hold(0.0).Hold(0.5, kRise); },
       true,
       {{kRise, 0.0f, 0.0f}}},
      {"never above 0",
       [](Driver& d) {
         d.Stream([](SampleTime t) { return -0.5f * std::fabs(std::sin(0.01f * t)); });
       },
       true,
       {}},
      {"a stale previous sample equal to the current one: ratio 1",
       [&](Driver& d) {
         d.Stream(step(-0.1f, 0.3f)).Hold(-0.1, kRise + 100).Stream(step(0.3f, 0.3f), kRise + 200);
       },
       false,
       {{kRise, -0.1f, 0.3f}, {kRise + 200, 0.3f, 0.3f}}},
      {"a stale previous sample above the current one: ratio 0",
       [&](Driver& d) {
         d.Stream(step(-0.1f, 0.5f)).Hold(-0.1, kRise + 100).Stream(step(0.3f, 0.3f), kRise + 200);
       },
       false,
       {{kRise, -0.1f, 0.5f}, {kRise + 200, 0.5f, 0.3f}}},
      {"NaN counts as above 0: ratio 0",
       [&](Driver& d) { d.Stream(step(-0.1f, nan)); },
       false,
       {{kRise, -0.1f, nan}}},
  };
  const Pitch pitch(44100.0f);
  const std::uint32_t increment = pitch.Octave(0.5f);
  const Uwavetable& table = TableFor(SawBankSmooth(), increment);
  constexpr SampleTime kEnd = kRise + 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(GetParam());
    c.drive(rig.In(u"Sync"));
    rig.In(u"Sync X-Fade (Anti Alias)").Hold(c.crossfade ? 1 : 0);
    rig.Run(kEnd);

    const StartFades start(SawBankSmooth().front(), table);
    std::uint32_t phase = 0;
    std::uint32_t difference = 0;  // where the phase would be without the last reset, less it
    SampleTime fade_at = -1;
    std::vector<float> x;
    std::size_t next = 0;
    for (SampleTime n = 0; n < kEnd; ++n) {
      if (next < c.resets.size() && n == c.resets[next].at) {
        const Reset& r = c.resets[next++];
        std::uint32_t restart = 0;
        if (r.current != 0.0f || r.previous != 0.0f) {
          float ratio = r.current / (r.current - r.previous);
          ratio = ratio > 0.0f ? std::min(ratio, 1.0f) : 0.0f;
          restart = static_cast<std::uint32_t>(static_cast<double>(increment) * ratio);
        }
        difference = phase - restart;
        phase = restart;
        if (c.crossfade) {
          fade_at = n;
          x = FadeWeights(Osc::kSyncFadeSamples);
        }
      }
      float expected = start.At(n, phase, Read);
      if (fade_at >= 0 && n < fade_at + Osc::kSyncFadeSamples) {
        expected = Mix(expected, start.At(n, phase + difference, Read), x[n - fade_at]);
      }
      ASSERT_EQ(rig.Out()[n], expected) << n;
      phase += increment;
    }
    if (!x.empty()) {
      EXPECT_EQ(x, (std::vector<float>{1.0f - 0.2f, 1.0f - 0.2f - 0.2f, 1.0f - 0.2f - 0.2f - 0.2f,
                                       1.0f - 0.2f - 0.2f - 0.2f - 0.2f}));
      EXPECT_NEAR(x[0], 0.8, 1e-6);
      EXPECT_NEAR(x[3], 0.2, 1e-6);
    }
  }
}

// A sync reset during a table fade: the look at the old phase leaves the table fade as it found
// it (its weight too), so the fade advances once a sample and ends 20 samples after it began.
TEST_P(OscillatorTest, SyncFadeInsideATableFadeAdvancesItOnce) {
  constexpr SampleTime kChange = 400;
  constexpr SampleTime kRise = 405;
  constexpr SampleTime kEnd = 600;
  Rig rig(GetParam());
  rig.In(u"Pitch").Hold(0.2).Hold(0.9, kChange);
  rig.In(u"Sync").Stream([](SampleTime t) { return t < kRise ? -0.5f : 0.5f; });
  rig.Run(kEnd);

  const Pitch pitch(44100.0f);
  const std::uint32_t low = pitch.Octave(0.2f);
  const std::uint32_t high = pitch.Octave(0.9f);
  const Uwavetable& a = TableFor(SawBankSmooth(), low);
  const Uwavetable& b = TableFor(SawBankSmooth(), high);
  ASSERT_NE(&a, &b);
  const StartFades start(SawBankSmooth().front(), a);
  const std::vector<float> table_x = FadeWeights(Osc::kTableFadeSamples);
  const std::vector<float> sync_x = FadeWeights(Osc::kSyncFadeSamples);
  auto played = [&](SampleTime n, std::uint32_t p) {
    if (n < kChange) return start.At(n, p, Read);
    if (n < kChange + Osc::kTableFadeSamples) {
      return Mix(Read(b, p), Read(a, p), table_x[n - kChange]);
    }
    return Read(b, p);
  };
  std::uint32_t phase = 0;
  std::uint32_t difference = 0;
  for (SampleTime n = 0; n < kEnd; ++n) {
    const std::uint32_t step = n < kChange ? low : high;
    if (n == kRise) {
      const auto restart = static_cast<std::uint32_t>(static_cast<double>(high) * 0.5);
      difference = phase - restart;
      phase = restart;
    }
    float expected = played(n, phase);
    if (n >= kRise && n < kRise + Osc::kSyncFadeSamples) {
      expected = Mix(expected, played(n, phase + difference), sync_x[n - kRise]);
    }
    ASSERT_EQ(rig.Out()[n], expected) << n;
    phase += step;
  }
  EXPECT_EQ(rig.osc->CurrentTable(), &b);
}

// White noise: seed x 1664525 + 1013904223 from seed 0, its low 23 bits as a float in 1..2 less
// 1.5; pink noise: the white noise through six one-pole filters, summed.
TEST_P(OscillatorTest, NoiseFollowsTheGeneratorFromSeedZero) {
  for (const Osc::Waveform waveform : {Osc::kWhiteNoise, Osc::kPinkNoise}) {
    SCOPED_TRACE(waveform);
    Rig rig(GetParam());
    rig.In(u"Waveform").Hold(waveform);
    rig.Run(3000);
    std::uint32_t seed = 0;
    float b[6] = {};
    for (int n = 0; n < 3000; ++n) {
      seed = seed * 1664525u + 1013904223u;
      const float white = std::bit_cast<float>(0x3F800000u | (seed & 0x7FFFFFu)) - 1.5f;
      float expected = white;
      if (waveform == Osc::kPinkNoise) {
        b[0] = 0.997f * b[0] + 0.029591f * white;
        b[1] = 0.985f * b[1] + 0.032534f * white;
        b[2] = 0.95f * b[2] + 0.048056f * white;
        b[3] = 0.85f * b[3] + 0.090579f * white;
        b[4] = 0.62f * b[4] + 0.10899f * white;
        b[5] = 0.25f * b[5] + 0.255784f * white;
        expected = b[0] + b[1] + b[2] + b[3] + b[4] + b[5];
      }
      ASSERT_EQ(rig.Out()[n], expected) << n;
    }
  }
}

// Each oscillator of an engine plays a noise sequence of its own, the n-th opened from the seed
// n x 0x9E3779B9 (the first from 0), one generator step per sample of the engine's clock whoever
// else draws and however the runs fall; another engine counts its oscillators from 0 again.
TEST_P(OscillatorTest, EachNoiseOscillatorPlaysItsOwnSequence) {
  auto white_sequence = [](std::uint32_t seed, int count) {
    std::vector<float> values;
    for (int n = 0; n < count; ++n) {
      seed = seed * 1664525u + 1013904223u;
      values.push_back(std::bit_cast<float>(0x3F800000u | (seed & 0x7FFFFFu)) - 1.5f);
    }
    return values;
  };
  constexpr int kSamples = 3000;
  ModuleBench bench(GetParam());
  RegisterSignalModules(bench.Registry());
  Recorder* outs[2];
  for (Recorder*& out : outs) {
    Osc* osc = bench.AddAs<Osc>(u"Oscillator");
    bench.Drive(osc, u"Waveform").Hold(Osc::kWhiteNoise);
    out = &bench.Record(osc, u"Audio Out");
  }
  bench.Run(kSamples);
  const std::vector<float> first = white_sequence(0u, kSamples);
  const std::vector<float> second = white_sequence(0x9E3779B9u, kSamples);
  const bool a_first = outs[0]->samples == first;
  EXPECT_EQ(outs[a_first ? 0 : 1]->samples, first);
  EXPECT_EQ(outs[a_first ? 1 : 0]->samples, second);

  Rig other(GetParam());
  other.In(u"Waveform").Hold(Osc::kWhiteNoise);
  other.Run(100);
  EXPECT_EQ(other.Out(), white_sequence(0u, 100)) << "another engine's first starts from seed 0";
}

// The generator skipped on by a count of steps lands where that many single steps land: over a
// gap while a voice slept the noise takes up its sequence at the engine's clock.
TEST(OscillatorNoise, SkippingMatchesSteppingOneByOne) {
  for (const std::uint32_t seed : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
    std::uint32_t stepped = seed;
    std::uint64_t done = 0;
    for (const std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 64ull, 1000ull, 44100ull}) {
      for (; done < steps; ++done) stepped = stepped * 1664525u + 1013904223u;
      EXPECT_EQ(NoiseSkip(seed, steps), stepped) << seed << ", " << steps << " steps";
    }
  }
  // The cycle is 2^32 steps long.
  EXPECT_EQ(NoiseSkip(12345u, 1ull << 32), 12345u);
  EXPECT_EQ(NoiseSkip(12345u, (1ull << 32) + 1), 12345u * 1664525u + 1013904223u);
}

// Until "Waveform" arrives the module reads the silence table (only the pitch is driven here); a
// waveform outside the list plays it too; a valid one afterwards plays.
TEST_P(OscillatorTest, SilentUntilTheWaveformIsKnownOrWhenItIsOutOfTheList) {
  for (const int waveform : {-2, 7, 300}) {
    SCOPED_TRACE(waveform);
    ModuleBench bench(GetParam());
    RegisterSignalModules(bench.Registry());
    Osc* osc = bench.AddAs<Osc>(u"Oscillator");
    bench.Drive(osc, u"Pitch").Hold(0.5);
    bench.Drive(osc, u"Waveform").Hold(waveform, 200).Hold(Osc::kSaw, 400);
    const Recorder& out = bench.Record(osc, u"Audio Out");
    bench.Run(200);
    EXPECT_EQ(osc->CurrentTable(), &SilenceTable());
    EXPECT_EQ(osc->TargetTable(), &SilenceTable());
    bench.Run(200);
    EXPECT_EQ(osc->CurrentTable(), &SilenceTable());
    bench.Run(200);
    for (int n = 0; n < 400; ++n) ASSERT_EQ(out.samples[n], 0.0f) << n;
    EXPECT_GT(Rms(std::span<const float>(out.samples).subspan(500)), 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, OscillatorTest, testing::ValuesIn(kHostBlocks), HostBlockName);

// Band-limiting: a saw at about 100 Hz, 1 kHz, 5 kHz and 15 kHz, at 44.1 and 48 kHz, has no
// component off its harmonic series (aliases, images of the table interpolation) above the
// bound, relative to its fundamental. Bins within 12 of a harmonic below half the rate belong
// to it (the window's main lobe and near side lobes).
TEST(OscillatorSpectrumTest, SawHasNothingOffItsHarmonicSeriesAboveTheBound) {
  constexpr std::size_t kBlock = 32768;
  for (const float rate : {44100.0f, 48000.0f}) {
    const Pitch pitch(rate);
    for (const double hz : {100.0, 1000.0, 5000.0, 15000.0}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
      const auto note = static_cast<float>(0.5 + std::log2(hz / 440.0) / 10.0);
      Rig rig(64, rate);
      rig.In(u"Pitch").Hold(note);
      rig.Run(1024 + kBlock);
      const std::vector<double> amplitude =
          AmplitudeSpectrum(std::span<const float>(rig.Out()).subspan(1024, kBlock));
      const double bin = rate / static_cast<double>(kBlock);
      const double f0 = pitch.Octave(note) * static_cast<double>(rate) / 4294967296.0;
      double fundamental = 0.0;
      for (long k = std::lround(f0 / bin) - 4; k <= std::lround(f0 / bin) + 4; ++k) {
        fundamental = std::max(fundamental, amplitude[k]);
      }
      double worst = 0.0;
      double worst_hz = 0.0;
      for (std::size_t k = 8; k < amplitude.size(); ++k) {
        const double f = k * bin;
        const double m = std::round(f / f0);
        if (m >= 1.0 && m * f0 < rate / 2.0 && std::fabs(f - m * f0) <= 12.0 * bin) continue;
        if (amplitude[k] > worst) {
          worst = amplitude[k];
          worst_hz = f;
        }
      }
      const double level = 20.0 * std::log10(worst / fundamental);
      std::cout << "saw " << hz << " Hz at " << rate << ": off the series " << level << " dB at "
                << worst_hz << " Hz\n";
      EXPECT_LT(level, kOffHarmonicBoundDb) << "at " << worst_hz << " Hz";
    }
  }
}

// Notes 36 to 96 (pitch (k - 69) / 120 + 0.5) sound at 440 x 2^((k - 69) / 12) Hz within 0.1%.
TEST(OscillatorSpectrumTest, NotesSoundAtTheirPitch) {
  ModuleBench bench(64);
  RegisterSignalModules(bench.Registry());
  std::vector<const Recorder*> outs;
  for (int key = 36; key <= 96; ++key) {
    Osc* osc = bench.AddAs<Osc>(u"Oscillator");
    bench.Drive(osc, u"Pitch").Hold((key - 69) / 120.0f + 0.5f);
    bench.Drive(osc, u"Waveform").Hold(Osc::kSaw);
    outs.push_back(&bench.Record(osc, u"Audio Out"));
  }
  bench.Run(256 + 16384);
  for (int key = 36; key <= 96; ++key) {
    const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const double measured = PitchFromFftPeak(
        std::span<const float>(outs[key - 36]->samples).subspan(256), bench.SampleRate());
    EXPECT_NEAR(measured / expected, 1.0, 1e-3) << "key " << key;
  }
}

// Pink noise falls about 3 dB per octave from 100 Hz to 10 kHz: the level of each octave band
// (averaged spectra of 4096-sample Hann windows) within 1 dB of that line.
TEST(OscillatorSpectrumTest, PinkNoiseFallsThreeDecibelsPerOctave) {
  constexpr std::size_t kWindow = 4096;
  constexpr int kSamples = 1 << 19;
  Rig rig(64);
  rig.In(u"Waveform").Hold(Osc::kPinkNoise);
  rig.Run(kSamples);
  std::vector<double> power(kWindow / 2 + 1, 0.0);
  std::vector<std::complex<double>> a(kWindow);  // every window fills all of it
  for (std::size_t start = 0; start + kWindow <= kSamples; start += kWindow / 2) {
    for (std::size_t i = 0; i < kWindow; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kWindow);
      a[i] = rig.Out()[start + i] * w;
    }
    Fft(a);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(a[k]);
  }
  const double bin = 44100.0 / kWindow;
  auto band_level = [&](double centre) {
    double sum = 0.0;
    int count = 0;
    for (std::size_t k = 1; k < power.size(); ++k) {
      const double f = k * bin;
      if (f >= centre / std::sqrt(2.0) && f < centre * std::sqrt(2.0)) {
        sum += power[k];
        ++count;
      }
    }
    return 10.0 * std::log10(sum / count);
  };
  const double at_1k = band_level(1000.0);
  for (const double centre : {125.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0}) {
    const double expected = at_1k - 10.0 * std::log10(centre / 1000.0);
    EXPECT_NEAR(band_level(centre), expected, 1.0) << centre << " Hz";
  }
}

// Two engines at 44.1 and 48 kHz in one process: each fills a pitch lookup of its own rate and
// plays 440 Hz at 5 V, while the process-wide banks stay the same tables with the same data.
TEST(OscillatorEnginesTest, TwoEnginesHaveTheirOwnLookupAndShareTheBanks) {
  auto checksum = [](const WavetableBank& bank) {
    double sum = 0.0;
    for (const Uwavetable& t : bank) {
      for (int i = 0; i < t.size; ++i) sum += t.data()[i] * (i + 1);
    }
    return sum;
  };
  const WavetableBank* banks[] = {&SineBank(), &SawBankSmooth(), &SawBank(), &TriangleBank()};
  std::vector<const float*> data_before;
  std::vector<double> sums_before;
  for (const WavetableBank* bank : banks) {
    data_before.push_back(bank->front().data());
    sums_before.push_back(checksum(*bank));
  }
  Rig a(64, 44100.0f);
  Rig b(64, 48000.0f);
  a.Run(4096);
  b.Run(4096);
  a.Run(4096);
  for (Rig* rig : {&a, &b}) {
    const float rate = rig->bench.SampleRate();
    SCOPED_TRACE(rate);
    ULookup_Integer* lookup = rig->bench.Engine().GetLookupTables()->GetSharedLookupInteger(
        u"osc pitch lookup", static_cast<int>(rate));
    ASSERT_NE(lookup, nullptr);
    EXPECT_TRUE(lookup->initialised);
    EXPECT_EQ(static_cast<std::uint32_t>(lookup->GetValue(0)), FrequencyToIncrement(3520.0, rate));
    EXPECT_EQ(rig->osc->Increment(), OctavePitchToIncrement(lookup->data(), 0.5f));
    const double measured =
        PitchFromFftPeak(std::span<const float>(rig->Out()).subspan(256, 3840), rate);
    EXPECT_NEAR(measured / 440.0, 1.0, 1e-3);
  }
  for (std::size_t i = 0; i < std::size(banks); ++i) {
    EXPECT_EQ(banks[i]->front().data(), data_before[i]);
    EXPECT_EQ(checksum(*banks[i]), sums_before[i]);
  }
}

// The ten pins in their stored order, with the texts designs and panels show.
TEST(OscillatorPinsTest, TenPinsInOrder) {
  struct Row {
    const char16_t* name;
    int direction;
    int datatype;
    const char16_t* default_text;
    int flags;
  };
  const Row rows[] = {
      {u"Pitch", DR_IN, DT_AUDIO, u"5", IO_NON_LINEAR_AUDIO_IN},
      {u"Pulse Width", DR_IN, DT_AUDIO, u"5", IO_NON_LINEAR_AUDIO_IN},
      {u"Waveform", DR_IN, DT_ENUM, u"1", IO_NON_LINEAR_AUDIO_IN},
      {u"Audio Out", DR_OUT, DT_AUDIO, u"0", 0},
      {u"Sync", DR_IN, DT_AUDIO, u"0", IO_NON_LINEAR_AUDIO_IN},
      {u"Phase Mod", DR_IN, DT_AUDIO, u"0", IO_NON_LINEAR_AUDIO_IN},
      {u"Freq Scale", DR_IN, DT_ENUM, u"0", IO_MINIMISED},
      {u"PM Depth", DR_IN, DT_AUDIO, u"5", IO_NON_LINEAR_AUDIO_IN},
      {u"Smooth Peaks (Gibbs Effect)", DR_IN, DT_BOOL, u"1", IO_MINIMISED},
      {u"Sync X-Fade (Anti Alias)", DR_IN, DT_BOOL, u"1", IO_MINIMISED},
  };
  Osc osc;
  kit::PinList pins;
  osc.ListInterface(pins);
  ASSERT_EQ(pins.size(), std::size(rows));
  for (std::size_t i = 0; i < pins.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pins[i]->GetNameRef(), rows[i].name);
    EXPECT_EQ(pins[i]->GetDirection(), rows[i].direction);
    EXPECT_EQ(pins[i]->GetDatatype(), rows[i].datatype);
    EXPECT_EQ(pins[i]->GetDefaultRef(), rows[i].default_text);
    EXPECT_EQ(pins[i]->GetFlags(), rows[i].flags);
  }
  EXPECT_EQ(pins[2]->GetMetadataRef(), u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise");
  EXPECT_EQ(pins[4]->GetMetadataRef(), u"100, 0, 5, -5");
  EXPECT_EQ(pins[6]->GetMetadataRef(), u"1 Volt/Octave, 1 Volt/kHz ");
  EXPECT_EQ(pins[5]->GetNotes(),
            u"Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  "
            u"Don't work on Pulse waveform.");
}

}  // namespace
}  // namespace oscillator_test
}  // namespace wvtest
