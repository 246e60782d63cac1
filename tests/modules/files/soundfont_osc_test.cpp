// "Soundfont Oscillator" on the module bench with hand-built banks handed over by a fake of its
// design object: the key and velocity rules, exact sample reads at increment 2^24, tuning, the
// gate rules (a rise restarts, a fall stops nothing, loop-while-held), the end of a sample,
// stereo pairs, ROM zones, "Bank"/"Patch" and the design object's notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "modules/files/files_modules.h"
#include "modules/files/ug_osc_sf.h"
#include "tests/support/fake_soundfont_design.h"
#include "tests/support/module_bench.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_osc_test {
namespace {

using wvtest::FakeSoundFontDesign;
using wvtest::ModuleBench;
using wvtest::OneInstrumentPerPreset;
using wvtest::Recorder;
using wvtest::Sf2Bank;
using wvtest::Sf2Range;
using wvtest::Sf2Sample;
using wvtest::Sf2Zone;
using wvtest::StateChange;

constexpr std::uint16_t kSampleId = SoundFontBank::kGenSampleId;
constexpr float kScale = 1.0f / 131072.0f;  // a 16-bit sample value as read at fraction 0
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::int16_t> Ramp(int count, int step = 100, int first = 100) {
  std::vector<std::int16_t> data(count);
  for (int i = 0; i < count; ++i) data[i] = static_cast<std::int16_t>(first + step * i);
  return data;
}

Sf2Sample MonoSample(std::vector<std::int16_t> data, std::uint8_t key = 69) {
  Sf2Sample s;
  s.name = "S";
  s.data = std::move(data);
  s.key = key;
  return s;
}

struct Rig {
  explicit Rig(const Sf2Bank& description, int host_block = 64, float rate = 44100.0f)
      : bench(host_block, rate) {
    RegisterFilesModules(bench.Registry());
    osc = bench.AddAs<ug_osc_sf>(u"Soundfont Oscillator");
    design = bench.AttachDesignObject<FakeSoundFontDesign>(osc, u"Soundfont Oscillator");
    design->SetBank(wvtest::LoadSf2Bank(description));
    left = &bench.Record(osc, u"Left (mono)");
    right = &bench.Record(osc, u"Right");
  }
  // Channel index 0 plays program `program` of bank 0.
  void SelectProgram(int program) {
    design->Bank()->SetChannelBank(0, 0);
    design->Bank()->SetChannelProgram(0, program);
  }
  // The same through the design object's channel table, as the panel sends it (code 1).
  void NotifyProgram(SampleTime at, int program) {
    bench.At(at, [this, program] {
      design->table_program[0] = program;
      osc->PostNotify(1, 0);
    });
  }
  int Refreshes() const { return static_cast<int>(bench.GuiMessages("refr").size()); }

