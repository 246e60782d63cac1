// "ADSR" and the envelope machine under it (ug_envelope_base, ug_envelope, EnvelopeTimeLaw), run
// on the module bench at every host block. A float32 model of the counted ramps, written from
// the time law and the ramp rules, gives the exact samples of uninterrupted segments; segments
// cut by a gate edge are checked against the level reached.
#include <cmath>
#include <limits>

#include "modules/built_in_modules.h"
#include "modules/common/envelope_time_law.h"
#include "modules/signal/ug_adsr.h"
#include "tests/modules/signal/envelope_model.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace adsr_test {
namespace {

using namespace envelope_model;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Unwired inputs take their declared defaults, as a design gives them.
void ApplyDefaults(ug_base* module) {
  kit::PinList declared;
  module->ListInterface(declared);
  for (std::size_t i = 0; i < declared.size(); ++i) {
    UPlug* plug = module->FindPlugById(static_cast<int>(i));
    if (plug->direction == DR_IN && !plug->IsConnected()) {
      plug->SetDefault(declared[i]->GetDefaultRef());
    }
  }
}

class AdsrTest : public testing::TestWithParam<int> {
 protected:
  explicit AdsrTest(float rate = 44100.0f) : bench(GetParam(), rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    adsr = bench.AddAs<ug_adsr>(u"ADSR");
  }
  // Defaults on the unwired inputs, then "Signal Out" recorded.
  Recorder& Finish() {
    ApplyDefaults(adsr);
    return bench.Record(adsr, u"Signal Out");
  }
  Driver& Drive(const char16_t* pin) { return bench.Drive(adsr, pin); }
  float Rate() const { return bench.SampleRate(); }

