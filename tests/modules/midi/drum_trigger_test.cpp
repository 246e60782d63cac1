// "Drum Trigger" on the module bench: the key mapping, the voices of the wired drums, the trigger
// shape at 44.1 and 48 kHz, hi-hat decay, what is ignored, a channel change (under the
// sanitizers: the all-voices note-off names no drum), sleep, and the drum part of a real MIDI
// file listed by midicsv.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_drum_trigger.h"
#include "tests/support/module_bench.h"

namespace drum_trigger_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kKick = 0, kSnare = 1, kHiHat = 2, kUser1 = 11;

TEST(DrumTriggerKeys, KeyToDrumNote) {
  ug_drum_trigger drum;  // user notes at their defaults 62, 64, 70, 37
  const std::pair<int, int> cases[] = {
      {36, 35}, {40, 38}, {41, 45},  {43, 45}, {44, 42}, {46, 42}, {48, 47},
      {57, 49}, {58, -1}, {127, -1}, {-1, -1}, {35, 35}, {53, 53}, {62, 0},
      {0, 0},   {64, 1},  {70, 2},   {37, 3},  {3, 3},   {2, 2},
  };
  for (const auto& [key, note] : cases) EXPECT_EQ(drum.KeyToDrumNote(key), note) << key;
}

// A drum trigger with the trigger (and "Vel") of the given drums recorded.
class DrumRig {
 public:
  DrumRig(int host_block, const std::vector<int>& drums, float rate = 44100.0f)
      : bench(host_block, rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    drum = bench.AddAs<ug_drum_trigger>(u"Drum Trigger");
    for (int r : drums) {
      triggers[r] = &bench.Record(drum->GetPlug(ug_drum_trigger::kTriggerPins[r]));
      velocities[r] = &bench.Record(drum->GetPlug(ug_drum_trigger::kTriggerPins[r] + 1));
    }
  }
  // Rising edges of a drum's trigger.
  std::vector<SampleTime> Rises(int r) const {
    std::vector<SampleTime> rises;
    const std::vector<float>& s = triggers.at(r)->samples;
    for (std::size_t t = 1; t < s.size(); ++t) {
      if (s[t] > 0.5f && s[t - 1] <= 0.5f) rises.push_back(static_cast<SampleTime>(t));
    }
    return rises;
  }
  wvtest::ModuleBench bench;
  ug_drum_trigger* drum = nullptr;
  std::map<int, wvtest::Recorder*> triggers;
  std::map<int, wvtest::Recorder*> velocities;
};

class DrumTriggerTest : public testing::TestWithParam<int> {};

TEST_P(DrumTriggerTest, TriggerShapeAtBothRates) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    DrumRig rig(GetParam(), {kSnare}, rate);
    const int min_length = rate == 44100.0f ? 882 : 960;
    const SampleTime t = 100, u = 2000, v = u + min_length / 2, w = 5000;
    rig.bench.Drive(rig.drum, u"MIDI In")
        .Send(t, {0x99, 38, 127})
        .Send(t, {0x89, 38, 64})     // off at the same sample
        .Send(u, {0x99, 40, 127})    // key 40 plays the snare too
        .Send(u + 1, {0x99, 40, 0})  // off one sample later...
        .Send(v, {0x99, 38, 127})    // ...and a new note half a trigger later
        .Send(w, {0x89, 38, 0});
    rig.bench.Run(8000);
    EXPECT_EQ(rig.drum->MinimumTriggerLength(), min_length);
    const std::vector<float>& s = rig.triggers[kSnare]->samples;
    EXPECT_EQ(s[t + 2], 0.0f);
    EXPECT_EQ(s[t + 3], 1.0f);
    EXPECT_EQ(s[t + min_length - 1], 1.0f);
    EXPECT_EQ(s[t + min_length], 0.0f);
    // The first off is dropped: a 3-sample dip at v, high until the second note's own off.
    EXPECT_EQ(s[u + 3], 1.0f);
    for (SampleTime i = u + 3; i < w + 3; ++i) {
      ASSERT_EQ(s[i], (i >= v && i < v + 3) ? 0.0f : 1.0f) << i;
    }
    EXPECT_EQ(s[w + 3], 0.0f);
    EXPECT_EQ(rig.velocities[kSnare]->samples[t + 3], 1.0f);
    EXPECT_FALSE(rig.bench.OnRunList(rig.drum));
    EXPECT_EQ(rig.bench.Allocations(), 0);
    EXPECT_EQ(rig.bench.Frees(), 0);
  }
}

