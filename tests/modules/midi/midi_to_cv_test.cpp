// "Midi to CV" on the module bench with the real voice list of the bench's root container, at
// every host block: MIDI from a driver, the outputs of every voice recorded by a VoiceTap.
// Gates, pitches and velocities are checked sample by sample; the glide and bend ramps against a
// float32 model written from the ramp rules (segments recomputed at every run, and the engine's
// runs are cut at the sub-block grid and at the module's own event times).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/voice_list.h"
#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_midi_to_cv_mono.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_vca.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace midi_to_cv_test {
namespace {

// The pitch law as written: (k - 69) x (1/120 as a float) + 0.5, in double, rounded to a float.
float Pitch(int key) {
  return static_cast<float>((key - 69) * static_cast<double>(1.0f / 120.0f) + 0.5);
}

// The glide time law as written: T = 2^(((10 t - 2) x 12000 / 10 - 8000) / 1200) seconds.
double GlideSeconds(float t) {
  return std::pow(2.0, ((10.0 * t - 2.0) * 12000.0 / 10.0 - 8000.0) / 1200.0);
}

// Notes start here: by then the monitors have freed every voice (voices are made sounding).
constexpr SampleTime kStart = 1000;

// "Midi to CV" in the bench's root, MIDI from a driver, the four outputs tapped per voice, and
// "Gate" recorded (the sum of the voices): a wire out of the voices, so each voice gets its
// monitor, which frees it once it is released and silent.
struct Rig {
  explicit Rig(int host_block, float rate = 44100.0f) : bench(host_block, rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    source = bench.AddAs<ug_midi_to_cv>(u"Midi to CV");
    midi = &bench.Drive(source, u"MIDI In");
  }
  // After the test has driven the pins it sets: the taps, the defaults of the other pins and the
  // container's voices (polyphony 1 and no reserve: the master alone plays).
  void Finish(int polyphony = 1, int reserve = 0) {
    TapOutputs(bench, source, logs);
    gates = &bench.Record(source, u"Gate");
    ApplyDeclaredDefaults(source);
    bench.Root().SetPolyphony(polyphony);
    bench.Root().SetPolyphonyReserve(reserve);
  }
  Rig& Note(SampleTime at, int key, int velocity, int channel = 0) {
    midi->Send(at, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
                    static_cast<std::uint8_t>(velocity)});
    return *this;
  }
  Rig& Off(SampleTime at, int key) {
    midi->Send(at, {0x80, static_cast<std::uint8_t>(key), 0});
    return *this;
  }
  const VoiceTap::Log& Voice(int v) { return (*logs)[v]; }
  float Rate() const { return bench.SampleRate(); }

  ModuleBench bench;
  ug_midi_to_cv* source = nullptr;
  Driver* midi = nullptr;
  Recorder* gates = nullptr;
  std::shared_ptr<VoiceTap::Logs> logs = std::make_shared<VoiceTap::Logs>();
};

// The pitch while its ramps run, from `start` to `end`, as the module computes it at every host
// block: each ramp counts its samples once, as it starts ((target - value) / increment + 0.5,
// truncated), steps once a sample and lands on its target when they are used up. `actions`
// change the ramps at their times (a bend arriving, which counts its samples then).
std::vector<float> ModelPitch(
    PitchRamps r, SampleTime start, SampleTime end,
    const std::map<SampleTime, std::function<void(PitchRamps&)>>& actions = {}) {
  const auto left = [](float target, float value, float increment) {
    const float q = (target - value) / increment;
    return std::max(0, static_cast<int>(static_cast<double>(q) + 0.5));
  };
  if (r.glide_increment != 0.0f)
    r.glide_left = left(r.glide_target, r.glide_value, r.glide_increment);
  std::vector<float> out;
  for (SampleTime t = start; t < end; ++t) {
    if (auto it = actions.find(t); it != actions.end()) {
      it->second(r);
      if (r.bend_increment != 0.0f)
        r.bend_left = left(r.bend_target, r.bend_value, r.bend_increment);
    }
    const auto land = [&r] {
      if (r.glide_increment != 0.0f && r.glide_left == 0) {
        r.glide_value = r.glide_target;
        r.glide_increment = 0.0f;
      }
      if (r.bend_increment != 0.0f && r.bend_left == 0) {
        r.bend_value = r.bend_target;
        r.bend_increment = 0.0f;
      }
    };
    land();
    const bool gliding = r.glide_increment != 0.0f;
    const bool bending = r.bend_increment != 0.0f;
    r.bend_value += r.bend_increment;
    r.glide_value += r.glide_increment;
    out.push_back(r.glide_value + r.bend_value);
    if (gliding) --r.glide_left;
    if (bending) --r.bend_left;
    land();
  }
  return out;
}