  ModuleBench bench;
  ug_adsr* adsr = nullptr;
};

// The defaults with a gate that rises at 50 and falls during the hold: attack 9.84 ms to 10 V,
// decay 94.5 ms to 7 V, hold, release 110 ms to 0, rest; exact against the model. The output is
// ST_RUN during the ramps and ST_STATIC at each static hold, and the module sleeps one sub-block
// into each hold.
TEST_P(AdsrTest, DefaultsRunAttackDecayHoldAndReleaseExactly) {
  constexpr SampleTime kRise = 50;
  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  const int decay = RampSamples(1.0f, Volts(7), 0.5f, Rate());
  const int release = RampSamples(Volts(7), 0.0f, Volts(4), Rate());
  EXPECT_NEAR(attack / Rate(), 0.00984, 1.5 / Rate());
  EXPECT_NEAR(decay / Rate(), 0.0945, 1.5 / Rate());
  EXPECT_NEAR(release / Rate(), 0.110, 0.001);
  const SampleTime hold = kRise + attack + decay;
  const SampleTime fall = hold + 3 * bench.SubBlock() + 5;
  const SampleTime rest = fall + release;
  Drive(u"Gate").Hold(0.0).Hold(0.1, kRise).Hold(0.0, fall);
  Recorder& out = Finish();

  bench.Run(static_cast<int>(hold + 2 * bench.SubBlock()));
  EXPECT_FALSE(bench.OnRunList(adsr)) << "asleep while it holds the sustain level";
  bench.Run(static_cast<int>(rest + 2 * bench.SubBlock() - bench.Now()));
  EXPECT_FALSE(bench.OnRunList(adsr)) << "asleep at rest";
  EXPECT_EQ(bench.Allocations(), 0);

  std::vector<float> model(kRise, 0.0f);
  AppendRamp(model, 0.0f, 1.0f, 0.0f, Rate());
  AppendRamp(model, 1.0f, Volts(7), 0.5f, Rate());
  model.resize(fall, Volts(7));
  AppendRamp(model, Volts(7), 0.0f, Volts(4), Rate());
  model.resize(out.samples.size(), 0.0f);
  for (std::size_t t = 0; t < model.size(); ++t) ASSERT_EQ(out.samples[t], model[t]) << t;
  EXPECT_EQ(
      out.states,
      (std::vector<StateChange>{
          {0, ST_STATIC}, {kRise, ST_RUN}, {hold, ST_STATIC}, {fall, ST_RUN}, {rest, ST_STATIC}}));
}

// An unwired "Gate" holds its default of 1 V, which is high: attack and decay run from the start
// and the sustain level holds.
TEST_P(AdsrTest, UnwiredGateRunsAttackAndDecayAndHolds) {
  Recorder& out = Finish();
  bench.Run(3000 + 6000);
  std::vector<float> model;
  AppendRamp(model, 0.0f, 1.0f, 0.0f, Rate());
  AppendRamp(model, 1.0f, Volts(7), 0.5f, Rate());
  model.resize(out.samples.size(), Volts(7));
  for (std::size_t t = 0; t < model.size(); ++t) ASSERT_EQ(out.samples[t], model[t]) << t;
  EXPECT_FALSE(bench.OnRunList(adsr));
}

// A fall during the attack goes straight to the release from the level reached (no decay); a
// rise during the release starts the attack from the level reached, not from 0. Each edge
// takes effect at its own sample.
TEST_P(AdsrTest, GateEdgesCutSegmentsFromThePresentLevel) {
  constexpr SampleTime kFallInAttack = 200;
  constexpr SampleTime kSecondRise = 5000;
  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  const int decay = RampSamples(1.0f, Volts(7), 0.5f, Rate());
  const SampleTime fall = kSecondRise + attack + decay + 100;
  const SampleTime rise = fall + 2000;
  Drive(u"Gate")
      .Hold(0.1)
      .Hold(0.0, kFallInAttack)
      .Hold(0.1, kSecondRise)
      .Hold(0.0, fall)
      .Hold(0.1, rise);
  Recorder& out = Finish();
  bench.Run(static_cast<int>(rise + 1000));
  const auto& s = out.samples;

  const float increment_attack = LawIncrement(0.0f, Rate());
  const float increment_release = LawIncrement(Volts(4), Rate());
  const float reached = s[kFallInAttack - 1];
  EXPECT_NEAR(reached, kFallInAttack * increment_attack, 1e-5);
  EXPECT_NEAR(s[kFallInAttack], reached - increment_release, 1e-6) << "the release at the fall";
  for (SampleTime t = kFallInAttack; t < kSecondRise; ++t) ASSERT_LE(s[t], s[t - 1]) << t;
  const SampleTime silent = FirstAt(s, 0.0f, kFallInAttack);
  EXPECT_NEAR(silent - kFallInAttack + 1, reached * LawSeconds(Volts(4)) * Rate(), 1.5);

  const float level = s[rise - 1];
  ASSERT_GT(level, 0.3f) << "the release is still under way";
  // The level a cut ramp reached is its start plus rate x samples, while its output accumulated
  // one addition per sample: the two differ in the last bits, so the attack starts within a few
  // parts in 10^5 of the last sample.
  EXPECT_NEAR(s[rise], level + increment_attack, 5e-5) << "the attack from the level reached";
  EXPECT_NEAR(FirstAt(s, 1.0f, rise) - rise + 1, (1.0f - level) * LawSeconds(0.0f) * Rate(), 1.5);
}

// Two edges inside one sub-block, the gate holding values or streaming: the release starts at
// the fall's sample and the attack at the rise's sample.
TEST_P(AdsrTest, TwoGateEdgesInOneSubBlockStartAtTheirSamples) {
  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  const int decay = RampSamples(1.0f, Volts(7), 0.5f, Rate());
  // Past the hold, one sample into a sub-block, so both edges fall in it (block sizes above 4).
  const int block = bench.SubBlock();
  const SampleTime fall = ((attack + decay + 300) / block + 1) * block + 1;
  const SampleTime rise = fall + 3;
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming gate" : "held gate");
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    auto* envelope = local.AddAs<ug_adsr>(u"ADSR");
    Driver& gate = local.Drive(envelope, u"Gate");
    if (streaming) {
      gate.Stream([=](SampleTime t) { return t >= fall && t < rise ? 0.0f : 0.1f; });
    } else {
      gate.Hold(0.1).Hold(0.0, fall).Hold(0.1, rise);
    }
    ApplyDefaults(envelope);
    Recorder& out = local.Record(envelope, u"Signal Out");
    local.Run(static_cast<int>(rise + attack + decay + 3 * block));
    const auto& s = out.samples;
    const float step = LawIncrement(Volts(4), Rate());
    ASSERT_EQ(s[fall - 1], Volts(7));
    EXPECT_EQ(s[fall], Volts(7) - step);
    EXPECT_EQ(s[fall + 1], Volts(7) - step - step);
    EXPECT_EQ(s[fall + 2], Volts(7) - step - step - step);
    EXPECT_NEAR(s[rise], s[rise - 1] + LawIncrement(0.0f, Rate()), 1e-6);
    EXPECT_EQ(local.OnRunList(envelope), streaming)
        << "asleep in the hold, unless the gate streams: that is scanned for good";
    EXPECT_EQ(local.Allocations(), 0);
  }
}

