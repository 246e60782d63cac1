// "Soundfont Player" on the module bench with hand-built banks handed over by a fake of its
// design object: the envelope segments (times, clamps, sustain, release from the level reached),
// exact reads of mono and stereo zones, the end of a sample and the freed voice, the MIDI rules
// (channels switched off, program changes, bends), "Patch", and the design object's new bank
// reaching every voice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/voice_list.h"
#include "modules/built_in_modules.h"
#include "modules/files/ug_sample_player2.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/support/fake_soundfont_design.h"
#include "tests/support/module_bench.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_player_test {
namespace {

using wvtest::FakeSoundFontDesign;
using wvtest::ModuleBench;
using wvtest::OneInstrumentPerPreset;
using wvtest::Recorder;
using wvtest::Sf2Bank;
using wvtest::Sf2Sample;
using wvtest::Sf2Zone;
using wvtest::StateChange;
using wvtest::VoiceTap;

constexpr std::uint16_t kSampleId = SoundFontBank::kGenSampleId;
constexpr float kScale = 1.0f / 131072.0f;  // a 16-bit sample value as read at fraction 0
// Notes start here: by then the voice monitors have freed the voices made sounding.
constexpr SampleTime kStart = 1000;
constexpr int kDc = 8192;  // the value of a constant sample: level 1 reads 1/16

std::uint16_t Gen(int value) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

// A constant sample looping over most of its length: at the engine's rate the output is the
// envelope level / 16.
Sf2Sample Dc(int count = 4000, std::uint32_t rate = 44100) {
  Sf2Sample s;
  s.name = "DC";
  s.data.assign(count, static_cast<std::int16_t>(kDc));
  s.loop_start = 100;
  s.loop_end = count - 100;
  s.key = 60;
  s.rate = rate;
  return s;
}

std::vector<std::int16_t> Ramp(int count, int step, int first) {
  std::vector<std::int16_t> data(count);
  for (int i = 0; i < count; ++i) data[i] = static_cast<std::int16_t>(first + step * i);
  return data;
}

Sf2Sample Mono(std::vector<std::int16_t> data, std::uint8_t key = 60) {
  Sf2Sample s;
  s.name = "S";
  s.data = std::move(data);
  s.key = key;
  return s;
}

struct Rig {
  explicit Rig(const Sf2Bank& description, int polyphony = 1, int host_block = 64,
               float rate = 44100.0f)
      : bench(host_block, rate) {
    // Every built-in type: the voice monitors free voices whose notes have ended.
    RegisterBuiltInModulesInto(bench.Registry(), {});
    player = bench.AddAs<ug_sample_player2>(u"Soundfont Player");
    design = bench.AttachDesignObject<FakeSoundFontDesign>(player, u"Soundfont Player");
    design->SetBank(wvtest::LoadSf2Bank(description));
    Bank()->SetChannelBank(0, 0);
    Bank()->SetChannelProgram(0, 0);
    midi = &bench.Drive(player, u"MIDI In");
    left = &bench.Record(player, u"Left Out");
    right = &bench.Record(player, u"Right Out");
    bench.Root().SetPolyphony(polyphony);
    bench.Root().SetPolyphonyReserve(0);
  }
  SoundFontBank* Bank() const { return design->Bank(); }
  Rig& Send(SampleTime at, std::vector<std::uint8_t> bytes) {
    midi->Send(at, std::move(bytes));
    return *this;
  }
  Rig& Note(SampleTime at, int key, int channel = 0) {
    return Send(at,
                {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), 127});
  }
  Rig& Off(SampleTime at, int key) { return Send(at, {0x80, static_cast<std::uint8_t>(key), 0}); }
  // The envelope level at t, read from "Left Out" over a constant sample.
  float Level(SampleTime t) const {
    return left->samples[static_cast<std::size_t>(t)] / (kDc * kScale);
  }
  std::vector<ug_sample_player2*> Copies() const { return bench.ModulesOf<ug_sample_player2>(); }

  ModuleBench bench;
  ug_sample_player2* player = nullptr;
  FakeSoundFontDesign* design = nullptr;
  wvtest::Driver* midi = nullptr;
  Recorder* left = nullptr;
  Recorder* right = nullptr;
};