// The first time from `from` at which the input holds `value`; -1 when it never does.
SampleTime FirstAt(const VoiceTap::Log& log, VoiceTap::Input in, float value, SampleTime from) {
  for (auto t = static_cast<std::size_t>(from); t < log.samples[in].size(); ++t) {
    if (log.samples[in][t] == value) return static_cast<SampleTime>(t);
  }
  return -1;
}

// The portamento time law at its quoted points: 1 V 4.92 ms, 2 V 9.84 ms, 5 V 78.7 ms, 8 V
// 0.630 s, 10 V 2.52 s; within 1e-6 of the law as written.
TEST(MidiToCvLaws, PortamentoTimeFollowsTheEnvelopeTimeLaw) {
  const std::pair<float, double> points[] = {
      {0.1f, 0.00492}, {0.2f, 0.00984}, {0.5f, 0.0787}, {0.8f, 0.630}, {1.0f, 2.52}};
  for (const auto& [t, quoted] : points) {
    SCOPED_TRACE(t);
    const double law = GlideSeconds(t);
    EXPECT_NEAR(ug_midi_to_cv::PortamentoSeconds(t), law, 1e-6 * law);
    EXPECT_NEAR(law, quoted, 0.005 * quoted);
  }
}

class MidiToCvTest : public testing::TestWithParam<int> {};

// Each note sets its pitch at its own sample; the gate rises 3 samples after the note-on and
// falls 3 samples after the note-off; a note-off whose fall lands on the gate's rise (note-on
// and note-off at one sample) falls one sample later. The velocity jumps to velocity / 127. At
// 44.1 and 48 kHz alike.
TEST_P(MidiToCvTest, PitchGateAndVelocityFollowEachNote) {
  constexpr SampleTime kA = kStart;
  constexpr SampleTime kB = kStart + 1500;
  constexpr SampleTime kC = kStart + 3000;
  constexpr SampleTime kEnd = kStart + 3500;
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    Rig rig(GetParam(), rate);
    rig.Finish();
    rig.Note(kA, 81, 100).Off(kA + 300, 81);
    rig.Note(kB, 69, 64).Off(kB + 300, 69);
    rig.Note(kC, 57, 127).Off(kC, 57);
    rig.bench.Run(kEnd);

    EXPECT_FLOAT_EQ(Pitch(81), 0.6f);
    EXPECT_EQ(Pitch(69), 0.5f);
    EXPECT_FLOAT_EQ(Pitch(57), 0.4f);
    const VoiceTap::Log& v = rig.Voice(0);
    for (SampleTime t = 0; t < kEnd; ++t) {
      SCOPED_TRACE(t);
      const float pitch = t < kA ? 0.5f : t < kB ? Pitch(81) : t < kC ? Pitch(69) : Pitch(57);
      const bool gate =
          (t >= kA + 3 && t < kA + 303) || (t >= kB + 3 && t < kB + 303) || t == kC + 3;
      const float velocity = t < kA   ? 0.0f
                             : t < kB ? 100.0f / 127.0f
                             : t < kC ? 64.0f / 127.0f
                                      : 1.0f;
      ASSERT_EQ(v.At(VoiceTap::kPitch, t), pitch);
      ASSERT_EQ(v.At(VoiceTap::kGate, t), gate ? 1.0f : 0.0f);
      ASSERT_EQ(v.At(VoiceTap::kVelocity, t), velocity);
    }
    // Each gate edge is announced at its sample as a new static value; the pitch never streams.
    std::vector<StateChange> gate_changes;
    for (const StateChange& s : v.states[VoiceTap::kGate]) {
      if (s.time > 0) gate_changes.push_back(s);
    }
    EXPECT_EQ(gate_changes, (std::vector<StateChange>{{kA + 3, ST_STATIC},
                                                      {kA + 303, ST_STATIC},
                                                      {kB + 3, ST_STATIC},
                                                      {kB + 303, ST_STATIC},
                                                      {kC + 3, ST_STATIC},
                                                      {kC + 4, ST_STATIC}}));
    for (const StateChange& s : v.states[VoiceTap::kPitch]) EXPECT_NE(s.state, ST_RUN);
    // Between notes the module is off the run list.
    EXPECT_FALSE(rig.bench.OnRunList(rig.source));
  }
}