// "Sustain" above 10 V makes the decay rise; 0 V holds silence while the gate is still high;
// 10 V, the level the attack reached, makes a decay of exactly one sample.
TEST_P(AdsrTest, SustainLevelSetsTheDecayAndTheHold) {
  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  struct Case {
    double sustain_volts;
    int decay_samples;
  };
  const Case cases[] = {
      {12.0, RampSamples(1.0f, Volts(12), 0.5f, Rate())},
      {0.0, RampSamples(1.0f, 0.0f, 0.5f, Rate())},
      {10.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sustain_volts);
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    auto* envelope = local.AddAs<ug_adsr>(u"ADSR");
    local.Drive(envelope, u"Sustain").Hold(Volts(c.sustain_volts));
    local.Drive(envelope, u"Decay").Hold(0.5);
    local.Drive(envelope, u"Gate").Hold(0.1);
    local.Drive(envelope, u"Attack").Hold(0.0);
    local.Drive(envelope, u"Overall Level").Hold(1.0);
    Recorder& out = local.Record(envelope, u"Signal Out");
    const SampleTime hold = attack + c.decay_samples;
    local.Run(static_cast<int>(hold + 1000));
    const auto& s = out.samples;
    for (SampleTime t = attack; t < hold; ++t) {
      ASSERT_EQ(s[t] > s[t - 1], c.sustain_volts > 10.0) << t;
    }
    for (SampleTime t = hold - 1; t < hold + 1000; ++t)
      ASSERT_EQ(s[t], Volts(c.sustain_volts)) << t;
    EXPECT_EQ(out.states.back(), (StateChange{hold, ST_STATIC}));
  }
}

// Streaming "Overall Level" scales the ramps and is followed sample by sample during the hold;
// at rest the output is 0 whatever it is. A streaming "Sustain" is followed during the hold.
TEST_P(AdsrTest, StreamingOverallLevelAndSustainAreFollowed) {
  const auto overall = [](SampleTime t) { return 0.6f + 0.3f * std::sin(0.01f * t); };
  const auto sustain = [](SampleTime t) { return 0.5f + 0.1f * std::sin(0.003f * t); };
  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  const SampleTime fall = 20000;
  Drive(u"Overall Level").Stream(overall);
  Drive(u"Sustain").Stream(sustain);
  Drive(u"Gate").Hold(0.0).Hold(0.1, 100).Hold(0.0, fall);
  Recorder& out = Finish();
  bench.Run(static_cast<int>(fall + 20000));
  const auto& s = out.samples;
  for (SampleTime t = 0; t < 100; ++t) ASSERT_EQ(s[t], 0.0f) << t;
  // The attack under a streaming overall level: level += rate, out = level x overall.
  float level = 0.0f;
  const float step = LawIncrement(0.0f, Rate());
  for (SampleTime t = 100; t < 100 + attack - 1; ++t) {
    level += step;
    ASSERT_EQ(s[t], level * overall(t)) << t;
  }
  EXPECT_EQ(s[100 + attack - 1], overall(100 + attack - 1)) << "the attack lands on 10 V";
  for (SampleTime t = fall - 5000; t < fall; ++t) ASSERT_EQ(s[t], sustain(t) * overall(t)) << t;
  for (SampleTime t = fall + 15000; t < fall + 20000; ++t) ASSERT_EQ(s[t], 0.0f) << t;
  EXPECT_EQ(out.states.back().state, ST_STATIC);
}