TEST_P(DrumTriggerTest, OnlyWiredDrumsGetVoicesAndPlay) {
  DrumRig rig(GetParam(), {kSnare});
  rig.bench.Drive(rig.drum, u"MIDI In")
      .Send(50, {0x99, 36, 100})
      .Send(60, {0x99, 38, 100})
      .Send(70, {0x99, 0, 100})  // user drum 1, not wired
      .Send(2000, {0x89, 38, 0});
  rig.bench.Run(3000);
  EXPECT_EQ(rig.drum->DrumVoice(kSnare), 1);
  EXPECT_EQ(rig.drum->DrumVoice(kKick), -1);
  EXPECT_EQ(rig.drum->DrumVoice(kUser1), -1);
  EXPECT_EQ(rig.bench.Root().GetVoiceCount(), 2);
  EXPECT_EQ(rig.Rises(kSnare), std::vector<SampleTime>{63});
  EXPECT_EQ(rig.velocities[kSnare]->samples[100], 100.0f / 127.0f);
}

TEST_P(DrumTriggerTest, HiHatKeysSetTheDecayAndUserNotesReachTheUserDrums) {
  DrumRig rig(GetParam(), {kHiHat, kUser1});
  wvtest::Recorder& decay = rig.bench.Record(rig.drum, u"Hi Hat Decay");
  rig.bench.Drive(rig.drum, u"User1 Note #").Hold(62);
  // The decay inputs at their design defaults (a module made by id has no design to give them).
  rig.bench.Drive(rig.drum, u"Open HH Decay").Hold(0.5);
  rig.bench.Drive(rig.drum, u"Pedal HH Decay").Hold(0.35);
  rig.bench.Drive(rig.drum, u"Close HH Decay").Hold(0.25);
  rig.bench.Drive(rig.drum, u"MIDI In")
      .Send(100, {0x99, 44, 90})   // pedal: 3.5 V
      .Send(1200, {0x99, 42, 90})  // closed: 2.5 V
      .Send(2400, {0x99, 62, 90})  // user drum 1
      .Send(3600, {0x99, 0, 90});  // key 0 is user drum 1 too
  rig.bench.Run(5000);
  EXPECT_FLOAT_EQ(decay.samples[100], 0.35f);
  EXPECT_FLOAT_EQ(decay.samples[1199], 0.35f);
  EXPECT_FLOAT_EQ(decay.samples[1200], 0.25f);
  EXPECT_EQ(rig.Rises(kHiHat), (std::vector<SampleTime>{103, 1203}));
  EXPECT_EQ(rig.Rises(kUser1), (std::vector<SampleTime>{2403, 3603}));
}

TEST_P(DrumTriggerTest, BendPedalAndProgramChangeDoNothing) {
  DrumRig rig(GetParam(), {kSnare});
  rig.bench.Drive(rig.drum, u"MIDI In")
      .Send(10, {0xB9, 64, 127})  // the hold pedal would defer the note-off
      .Send(20, {0xE9, 0, 0})
      .Send(30, {0xC9, 5})
      .Send(100, {0x99, 38, 100})
      .Send(100, {0x89, 38, 0});
  rig.bench.Run(2000);
  const std::vector<float>& s = rig.triggers[kSnare]->samples;
  EXPECT_EQ(s[103], 1.0f);
  EXPECT_EQ(s[100 + 882], 0.0f);
}