  ModuleBench bench;
  ug_osc_sf* osc = nullptr;
  FakeSoundFontDesign* design = nullptr;
  Recorder* left = nullptr;
  Recorder* right = nullptr;
};

TEST(SoundFontOsc, KeyAndVelocityFromVoltages) {
  struct Case {
    float pitch;
    int key;
  };
  for (const Case& c : {Case{0.5f, 69}, Case{0.6f, 81}, Case{0.4f, 57}, Case{0.5f - 0.5f / 120, 69},
                        Case{-1.0f, 0}, Case{2.0f, 127}}) {
    EXPECT_EQ(ug_osc_sf::PitchToKey(c.pitch), c.key) << c.pitch;
  }
  EXPECT_EQ(ug_osc_sf::VelocityToMidi(0.8f), 101);
  EXPECT_EQ(ug_osc_sf::VelocityToMidi(0.0f), 0);
  EXPECT_EQ(ug_osc_sf::VelocityToMidi(-0.5f), 0);
  EXPECT_EQ(ug_osc_sf::VelocityToMidi(1.5f), 127);
}

class PlaysTheSample : public testing::TestWithParam<int> {};

// At the root key, untuned, at the engine's rate the increment is exactly 2^24 and every output
// sample is the sample value x 2^-17; both outputs carry a mono sample. The outputs are static
// until the rise, run from it, and stop at the sample's end with zeros after. The program comes
// from the design object's channel table (code 1). The gate falling
// meanwhile stops nothing.
TEST_P(PlaysTheSample, ReadsEverySampleOnceFromTheRise) {
  const std::vector<std::int16_t> data = Ramp(300);
  Rig rig(OneInstrumentPerPreset({MonoSample(data)}, {{{{kSampleId, 0}}}}), GetParam());
  rig.NotifyProgram(0, 0);
  rig.bench.Drive(rig.osc, u"Gate").Hold(1.0, 100).Hold(0.0, 140);
  rig.bench.Run(500);
  EXPECT_EQ(rig.bench.Allocations(), 0);
  EXPECT_EQ(rig.osc->increment, 1u << 24);
  for (int t = 0; t < 500; ++t) {
    const float want = t >= 100 && t < 400 ? data[t - 100] * kScale : 0.0f;
    ASSERT_NEAR(rig.left->samples[t], want, 1e-6) << t;
    ASSERT_EQ(rig.right->samples[t], rig.left->samples[t]) << t;
  }
  EXPECT_EQ(rig.left->states,
            (std::vector<StateChange>{{0, ST_STATIC}, {100, ST_RUN}, {400, ST_STATIC}}));
  EXPECT_FALSE(rig.osc->Playing());
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, PlaysTheSample, testing::Values(1, 7, 64, 441),
                         wvtest::HostBlockName);

// The increment against 2^24 at the rise, per pitch, tuning and sample rate.
TEST(SoundFontOsc, TuningScalesTheIncrement) {
  struct Case {
    const char* what;
    float pitch;
    Sf2Zone zone;
    std::uint32_t rate;
    double ratio;
  };
  const Case cases[] = {
      {"root key", 0.5f, {}, 44100, 1.0},
      {"an octave up", 0.6f, {}, 44100, 2.0},
      {"coarse tune 12", 0.5f, {{51, 12}}, 44100, 2.0},
      {"fine tune -100",
       0.5f,
       {{52, static_cast<std::uint16_t>(-100)}},
       44100,
       std::pow(2.0, -1.0 / 12)},
      {"scale tuning 50 halves the interval", 0.6f, {{56, 50}}, 44100, std::sqrt(2.0)},
      {"root key 57 by generator", 0.5f, {{58, 57}}, 44100, 2.0},
      {"sample at half the rate", 0.5f, {}, 22050, 0.5},
  };
  for (const Case& c : cases) {
    Sf2Zone zone = c.zone;
    zone.push_back({kSampleId, 0});
    Sf2Sample sample = MonoSample(Ramp(100));
    sample.rate = c.rate;
    Rig rig(OneInstrumentPerPreset({sample}, {{zone}}));
    rig.SelectProgram(0);
    rig.bench.Drive(rig.osc, u"Pitch").Hold(c.pitch);
    rig.bench.Drive(rig.osc, u"Gate").Hold(1.0, 5);
    rig.bench.Run(20);
    EXPECT_NEAR(rig.osc->increment / 16777216.0, c.ratio, 1e-6) << c.what;
  }
}

// A streaming "Pitch" sets the increment per sample: an octave up reads every second sample, a
// NaN pitch holds the position.
TEST(SoundFontOsc, StreamingPitchStepsPerSample) {
  const std::vector<std::int16_t> data = Ramp(400);
  Rig rig(OneInstrumentPerPreset({MonoSample(data)}, {{{{kSampleId, 0}}}}));
  rig.SelectProgram(0);
  rig.bench.Drive(rig.osc, u"Pitch").Stream([](SampleTime t) { return t < 100 ? 0.6f : kNaN; });
  rig.bench.Drive(rig.osc, u"Gate").Hold(1.0, 10);
  rig.bench.Run(200);
  for (int t = 10; t < 100; ++t)
    ASSERT_NEAR(rig.left->samples[t], data[2 * (t - 10)] * kScale, 1e-6) << t;
  for (int t = 100; t < 200; ++t) ASSERT_EQ(rig.left->samples[t], rig.left->samples[99]) << t;
  EXPECT_TRUE(rig.osc->Playing());
}

// A streaming gate: every rise restarts from the sample start at its own sample; a fall changes
// nothing. A NaN "Pitch" at a rise starts no note.
TEST(SoundFontOsc, StreamingGateRestartsAtEachRise) {
  const std::vector<std::int16_t> data = Ramp(300);
  Rig rig(OneInstrumentPerPreset({MonoSample(data)}, {{{{kSampleId, 0}}}}), 64);
  rig.SelectProgram(0);
  rig.bench.Drive(rig.osc, u"Gate").Stream([](SampleTime t) {
    return (t >= 5 && t < 50) || t >= 77 ? 1.0f : 0.0f;
  });
  rig.bench.Run(150);
  for (int t = 5; t < 77; ++t) ASSERT_NEAR(rig.left->samples[t], data[t - 5] * kScale, 1e-6) << t;
  for (int t = 77; t < 150; ++t)
    ASSERT_NEAR(rig.left->samples[t], data[t - 77] * kScale, 1e-6) << t;

  Rig quiet(OneInstrumentPerPreset({MonoSample(data)}, {{{{kSampleId, 0}}}}));
  quiet.SelectProgram(0);
  quiet.bench.Drive(quiet.osc, u"Pitch").Hold(kNaN);
  quiet.bench.Drive(quiet.osc, u"Gate").Stream([](SampleTime t) { return t >= 5 ? 1.0f : 0.0f; });
  quiet.bench.Run(100);
  EXPECT_FALSE(quiet.osc->Playing());
  for (float v : quiet.left->samples) ASSERT_EQ(v, 0.0f);
}

// Loop mode 1 loops after the gate falls; mode 3 leaves the loop at the next pass after the
// fall and plays to the end.
TEST(SoundFontOsc, LoopsFollowTheGate) {
  const std::vector<std::int16_t> data = Ramp(100);
  Sf2Sample sample = MonoSample(data);
  sample.loop_start = 20;
  sample.loop_end = 40;
  for (const int mode : {1, 3}) {
    Rig rig(OneInstrumentPerPreset({sample},
                                   {{{{54, static_cast<std::uint16_t>(mode)}, {kSampleId, 0}}}}));
    rig.SelectProgram(0);
    rig.bench.Drive(rig.osc, u"Gate").Hold(1.0).Hold(0.0, 105);
    rig.bench.Run(400);
    // Held: 0..39, then 20..39 again and again.
    for (int t = 0; t < 105; ++t) {
      const int index = t < 40 ? t : 20 + (t - 40) % 20;
      ASSERT_NEAR(rig.left->samples[t], data[index] * kScale, 1e-6) << mode << " " << t;
    }
    if (mode == 1) {
      EXPECT_TRUE(rig.osc->Playing());
      EXPECT_NE(rig.left->samples[399], 0.0f);
    } else {
      // At 105 the position is 25: it runs to the loop end at 120 unlooped, then to the end.
      EXPECT_NEAR(rig.left->samples[130], data[50] * kScale, 1e-6);
      EXPECT_EQ(rig.left->states.back(), (StateChange{180, ST_STATIC}));
      EXPECT_FALSE(rig.osc->Playing());
    }
  }
}

// A pair named through either side: the left sample on "Left (mono)", the right on "Right".
TEST(SoundFontOsc, StereoPairPlaysLeftOnLeft) {
  Sf2Sample left_side = MonoSample(Ramp(100, 10, 10));
  left_side.type = SoundFontBank::kSampleLeft;
  left_side.link = 1;
  Sf2Sample right_side = MonoSample(Ramp(100, -10, -10));
  right_side.type = SoundFontBank::kSampleRight;
  right_side.link = 0;
  for (const std::uint16_t named : {0, 1}) {
    Rig rig(OneInstrumentPerPreset({left_side, right_side}, {{{{kSampleId, named}}}}));
    rig.SelectProgram(0);
    rig.bench.Drive(rig.osc, u"Gate").Hold(1.0, 3);
    rig.bench.Run(150);
    for (int t = 3; t < 103; ++t) {
      ASSERT_NEAR(rig.left->samples[t], left_side.data[t - 3] * kScale, 1e-6) << named << " " << t;
      ASSERT_NEAR(rig.right->samples[t], right_side.data[t - 3] * kScale, 1e-6)
          << named << " " << t;
    }
    EXPECT_EQ(rig.right->states.back(), (StateChange{103, ST_STATIC}));
  }
}

// A ROM zone is silent, sets the ROM flag and asks for one refresh; a later note from the file
// clears it with another.
TEST(SoundFontOsc, RomZoneIsSilentAndFlagged) {
  Sf2Sample rom;
  rom.name = "R";
  rom.type = SoundFontBank::kSampleMono | SoundFontBank::kSampleRom;
  Rig rig(OneInstrumentPerPreset(
      {rom, MonoSample(Ramp(500))},
      {{{{43, Sf2Range(0, 69)}, {kSampleId, 0}}, {{43, Sf2Range(70, 127)}, {kSampleId, 1}}}}));
  rig.SelectProgram(0);
  rig.bench.Drive(rig.osc, u"Pitch").Hold(0.5).Hold(0.6, 100);
  rig.bench.Drive(rig.osc, u"Gate").Hold(1.0, 10).Hold(0.0, 50).Hold(1.0, 110);
  rig.bench.Run(100);
  const int refreshes = rig.Refreshes();
  EXPECT_FALSE(rig.osc->Playing());
  EXPECT_EQ(rig.osc->GetRomFlag(), 1);
  for (float v : rig.left->samples) ASSERT_EQ(v, 0.0f);
  rig.bench.Run(100);
  EXPECT_TRUE(rig.osc->Playing());
  EXPECT_EQ(rig.osc->GetRomFlag(), 0);
  EXPECT_EQ(rig.Refreshes(), refreshes + 1);
}

// "Patch" selects on the design object's current channel (one outside 0..15 counts as 0); it
// restarts a playing note with the new zone and only selects while none plays.
TEST(SoundFontOsc, PatchRestartsOnlyAPlayingNote) {
  const std::vector<std::int16_t> up = Ramp(1000, 10, 10);
  const std::vector<std::int16_t> down = Ramp(1000, -10, -10);
  for (const bool playing : {true, false}) {
    Rig rig(OneInstrumentPerPreset({MonoSample(up), MonoSample(down)},
                                   {{{{kSampleId, 0}}}, {{{kSampleId, 1}}}}));
    rig.SelectProgram(0);
    rig.design->current_channel = playing ? 0 : 40;
    rig.bench.Drive(rig.osc, u"Patch").Hold(1.0, 200);
    rig.bench.Drive(rig.osc, u"Gate").Hold(playing ? 1.0 : 0.0).Hold(1.0, 300);
    rig.bench.Run(400);
    EXPECT_EQ(rig.design->Bank()->ChannelProgram(0), 1);
    if (playing) {
      EXPECT_NEAR(rig.left->samples[199], up[199] * kScale, 1e-6);
      EXPECT_NEAR(rig.left->samples[200], down[0] * kScale, 1e-6);
    } else {
      EXPECT_EQ(rig.left->samples[250], 0.0f);
    }
    EXPECT_NEAR(rig.left->samples[300], down[0] * kScale, 1e-6);
  }
}

// Code 9 stops the note and takes the design object's bank anew, handing the old reference back;
// without a bank the oscillator is silent. Channel 10 plays the percussion bank.
TEST(SoundFontOsc, NewBankStopsTheNoteAndSwapsReferences) {
  Rig rig(OneInstrumentPerPreset({MonoSample(Ramp(1000))}, {{{{kSampleId, 0}}}}));
  rig.SelectProgram(0);
  rig.bench.Drive(rig.osc, u"Gate").Hold(1.0, 10).Hold(0.0, 150).Hold(1.0, 200);
  SoundFontBank* first = rig.design->Bank();
  first->AddRef();  // kept to look at after the swap
  rig.bench.At(100, [&] {
    rig.design->SetBank(nullptr);
    rig.osc->PostNotify(9, 0);
  });
  rig.bench.Run(300);
  EXPECT_EQ(first->ChannelBank(9), 128);
  EXPECT_EQ(rig.design->takes, 2);
  EXPECT_EQ(rig.design->returns, 1);
  EXPECT_EQ(first->References(), 1);
  first->Release();
  // The notification arrives at the end of the host block that posted it.
  const SampleTime stopped = rig.left->states.back().time;
  EXPECT_EQ(rig.left->states.back().state, ST_STATIC);
  EXPECT_GE(stopped, 100);
  EXPECT_LE(stopped, 100 + rig.bench.HostBlock());
  EXPECT_NE(rig.left->samples[stopped - 1], 0.0f);
  for (SampleTime t = stopped; t < 300; ++t) ASSERT_EQ(rig.left->samples[t], 0.0f) << t;
}

}  // namespace
}  // namespace soundfont_osc_test
