// The reference patch as the plug-in plays it (design bytes loaded by the application, "Midi to
// CV", the real voice allocation and sleep) on the three roads: one clone at a time, lanes of 4
// (SSE2) and lanes of 8 (AVX2). Every road gives the same bits at every voice count, the lane
// roads compute clones in lanes, and once every note has ended every voice is silent and asleep.
// The AVX2 road is left out only on a processor without AVX2. The reference patch plays 1, 3, 4,
// 5, 8, 9, 16, 17, 52, 60, 64, 65 and 128 voices, the random scripts most of those; the sanitizer
// build plays the lane-group edges of that (wvtest::kWholeVoiceMatrices).
#include "tests/support/lane_roads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/voice_matrices.h"

namespace lane_roads_test {
namespace {

using wvtest::kLaneRoads;
using wvtest::LaneOutcome;
using wvtest::LaneRoads;
using wvtest::LaneScript;

// Checks one outcome: the same bits on every road, lanes used where `expect_groups`, silence and
// sleep at the end on every road.
void ExpectAgreement(const LaneOutcome& outcome, const LaneScript& script, bool expect_groups) {
  for (int road = 0; road < kLaneRoads; ++road) {
    if (!wvtest::LaneRoadAvailable(road)) continue;
    SCOPED_TRACE(wvtest::LaneRoadName(road));
    EXPECT_TRUE(outcome.ran[road]);
    EXPECT_EQ(outcome.awake[road], "") << "after the notes of " << script.Describe();
    if (road != 0 && expect_groups) {
      EXPECT_GT(outcome.grouped_runs[road], 0);
      EXPECT_GT(outcome.kept_group_runs[road], 0) << "groups kept from run to run";
      EXPECT_GT(outcome.adder_grouped_runs[road], 0) << "the adders run a group in one call";
    } else {
      EXPECT_EQ(outcome.grouped_runs[road], 0);
      EXPECT_EQ(outcome.kept_group_runs[road], 0);
      EXPECT_EQ(outcome.adder_grouped_runs[road], 0);
    }
  }
  EXPECT_EQ(outcome.differing_road, -1) << wvtest::LaneRoadName(outcome.differing_road)
                                        << " first differs from the per-clone road at "
                                        << "frame " << outcome.first_difference;
}

// The first second of the reference benchmark and more: every voice struck at frame 0, all
// released 0.8 s later (their envelopes have long reached their sustains, so the modules that
// held still have left the run list and come back in the order their events reach them), all
// struck again exactly where the release ends, every third key released and struck again inside
// the release of the others, then all released. Keys never repeat.
LaneScript ReferenceScript(int voices, int host_block) {
  LaneScript script;
  script.voices = voices;
  script.host_block = host_block;
  constexpr std::int64_t kOff = 35280;    // 0.8 s
  constexpr std::int64_t kAgain = 44100;  // where the amplitude release from the sustain ends
  const auto key = [](int i) { return static_cast<std::uint8_t>((36 + 5 * i) % 128); };
  const auto all = [&](std::int64_t frame, std::uint8_t status) {
    for (int i = 0; i < voices; ++i) {
      script.events.push_back(
          {frame, status, key(i), static_cast<std::uint8_t>(status == 0x90 ? 100 : 0)});
    }
  };
  all(0, 0x90);
  all(kOff, 0x80);
  all(kAgain, 0x90);
  for (int i = 1; i < voices; i += 3) {
    script.events.push_back({kAgain + 3000, 0x80, key(i), 0});
    script.events.push_back({kAgain + 4500, 0x90, key(i), 90});
  }
  all(kAgain + 9000, 0x80);
  script.last_note_off = kAgain + 9000;
  return script;
}

struct Count {
  int voices;
  int host_block;
};

class ReferenceLanes : public testing::TestWithParam<Count> {};

TEST_P(ReferenceLanes, EveryRoadGivesTheSameBits) {
  const auto [voices, host_block] = GetParam();
  LaneRoads roads(voices, host_block);
  ASSERT_EQ(roads.Error(), "");
  const LaneScript script = ReferenceScript(voices, host_block);
  ExpectAgreement(roads.Play(script), script, voices > 1);
  if (!wvtest::LaneRoadAvailable(2)) {
    GTEST_SKIP() << "no AVX2 on this processor: the AVX2 road is not compared";
  }
}

// 60 and 64 voices repeat the shapes of 52 (whole AVX2 groups, then a group of four) and 128
// (whole groups): the sanitizer build leaves them out.
std::vector<Count> ReferenceCounts() {
  std::vector<Count> counts = {{1, 512},  {3, 7},    {4, 64},   {5, 512},  {8, 441},
                               {9, 64},   {16, 512}, {17, 100}, {52, 512}, {60, 512},
                               {64, 512}, {64, 64},  {65, 512}, {128, 512}};
  if (!wvtest::kWholeVoiceMatrices) {
    std::erase_if(counts, [](const Count& c) { return c.voices == 60 || c.voices == 64; });
  }
  return counts;
}

INSTANTIATE_TEST_SUITE_P(Voices, ReferenceLanes, testing::ValuesIn(ReferenceCounts()),
                         [](const testing::TestParamInfo<Count>& info) {
                           return "Voices" + std::to_string(info.param.voices) + "Block" +
                                  std::to_string(info.param.host_block);
                         });

// Seeded random note scripts, played one after another on the same three engines (each starts
// where the last left them): chords, notes at block edges, re-strikes at a release's end and at a
// note-off, notes of one sample, more notes than voices. In the configurations with `held`, a key
// is also struck again while a note on it is held; the others never do that, so their silence
// checks stand on their own. The sanitizer build leaves out 60 and 64 voices (as above) and plays
// the first half of each configuration's scripts (the same seeds).
struct RandomCase {
  int voices;
  int host_block;
  int scripts;
  int max_notes;
  bool held;
};

class RandomLaneScripts : public testing::TestWithParam<RandomCase> {};

TEST_P(RandomLaneScripts, EveryRoadGivesTheSameBitsAndEveryVoiceSleeps) {
  const RandomCase c = GetParam();
  LaneRoads roads(c.voices, c.host_block);
  ASSERT_EQ(roads.Error(), "");
  std::int64_t grouped[kLaneRoads] = {};
  bool silence_failed = false;
  const int scripts = wvtest::kWholeVoiceMatrices ? c.scripts : (c.scripts + 1) / 2;
  for (int n = 0; n < scripts; ++n) {
    const std::uint64_t seed = 1000003u * static_cast<std::uint64_t>(c.voices) +
                               7919u * static_cast<std::uint64_t>(c.host_block) + n +
                               (c.held ? 1u << 30 : 0u);
    wvtest::LaneChoices choices(seed);
    const LaneScript script =
        wvtest::MakeLaneScript(choices, c.voices, c.host_block, c.max_notes, c.held);
    const LaneOutcome outcome = roads.Play(script);
    for (int road = 0; road < kLaneRoads; ++road) grouped[road] += outcome.grouped_runs[road];
    // Once the roads part, every later script differs too: the first is the one to see.
    ASSERT_EQ(outcome.differing_road, -1) << "script " << n << " (seed " << seed
                                          << "): " << wvtest::LaneRoadName(outcome.differing_road)
                                          << " first differs from the per-clone road at frame "
                                          << outcome.first_difference << "; " << script.Describe();
    // A voice left sounding sounds on through the later scripts: the first is the one to see.
    for (int road = 0; road < kLaneRoads && !silence_failed; ++road) {
      if (!wvtest::LaneRoadAvailable(road)) continue;
      EXPECT_TRUE(outcome.ran[road]);
      EXPECT_EQ(outcome.awake[road], "") << wvtest::LaneRoadName(road) << ", script " << n
                                         << " (seed " << seed << "): " << script.Describe();
      silence_failed = !outcome.awake[road].empty();
    }
  }
  EXPECT_EQ(grouped[0], 0);
  for (int road = 1; road < kLaneRoads; ++road) {
    if (wvtest::LaneRoadAvailable(road)) {
      EXPECT_EQ(grouped[road] > 0, c.voices > 1) << wvtest::LaneRoadName(road);
    }
  }
  if (!wvtest::LaneRoadAvailable(2)) {
    GTEST_SKIP() << "no AVX2 on this processor: the AVX2 road is not compared";
  }
}

std::vector<RandomCase> RandomCases() {
  std::vector<RandomCase> cases = {
      {1, 64, 12, 6, false},    {3, 7, 24, 10, false},    {4, 512, 24, 12, false},
      {5, 1, 6, 8, false},      {8, 441, 32, 20, false},  {9, 64, 32, 20, false},
      {16, 128, 32, 40, false}, {17, 33, 24, 40, false},  {60, 512, 16, 48, false},
      {64, 64, 16, 48, false},  {65, 100, 12, 48, false}, {128, 512, 12, 48, false},
      {4, 64, 24, 12, true},    {9, 512, 24, 20, true},   {64, 512, 12, 48, true}};
  if (!wvtest::kWholeVoiceMatrices) {
    std::erase_if(cases, [](const RandomCase& c) { return c.voices == 60 || c.voices == 64; });
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripts, RandomLaneScripts, testing::ValuesIn(RandomCases()),
                         [](const testing::TestParamInfo<RandomCase>& info) {
                           return "Voices" + std::to_string(info.param.voices) + "Block" +
                                  std::to_string(info.param.host_block) +
                                  (info.param.held ? "HeldKeys" : "");
                         });

}  // namespace
}  // namespace lane_roads_test
