// The reference patch (wavoric-designs reference N: oscillator, filter, two envelopes and a VCA in
// every voice, all with group forms, fed by "Midi to CV" and the real voice allocation) played
// from one note script on the three roads of the engine: one clone at a time, lanes of 4 (SSE2)
// and lanes of 8 (AVX2). The roads must give the same bits, and once every note has ended every
// voice must fall silent and asleep. Used by the lane tests (seeded scripts) and by the lane fuzz
// target (scripts read from the fuzzer's bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/designs/design_run.h"

namespace wvtest {

// The roads, by index: 0 one clone at a time, 1 lanes of 4 (SSE2), 2 lanes of 8 (AVX2).
inline constexpr int kLaneRoads = 3;
const char* LaneRoadName(int road);
// Whether this processor can take the road (AVX2 needs the instructions).
bool LaneRoadAvailable(int road);

// Where a script's choices come from: a seeded generator, or the bytes of a fuzz input (read in
// order; zeros once they run out, so every input makes a script).
class LaneChoices {
 public:
  explicit LaneChoices(std::uint64_t seed) : state_(seed) {}
  LaneChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // A number in 0 .. n - 1 (0 for n <= 1).
  int Below(int n);

 private:
  std::uint64_t state_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

struct LaneScript {
  int voices = 1;       // the reference patch's polyphony
  int host_block = 64;  // samples per host block
  // Note-ons and note-offs sorted by frame (at one frame, note-offs first, each group in the
  // order it was made); every note-on has its note-off at least one frame later.
  std::vector<wvdesigns::MidiEvent> events;
  std::int64_t last_note_off = 0;
  // Whether some key is struck again while a note on it is held.
  bool restrikes_held_key = false;
  // The voices, the host block and the events (the first 80).
  std::string Describe() const;
};

inline constexpr float kLaneRate = 44100.0f;
// How long after the last note-off every voice has fallen silent and asleep: the amplitude
// release from full level (a third of a second in the reference patch) and the voice monitor's
// sub-blocks.
inline constexpr std::int64_t kLaneSettleFrames = 20000;

// A script of up to `max_notes` notes for the reference patch of `voices` voices at host blocks of
// `host_block`: chords, notes at block edges, re-strikes at a release's end, one sample apart, of
// one sample, on a few keys or many; with `restrike_held`, a key may be struck again while held.
LaneScript MakeLaneScript(LaneChoices& choices, int voices, int host_block, int max_notes,
                          bool restrike_held);

struct LaneOutcome {
  bool ran[kLaneRoads] = {};  // false: the road is not available here, or its engine stopped
  // The first road whose output differs from the per-clone road's in some bit, and the first
  // frame of the difference; -1 when every road that ran gives the same bits.
  int differing_road = -1;
  std::int64_t first_difference = -1;
  // Per road: empty when, after the script, the output is silent and every voice is free with
  // every polyphonic module asleep; else what was found.
  std::string awake[kLaneRoads];
  // Per road: runs that group calls computed during the script, over every module; and runs led
  // with groups kept from an earlier run; and the grouped runs of the voices' adders alone.
  std::int64_t grouped_runs[kLaneRoads] = {};
  std::int64_t kept_group_runs[kLaneRoads] = {};
  std::int64_t adder_grouped_runs[kLaneRoads] = {};
};

// The reference patch of `voices` voices loaded once per road, played script after script (each
// script starts where the last one left the engine, so every road carries the same state).
class LaneRoads {
 public:
  LaneRoads(int voices, int host_block);
  ~LaneRoads();
  // Empty when every available road loaded; else why not.
  const std::string& Error() const { return error_; }
  // Plays the script (whose voices and host block must be this one's) on every available road,
  // then settles kLaneSettleFrames after its last note-off.
  LaneOutcome Play(const LaneScript& script);

 private:
  int voices_;
  int host_block_;
  std::unique_ptr<wvdesigns::DesignRun> runs_[kLaneRoads];
  std::string error_;
};

}  // namespace wvtest