// A note of no length, then a note a sample later that is held: the first one's fall, put off
// to the sample the second one's gate rises at, is the second note's no longer, so the gate stays
// up while that note is held and falls 3 samples after its note-off.
TEST_P(MidiToCvTest, ALaterNotesGateOutlivesTheFallPutOffToItsRise) {
  Rig rig(GetParam());
  rig.Finish();
  rig.Note(kStart, 60, 100).Off(kStart, 60);
  rig.Note(kStart + 1, 64, 100).Off(kStart + 500, 64);
  rig.bench.Run(kStart + 1000);
  const VoiceTap::Log& v = rig.Voice(0);
  for (SampleTime t = kStart; t < kStart + 1000; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(v.At(VoiceTap::kGate, t), t >= kStart + 3 && t < kStart + 503 ? 1.0f : 0.0f);
  }
}

// Notes struck and released on every sample, 24 a sample over 8 voices (dense MIDI, voices
// stolen all the time): no fall waits from one sample to the next for a sample without a rise,
// so the voices' queues stay short however long the notes go on.
TEST_P(MidiToCvTest, DenseNotesLeaveNoFallWaiting) {
  Rig rig(GetParam());
  rig.Finish(8);
  for (SampleTime t = kStart; t < kStart + 600; ++t) {
    for (int k = 0; k < 24; ++k) {
      const int key = static_cast<int>((t * 24 + k) % 128);
      rig.Note(t, key, 90).Off(t, key);
    }
  }
  rig.bench.Run(kStart + 590);
  int pending = 0;
  for (ug_midi_to_cv* voice : rig.bench.ModulesOf<ug_midi_to_cv>()) {
    pending += voice->PendingEventCount();
  }
  // A few each, beside the notes still to come (the falls that waited grew to 24000 and more).
  EXPECT_LE(pending, 500);
}

// Mono mode without retrigger, a second key while the first is held: the gate stays high, the
// pitch glides from the first key to the second in the portamento time (exactly the model's
// samples), the velocity ramps over trunc(|v2 - v1| x 60 + 60) samples. A bend during the glide
// ends in 1/60 s while the glide goes on to its own end.
TEST_P(MidiToCvTest, MonoLegatoGlidesInThePortamentoTime) {
  constexpr float kPortamento = 0.5f;  // 5 V: 78.7 ms
  constexpr SampleTime kFirst = kStart;
  constexpr SampleTime kSecond = kStart + 2000;
  constexpr SampleTime kBendTime = kSecond + 1000;
  for (const bool bend : {false, true}) {
    SCOPED_TRACE(bend ? "with a bend" : "glide alone");
    Rig rig(GetParam());
    rig.bench.Drive(rig.source, u"Mono Mode").Hold(1);
    rig.bench.Drive(rig.source, u"Retrigger").Hold(0);
    rig.bench.Drive(rig.source, u"Portamento Time").Hold(kPortamento);
    rig.Finish();
    rig.Note(kFirst, 60, 64).Note(kSecond, 72, 127);
    if (bend) rig.midi->Send(kBendTime, {0xE0, 0x00, 0x20});  // half-way down
    // T comes from libm: the module's value, checked against the law above.
    const float seconds = ug_midi_to_cv::PortamentoSeconds(kPortamento);
    EXPECT_NEAR(seconds, GlideSeconds(kPortamento), 1e-6 * GlideSeconds(kPortamento));
    const SampleTime glide = std::llround(seconds * rig.Rate());
    const SampleTime end = kSecond + glide + 2 * rig.bench.SubBlock() + 64;
    rig.bench.Run(static_cast<int>(end));
    const VoiceTap::Log& v = rig.Voice(0);

    for (SampleTime t = kFirst + 3; t < end; ++t) ASSERT_EQ(v.At(VoiceTap::kGate, t), 1.0f) << t;

    PitchRamps ramps;
    ramps.glide_value = Pitch(60);
    ramps.glide_target = Pitch(72);
    ramps.glide_increment = (Pitch(72) - Pitch(60)) / (rig.Rate() * seconds);
    const float bend_target = 12.0f * (static_cast<float>(-4096) * (1.0f / 8192.0f)) / 120.0f;
    const float bend_increment = bend_target / (rig.Rate() / 60.0f);
    std::map<SampleTime, std::function<void(PitchRamps&)>> actions;
    if (bend) {
      actions[kBendTime] = [&](PitchRamps& r) {
        r.bend_target = bend_target;
        r.bend_increment = (r.bend_target - r.bend_value) / (rig.Rate() / 60.0f);
      };
    }
    const std::vector<float> model = ModelPitch(ramps, kSecond, end, actions);
    for (SampleTime t = kFirst; t < kSecond; ++t) ASSERT_EQ(v.At(VoiceTap::kPitch, t), Pitch(60));
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(v.At(VoiceTap::kPitch, kSecond + static_cast<SampleTime>(i)), model[i]) << i;
    }
    const float settled = bend ? Pitch(72) + bend_target : Pitch(72);
    const SampleTime landed = FirstAt(v, VoiceTap::kPitch, settled, kSecond);
    const auto step = [&](SampleTime t) {
      return v.At(VoiceTap::kPitch, t) - v.At(VoiceTap::kPitch, t - 1);
    };
    if (bend) {
      // While the bend ramps the pitch moves by both increments; from 1/60 s on by the glide's.
      const SampleTime bend_end = kBendTime + std::llround(rig.Rate() / 60.0f);
      EXPECT_NEAR(step(kBendTime + 100), ramps.glide_increment + bend_increment, 1e-6);
      EXPECT_NEAR(step(bend_end + 2), ramps.glide_increment, 1e-6);
      EXPECT_LT(bend_end + 2, landed);
    }
    // The glide lasts the portamento time: its last step is the sample before `landed`.
    EXPECT_NEAR(static_cast<double>(landed - kSecond), static_cast<double>(glide), 1.0);
    // "Pitch" streams from the second note until one sample after the glide has landed.
    const auto& states = v.states[VoiceTap::kPitch];
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], (StateChange{kSecond, ST_RUN}));
    EXPECT_EQ(states.back(), (StateChange{landed + 1, ST_STATIC}));

    // The velocity ramps to 1.0 over 60 to 120 samples, smoothly and monotonically.
    const int ramp = static_cast<int>(std::fabs(1.0f - 64.0f / 127.0f) * 60.0f + 60.0f);
    EXPECT_EQ(FirstAt(v, VoiceTap::kVelocity, 1.0f, kSecond), kSecond + ramp - 1);
    for (SampleTime t = kSecond; t < kSecond + ramp - 1; ++t) {
      ASSERT_LT(v.At(VoiceTap::kVelocity, t - 1), v.At(VoiceTap::kVelocity, t)) << t;
    }
    EXPECT_FALSE(rig.bench.OnRunList(rig.source)) << "asleep once everything holds";
  }
}

