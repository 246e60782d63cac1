// All Sound Off in every module that ends a voice's sound, on the module bench with the real voice
// list: "ADSR", "8 Stage Env" and "Multistage Env" behind a "Midi to CV", and the "Soundfont
// Player", each set to a 10 s release. A three-note chord, then CC 120 (every voice falls to 0
// in 5 ms, a straight fade, then rests at 0) or CC 123 (every voice releases as set).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/files/ug_sample_player2.h"
#include "modules/signal/envelope_segments.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/support/fake_envelope_editor.h"
#include "tests/support/fake_soundfont_design.h"
#include "tests/support/module_bench.h"
#include "tests/support/soundfont_writer.h"

namespace wvtest {
namespace sound_off_test {
namespace {

constexpr SampleTime kStart = 1000;             // every voice freed by its monitor by then
constexpr SampleTime kMessage = kStart + 4410;  // the chord has sounded for 100 ms
constexpr SampleTime kEnd = kMessage + 1000;
constexpr int kFade = 221;  // 5 ms at 44.1 kHz
const int kKeys[] = {60, 64, 67};

// The voices' outputs, by voice number, of a chord and then `controller` on `type`.
VoiceTap::Logs Play(const char16_t* type, std::uint8_t controller, int host_block) {
  ModuleBench bench(host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto logs = std::make_shared<VoiceTap::Logs>();
  auto* tap = bench.Add<VoiceTap>(logs);
  ug_base* sounding = nullptr;
  Driver* midi = nullptr;
  const std::u16string_view name = type;
  if (name == u"Soundfont Player") {
    // A constant sample; attack and decay 43 samples, sustain 1, release 3986 tc (10 s).
    Sf2Sample dc;
    dc.name = "DC";
    dc.data.assign(60000, static_cast<std::int16_t>(8192));
    dc.key = 60;
    auto* player = bench.AddAs<ug_sample_player2>(type);
    auto* design = bench.AttachDesignObject<FakeSoundFontDesign>(player, u"Soundfont Player");
    design->SetBank(LoadSf2Bank(OneInstrumentPerPreset(
        {dc}, {{{{38, std::uint16_t{3986}}, {SoundFontBank::kGenSampleId, 0}}}})));
    design->Bank()->SetChannelBank(0, 0);
    design->Bank()->SetChannelProgram(0, 0);
    midi = &bench.Drive(player, u"MIDI In");
    bench.Connect(player->GetPlug(ug_sample_player2::kLeftOut), tap->GetPlug(0));
    bench.Record(player, u"Left Out");
  } else {
    ug_base* source = bench.Add(u"Midi to CV");
    sounding = bench.Add(type);
    midi = &bench.Drive(source, u"MIDI In");
    bench.Connect(bench.Pin(source, u"Gate"), bench.Pin(sounding, u"Gate"));
    bench.Connect(bench.Pin(sounding, u"Signal Out"), tap->GetPlug(0));
    bench.Record(sounding, u"Signal Out");
    ApplyDeclaredDefaults(source);
    ApplyDeclaredDefaults(sounding);
    bench.Pin(sounding, u"Overall Level")->SetDefault(u"10");
    if (name == u"ADSR") {
      bench.Pin(sounding, u"Release")->SetDefault(u"10");  // 10 s from 10 V
    } else if (name == u"8 Stage Env") {
      // Sustain on segment 2; the release's two segments (3 and the end, 4) 10 s each.
      bench.Pin(sounding, u"Rate 3")->SetDefault(u"10");
      bench.Pin(sounding, u"Rate 4")->SetDefault(u"10");
    } else {
      // Up in 5 ms, to 0.8 at 12 ms and hold; released, 10 s to 0.
      auto* editor = bench.AttachDesignObject<FakeEnvelopeEditor>(sounding);
      editor->SetModule(sounding);
      EnvelopeShape shape;
      shape.points = {{0.005f, 1.0f}, {0.012f, 0.8f}, {10.012f, 0.0f}};
      shape.sustain_point = 1;
      editor->Publish(BuildEnvelopeSegmentTable(shape));
    }
  }
  bench.Root().SetPolyphony(4);
  bench.Root().SetPolyphonyReserve(0);
  for (int i = 0; i < 3; ++i) {
    midi->Send(kStart + i, {0x90, static_cast<std::uint8_t>(kKeys[i]), 100});
  }
  midi->Send(kMessage, {0xB0, controller, 0});
  bench.Run(static_cast<int>(kEnd));
  return *logs;
}

class SoundOffTest : public testing::TestWithParam<int> {};

TEST_P(SoundOffTest, AllSoundOffFadesEveryVoiceAndAllNotesOffReleases) {
  for (const char16_t* type : {u"ADSR", u"8 Stage Env", u"Multistage Env", u"Soundfont Player"}) {
    for (const std::uint8_t controller : {120, 123}) {
      SCOPED_TRACE(testing::Message() << std::string(type, type + std::u16string_view(type).size())
                                      << ", CC " << int{controller});
      const VoiceTap::Logs logs = Play(type, controller, GetParam());
      int sounded = 0;
      for (const auto& [voice, log] : logs) {
        const float before = log.At(VoiceTap::kGate, kMessage - 1);
        if (!(before > 0.0f)) continue;
        ++sounded;
        SCOPED_TRACE(testing::Message() << "voice " << voice << " at " << before);
        if (controller == 123) {
          EXPECT_GT(log.At(VoiceTap::kGate, kEnd - 1), 0.9f * before) << "a 10 s release";
          continue;
        }
        // A straight fall: no step larger than the fade's own, none upward, 0 from its end on.
        const float step = before / kFade;
        for (SampleTime t = kMessage; t < kMessage + kFade; ++t) {
          const float fall = log.At(VoiceTap::kGate, t - 1) - log.At(VoiceTap::kGate, t);
          ASSERT_GE(fall, 0.0f) << t;
          ASSERT_LE(fall, step * 1.01f + 1e-6f) << t;
        }
        for (SampleTime t = kMessage + kFade; t < kEnd; ++t) {
          ASSERT_EQ(log.At(VoiceTap::kGate, t), 0.0f) << t;
        }
      }
      EXPECT_EQ(sounded, 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, SoundOffTest, testing::Values(1, 64, 441), HostBlockName);

}  // namespace
}  // namespace sound_off_test
}  // namespace wvtest
