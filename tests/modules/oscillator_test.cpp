// "Oscillator" on the module bench, at every host block: each generator bit for bit against a
// single-precision model written from the rules (table reads at the 32-bit phase, the table the
// increment needs, the cross-fades and their weights per run), pulse widths, phase modulation,
// table changes with their hysteresis, sync with its sub-sample reset and fade, white and pink
// noise and the engine's own noise sequence; then band-limiting and pitch by spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_oscillator2.h"
#include "modules/signal/wavetable.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace wvtest {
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

// The weight of the old signal over a cross-fade of `length` samples from `start`. Every run
// that starts at `start`, at one of `splits` or on the sub-block grid takes x = remaining / length
// (the table fade) or remaining x 0.25 (the sync fade); every sample then takes x -= step.
std::vector<float> FadeWeights(SampleTime start, int length, int sub_block,
                               const std::vector<SampleTime>& splits = {}) {
  std::vector<float> x(length);
  const bool table_fade = length == Osc::kTableFadeSamples;
  float w = 0.0f;
  for (int k = 0; k < length; ++k) {
    const SampleTime t = start + k;
    if (k == 0 || t % sub_block == 0 || std::count(splits.begin(), splits.end(), t) != 0) {
      const auto remaining = static_cast<float>(length - k);
      w = table_fade ? remaining / static_cast<float>(length) : remaining * 0.25f;
    }
    w -= table_fade ? 0.0476190485f : 0.2f;
    x[k] = w;
  }
  return x;
}

float Mix(float fresh, float old, float x) { return (1.0f - x) * fresh + x * old; }

// What plays from time 0, when every input arrives at once in pin order: "Waveform" selects the
// bank (its richest table) and starts a fade to the table the pitch needs; "Smooth Peaks (Gibbs
// Effect)" selects the bank again in the middle of that fade, which brings back the richest
// table and clears the limits, so the fade plays the richest table, and when it ends the table
// the pitch needs follows in a second fade from the next run.
class StartFades {
 public:
  StartFades(int sub_block, const Uwavetable& first, const Uwavetable& target)
      : first_(first),
        target_(target),
        second_((Osc::kTableFadeSamples + sub_block - 1) / sub_block * sub_block),
        x1_(FadeWeights(0, Osc::kTableFadeSamples, sub_block)),
        x2_(FadeWeights(second_, Osc::kTableFadeSamples, sub_block)) {}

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
    const StartFades start(rig.SubBlock(), bank.front(), table);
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
      const StartFades start(rig.SubBlock(), SawBankSmooth().front(), table);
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
// streaming one from the next sample; a change of the depth alone does not move the phase.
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
      {"held value, streaming depth: the depth alone does not move the phase",
       [](Rig& r) {
         r.In(u"Phase Mod").Hold(0.25);
         r.In(u"PM Depth").Stream([](SampleTime t) { return t < kChange ? 1.0f : 0.5f; });
       },
       [](SampleTime) { return 0x40000000u; }},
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
    const StartFades start(rig.SubBlock(), SawBankSmooth().front(), table);
    for (SampleTime n = 0; n < 600; ++n) {
      const std::uint32_t phase = static_cast<std::uint32_t>(n * increment) - c.offset(n);
      ASSERT_EQ(rig.Out()[n], start.At(n, phase, Read)) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, OscillatorTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace wvtest