// A rate that changes during a segment re-plans it from the present level at the new rate.
TEST_P(AdsrTest, RateChangeRePlansTheSegmentFromThePresentLevel) {
  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  const SampleTime change = attack + 1000;
  Drive(u"Decay").Hold(0.5).Hold(0.0, change);
  Recorder& out = Finish();
  bench.Run(static_cast<int>(change + 2000));
  const float level = out.samples[change - 1];
  ASSERT_LT(level, 1.0f);
  ASSERT_GT(level, Volts(7));
  const SampleTime hold = FirstAt(out.samples, Volts(7), change);
  EXPECT_NEAR(hold - change + 1, (level - Volts(7)) * LawSeconds(0.0f) * Rate(), 1.5);
}

// Ramp lengths for rates far outside 0..10 V: a slow rate saturates its sample count instead of
// overflowing into a one-sample segment; a NaN rate or an infinitely fast one runs 1 sample.
// A NaN gate counts as low, also at the sustain hold.
TEST_P(AdsrTest, ExtremeRatesAndNanGate) {
  struct Case {
    float attack;
    bool instant;
  };
  for (const Case c : {Case{Volts(30), false}, Case{Volts(100), false}, Case{kNaN, true},
                       Case{Volts(-1000), true}}) {
    SCOPED_TRACE(c.attack);
    ModuleBench local(GetParam());
    RegisterBuiltInModulesInto(local.Registry(), {});
    auto* envelope = local.AddAs<ug_adsr>(u"ADSR");
    local.Drive(envelope, u"Attack").Hold(c.attack);
    local.Drive(envelope, u"Gate").Hold(0.1);
    local.Drive(envelope, u"Overall Level").Hold(1.0);
    local.Drive(envelope, u"Decay").Hold(0.5);
    local.Drive(envelope, u"Sustain").Hold(0.7);
    Recorder& out = local.Record(envelope, u"Signal Out");
    local.Run(2000);
    if (c.instant) {
      EXPECT_EQ(out.samples[0], 1.0f);
      EXPECT_LT(out.samples[1], 1.0f) << "the decay follows at once";
    } else {
      EXPECT_GT(out.samples[1999], out.samples[0]);
      EXPECT_LT(out.samples[1999], 1e-3f) << "still in its very slow attack";
      EXPECT_EQ(envelope->CurrentSegment(), 0);
    }
  }

  const int attack = RampSamples(0.0f, 1.0f, 0.0f, Rate());
  const int decay = RampSamples(1.0f, Volts(7), 0.5f, Rate());
  const SampleTime fall = attack + decay + 500;
  Drive(u"Gate").Hold(0.1).Hold(kNaN, fall);
  Recorder& out = Finish();
  bench.Run(static_cast<int>(fall + 100));
  EXPECT_EQ(out.samples[fall - 1], Volts(7));
  EXPECT_EQ(out.samples[fall], Volts(7) - LawIncrement(Volts(4), Rate())) << "released";
}