// A full upward bend with "Bend Range" 12 moves the pitch by 12/120 x 8191/8192 in fs/60 samples
// (exactly the model's samples); a second bend during the ramp re-aims it from where it stands,
// again for 1/60 s. At 44.1 and 48 kHz.
TEST_P(MidiToCvTest, BendIsReachedInASixtiethOfASecond) {
  constexpr SampleTime kBend = kStart + 500;
  constexpr SampleTime kBack = kStart + 4000;
  constexpr SampleTime kAgain = kBack + 300;
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    Rig rig(GetParam(), rate);
    rig.Finish();
    rig.Note(kStart, 69, 100);
    rig.midi->Send(kBend, {0xE0, 0x7F, 0x7F});
    rig.midi->Send(kBack, {0xE0, 0x00, 0x40});
    rig.midi->Send(kAgain, {0xE0, 0x00, 0x00});
    const int ramp = static_cast<int>(rate / 60.0f);
    const SampleTime end = kAgain + ramp + 2 * rig.bench.SubBlock();
    rig.bench.Run(static_cast<int>(end));
    const VoiceTap::Log& v = rig.Voice(0);

    const float full = 12.0f * (8191.0f / 8192.0f) / 120.0f;
    EXPECT_NEAR(full, 0.1 * 8191.0 / 8192.0, 1e-8);
    EXPECT_EQ(v.At(VoiceTap::kPitch, kBend - 1), 0.5f);
    EXPECT_EQ(v.At(VoiceTap::kPitch, kBend + ramp), 0.5f + full);
    EXPECT_EQ(FirstAt(v, VoiceTap::kPitch, 0.5f + full, kBend), kBend + ramp);

    const auto bend_to = [&rig](float x) {
      return [x, &rig](PitchRamps& r) {
        r.bend_target = 12.0f * x / 120.0f;
        r.bend_increment = (r.bend_target - r.bend_value) / (rig.Rate() / 60.0f);
      };
    };
    PitchRamps ramps;
    const std::vector<float> model = ModelPitch(
        ramps, kBend, end,
        {{kBend, bend_to(8191.0f / 8192.0f)}, {kBack, bend_to(0.0f)}, {kAgain, bend_to(-1.0f)}});
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(v.At(VoiceTap::kPitch, kBend + static_cast<SampleTime>(i)), model[i]) << i;
    }
    EXPECT_EQ(v.At(VoiceTap::kPitch, end - 1), 0.5f - 0.1f);
    EXPECT_EQ(FirstAt(v, VoiceTap::kPitch, 0.5f - 0.1f, kAgain), kAgain + ramp);
  }
}

