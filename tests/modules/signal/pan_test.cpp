// "Pan" and "X-Mix" on the module bench, at sub-blocks of 96 and of a prime 1021 and at 44.1 and
// 48 kHz: the gains of every law at the ends, the centre and beyond, the volume law below and
// above 10 V, each through the held and the streaming road (the same bits under the curve laws),
// NaN pan and volume, the output states and sleep, a change of "Fade Law", pins that change between
// held and streaming during a run, and the shared curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/lookup_table.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_pan.h"
#include "modules/signal/vca_curves.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace pan_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRate;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Volts(double v) { return static_cast<float>(v / 10.0); }
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Distance in units in the last place between two finite floats of one sign.
std::int64_t Ulps(float a, float b) {
  return std::abs(static_cast<std::int64_t>(Bits(a)) - static_cast<std::int64_t>(Bits(b)));
}

// Signals that never cross 0, so that every output sample carries its gain.
float SignalA(SampleTime t) { return 0.4f + 0.3f * static_cast<float>(std::sin(0.011 * t)); }
float SignalB(SampleTime t) { return -0.5f + 0.2f * static_cast<float>(std::cos(0.007 * t)); }

// The gain of a fade law at p (0..1), from the curves' definitions.
double FadeGain(int law, double p) {
  if (law == 0) return p;
  if (law == 1) return std::sqrt(p);
  return std::sin(p * 1.5707963267948966);
}

class PanTest : public testing::TestWithParam<Param> {
 protected:
  PanTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
  }
  ModuleBench bench;
};

// Pan and volume against the law, each case through three roads with a streaming input: pan and
// volume held, the pan streamed (a constant) with the volume held, both streamed. Exact where the
// law is exact (the ends, 10 V, a NaN pan at the right end, a NaN volume silent), else within the
// tables' interpolation of the definition; the streaming roads give the held road's bits under the
// curve laws and lie within 2 ulp of it under the linear law.
TEST_P(PanTest, GainsAsOneTable) {
  struct Case {
    float pan, volume;  // volts
    double gain;        // the volume's gain
    bool exact_ends;    // left 0 and right the input, or the mirror, exactly
  };
  const Case cases[] = {
      {-7, 10, 1, true},   {-5, 10, 1, true},      {0, 10, 1, false},       {5, 10, 1, true},
      {7, 10, 1, true},    {0, 12, 2.4484, false}, {0, 8, 0.408423, false}, {0, 0, 0, false},
      {kNaN, 10, 1, true}, {0, kNaN, 0, false},    {3, 10, 1, false},
  };
  enum Road { kHeld, kPanStreamed, kBothStreamed };
  const char* const road_names[] = {"held", "pan streamed", "pan and volume streamed"};
  struct Probe {
    const Case* c;
    int law;
    Recorder* left[3];
    Recorder* right[3];
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) {
    for (int law = 0; law < 3; ++law) {
      Probe probe{&c, law, {}, {}};
      for (int road : {kHeld, kPanStreamed, kBothStreamed}) {
        ug_base* pan = bench.Add(u"Pan");
        bench.Drive(pan, u"Input").Stream(SignalA);
        const float pan_x = Volts(c.pan);
        const float volume_x = Volts(c.volume);
        if (road == kHeld) {
          bench.Drive(pan, u"Pan").Hold(pan_x);
        } else {
          bench.Drive(pan, u"Pan").Stream([pan_x](SampleTime) { return pan_x; });
        }
        if (road == kBothStreamed) {
          bench.Drive(pan, u"Volume").Stream([volume_x](SampleTime) { return volume_x; });
        } else {
          bench.Drive(pan, u"Volume").Hold(volume_x);
        }
        bench.Drive(pan, u"Fade Law").Hold(law);
        probe.left[road] = &bench.Record(pan, u"Left Out");
        probe.right[road] = &bench.Record(pan, u"Right Out");
      }
      probes.push_back(probe);
    }
  }
  constexpr int kSamples = 2500;
  bench.Run(kSamples);
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Probe& probe : probes) {
    const Case& c = *probe.c;
    SCOPED_TRACE(testing::Message()
                 << "pan " << c.pan << " V, volume " << c.volume << " V, law " << probe.law);
    const double p = std::isnan(c.pan) ? 0.0 : std::clamp(0.5 - c.pan / 10.0, 0.0, 1.0);
    const double left_gain = FadeGain(probe.law, p) * c.gain;
    const double right_gain = FadeGain(probe.law, 1.0 - p) * c.gain;
    for (int road : {kHeld, kPanStreamed, kBothStreamed}) {
      SCOPED_TRACE(road_names[road]);
      for (SampleTime t = 0; t < kSamples; ++t) {
        const float in = SignalA(t);
        const float left = probe.left[road]->samples[t];
        const float right = probe.right[road]->samples[t];
        if (c.exact_ends) {
          const bool right_end = p == 0.0;
          ASSERT_EQ(right_end ? left : right, 0.0f) << t;
          ASSERT_EQ(Bits(right_end ? right : left), Bits(in)) << t;
        } else {
          ASSERT_NEAR(left, left_gain * in, 2e-4 * std::abs(left_gain * in) + 1e-9) << t;
          ASSERT_NEAR(right, right_gain * in, 2e-4 * std::abs(right_gain * in) + 1e-9) << t;
        }
        const float held_left = probe.left[kHeld]->samples[t];
        const float held_right = probe.right[kHeld]->samples[t];
        if (probe.law == 0) {
          ASSERT_LE(Ulps(left, held_left), 2) << t;
          ASSERT_LE(Ulps(right, held_right), 2) << t;
        } else {
          ASSERT_EQ(Bits(left), Bits(held_left)) << t;
          ASSERT_EQ(Bits(right), Bits(held_right)) << t;
        }
      }
    }
  }
}

