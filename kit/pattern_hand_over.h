// How a step sequencer's patterns reach its run-time module.
//
// The design object owns the patterns and the panel edits them on the GUI thread, so the audio
// thread never reads them there. After every edit the design object renders all its patterns into
// one immutable RenderedPatterns (each pattern a MidiBar of timed MIDI events, with the tempo, the
// song and the current pattern) and publishes it through the PatternHandOver: an atomic pointer
// swap plus an atomic pattern-changed flag. The run-time module takes the newest set when the flag
// is raised and reads its bars without locks and without allocating.
//
// Reclaiming: the audio side announces the set it holds (a hazard pointer) and checks that it is
// still the newest before using it; the GUI side frees a superseded set only when the audio side
// does not announce it. Sets are freed only on the GUI side. The run-time module stops reading
// before its design object (which owns the hand-over) is destroyed: the engine is stopped before
// the design tree goes.
//
// The run-time module also reports its song position and beat value here for the design object's
// refresh (single words, relaxed order).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace wv {

// One MIDI event of a bar: ticks since the previous event, a zero word, and the packed message
// status | data1 << 8 | data2 << 16.
struct MidiBarEvent {
  int delta = 0;
  int reserved = 0;
  std::uint32_t message = 0;
  bool operator==(const MidiBarEvent&) const = default;
};

// One bar of a step pattern at 24 ticks per beat.
struct MidiBar {
  std::vector<MidiBarEvent> events;
  int length = 0;    // ticks
  int pattern = -1;  // the pattern it was rendered from (-1 none)
};

constexpr int kPatternCount = 32;
constexpr int kSongLength = 100;

// Everything the run-time sequencer reads of its design object, rendered on the GUI thread and
// never changed after publication.
struct RenderedPatterns {
  float tempo = 120.0f;
  bool song_mode = false;
  int current_pattern = 0;              // -1 none, else 0..31
  std::array<int, kSongLength> song{};  // -1 no pattern, else 0..31
  std::array<MidiBar, kPatternCount> bars;
  MidiBar none;  // the bar of "no pattern": no events, 6 ticks

  // The bar of `pattern`; the "no pattern" bar outside 0..31.
  const MidiBar& Bar(int pattern) const {
    return pattern >= 0 && pattern < kPatternCount ? bars[static_cast<std::size_t>(pattern)] : none;
  }
};

class PatternHandOver {
 public:
  PatternHandOver() = default;
  ~PatternHandOver();
  PatternHandOver(const PatternHandOver&) = delete;
  PatternHandOver& operator=(const PatternHandOver&) = delete;

  // GUI side: makes `patterns` the newest set, raises the pattern-changed flag and frees the sets
  // the audio side no longer holds.
  void Publish(std::unique_ptr<const RenderedPatterns> patterns);
  // The newest set as the GUI side sees it (null before the first publication).
  const RenderedPatterns* Latest() const { return latest_.load(); }
  // Sets kept alive (the newest one and any the audio side may still hold).
  std::size_t KeptCount() const { return kept_.size(); }

  // Audio side. True once after each publication (clears the flag).
  bool TakeChanged() { return changed_.exchange(false); }
  // The newest set, announced as held by the audio side until the next Acquire or Release. Null
  // before the first publication. Lock-free, no allocation.
  const RenderedPatterns* Acquire();
  void Release() { held_.store(nullptr); }

  // Audio side writes, GUI side reads.
  void SetSongPosition(int position) { song_position_.store(position, std::memory_order_relaxed); }
  void SetBeatValue(int beat) { beat_value_.store(beat, std::memory_order_relaxed); }
  int GetSongPosition() const { return song_position_.load(std::memory_order_relaxed); }
  int GetBeatValue() const { return beat_value_.load(std::memory_order_relaxed); }

 private:
  // Sequentially consistent on purpose: the reclaim check depends on a total order of the
  // publication, the announcement and the re-check.
  std::atomic<const RenderedPatterns*> latest_{nullptr};
  std::atomic<const RenderedPatterns*> held_{nullptr};
  std::atomic<bool> changed_{false};
  std::atomic<int> song_position_{0};
  std::atomic<int> beat_value_{0};
  std::vector<std::unique_ptr<const RenderedPatterns>> kept_;  // GUI side only
};

// A run-time module that plays a design object's patterns: the design object gives it its
// hand-over when it makes the module (set-up thread, before the engine starts).
class IPatternHandOverUser {
 public:
  virtual ~IPatternHandOverUser() = default;
  virtual void SetPatternHandOver(PatternHandOver* hand_over) = 0;
};

}  // namespace wv