// Poly mode never glides, whatever "Portamento Time" says: overlapping notes in four voices each
// jump to their pitch and "Pitch" never streams.
TEST_P(MidiToCvTest, PolyModeNeverGlides) {
  Rig rig(GetParam());
  rig.bench.Drive(rig.source, u"Portamento Time").Hold(0.8);
  rig.Finish(4);
  const int keys[] = {48, 60, 55, 72, 50, 67};
  for (int i = 0; i < 6; ++i) {
    rig.Note(kStart + 300 * i, keys[i], 100).Off(kStart + 300 * i + 600, keys[i]);
  }
  rig.bench.Run(kStart + 3000);
  int rises = 0;
  for (const auto& [voice, log] : *rig.logs) {
    for (const StateChange& s : log.states[VoiceTap::kPitch]) EXPECT_NE(s.state, ST_RUN);
    for (std::size_t t = 0; t < log.samples[VoiceTap::kPitch].size(); ++t) {
      const float p = log.samples[VoiceTap::kPitch][t];
      const bool a_key = p == 0.5f || std::any_of(std::begin(keys), std::end(keys),
                                                  [p](int k) { return Pitch(k) == p; });
      ASSERT_TRUE(a_key) << "voice " << voice << " at " << t << ": " << p;
    }
    const auto& gate = log.samples[VoiceTap::kGate];
    for (std::size_t t = 1; t < gate.size(); ++t) rises += gate[t - 1] == 0.0f && gate[t] == 1.0f;
  }
  EXPECT_EQ(rises, 6);  // every note sounded
}

// CC 123 in mono mode forgets the held keys before every voice stops: releasing the newest key
// afterwards brings no earlier key back (with the keys remembered it would restart the first).
// CC 120 does the same.
TEST_P(MidiToCvTest, AllNotesOffInMonoModeForgetsTheHeldKeys) {
  for (const std::uint8_t controller : {123, 120}) {
    SCOPED_TRACE(static_cast<int>(controller));
    Rig rig(GetParam());
    rig.bench.Drive(rig.source, u"Mono Mode").Hold(1);
    rig.Finish();
    rig.Note(kStart, 60, 100).Note(kStart + 1000, 64, 100);
    rig.midi->Send(kStart + 2000, {0xB0, controller, 0});
    rig.Off(kStart + 3000, 64).Off(kStart + 3500, 60);
    rig.bench.Run(kStart + 4000);
    const VoiceTap::Log& v = rig.Voice(0);
    EXPECT_EQ(v.At(VoiceTap::kGate, kStart + 2002), 1.0f);
    for (SampleTime t = kStart + 2003; t < kStart + 4000; ++t) {
      ASSERT_EQ(v.At(VoiceTap::kGate, t), 0.0f) << t;
    }
    EXPECT_EQ(v.At(VoiceTap::kPitch, kStart + 3999), Pitch(64));
    EXPECT_FALSE(rig.bench.Root().IsKeyHeld(60));
  }
}

