// "Step Sequencer" and "Drum Sequencer": plays its design object's patterns as MIDI at 24 ticks
// per quarter note, from its own tempo clock ("Clock Sync" Internal) or from MIDI clock messages
// at "MIDI In". With the notes it sends MIDI clock, Start and Continue/Stop; notes are transposed
// by the last note played into "MIDI In" (relative to middle C, 60), and each note-off switches
// off exactly the note its note-on sounded.
//
// Patterns come through the design object's PatternHandOver (kit/pattern_hand_over.h): the
// module copies the bar of the pattern it plays into one of its own two bars at a bar boundary
// (so two alternating patterns are copied once each and then only switched), and takes a newer
// set when the design object publishes one: its tempo at once, its patterns at the next bar. Two
// cursors play the bars, so the tail of one bar (a note-off past its end) still plays while the
// next begins. Beat and song position go back through the hand-over as atomic words.
//
// A song starts at position 0 and advances one position per bar; a negative entry or the end of
// the table ends it with an empty bar, after which the current pattern repeats.
//
// Audio thread once open: never allocates (bars have a fixed capacity; events beyond it are
// dropped and counted), never waits.
#pragma once

#include <array>
#include <cstdint>

#include "engine/midi_buffer.h"
#include "engine/ug_control.h"
#include "kit/module_kit.h"
#include "kit/pattern_hand_over.h"

class ug_step_sequencer : public kit::Module<ug_step_sequencer, ug_control>,
                          public wv::IPatternHandOverUser {
 public:
  enum PinId { kChannel = 0, kMidiIn = 1, kIgnoreProgramChange = 2, kMidiOut = 3, kClockSync = 4 };
  enum ClockSync : std::int16_t { kInternal = 0, kMidiInSync = 1 };
  static constexpr int kTicksPerBeat = 24;
  static constexpr int kNotSounding = 9999;
  static constexpr int kMaxBarEvents = 512;
  static const kit::ModuleType kType;
  static const kit::ModuleType kDrumType;
  static bool RegisterDrumSequencer(ModuleDatabase& registry);

  ug_step_sequencer();
  void ListInterface(kit::PinList& pins) override;
  // Takes the newest pattern set, starts the first bar and, with the internal clock, schedules
  // the Start message and the first tick at the module's clock.
  int Open() override;
  // "Clock Sync" set to Internal while the internal clock is stopped starts it at the clock.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // MIDI of at most 4 bytes goes to OnMidiMessage.
  void HandleEvent(WavoricEvent* event) override;

  // IPatternHandOverUser (set-up).
  void SetPatternHandOver(wv::PatternHandOver* hand_over) override { hand_over_ = hand_over; }
  const wv::PatternHandOver* GetPatternHandOver() const { return hand_over_; }

  // bpm limited to 1..300 (NaN as 1); samples per tick := rate / (bpm / 60 x 24).
  void SetTempo(float bpm);
  void Tick();
  void NextBar();
  void OnMidiMessage(const std::uint8_t* bytes, int length);
  void AllNotesOff();
  void Restart();
  void SendStatus(std::uint8_t status);

  float SamplesPerTick() const { return samples_per_tick_; }
  int Beat() const { return beat_; }
  int SongPosition() const { return song_position_; }
  // Bars copied from a pattern set so far, and bar events dropped for want of room.
  int BarsRendered() const { return bars_rendered_; }
  int DroppedEvents() const { return dropped_events_; }

 private:
  struct Bar {
    std::array<wv::MidiBarEvent, kMaxBarEvents> events{};
    int count = 0;
    int length = 0;
    int pattern = -99;  // none
  };
  struct Cursor {
    int bar = -1;  // index into bars_, -1 none
    int next = 0;  // the next event
    int waited = 0;
  };

  void StartInternalClock();
  bool HasNode(const Cursor& cursor) const;
  void PlayCursor(Cursor& cursor, int channel);
  void SendTransformed(std::uint32_t message, int channel);
  void TakeNewerPatterns();
  void Render(Bar& bar, int pattern);
  int Channel() const { return channel_ < 0 ? 0 : channel_ & 0x0F; }

  std::int16_t clock_sync_ = kInternal;
  int song_position_ = 0;
  int song_next_ = 0;  // the song position the next bar plays
  int beat_ = 0;
  int tick_ = 0;
  bool song_finished_ = false;
  int running_ = 0;
  bool internal_clock_ = false;  // a tick is scheduled by the internal clock
  int current_bar_ = 0;
  std::array<Bar, 2> bars_;
  Cursor cursor_a_;
  Cursor cursor_b_;
  Cursor* current_cursor_ = &cursor_a_;
  bool reload_ = false;
  float samples_per_tick_ = 0.0f;
  float fraction_ = 0.0f;
  int transpose_ = 0;
  std::array<int, 128> note_offsets_;
  midi_output midi_out_;
  wv::PatternHandOver* hand_over_ = nullptr;
  const wv::RenderedPatterns* patterns_ = nullptr;
  int bars_rendered_ = 0;
  int dropped_events_ = 0;
};