// A streaming volume crossing 10 V and a streaming pan sweeping past both ends: every sample
// against the held road's arithmetic (the gains of that sample's pan and volume), so the table
// below 10 V and the formula above it meet without a step.
TEST_P(PanTest, StreamingVolumeAcrossTenVolts) {
  const auto pan_wave = [](SampleTime t) {
    return 0.7f * static_cast<float>(std::sin(0.005 * static_cast<double>(t)));
  };
  const auto volume_wave = [](SampleTime t) {
    if (t % 97 == 5) return kNaN;
    return 0.9f + 0.2f * static_cast<float>(std::sin(0.004 * static_cast<double>(t)));
  };
  constexpr int kSamples = 3000;
  ug_pan* pans[3];
  Recorder* left[3];
  Recorder* right[3];
  for (int law = 0; law < 3; ++law) {
    pans[law] = bench.AddAs<ug_pan>(u"Pan");
    bench.Drive(pans[law], u"Input").Stream(SignalA);
    bench.Drive(pans[law], u"Pan").Stream(pan_wave);
    bench.Drive(pans[law], u"Volume").Stream(volume_wave);
    bench.Drive(pans[law], u"Fade Law").Hold(law);
    left[law] = &bench.Record(pans[law], u"Left Out");
    right[law] = &bench.Record(pans[law], u"Right Out");
  }
  bench.Run(kSamples);
  // The held road's arithmetic, on the module's own curves (afterwards, so its fields are free).
  for (int law = 0; law < 3; ++law) {
    SCOPED_TRACE(testing::Message() << "law " << law);
    ug_pan* model = pans[law];
    for (SampleTime t = 0; t < kSamples; ++t) {
      const float in = SignalA(t);
      const float vol = model->VolumeGain(volume_wave(t));
      const float p = std::clamp(0.5f - pan_wave(t), 0.0f, 1.0f);
      if (law == 0) {
        ASSERT_EQ(Bits(left[law]->samples[t]), Bits((in * p) * vol)) << t;
        ASSERT_EQ(Bits(right[law]->samples[t]), Bits(((1.0f - p) * in) * vol)) << t;
      } else {
        model->CalcGains(pan_wave(t));
        ASSERT_EQ(Bits(left[law]->samples[t]), Bits(in * (model->LeftGain() * vol))) << t;
        ASSERT_EQ(Bits(right[law]->samples[t]), Bits(in * (model->RightGain() * vol))) << t;
      }
      if (std::isnan(volume_wave(t))) {
        ASSERT_EQ(left[law]->samples[t], 0.0f) << t;
      }
    }
  }
}