// A third key during a glide glides on from where the pitch stands (no step back to either key)
// and reaches the new key in the whole portamento time, however near it is.
TEST_P(MidiToCvTest, LegatoKeyDuringAGlideGlidesOnFromThePresentPitch) {
  constexpr float kPortamento = 0.6f;  // 6 V: 0.157 s
  constexpr SampleTime kSecond = kStart + 1000;
  constexpr SampleTime kThird = kSecond + 2000;
  Rig rig(GetParam());
  rig.bench.Drive(rig.source, u"Mono Mode").Hold(1);
  rig.bench.Drive(rig.source, u"Portamento Time").Hold(kPortamento);
  rig.Finish();
  rig.Note(kStart, 48, 100).Note(kSecond, 72, 100).Note(kThird, 60, 100);
  const auto seconds = static_cast<float>(GlideSeconds(kPortamento));
  const SampleTime glide = std::llround(seconds * rig.Rate());
  ASSERT_GT(glide, kThird - kSecond);
  rig.bench.Run(static_cast<int>(kThird + glide + 1000));
  const VoiceTap::Log& v = rig.Voice(0);

  const float before = v.At(VoiceTap::kPitch, kThird - 1);
  const float first_step = (Pitch(72) - Pitch(48)) / (rig.Rate() * seconds);
  EXPECT_GT(before, Pitch(48));
  EXPECT_LT(before, Pitch(72));
  EXPECT_NEAR(v.At(VoiceTap::kPitch, kThird - 1) - v.At(VoiceTap::kPitch, kThird - 2), first_step,
              1e-6);
  // On from where it stood: the new glide starts at the pitch of the sample before the key, one
  // step on at the key's sample, and lasts the whole portamento time (its samples counted once),
  // at every host block.
  const float second_step = (Pitch(60) - before) / (rig.Rate() * seconds);
  EXPECT_EQ(v.At(VoiceTap::kPitch, kThird), before + second_step);
  EXPECT_NEAR(v.At(VoiceTap::kPitch, kThird + 100) - v.At(VoiceTap::kPitch, kThird + 99),
              second_step, 1e-6);
  const SampleTime landed = FirstAt(v, VoiceTap::kPitch, Pitch(60), kThird);
  EXPECT_NEAR(static_cast<double>(landed - kThird), static_cast<double>(glide), 1.0);
}

// Portamento times the law cannot turn into a glide never hang or stick: NaN, a time so long
// that the step rounds to 0 (which would leave the pitch at the old key for good) and a time of 0
// all land on the new key at the note's sample.
TEST_P(MidiToCvTest, PortamentoWithoutAUsableTimeJumpsToTheKey) {
  for (const double t : {std::numeric_limits<double>::quiet_NaN(), 1e6, -1e6}) {
    SCOPED_TRACE(t);
    Rig rig(GetParam());
    rig.bench.Drive(rig.source, u"Mono Mode").Hold(1);
    rig.bench.Drive(rig.source, u"Portamento Time").Hold(t);
    rig.Finish();
    rig.Note(kStart, 48, 100).Note(kStart + 1000, 72, 100);
    rig.bench.Run(kStart + 2000);
    const VoiceTap::Log& v = rig.Voice(0);
    EXPECT_EQ(v.At(VoiceTap::kPitch, kStart + 999), Pitch(48));
    for (SampleTime s = kStart + 1000; s < kStart + 2000; ++s) {
      ASSERT_EQ(v.At(VoiceTap::kPitch, s), Pitch(72)) << s;
    }
    EXPECT_FALSE(rig.bench.OnRunList(rig.source));
  }
}

// The pins designs store by index, in order: name, direction, datatype, default and flags (audio
// inputs not declared linear carry 0x1). "Midi to CV"'s two channel outputs come after every pin
// stored designs index.
TEST(MidiToCvPins, BothTypesDeclareThePinsDesignsStore) {
  struct Pin {
    const char16_t* name;
    int direction;
    int datatype;
    const char16_t* default_text;
    int flags;
  };
  const std::vector<Pin> full = {
      {u"MIDI In", DR_IN, DT_MIDI, u"", 0},
      {u"Channel", DR_IN, DT_ENUM, u"-1", 0x3},
      {u"Bend Range", DR_IN, DT_ENUM, u"12", 0},
      {u"Gate", DR_OUT, DT_AUDIO, u"0", 0},
      {u"Pitch", DR_OUT, DT_AUDIO, u"0", 0},
      {u"Velocity", DR_OUT, DT_AUDIO, u"0", 0},
      {u"Aftertouch", DR_OUT, DT_AUDIO, u"0", 0},
      {u"Mono Mode", DR_IN, DT_ENUM, u"0", 0x2},
      {u"Retrigger", DR_IN, DT_ENUM, u"1", 0x2},
      {u"Portamento Time", DR_IN, DT_AUDIO, u"0", 0x202},
      {u"Mono Note Priority", DR_IN, DT_ENUM, u"3", 0x2},
      {u"Polyphony", DR_IN, DT_INT, u"6", 0x2000},
      {u"Polyphony Reserve", DR_IN, DT_INT, u"3", 0x2000},
      {u"Polyphony Mode", DR_IN, DT_ENUM, u"1", 0x2000},
      {u"Modulation", DR_OUT, DT_AUDIO, u"0", 0},
      {u"Volume", DR_OUT, DT_AUDIO, u"0", 0},
  };
  std::vector<Pin> mono(full.begin(), full.begin() + 7);
  mono.push_back(full[8]);
  mono.push_back(full[9]);
  mono.push_back(full[10]);
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  for (const auto& [id, pins] :
       {std::pair{u"Midi to CV", full}, std::pair{u"Midi to CV mono", mono}}) {
    const Module_Info* info = registry.FindModule(id);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->dsp_pins().size(), pins.size());
    for (std::size_t i = 0; i < pins.size(); ++i) {
      const auto* pin = info->FindPin(static_cast<int>(i));
      ASSERT_NE(pin, nullptr);
      SCOPED_TRACE(std::string(pin->GetNameRef().begin(), pin->GetNameRef().end()));
      EXPECT_EQ(pin->GetNameRef(), pins[i].name);
      EXPECT_EQ(pin->GetDirection(), pins[i].direction);
      EXPECT_EQ(pin->GetDatatype(), pins[i].datatype);
      if (pins[i].datatype != DT_MIDI) {
        EXPECT_EQ(pin->GetDefaultRef(), pins[i].default_text);
      }
      EXPECT_EQ(pin->GetFlags(), pins[i].flags);
    }
  }
}

