// The group road: clones of one chain computed side by side in lanes give every voice the bits
// the per-clone road gives, with events at their samples, sleep and wake, and siblings in other
// process functions running on their own, at 1 to 128 voices, whatever order the run list holds
// the clones in. The sanitizer build plays the lane-group edges of the voice counts and host
// blocks (wvtest::PlayedInThisBuild).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/wv_audio_master.h"
#include "kit/lanes.h"
#include "modules/built_in_modules.h"
#include "tests/kit/example_ladder.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_modules.h"
#include "tests/support/voice_matrices.h"
#include "tests/support/voice_script.h"

namespace lane_group_test {

constexpr int kLength = 3600;  // samples each script runs

using Note = wvtest::VoiceNote;

struct Played {
  std::vector<std::vector<float>> voices;  // each voice's ladder output, by voice number
  std::vector<bool> asleep_before_again;   // each voice's ladder, just before the replays
  int group_calls = 0;                     // counted by the ladder's group form
  std::int64_t grouped_runs = 0;           // counted by the engine, over every ladder clone
  std::int64_t groups_formed = 0;          // runs whose groups were formed and kept
  std::int64_t groups_reused = 0;          // runs led with groups kept from an earlier run
};

// Plays one note per voice on the given voice, through saw -> ladder -> tap -> combiner -> sink.
// With `far_call`, every ladder also holds a timed self-call far past the run from the start.
Played Play(int host_block, LaneMode mode, const std::vector<Note>& notes, bool far_call = false) {
  wvtest::ModuleBench bench(host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Engine().SetLaneMode(mode);
  auto* saw = bench.Add<wvtest::VoiceSaw>();
  auto* ladder = bench.Add<ug_example_ladder>();
  auto* tap = bench.Add<wvtest::Tap>(kLength);
  ug_base* combiner = bench.Root().CreateModule(u"Voice Combiner");
  auto* sink = bench.Add<wvtest::Sink>();
  bench.Connect(saw->GetPlug(0), ladder->GetPlug(ug_example_ladder::kSignal));
  bench.Connect(ladder->GetPlug(ug_example_ladder::kOut), tap->GetPlug(0));
  bench.Connect(tap->GetPlug(1), combiner->GetPlug(1));
  bench.Connect(combiner->GetPlug(0), sink->GetPlug(0));
  const int voices = static_cast<int>(notes.size());
  bench.Root().SetPolyphony(voices);
  bench.Root().SetPolyphonyReserve(0);
  Played played;
  played.asleep_before_again.resize(notes.size());
  SampleTime first_again = kLength;
  for (int v = 0; v < voices; ++v) {
    const Note& n = notes[static_cast<std::size_t>(v)];
    const int key = wvtest::VoiceKey(v);
    bench.At(n.on, [&bench, n, key, v] {
      bench.Root().NoteOn(n.on, key, 100, VoiceList::kSoftSteal, v);
    });
    if (n.off > 0) bench.At(n.off, [&bench, n, key] { bench.Root().NoteOff(n.off, key, 0); });
    if (n.again > 0) {
      first_again = std::min(first_again, n.again);
      bench.At(n.again, [&bench, n, key, v] {
        bench.Root().NoteOn(n.again, key, 100, VoiceList::kSoftSteal, v);
      });
    }
  }
  if (far_call) {
    bench.At(0, [&] {
      for (ug_example_ladder* l : bench.ModulesOf<ug_example_ladder>()) {
        l->ScheduleCall(100 * kLength, &ug_example_ladder::Settle);
      }
    });
  }
  bench.At(first_again - 1, [&] {
    for (ug_example_ladder* l : bench.ModulesOf<ug_example_ladder>()) {
      played.asleep_before_again[static_cast<std::size_t>(l->voiceNumber)] = l->IsAsleep();
    }
  });
  bench.Run(kLength);
  played.voices.resize(notes.size());
  for (wvtest::Tap* t : bench.ModulesOf<wvtest::Tap>()) {
    played.voices[static_cast<std::size_t>(t->voiceNumber)] = t->samples;
  }
  for (ug_example_ladder* l : bench.ModulesOf<ug_example_ladder>()) {
    played.group_calls += l->group_calls;
    played.grouped_runs += l->groupedRuns;
    played.groups_formed += l->groupsFormed;
    played.groups_reused += l->groupsReused;
  }
  // Once every voice has played, playing them all again allocates nothing on either road.
  for (int v = 0; v < voices; ++v) {
    bench.At(kLength + 3 * v, [&bench, v] {
      bench.Root().NoteOn(kLength + 3 * v, wvtest::VoiceKey(v + 40), 100, VoiceList::kSoftSteal, v);
    });
  }
  bench.Run(1000);
  EXPECT_EQ(bench.Allocations(), 0);
  return played;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Case {
  int voices;
  int host_block;
};

class LaneGroupTest : public testing::TestWithParam<Case> {};

TEST_P(LaneGroupTest, EveryVoiceHasThePerCloneBits) {
  const auto [voices, host_block] = GetParam();
  const std::vector<Note> notes = wvtest::VoiceScript(voices);
  const Played per_clone = Play(host_block, LaneMode::kPerClone, notes);
  EXPECT_EQ(per_clone.group_calls, 0);
  EXPECT_EQ(per_clone.grouped_runs, 0);
  for (int v = 0; v < voices; ++v) {
    const auto& out = per_clone.voices[static_cast<std::size_t>(v)];
    const auto on = static_cast<std::size_t>(notes[static_cast<std::size_t>(v)].on);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kLength));
    EXPECT_EQ(out[on - 1], 0.0f) << "voice " << v << " is silent before its note";
    EXPECT_NE(out[on], 0.0f) << "voice " << v << " starts at its note's sample";
    EXPECT_EQ(per_clone.asleep_before_again[static_cast<std::size_t>(v)], v % 3 == 1)
        << "voice " << v << ": released voices are asleep";
  }
  for (LaneMode mode : {LaneMode::kSse2, LaneMode::kAvx2}) {
    if (mode == LaneMode::kAvx2 && !ProcessorHasAvx2()) {
      GTEST_SKIP() << "no AVX2 on this processor: the AVX2 road is not compared";
    }
    SCOPED_TRACE(mode == LaneMode::kSse2 ? "SSE2" : "AVX2");
    const Played grouped = Play(host_block, mode, notes);
    if (voices > 1) {
      // Every group call computes two clones or more, at most a lane width of them.
      const int width = mode == LaneMode::kSse2 ? 4 : 8;
      EXPECT_GT(grouped.group_calls, 0);
      EXPECT_GE(grouped.grouped_runs, 2 * std::int64_t{grouped.group_calls});
      EXPECT_LE(grouped.grouped_runs, width * std::int64_t{grouped.group_calls});
      // Between the notes, runs take the groups kept from the run before.
      EXPECT_GT(grouped.groups_reused, 0);
    }
    EXPECT_EQ(grouped.asleep_before_again, per_clone.asleep_before_again);
    for (int v = 0; v < voices; ++v) {
      const auto& a = per_clone.voices[static_cast<std::size_t>(v)];
      const auto& b = grouped.voices[static_cast<std::size_t>(v)];
      EXPECT_TRUE(SameBits(a, b)) << "voice " << v << " first differs at sample "
                                  << wvtest::FirstDifference(a, b);
    }
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int voices : {1, 3, 4, 5, 8, 9, 16, 17, 52, 60, 64, 65, 128}) {
    for (int block : {1, 7, 64, 512}) {
      if (wvtest::PlayedInThisBuild(voices, block)) cases.push_back({voices, block});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(VoicesAndBlocks, LaneGroupTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return "Voices" + std::to_string(info.param.voices) + "Block" +
                                  std::to_string(info.param.host_block);
                         });

// A note-on at sample 17 of a 64-sample block starts that voice at sample 17 while the seven
// others, streaming since the start, run grouped through the block.
TEST(LaneGroup, NoteInsideABlockStartsAtItsSample) {
  constexpr SampleTime kAt = 3 * 64 + 17;
  std::vector<Note> notes(8, Note{0, 0, 0});
  notes[7].on = kAt;
  const Played per_clone = Play(64, LaneMode::kPerClone, notes);
  for (LaneMode mode : {LaneMode::kSse2, LaneMode::kAvx2}) {
    if (mode == LaneMode::kAvx2 && !ProcessorHasAvx2()) {
      GTEST_SKIP() << "no AVX2 on this processor: the AVX2 road is not compared";
    }
    const Played grouped = Play(64, mode, notes);
    const auto& late = grouped.voices[7];
    EXPECT_EQ(late[kAt - 1], 0.0f);
    EXPECT_NE(late[kAt], 0.0f);
    // The seven run in lanes through every run, also the block of the note (the late voice joins
    // them once its first run is done).
    EXPECT_GE(grouped.group_calls, kLength / 64);
    for (int v = 0; v < 8; ++v) {
      EXPECT_TRUE(SameBits(per_clone.voices[static_cast<std::size_t>(v)],
                           grouped.voices[static_cast<std::size_t>(v)]))
          << "voice " << v;
    }
  }
}

// The groups kept from run to run are formed again when a clone joins: a voice struck inside a
// block, after its siblings' groups were kept, joins them from its next run on (kept as they were,
// it would run on its own to the end); the bits stay the per-clone ones.
TEST(LaneGroup, KeptGroupsTakeAVoiceThatJoins) {
  constexpr SampleTime kAt = 3 * 64 + 17;
  constexpr std::int64_t kRuns = (kLength + 63) / 64;
  std::vector<Note> notes(8, Note{0, 0, 0});
  const Played together = Play(64, LaneMode::kSse2, notes);
  notes[7].on = kAt;
  const Played per_clone = Play(64, LaneMode::kPerClone, notes);
  const Played late = Play(64, LaneMode::kSse2, notes);
  EXPECT_GT(late.groups_reused, kRuns / 2);
  EXPECT_GE(late.groups_formed, 2) << "formed again once the late voice woke";
  // The late voice misses the runs up to its note's and the one after, no more.
  EXPECT_GE(late.grouped_runs, together.grouped_runs - 6);
  for (int v = 0; v < 8; ++v) {
    EXPECT_TRUE(SameBits(per_clone.voices[static_cast<std::size_t>(v)],
                         late.voices[static_cast<std::size_t>(v)]))
        << "voice " << v;
  }
}

// An event due after the run (a timed self-call a long way off) keeps no clone out of its
// group; the bits stay the per-clone ones.
TEST(LaneGroup, EventsAfterTheRunLeaveTheGroupAlone) {
  const std::vector<Note> notes(8, Note{0, 0, 0});
  const Played per_clone = Play(64, LaneMode::kPerClone, notes, true);
  const Played grouped = Play(64, LaneMode::kSse2, notes, true);
  EXPECT_GE(grouped.group_calls, 2 * (kLength / 64 - 1)) << "two groups of four each run";
  EXPECT_GE(grouped.groups_reused, kLength / 64 - 3) << "the groups are kept from run to run";
  for (int v = 0; v < 8; ++v) {
    EXPECT_TRUE(SameBits(per_clone.voices[static_cast<std::size_t>(v)],
                         grouped.voices[static_cast<std::size_t>(v)]))
        << "voice " << v;
  }
}

// The lane helpers move samples between clones' blocks and lanes without mixing them up: a
// transposed load and store of every lane give back each block as it was.
template <typename V>
void CheckTranspose() {
  constexpr int kWidth = V::kWidth;
  float in[kWidth][kWidth], out[kWidth][kWidth];
  for (int k = 0; k < kWidth; ++k) {
    for (int j = 0; j < kWidth; ++j) in[k][j] = static_cast<float>(100 * k + j);
  }
  V rows[kWidth];
  for (int k = 0; k < kWidth; ++k) rows[k] = V::Load(in[k]);
  kit::Transpose(rows);
  for (int j = 0; j < kWidth; ++j) {
    alignas(32) float lane[kWidth];
    rows[j].Store(lane);
    for (int k = 0; k < kWidth; ++k)
      EXPECT_EQ(lane[k], in[k][j]) << "sample " << j << " lane " << k;
  }
  kit::Transpose(rows);
  for (int k = 0; k < kWidth; ++k) rows[k].Store(out[k]);
  EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
}

WV_TARGET_AVX2 __attribute__((flatten)) void CheckTranspose8() { CheckTranspose<kit::Lanes8>(); }

TEST(LaneGroup, TransposesEveryLane) {
  CheckTranspose<kit::Lanes4>();
  if (ProcessorHasAvx2()) CheckTranspose8();
}

// The lane forms of ULookup::GetInterpolated give its bits in every lane: inside the table, at
// and past both ends, for NaN and infinities, and on tables of one and two entries.
template <typename V>
void CheckInterpolate(const ULookup& table, const std::vector<float>& xs) {
  constexpr int kWidth = V::kWidth;
  for (std::size_t at = 0; at + kWidth <= xs.size(); at += kWidth) {
    alignas(32) float lanes[kWidth];
    kit::Interpolate(table, V::Load(&xs[at])).Store(lanes);
    for (int k = 0; k < kWidth; ++k) {
      const float x = xs[at + static_cast<std::size_t>(k)];
      const float expected = table.GetInterpolated(x);
      EXPECT_EQ(std::memcmp(&lanes[k], &expected, sizeof(float)), 0)
          << "x " << x << " size " << table.size << ": " << lanes[k] << " against " << expected;
    }
  }
}

WV_TARGET_AVX2 __attribute__((flatten)) void CheckInterpolate8(const ULookup& table,
                                                               const std::vector<float>& xs) {
  CheckInterpolate<kit::Lanes8>(table, xs);
}

TEST(LaneGroup, InterpolatesAsTheTableDoes) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> xs = {
      -1.0f,      -0.0f,      0.0f,       1e-30f,        std::numeric_limits<float>::quiet_NaN(),
      inf,        -inf,       1e30f,      1.0f / 512.0f, 0.5f,
      1.0f,       1.0019531f, 1.0039062f, 1.5f,          3e9f,
      0.99999994f};
  for (int n = 0; n < 400; ++n) xs.push_back(-0.1f + 1.2f * static_cast<float>(n) / 399.0f);
  while (xs.size() % 8 != 0) xs.push_back(0.25f);
  for (int size : {0, 1, 2, 514}) {
    ULookup table;
    table.SetSize(size);
    for (int i = 0; i < size; ++i)
      table.SetValue(i, std::sin(0.37f * static_cast<float>(i)) - 0.2f);
    CheckInterpolate<kit::Lanes4>(table, xs);
    if (ProcessorHasAvx2()) CheckInterpolate8(table, xs);
  }
}

TEST(LaneGroup, ModesFromTheEnvironmentText) {
  EXPECT_EQ(LaneModeFromText(nullptr), LaneMode::kBest);
  EXPECT_EQ(LaneModeFromText("clone"), LaneMode::kPerClone);
  EXPECT_EQ(LaneModeFromText("sse2"), LaneMode::kSse2);
  EXPECT_EQ(LaneModeFromText("avx2"), LaneMode::kAvx2);
  EXPECT_EQ(LaneModeFromText("AVX512"), LaneMode::kBest);
  WvAudioMaster engine;
  engine.SetLaneMode(LaneMode::kPerClone);
  EXPECT_EQ(engine.GetLaneWidth(), 0);
  engine.SetLaneMode(LaneMode::kSse2);
  EXPECT_EQ(engine.GetLaneWidth(), 4);
  engine.SetLaneMode(LaneMode::kAvx2);
  EXPECT_EQ(engine.GetLaneWidth(), ProcessorHasAvx2() ? 8 : 4);
}

}  // namespace lane_group_test