TEST_P(DrumTriggerTest, AChannelChangeEndsNoTriggerAndReadsNoTableOutOfRange) {
  DrumRig rig(GetParam(), {kKick, kSnare});
  rig.bench.Drive(rig.drum, u"Channel").Hold(9).Hold(3, 500).Hold(-1, 600);
  rig.bench.Drive(rig.drum, u"MIDI In")
      .Send(100, {0x99, 36, 100})
      .Send(520, {0x93, 38, 100})
      .Send(700, {0x95, 38, 100});  // any channel again
  rig.bench.Run(4000);
  const std::vector<float>& kick = rig.triggers[kKick]->samples;
  for (SampleTime i = 103; i < 4000; ++i) ASSERT_EQ(kick[i], 1.0f) << i;  // no off came
  EXPECT_EQ(rig.Rises(kSnare), (std::vector<SampleTime>{523, 703}));
}

TEST_P(DrumTriggerTest, ASilentKitLeavesTheRunList) {
  DrumRig rig(GetParam(), {kKick, kHiHat});
  rig.bench.Drive(rig.drum, u"MIDI In").Send(1500, {0x99, 36, 1}).Send(1600, {0x89, 36, 0});
  rig.bench.Run(1000);
  EXPECT_FALSE(rig.bench.OnRunList(rig.drum));
  rig.bench.Run(4000);
  EXPECT_EQ(rig.Rises(kKick), std::vector<SampleTime>{1503});
  EXPECT_FALSE(rig.bench.OnRunList(rig.drum));
  EXPECT_EQ(rig.bench.Allocations(), 0);
  EXPECT_EQ(rig.bench.Frees(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, DrumTriggerTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

// The drum part (channel 10) of music000.mid from Debian's planetblupi-music-midi, listed by
// midicsv: each of its first 500 note-ons, sent 900 samples apart (longer than a trigger), rises
// the trigger of its drum 3 samples later.
TEST(DrumTriggerRealFile, EveryMappedNoteOfADrumPartRisesItsDrum) {
  const char* file = "/usr/share/planetblupi/music/music000.mid";
  if (!std::filesystem::exists(file) || std::system("command -v midicsv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs midicsv and " << file << " (scripts/setup installs midicsv and "
                 << "planetblupi-music-midi)";
  }
  std::vector<int> keys;
  {
    FILE* pipe = popen((std::string("midicsv ") + file).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      int track = 0, channel = 0, key = 0, velocity = 0;
      long tick = 0;
      char kind[32] = {};
      if (std::sscanf(line, "%d, %ld, %31[^,], %d, %d, %d", &track, &tick, kind, &channel, &key,
                      &velocity) == 6 &&
          std::string(kind) == "Note_on_c" && channel == 9 && velocity > 0 && keys.size() < 500) {
        keys.push_back(key);
      }
    }
    pclose(pipe);
  }
  ASSERT_FALSE(keys.empty()) << "no drum notes listed";
  std::vector<int> all(ug_drum_trigger::kDrumCount);
  for (int r = 0; r < ug_drum_trigger::kDrumCount; ++r) all[r] = r;
  DrumRig rig(64, all);
  wvtest::Driver& in = rig.bench.Drive(rig.drum, u"MIDI In");
  std::map<int, std::vector<SampleTime>> expected;
  SampleTime t = 100;
  for (const int key : keys) {
    in.Send(t, {0x99, static_cast<std::uint8_t>(key), 100})
        .Send(t + 10, {0x89, static_cast<std::uint8_t>(key), 0});
    const int note = rig.drum->KeyToDrumNote(key);
    for (int r = 0; r < ug_drum_trigger::kDrumCount; ++r) {
      if (ug_drum_trigger::kDrumNotes[r] == note) expected[r].push_back(t + 3);
    }
    t += 900;
  }
  rig.bench.Run(static_cast<int>(t) + 1000);
  std::size_t mapped = 0;
  for (int r = 0; r < ug_drum_trigger::kDrumCount; ++r) {
    EXPECT_EQ(rig.Rises(r), expected[r]) << "drum " << r;
    mapped += expected[r].size();
  }
  EXPECT_GT(mapped, keys.size() / 2) << "most notes of a drum part play a drum of the kit";
  EXPECT_EQ(rig.bench.Allocations(), 0);
  EXPECT_EQ(rig.bench.Frees(), 0);
}

}  // namespace
}  // namespace drum_trigger_test