// The first note after the voice was freed and woken (mono mode, voice 0) jumps to its velocity;
// a note before the voice was freed ramps to it.
TEST_P(MidiToCvTest, FirstNoteAfterAWakeJumpsToItsVelocity) {
  Rig rig(GetParam());
  rig.bench.Drive(rig.source, u"Mono Mode").Hold(1);
  rig.Finish();
  rig.Note(kStart, 60, 64).Off(kStart + 1000, 60);
  rig.bench.Run(kStart + 3000);
  EXPECT_EQ(rig.bench.Root().voices[0]->state, Voice::kFree);

  constexpr SampleTime kWoken = kStart + 3000;
  constexpr SampleTime kNext = kWoken + 1001;
  rig.Note(kWoken, 62, 127).Off(kWoken + 1000, 62).Note(kNext, 64, 32);
  rig.bench.Run(2000);
  const VoiceTap::Log& v = rig.Voice(0);
  EXPECT_EQ(v.At(VoiceTap::kVelocity, kWoken - 1), 64.0f / 127.0f);
  EXPECT_EQ(v.At(VoiceTap::kVelocity, kWoken), 1.0f) << "woken: the velocity jumps";
  const float soft = 32.0f / 127.0f;
  const int ramp = static_cast<int>(std::fabs(soft - 1.0f) * 60.0f + 60.0f);
  EXPECT_GT(v.At(VoiceTap::kVelocity, kNext), soft) << "not woken: it ramps";
  EXPECT_EQ(FirstAt(v, VoiceTap::kVelocity, soft, kNext), kNext + ramp - 1);
}