// Segments: n = 2^(tc / 1200) x rate samples (a float), ending after trunc(n) samples, each step
// (target - start) / n; attack 0 -> 1, decay to 1 - cB / 1000, where the level then holds.
// Timecents below -12000 count as -12000, attenuations below 0 as 0.
TEST(SoundFontPlayer, EnvelopeSegments) {
  struct Case {
    const char* what;
    float rate;
    int attack, decay, sustain, release;
    int attack_samples;  // the attack peaks at kStart + attack_samples - 1
    float sustain_level;
  };
  const Case cases[] = {
      {"default attack at 44.1 kHz", 44100.0f, -12000, -12000, 0, -12000, 43, 1.0f},
      {"default attack at 48 kHz", 48000.0f, -12000, -12000, 0, -12000, 46, 1.0f},
      {"100 cB sustains 0.9", 44100.0f, -12000, -2400, 100, -12000, 43, 0.9f},
      {"a negative attenuation holds 1.0", 44100.0f, -12000, -12000, -500, -12000, 43, 1.0f},
      {"-1200 tc attack: 22050 samples", 44100.0f, -1200, -12000, 0, -12000, 22050, 1.0f},
      {"timecents below -12000 count as -12000", 44100.0f, -32768, -12000, 0, -12000, 43, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(OneInstrumentPerPreset({Dc(60000, static_cast<std::uint32_t>(c.rate))},
                                   {{{{34, Gen(c.attack)},
                                      {36, Gen(c.decay)},
                                      {37, Gen(c.sustain)},
                                      {38, Gen(c.release)},
                                      {kSampleId, 0}}}}),
            1, 64, c.rate);
    rig.Note(kStart, 60);
    rig.bench.Run(static_cast<int>(kStart) + c.attack_samples + 20000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    EXPECT_EQ(rig.left->samples[kStart - 1], 0.0f);
    const int n = c.attack_samples;
    const double exact = std::exp2(std::max(c.attack, -12000) / 1200.0) * c.rate;
    EXPECT_EQ(static_cast<int>(exact), n);
    const float tolerance = n < 100 ? 1e-5f : 1e-3f;  // float accumulation over long ramps
    for (int k = 0; k < n; k += std::max(1, n / 50)) {
      ASSERT_NEAR(rig.Level(kStart + k), (k + 1) / exact, tolerance) << k;
    }
    EXPECT_NEAR(rig.Level(kStart + n - 1), n / exact, tolerance);
    const SampleTime held = kStart + n + 19000;
    EXPECT_NEAR(rig.Level(held), c.sustain_level, 1e-4f);
    EXPECT_LE(rig.Level(held), 1.0f);
    EXPECT_EQ(rig.right->samples[held], rig.left->samples[held]);
  }
}

// Timecents beyond 8000 count as 8000 (about 101.6 s), not as a length that overflows.
TEST(SoundFontPlayer, LongTimesAreClamped) {
  EXPECT_FLOAT_EQ(ug_sample_player2::TimecentsToVolts(32767),
                  ug_sample_player2::TimecentsToVolts(8000));
  EXPECT_FLOAT_EQ(ug_sample_player2::TimecentsToVolts(-32768), -10.0f / 3.0f);
  EXPECT_FLOAT_EQ(ug_sample_player2::SustainToVolts(1440), 0.0f);
  EXPECT_FLOAT_EQ(ug_sample_player2::SustainToVolts(-100), 10.0f);
  Rig rig(OneInstrumentPerPreset({Dc()}, {{{{34, Gen(32767)}, {kSampleId, 0}}}}));
  rig.Note(kStart, 60);
  rig.bench.Run(kStart + 2000);
  const float per_sample = 1.0f / static_cast<float>(std::exp2(8000.0 / 1200.0) * 44100.0);
  EXPECT_NEAR(rig.Level(kStart + 1999), 2000 * per_sample, 1e-6f);
  EXPECT_GT(rig.Level(kStart + 1999), 0.0f);
}

// A note-off in the attack releases from the level reached over the full release time; a
// sustain of 1000 cB ends the note with the decay. Either way the voice's outputs read 0 from
// the end and stop a call later.
TEST(SoundFontPlayer, ReleaseAndSustainZero) {
  {
    // Attack 1 s, release 0.5 s (22050 samples); the note-off at half the attack.
    Rig rig(
        OneInstrumentPerPreset({Dc(60000)}, {{{{34, Gen(0)}, {38, Gen(-1200)}, {kSampleId, 0}}}}));
    rig.Note(kStart, 60).Off(kStart + 22050, 60);
    rig.bench.Run(kStart + 22050 + 22050 + 500);
    const SampleTime off = kStart + 22050;
    EXPECT_NEAR(rig.Level(off - 1), 0.5f, 1e-3f);
    EXPECT_NEAR(rig.Level(off + 11024), 0.25f, 1e-3f);
    EXPECT_NEAR(rig.Level(off + 22048), 0.5f / 22050, 1e-4f);
    for (SampleTime t = off + 22050; t < off + 22550; ++t) ASSERT_EQ(rig.Level(t), 0.0f) << t;
    EXPECT_EQ(rig.left->states.back().state, ST_STATIC);
    EXPECT_EQ(rig.player->EnvelopeState(), ug_sample_player2::kIdle);
    EXPECT_FALSE(rig.player->Sounding());
  }
  {
    // Decay 0.5 s to 1000 cB: the note ends when the decay does.
    Rig rig(OneInstrumentPerPreset({Dc(60000)},
                                   {{{{36, Gen(-1200)}, {37, Gen(1000)}, {kSampleId, 0}}}}));
    rig.Note(kStart, 60);
    rig.bench.Run(kStart + 43 + 22050 + 500);
    const SampleTime decay_end = kStart + 43 + 22050;
    EXPECT_NEAR(rig.Level(kStart + 43 + 11024), 0.5f, 1e-3f);
    EXPECT_NEAR(rig.Level(decay_end - 2), 0.0f, 1e-3f);  // float steps end near 0
    for (SampleTime t = decay_end; t < decay_end + 500; ++t) ASSERT_EQ(rig.Level(t), 0.0f) << t;
    EXPECT_FALSE(rig.player->Sounding());
    EXPECT_EQ(rig.left->states.back().state, ST_STATIC);
    EXPECT_GE(rig.left->states.back().time, decay_end);
  }
}

class ReadsTheZone : public testing::TestWithParam<int> {};

// At the root key, untuned, at the engine's rate every output sample after the attack and the
// decay (43 samples each) is the sample value x 2^-17. A mono zone feeds both outputs; a stereo
// pair named through either side plays its left sample on "Left Out". At the sample's end the
// outputs read 0 at once and stop within a call.
TEST_P(ReadsTheZone, MonoAndStereo) {
  Sf2Sample left_side = Mono(Ramp(300, 10, 10));
  left_side.type = SoundFontBank::kSampleLeft;
  left_side.link = 1;
  Sf2Sample right_side = Mono(Ramp(300, -10, -10));
  right_side.type = SoundFontBank::kSampleRight;
  right_side.link = 0;
  struct Case {
    const char* what;
    std::uint16_t named;
    bool stereo;
  };
  for (const Case& c : {Case{"mono", 2, false}, Case{"pair named by its left side", 0, true},
                        Case{"pair named by its right side", 1, true}}) {
    SCOPED_TRACE(c.what);
    Sf2Sample mono = Mono(Ramp(300, 7, 7));
    Rig rig(OneInstrumentPerPreset({left_side, right_side, mono}, {{{{kSampleId, c.named}}}}), 1,
            GetParam());
    rig.Note(kStart, 60);
    rig.bench.Run(kStart + 600);
    EXPECT_EQ(rig.player->increment, 1u << 24);
    const auto& want_left = c.stereo ? left_side.data : mono.data;
    const auto& want_right = c.stereo ? right_side.data : mono.data;
    for (int i = 86; i < 300; ++i) {  // after the attack and the decay: level 1
      ASSERT_NEAR(rig.left->samples[kStart + i], want_left[i] * kScale, 1e-6) << i;
      ASSERT_NEAR(rig.right->samples[kStart + i], want_right[i] * kScale, 1e-6) << i;
    }
    for (SampleTime t = kStart + 300; t < kStart + 600; ++t) {
      ASSERT_EQ(rig.left->samples[t], 0.0f) << t;
      ASSERT_EQ(rig.right->samples[t], 0.0f) << t;
    }
    const StateChange stop = rig.left->states.back();
    EXPECT_EQ(stop.state, ST_STATIC);
    EXPECT_GT(stop.time, kStart + 300);
    EXPECT_LE(stop.time, kStart + 300 + 2 * rig.bench.HostBlock());
    EXPECT_FALSE(rig.player->Sounding());
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, ReadsTheZone, testing::Values(1, 7, 64, 441),
                         wvtest::HostBlockName);

// MIDI rules, each on its own bank state: a channel switched off in the bank's channel table is
// ignored (notes and program changes); a program change reselects that channel's preset; the
// zone always comes from channel index 0.
TEST(SoundFontPlayer, MidiFollowsTheChannelTable) {
  const Sf2Bank bank = OneInstrumentPerPreset({Dc(), Mono(std::vector<std::int16_t>(4000, -kDc))},
                                              {{{{kSampleId, 0}}}, {{{kSampleId, 1}}}});
  struct Case {
    const char* what;
    int off_channel;  // -1: every channel on
    bool on_again;    // the channel is switched on again between the message and the note
    std::vector<std::uint8_t> before;
    int note_channel;
    float level;  // after the attack and the decay
  };
  const Case cases[] = {
      {"program 0 on channel 1", -1, false, {}, 0, 1.0f},
      {"program change to 1", -1, false, {0xC0, 1}, 0, -1.0f},
      {"note on a switched-off channel", 0, false, {}, 0, 0.0f},
      {"program change on a switched-off channel", 0, true, {0xC0, 1}, 0, 1.0f},
      {"note on channel 2 plays channel 1's preset", -1, false, {0xC1, 1}, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(bank);
    if (c.off_channel >= 0) rig.Bank()->SetChannelOn(c.off_channel, false);
    if (!c.before.empty()) rig.Send(kStart - 200, c.before);
    if (c.on_again)
      rig.bench.At(kStart - 5, [&] { rig.Bank()->SetChannelOn(c.off_channel, true); });
    rig.Note(kStart, 60, c.note_channel);
    rig.bench.Run(kStart + 120);
    EXPECT_NEAR(rig.Level(kStart + 100), c.level, 1e-6f);
  }
}

// A bend with range 2 scales the increment by 2^(2 x bend / 12); RPN 0 sets the range. The bend
// reaches every sounding voice.
TEST(SoundFontPlayer, BendFollowsTheRange) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> messages;
    double semitones;
  };
  const Case cases[] = {
      {"full up, range 2", {{0xE0, 0x7F, 0x7F}}, 2.0 * 8191.0 / 8192.0},
      {"half down, range 2", {{0xE0, 0x00, 0x20}}, -1.0},
      {"full down, range 12", {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xE0, 0, 0}}, -12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(OneInstrumentPerPreset({Dc()}, {{{{kSampleId, 0}}}}), 3);
    rig.Note(kStart, 60).Note(kStart, 64);
    for (const auto& m : c.messages) rig.Send(kStart + 100, m);
    rig.bench.Run(kStart + 200);
    int sounding = 0;
    for (ug_sample_player2* copy : rig.Copies()) {
      if (!copy->Sounding()) continue;
      ++sounding;
      const int key = copy->CurrentKey();
      const double want = std::exp2((key - 60 + c.semitones) / 12.0) * 16777216.0;
      EXPECT_NEAR(copy->increment, want, want * 1e-6) << key;
    }
    EXPECT_EQ(sounding, 2);
  }
}

// Voices keep their zones through a program change (zones live as long as the bank), and a bend
// afterwards recomputes their increments from them: under AddressSanitizer nothing freed is read.
TEST(SoundFontPlayer, ProgramChangeWhileNotesSoundThenBend) {
  Rig rig(OneInstrumentPerPreset({Dc(), Mono(std::vector<std::int16_t>(4000, -kDc))},
                                 {{{{kSampleId, 0}}}, {{{kSampleId, 1}}}}),
          4);
  rig.Note(kStart, 60).Note(kStart + 3, 64).Note(kStart + 5, 67);
  rig.Send(kStart + 50, {0xC0, 1}).Send(kStart + 60, {0xE0, 0x7F, 0x7F});
  rig.Note(kStart + 70, 72);
  rig.bench.Run(kStart + 200);
  EXPECT_EQ(rig.bench.Allocations(), 0);
  EXPECT_EQ(rig.Bank()->ChannelProgram(0), 1);
  int old_zone = 0;
  for (ug_sample_player2* copy : rig.Copies()) {
    if (!copy->Sounding()) continue;
    const double bent = std::exp2((copy->CurrentKey() - 60 + 2.0 * 8191 / 8192) / 12.0);
    EXPECT_NEAR(copy->increment / 16777216.0, bent, 1e-5) << copy->CurrentKey();
    if (copy->CurrentKey() != 72) ++old_zone;
  }
  EXPECT_EQ(old_zone, 3);
}

// With the only voice busy, a second key at the same sample waits. When the first note's
// release ends, its key is forgotten, the voice is freed and the waiting note takes it.
TEST(SoundFontPlayer, PendingNoteTakesTheFreedVoice) {
  Rig rig(OneInstrumentPerPreset({Dc()}, {{{{kSampleId, 0}}}}));
  auto logs = std::make_shared<VoiceTap::Logs>();
  auto* tap = rig.bench.Add<VoiceTap>(logs);
  rig.bench.Connect(rig.player->GetPlug(ug_sample_player2::kLeftOut), tap->GetPlug(0));
  rig.Note(kStart, 60).Note(kStart, 62).Off(kStart + 200, 60);
  rig.bench.Run(kStart + 3000);
  EXPECT_NEAR(rig.Level(kStart + 100), 1.0f, 1e-6f);
  EXPECT_EQ(rig.Level(kStart + 200 + 43), 0.0f);  // the release of 43 samples has ended
  SampleTime second = -1;
  for (SampleTime t = kStart + 243; t < kStart + 3000 && second < 0; ++t) {
    if (rig.Level(t) != 0.0f) second = t;
  }
  ASSERT_GT(second, 0) << "the waiting note never played";
  EXPECT_EQ(rig.player->CurrentKey(), 62);
  EXPECT_TRUE(rig.player->Sounding());
  EXPECT_EQ(logs->size(), 1u);
}

// "Patch" on the clone master selects on the design object's current channel; a ROM zone is
// silent and sets the ROM flag with a refresh.
TEST(SoundFontPlayer, PatchPinAndRomZone) {
  Sf2Sample rom;
  rom.name = "R";
  rom.type = SoundFontBank::kSampleMono | SoundFontBank::kSampleRom;
  Rig rig(OneInstrumentPerPreset({Dc(), rom}, {{{{kSampleId, 0}}}, {{{kSampleId, 1}}}}));
  rig.design->current_channel = 3;
  rig.bench.Drive(rig.player, u"Patch").Hold(1.0, kStart - 100);
  rig.Send(kStart - 50, {0xC0, 1});
  rig.Note(kStart, 60);
  rig.bench.Run(kStart + 100);
  EXPECT_EQ(rig.Bank()->ChannelProgram(3), 1);
  EXPECT_EQ(rig.Bank()->ChannelProgram(0), 1);
  EXPECT_EQ(rig.player->GetRomFlag(), 1);
  EXPECT_FALSE(rig.player->Sounding());
  for (SampleTime t = kStart; t < kStart + 100; ++t) ASSERT_EQ(rig.Level(t), 0.0f);
  EXPECT_FALSE(rig.bench.GuiMessages("refr").empty());
}

// Code 9 (a new bank) reaches every copy: each stops its note and takes the design object's bank
// anew, handing back the reference it held. Code 1 applies the channel table.
TEST(SoundFontPlayer, NewBankReachesEveryVoice) {
  Rig rig(OneInstrumentPerPreset({Dc(), Mono(std::vector<std::int16_t>(4000, -kDc))},
                                 {{{{kSampleId, 0}}}, {{{kSampleId, 1}}}}),
          3);
  rig.Note(kStart, 60).Note(kStart + 1, 64);
  SoundFontBank* first = rig.Bank();
  first->AddRef();  // kept to look at after the swap
  rig.bench.At(kStart + 100, [&] {
    rig.design->SetBank(wvtest::LoadSf2Bank(OneInstrumentPerPreset(
        {Mono(std::vector<std::int16_t>(4000, -kDc))}, {{{{kSampleId, 0}}}})));
    rig.design->table_program[0] = 0;
    rig.player->PostNotify(9, 0);
    rig.player->PostNotify(1, 0);
  });
  rig.Note(kStart + 500, 67);
  rig.bench.Run(kStart + 700);
  const int copies = static_cast<int>(rig.Copies().size());
  EXPECT_EQ(rig.design->takes, 2 * copies);
  EXPECT_EQ(rig.design->returns, copies);
  EXPECT_EQ(first->References(), 1);
  first->Release();
  for (ug_sample_player2* copy : rig.Copies()) {
    EXPECT_EQ(copy->bank, rig.Bank());
    if (copy->Sounding()) {
      EXPECT_EQ(copy->CurrentKey(), 67);
    }
  }
  EXPECT_NEAR(rig.Level(kStart + 600), -1.0f, 1e-6f);
  EXPECT_EQ(rig.Level(kStart + 400), 0.0f);
}

}  // namespace
}  // namespace soundfont_player_test