// The centre gains as quoted: 0.5 under the linear law, 0.7071 each side under the curves.
TEST_P(PanTest, CentreGains) {
  const double quoted[] = {0.5, 0.70710678, 0.70710678};
  ug_pan* pans[3];
  for (int law = 0; law < 3; ++law) {
    pans[law] = bench.AddAs<ug_pan>(u"Pan");
    bench.Drive(pans[law], u"Input").Hold(0.5);
    bench.Drive(pans[law], u"Pan").Hold(0);
    bench.Drive(pans[law], u"Volume").Hold(1.0);
    bench.Drive(pans[law], u"Fade Law").Hold(law);
  }
  bench.Run(bench.SubBlock());
  for (int law = 0; law < 3; ++law) {
    EXPECT_NEAR(pans[law]->LeftGain(), quoted[law], 1e-7) << law;
    EXPECT_NEAR(pans[law]->RightGain(), quoted[law], 1e-7) << law;
  }
}

// What the outputs announce and when the module sleeps.
TEST_P(PanTest, StatesAsOneTable) {
  const auto wave = [](SampleTime t) { return 0.4f * static_cast<float>(std::sin(0.013 * t)); };
  struct Case {
    const char* what;
    bool input_streams, pan_streams;
    float input, volume;  // held values
    state_type state;
  };
  const Case cases[] = {
      {"volume 0 V, pan and input streaming", true, true, 0, 0, ST_STATIC},
      {"input held at 0, pan streaming", false, true, 0, 1, ST_STATIC},
      {"everything held", false, false, 0.3f, 0.8f, ST_STATIC},
      {"input held, pan streaming", false, true, 0.3f, 0.8f, ST_RUN},
      {"input streaming, pan held", true, false, 0, 0.8f, ST_RUN},
  };
  struct Probe {
    const Case* c;
    ug_base* module;
    Recorder* left;
    Recorder* right;
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) {
    ug_base* pan = bench.Add(u"Pan");
    if (c.input_streams) {
      bench.Drive(pan, u"Input").Stream(wave);
    } else {
      bench.Drive(pan, u"Input").Hold(c.input);
    }
    if (c.pan_streams) {
      bench.Drive(pan, u"Pan").Stream(wave);
    } else {
      bench.Drive(pan, u"Pan").Hold(0.2);
    }
    bench.Drive(pan, u"Volume").Hold(c.volume);
    probes.push_back({&c, pan, &bench.Record(pan, u"Left Out"), &bench.Record(pan, u"Right Out")});
  }
  const int sub_block = bench.SubBlock();
  bench.Run(sub_block);
  std::vector<bool> awake_first;
  for (const Probe& p : probes) awake_first.push_back(bench.OnRunList(p.module));
  bench.Run(3 * sub_block);
  for (std::size_t k = 0; k < probes.size(); ++k) {
    const Probe& p = probes[k];
    SCOPED_TRACE(p.c->what);
    for (const Recorder* out : {p.left, p.right}) {
      EXPECT_EQ(out->states, (std::vector<StateChange>{{0, p.c->state}}));
      if (p.c->state == ST_STATIC) {
        for (float s : out->samples) ASSERT_EQ(s, out->samples[0]);
      }
    }
    if (p.c->state == ST_STATIC && p.c->input * p.c->volume == 0.0f) {
      EXPECT_EQ(p.left->samples[0], 0.0f);
      EXPECT_EQ(p.right->samples[0], 0.0f);
    }
    // Static: awake for the first sub-block, asleep after it.
    EXPECT_TRUE(awake_first[k]);
    EXPECT_EQ(bench.OnRunList(p.module), p.c->state == ST_RUN);
  }
  EXPECT_EQ(bench.Allocations(), 0);
}