// The default design's road: MIDI -> "Midi to CV" -> "ADSR" -> "VCA" (a streaming signal) ->
// "Voice Combiner", eight voices and no reserve. Eight notes play in eight voices, each with its
// own gate and pitch; a ninth note, with every voice holding a key, takes the oldest voice at once
// and sounds on its sample. Between notes every output holds, the voices are free and their
// modules asleep; held notes cost nothing either.
TEST_P(MidiToCvTest, EightVoicesAllocateStealAndSleepBetweenNotes) {
  Rig rig(GetParam());
  ug_base* adsr = rig.bench.Add(u"ADSR");
  ug_base* vca = rig.bench.Add(u"VCA");
  ug_base* mix = rig.bench.Add(u"Voice Combiner");
  rig.bench.Connect(rig.bench.Pin(rig.source, u"Gate"), rig.bench.Pin(adsr, u"Gate"));
  rig.bench.Connect(rig.bench.Pin(adsr, u"Signal Out"), rig.bench.Pin(vca, u"Volume"));
  rig.bench.Connect(rig.bench.Pin(vca, u"Output"), mix->GetPlug(1));
  rig.bench.Drive(vca, u"Signal").Stream([](SampleTime t) { return std::sin(0.05f * t) * 0.5f; });
  rig.bench.Drive(adsr, u"Release").Hold(0.0);  // about 7 ms from the sustain level
  Recorder& out = rig.bench.Record(mix->GetPlug(0));
  ApplyDeclaredDefaults(adsr);
  ApplyDeclaredDefaults(vca);
  rig.Finish(8);
  ug_container& root = rig.bench.Root();

  rig.bench.Run(kStart);
  for (const auto& voice : root.voices) ASSERT_EQ(voice->state, Voice::kFree);
  for (int i = 0; i < 8; ++i) rig.Note(kStart + 10 * i, 60 + i, 100);
  rig.bench.Run(2000);
  ASSERT_EQ(root.GetVoiceCount(), 8);
  std::map<int, int> voice_of_key;
  for (const auto& [voice, log] : *rig.logs) {
    const SampleTime rise = FirstAt(log, VoiceTap::kGate, 1.0f, 1000);
    ASSERT_GE(rise, 0) << "voice " << voice << " got no note";
    const int key = static_cast<int>((rise - 3 - 1000) / 10) + 60;
    EXPECT_EQ(rise, 1000 + 10 * (key - 60) + 3);
    EXPECT_EQ(log.At(VoiceTap::kPitch, rise), Pitch(key));
    EXPECT_EQ(root.voices[voice]->key, key);
    voice_of_key[key] = voice;
  }
  EXPECT_EQ(voice_of_key.size(), 8u);
  // Held notes: every "Midi to CV" is off the run list.
  for (ug_midi_to_cv* m : rig.bench.ModulesOf<ug_midi_to_cv>())
    EXPECT_FALSE(rig.bench.OnRunList(m));

  // A ninth key: the oldest voice (key 60) takes it at once, as a retriggered note: its gate falls
  // at the note-on and rises 3 samples later at the new key's pitch; nothing waits.
  rig.Note(3000, 80, 100);
  rig.bench.Run(100);
  const int stolen = voice_of_key[60];
  EXPECT_EQ(rig.Voice(stolen).At(VoiceTap::kGate, 2999), 1.0f);
  EXPECT_EQ(rig.Voice(stolen).At(VoiceTap::kGate, 3000), 0.0f);
  EXPECT_EQ(rig.Voice(stolen).At(VoiceTap::kGate, 3002), 0.0f);
  EXPECT_EQ(rig.Voice(stolen).At(VoiceTap::kGate, 3003), 1.0f);
  EXPECT_EQ(rig.Voice(stolen).At(VoiceTap::kPitch, 3003), Pitch(80));
  EXPECT_EQ(root.PendingVelocity(80), 0);
  EXPECT_EQ(root.voices[stolen]->key, 80);
  rig.bench.Run(3000);

  // All notes off: every voice released, silent, freed and asleep; the outputs hold.
  for (int i = 1; i < 8; ++i) rig.Off(7000, 60 + i);
  rig.Off(7000, 80);
  rig.bench.Run(4000);
  for (const auto& voice : root.voices) EXPECT_EQ(voice->state, Voice::kFree);
  for (ug_midi_to_cv* m : rig.bench.ModulesOf<ug_midi_to_cv>())
    EXPECT_FALSE(rig.bench.OnRunList(m));
  for (ug_adsr* m : rig.bench.ModulesOf<ug_adsr>()) EXPECT_FALSE(rig.bench.OnRunList(m));
  for (ug_vca* m : rig.bench.ModulesOf<ug_vca>()) EXPECT_FALSE(rig.bench.OnRunList(m));
  ASSERT_FALSE(out.samples.empty());
  EXPECT_EQ(out.samples.back(), 0.0f);
  EXPECT_EQ(out.states.back().state, ST_STATIC);

  // The same again allocates nothing on the audio thread.
  for (int i = 0; i < 8; ++i) rig.Note(12000 + 10 * i, 60 + i, 90).Off(13000, 60 + i);
  rig.bench.Run(4000);
  EXPECT_EQ(rig.bench.Allocations(), 0);
  for (const auto& voice : root.voices) EXPECT_EQ(voice->state, Voice::kFree);
}

// "Midi to CV mono" declares its pins and nothing more: its outputs hold 0 whatever MIDI comes.
TEST_P(MidiToCvTest, MonoTypeReactsToNothing) {
  ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* mono = bench.Add(u"Midi to CV mono");
  ASSERT_NE(mono, nullptr);
  bench.Drive(mono, u"MIDI In").Send(10, {0x90, 60, 100}).Send(20, {0xE0, 0x7F, 0x7F});
  std::vector<Recorder*> outputs;
  for (const char16_t* name : {u"Gate", u"Pitch", u"Velocity", u"Aftertouch"}) {
    outputs.push_back(&bench.Record(mono, name));
  }
  bench.Run(500);
  for (Recorder* r : outputs) {
    ASSERT_EQ(r->samples.size(), 500u);
    for (float s : r->samples) ASSERT_EQ(s, 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiToCvTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace midi_to_cv_test
}  // namespace wvtest