// A voice put to sleep while its envelope is still ramping and woken with the gate low is at
// rest at once: level 0, static, not the rest of the old ramp.
TEST_P(AdsrTest, WakeLeavesTheEnvelopeAtRest) {
  Drive(u"Release").Hold(1.0);  // a 10 s release
  Drive(u"Gate").Hold(0.1).Hold(0.0, 1000);
  Recorder& out = Finish();
  bench.At(3000, [this] { adsr->Sleep(); });
  bench.At(4000, [this] { adsr->Wake(); });
  bench.Run(4000 + 3 * bench.SubBlock() + 10);
  EXPECT_GT(out.samples[2990], 0.5f) << "still releasing when put to sleep";
  const SampleTime woken = FirstAt(out.samples, 0.0f, 3000);
  ASSERT_GE(woken, 3000);
  for (auto t = static_cast<std::size_t>(woken); t < out.samples.size(); ++t) {
    ASSERT_EQ(out.samples[t], 0.0f) << t;
  }
  EXPECT_EQ(out.states.back().state, ST_STATIC);
  EXPECT_EQ(adsr->CurrentSegment(), 2);
  EXPECT_FALSE(bench.OnRunList(adsr));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, AdsrTest, testing::ValuesIn(kHostBlocks), HostBlockName);

// The time law as one table: 0, 5 and 10 V take 9.84 ms, 0.315 s and 10.08 s over the full
// distance (an attack from 0 to 10 V, then a one-sample decay to a 10 V sustain) and half the
// time over half the distance (a decay from 10 V to 5 V after the fastest attack), within a
// sample, at 44.1 and 48 kHz. The segment lengths are read from the hold's state announcement:
// a long static ramp accumulates one float addition per sample, so its samples drift from the
// exact line (by up to 0.4% over 10 s) before the last one lands on the target.
TEST(EnvelopeTimeLawTest, FullAndHalfDistancesThroughTheAdsr) {
  struct Case {
    float volts;
    double seconds;
  };
  for (const float rate : {44100.0f, 48000.0f}) {
    for (const Case c : {Case{0.0f, 0.00984}, Case{5.0f, 0.315}, Case{10.0f, 10.08}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.volts << " V");
      const float x = Volts(c.volts);
      EXPECT_NEAR(EnvelopeTimeLawSeconds(x), c.seconds, c.seconds * 5e-4);
      EXPECT_EQ(EnvelopeTimeLaw(x, rate), LawIncrement(x, rate));
      const double full = LawSeconds(x) * rate;
      const int fastest = RampSamples(0.0f, 1.0f, 0.0f, rate);
      // {attack, decay, sustain}: the hold begins after the attack and the decay.
      const struct {
        float attack, decay, sustain;
        double expected;
      } runs[] = {{x, 0.0f, 1.0f, full + 1.0}, {0.0f, x, 0.5f, fastest + full / 2.0}};
      for (const auto& run : runs) {
        ModuleBench bench(441, rate);
        RegisterBuiltInModulesInto(bench.Registry(), {});
        auto* envelope = bench.AddAs<ug_adsr>(u"ADSR");
        bench.Drive(envelope, u"Attack").Hold(run.attack);
        bench.Drive(envelope, u"Decay").Hold(run.decay);
        bench.Drive(envelope, u"Sustain").Hold(run.sustain);
        bench.Drive(envelope, u"Gate").Hold(0.1);
        bench.Drive(envelope, u"Overall Level").Hold(1.0);
        Recorder& out = bench.Record(envelope, u"Signal Out");
        bench.Run(static_cast<int>(run.expected) + 1000);
        // The rise at 0 (it replaces the rest announced at 0), then the hold.
        ASSERT_EQ(out.states.size(), 2u);
        const StateChange hold = out.states[1];
        EXPECT_EQ(hold.state, ST_STATIC);
        EXPECT_NEAR(static_cast<double>(hold.time), run.expected, 1.0);
        EXPECT_EQ(out.samples[hold.time - 1], run.sustain) << "the ramp lands exactly";
      }
    }
  }
}

}  // namespace
}  // namespace adsr_test
}  // namespace wvtest