// A change of "Fade Law" with everything else held takes effect at its sample, wakes the module
// and lets it sleep again one sub-block later.
TEST_P(PanTest, FadeLawChangeRecomputesTheGainsAtOnce) {
  const int sub_block = bench.SubBlock();
  const SampleTime change = 2 * sub_block + 5;
  ug_pan* pan = bench.AddAs<ug_pan>(u"Pan");
  bench.Drive(pan, u"Input").Hold(0.5);
  bench.Drive(pan, u"Pan").Hold(0);
  bench.Drive(pan, u"Volume").Hold(1.0);
  bench.Drive(pan, u"Fade Law").Hold(0).Hold(1, change);
  Recorder& left = bench.Record(pan, u"Left Out");
  bench.Run(2 * sub_block);
  EXPECT_FALSE(bench.OnRunList(pan));
  bench.Run(4 * sub_block);
  EXPECT_FALSE(bench.OnRunList(pan));
  for (SampleTime t = 0; t < 6 * sub_block; ++t) {
    ASSERT_EQ(left.samples[t], t < change ? 0.25f : 0.5f * pan->LeftGain()) << t;
  }
  EXPECT_NEAR(pan->LeftGain(), 0.70710678, 1e-7);
  EXPECT_EQ(left.states.back(), (StateChange{change, ST_STATIC}));
}

// Pins that change between held and streaming during the run, checked from the change on against
// the law: a "Volume" that becomes a held 0 V while "Pan" streams (or an "Input" that becomes a
// held 0 while "Pan" and "Volume" stream) silences both outputs, which go static and sleep; a
// "Pan" or "Volume" that stops streaming leaves the gains of its held value; a pan that streams
// for a while and is held again takes the new held value.
TEST_P(PanTest, TransitionsBetweenHeldAndStreamingPins) {
  const int sub_block = bench.SubBlock();
  const SampleTime change = 3 * sub_block + 7;
  const SampleTime second = 6 * sub_block + 3;
  const auto wave = [](SampleTime t) { return 0.3f * static_cast<float>(std::sin(0.013 * t)); };
  struct Case {
    const char* what;
    double pan_after, volume_after;  // volts held from `second` on, or from `change` when held
    double volume_gain_after;        // the gain of that volume
    bool input_held_at_0;
    int setup;
  };
  enum Setup { kVolumeToZero, kPanHeld, kVolumeHeld, kPanStreamsThenHeld, kInputToZero };
  const Case cases[] = {
      {"volume streaming, then held at 0 V; pan streaming", 0, 0, 0, false, kVolumeToZero},
      {"pan streaming, then held at 3 V", 3, 10, 1, false, kPanHeld},
      {"volume streaming, then held at 8 V; pan held", -2, 8, 0.408423, false, kVolumeHeld},
      {"pan held, streaming, then held at -4 V", -4, 10, 1, false, kPanStreamsThenHeld},
      {"input streaming, then held at 0; pan and volume streaming", 0, 0, 0, true, kInputToZero},
  };
  struct Probe {
    const Case* c;
    int law;
    ug_base* module;
    Recorder* left;
    Recorder* right;
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) {
    for (int law : {0, 1}) {
      ug_base* pan = bench.Add(u"Pan");
      wvtest::Driver& input = bench.Drive(pan, u"Input");
      wvtest::Driver& pan_pin = bench.Drive(pan, u"Pan");
      wvtest::Driver& volume = bench.Drive(pan, u"Volume");
      input.Stream(SignalA);
      switch (c.setup) {
        case kVolumeToZero:
          pan_pin.Stream(wave);
          volume.Stream([](SampleTime) { return 1.0f; }).Hold(0.0, change);
          break;
        case kPanHeld:
          pan_pin.Stream(wave).Hold(Volts(c.pan_after), change);
          volume.Hold(1.0);
          break;
        case kVolumeHeld:
          pan_pin.Hold(Volts(c.pan_after));
          volume.Stream([](SampleTime) { return 0.5f; }).Hold(Volts(c.volume_after), change);
          break;
        case kPanStreamsThenHeld:
          pan_pin.Hold(0.0).Stream(wave, change).Hold(Volts(c.pan_after), second);
          volume.Hold(1.0);
          break;
        case kInputToZero:
          input.Hold(0.0, change);
          pan_pin.Stream(wave);
          volume.Stream([](SampleTime t) { return 0.9f + 0.001f * static_cast<float>(t % 7); });
          break;
      }
      bench.Drive(pan, u"Fade Law").Hold(law);
      probes.push_back(
          {&c, law, pan, &bench.Record(pan, u"Left Out"), &bench.Record(pan, u"Right Out")});
    }
  }
  const int samples = 10 * sub_block;
  bench.Run(samples);
  for (const Probe& probe : probes) {
    const Case& c = *probe.c;
    SCOPED_TRACE(testing::Message() << c.what << ", law " << probe.law);
    const SampleTime from = c.setup == kPanStreamsThenHeld ? second : change;
    const double p = std::clamp(0.5 - c.pan_after / 10.0, 0.0, 1.0);
    const double left_gain = FadeGain(probe.law, p) * c.volume_gain_after;
    const double right_gain = FadeGain(probe.law, 1.0 - p) * c.volume_gain_after;
    for (SampleTime t = from; t < samples; ++t) {
      const double in = c.input_held_at_0 ? 0.0 : SignalA(t);
      ASSERT_NEAR(probe.left->samples[t], left_gain * in, 2e-4 * std::abs(left_gain * in) + 1e-9)
          << t;
      ASSERT_NEAR(probe.right->samples[t], right_gain * in, 2e-4 * std::abs(right_gain * in) + 1e-9)
          << t;
    }
    if (c.volume_gain_after == 0.0) {
      EXPECT_EQ(probe.left->states.back(), (StateChange{change, ST_STATIC}));
      EXPECT_FALSE(bench.OnRunList(probe.module)) << "asleep after the silence";
    }
  }
}

// X-Mix: a mix that stops streaming leaves the gains of its held value; one that starts
// streaming is followed sample by sample; held again, the new held value.
TEST_P(PanTest, CrossFadeTransitionsBetweenHeldAndStreamingMix) {
  const int sub_block = bench.SubBlock();
  const SampleTime change = 2 * sub_block + 9;
  const SampleTime second = 5 * sub_block + 1;
  const auto sweep = [](SampleTime t) { return 0.4f * static_cast<float>(std::cos(0.009 * t)); };
  struct Probe {
    int law;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (int law : {0, 2}) {
    ug_base* x = bench.Add(u"X-Mix");
    bench.Drive(x, u"Input A").Stream(SignalA);
    bench.Drive(x, u"Input B").Stream(SignalB);
    bench.Drive(x, u"Mix").Stream(sweep).Hold(Volts(2), change).Stream(sweep, second);
    bench.Drive(x, u"Fade Law").Hold(law);
    probes.push_back({law, &bench.Record(x, u"Signal Out")});
  }
  const int samples = 8 * sub_block;
  bench.Run(samples);
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.law);
    for (SampleTime t = 0; t < samples; ++t) {
      const double mix = t >= change && t < second ? 0.2 : sweep(t);
      const double p = std::clamp(0.5 - mix, 0.0, 1.0);
      const double expected =
          FadeGain(probe.law, p) * SignalB(t) + FadeGain(probe.law, 1.0 - p) * SignalA(t);
      ASSERT_NEAR(probe.out->samples[t], expected, 2e-4 * std::abs(expected) + 2e-6) << t;
    }
  }
}

// The fade curves and the volume curve exist once per instance: the first "Pan" fills them, a
// second "Pan", an "X-Mix" and a "VCA" read the same tables.
TEST_P(PanTest, CurvesAreSharedOncePerInstance) {
  for (const char16_t* type : {u"Pan", u"Pan", u"X-Mix", u"VCA"}) bench.Add(type);
  bench.Run(bench.SubBlock());
  LookupTableRegistry* tables = bench.Engine().GetLookupTables();
  // The VCA's three and the two fade curves.
  EXPECT_EQ(tables->Count(), 5u);
  const ULookup* equal_power = tables->GetSharedLookup(kEqualPowerCurveName, -1);
  const ULookup* sine = tables->GetSharedLookup(kSinEqualPowerCurveName, -1);
  ASSERT_TRUE(equal_power->initialised);
  ASSERT_TRUE(sine->initialised);
  ASSERT_EQ(equal_power->size, kCurveTableSize);
  ASSERT_EQ(sine->size, kCurveTableSize);
  EXPECT_EQ(equal_power->GetValue(0), 0.0f);
  EXPECT_EQ(equal_power->GetValue(512), 1.0f);
  EXPECT_GT(equal_power->GetValue(513), 1.0f);
  EXPECT_EQ(sine->GetValue(0), 0.0f);
  EXPECT_EQ(sine->GetValue(256), 0.70710677f);
  EXPECT_EQ(sine->GetValue(512), 1.0f);
  for (int i = 1; i < kCurveTableSize; ++i) {
    ASSERT_EQ(equal_power->GetValue(i), std::sqrt(static_cast<float>(i) / 512.0f)) << i;
  }
}

// X-Mix against its law with streaming inputs, through a held and a streamed (constant) mix:
// exactly A at +5 V and beyond (and for a NaN mix), exactly B at -5 V, the centre mix; both roads
// give the same bits.
TEST_P(PanTest, CrossFadeAsOneTable) {
  const float mixes[] = {-5, 0, 5, 7, kNaN};
  struct Probe {
    float mix;
    int law;
    Recorder* held;
    Recorder* streamed;
  };
  std::vector<Probe> probes;
  for (float mix : mixes) {
    for (int law = 0; law < 3; ++law) {
      Recorder* out[2];
      for (bool streamed : {false, true}) {
        ug_base* x = bench.Add(u"X-Mix");
        bench.Drive(x, u"Input A").Stream(SignalA);
        bench.Drive(x, u"Input B").Stream(SignalB);
        const float m = Volts(mix);
        if (streamed) {
          bench.Drive(x, u"Mix").Stream([m](SampleTime) { return m; });
        } else {
          bench.Drive(x, u"Mix").Hold(m);
        }
        bench.Drive(x, u"Fade Law").Hold(law);
        out[streamed] = &bench.Record(x, u"Signal Out");
      }
      probes.push_back({mix, law, out[0], out[1]});
    }
  }
  constexpr int kSamples = 2000;
  bench.Run(kSamples);
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "mix " << p.mix << " V, law " << p.law);
    const double centre = p.law == 0 ? 0.5 : 0.70710678;
    for (SampleTime t = 0; t < kSamples; ++t) {
      const float a = SignalA(t);
      const float b = SignalB(t);
      const float out = p.held->samples[t];
      if (p.mix == 0) {
        ASSERT_NEAR(out, centre * (a + b), 1e-6) << t;
      } else {
        ASSERT_EQ(Bits(out), Bits(p.mix < 0 ? b : a)) << t;
      }
      ASSERT_EQ(Bits(out), Bits(p.streamed->samples[t])) << t;
    }
    EXPECT_EQ(p.held->states.front(), (StateChange{0, ST_RUN}));
  }
}

// X-Mix with everything held: one static value, one sub-block, then asleep; a change of
// "Fade Law" recomputes the gains at its sample.
TEST_P(PanTest, CrossFadeHeldSleepsAndFollowsTheFadeLaw) {
  const int sub_block = bench.SubBlock();
  const SampleTime change = 3 * sub_block + 1;
  ug_base* x = bench.Add(u"X-Mix");
  bench.Drive(x, u"Input A").Hold(0.4);
  bench.Drive(x, u"Input B").Hold(0.2);
  bench.Drive(x, u"Mix").Hold(0);
  bench.Drive(x, u"Fade Law").Hold(0).Hold(2, change);
  Recorder& out = bench.Record(x, u"Signal Out");
  bench.Run(2 * sub_block);
  EXPECT_FALSE(bench.OnRunList(x));
  bench.Run(4 * sub_block);
  EXPECT_FALSE(bench.OnRunList(x));
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC}, {change, ST_STATIC}}));
  for (SampleTime t = 0; t < 6 * sub_block; ++t) {
    if (t < change) {
      ASSERT_EQ(out.samples[t], 0.2f * 0.5f + 0.5f * 0.4f) << t;
    } else {
      ASSERT_NEAR(out.samples[t], 0.70710678 * 0.6, 1e-6) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, PanTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace pan_test
