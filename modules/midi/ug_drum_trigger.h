// "Drum Trigger" (`ug_drum_trigger`): the notes of a MIDI drum channel as fifteen pairs of
// trigger and velocity signals, one pair per drum (kick, snare, hi-hat, cow bell, three toms,
// clap, crash, tambourine, ride and four user drums whose keys the "Note #" pins choose), and a
// "Hi Hat Decay" voltage chosen by which of the three hi-hat keys was played.
//
// A note source that is not cloned: while the container builds its voices, AssignOutputVoices
// gives each drum whose outputs are wired a voice of its own (numbered from 1, in pin order), so
// the modules behind a drum play in that voice and sleep while the drum is silent. A note then
// reaches the module twice: as MIDI (OnMidiMessage), which maps the key to its drum note
// (KeyToDrumNote) and starts or stops the drum's voice through the voice list; and back from the
// voice list as that voice's note event (NoteOn, NoteOff), which sets the drum's outputs:
//
// - note-on at t: the trigger drops to 0 at t and rises to 1 at t + 3 (a retrigger while high is
//   a 3-sample dip); "Vel" glides to velocity / 127 over 4 samples;
// - note-off at u: the trigger falls at the later of u + 3 and t + 20 ms, unless a newer note-on
//   of the same drum started less than 20 ms before (that note's own off ends it);
// - keys 42, 44 and 46 set "Hi Hat Decay" to "Close", "Pedal" or "Open HH Decay" (its sample at
//   the note).
// Only notes count: bends, controllers (the hold pedal too) and program changes do nothing.
// Notes of drums whose outputs are not wired, and keys above 57 that are no user note, are
// ignored; a note-off, trigger event or all-voices note-off (key -1, sent when "Channel"
// changes) that names no drum of the key table changes nothing, so a channel change ends no
// trigger.
//
// Outputs are written only while a value changes and for one sub-block after; a kit without notes
// leaves the run list. Audio thread once open; never allocates.
#pragma once

#include <array>
#include <cstdint>

#include "engine/smart_output.h"
#include "engine/ug_container.h"
#include "kit/module_kit.h"
#include "modules/common/ug_notesource.h"

class ug_drum_trigger : public kit::Module<ug_drum_trigger, ug_notesource>,
                        public IDrumVoiceSource {
 public:
  enum PinId {
    kMidiIn = 0,
    kChannel = 1,
    kOpenHhDecay = 2,
    kPedalHhDecay = 3,
    kCloseHhDecay = 4,
    kKickTrig = 5,
    kSnareTrig = 7,
    kHiHatTrig = 9,
    kHiHatDecay = 11,
    kCowBellTrig = 12,
    kUser1Trig = 28,
    kUser2Trig = 30,
    kUser1Note = 32,  // "User1 Note #" to "User4 Note #": 32 to 35
    kUser3Trig = 36,
    kUser4Trig = 38,
  };
  static constexpr int kDrumCount = 15;
  static constexpr int kDrumNoteCount = 58;  // drum notes 0..57
  // The trigger pin of each drum record; its "Vel" pin follows it.
  static constexpr std::array<int, kDrumCount> kTriggerPins = {5,  7,  9,  12, 14, 16, 18, 20,
                                                               22, 24, 26, 28, 30, 36, 38};
  // The drum note that plays each record (0..3: the user drums).
  static constexpr std::array<int, kDrumCount> kDrumNotes = {35, 38, 42, 56, 45, 47, 50, 39,
                                                             49, 54, 51, 0,  1,  2,  3};
  static const kit::ModuleType kType;

  ug_drum_trigger();
  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void Wake() override;
  void HandleEvent(WavoricEvent* event) override;
  void ProcessSamples(int buffer_offset, int sample_count) override;
  void NoteOn(int key, int velocity) override;
  void NoteOff(int key, int velocity) override;
  void OnMidiMessage(SampleTime time, std::uint32_t message) override;

  // IDrumVoiceSource: voice numbers 1, 2, ... to the wired drums, in pin order.
  void AssignOutputVoices() override;
  // The drum note of a key: a user note first (user drums 1..4 are drum notes 0..3), then 36 ->
  // 35, 40 -> 38, 41 and 43 -> 45, 44 and 46 -> 42, 48 -> 47, 57 -> 49, any other key below 58
  // itself; -1 for the rest.
  int KeyToDrumNote(int key) const;

  // The voice of a drum record; -1 when its outputs are not wired.
  int DrumVoice(int record) const { return drums_[record].voice_number; }
  int MinimumTriggerLength() const { return minimum_trigger_length_; }

 private:
  struct DrumTriggerOutput {
    int drum_note = -1;
    int voice_number = -1;
    UPlug* trigger_plug = nullptr;
    float* trigger_block = nullptr;
    smart_output velocity{smart_output::kLinear, 4};
    float trigger_level = 0.0f;
    int fill_countdown = 0;  // samples of the trigger block still to write
    bool active = false;     // the trigger block or the velocity still has samples to write
    SampleTime last_trigger_time = 0;
  };
  // The record a drum note plays; -1 for none (any note outside 0..57 included).
  int RecordOf(int drum_note) const;
  void StartFill(DrumTriggerOutput& drum);

  int minimum_trigger_length_ = 882;
  std::array<std::int16_t, 4> user_notes_{62, 64, 70, 37};
  float hh_decay_value_ = 0.0f;
  int hh_decay_countdown_ = 0;
  float* hh_decay_block_ = nullptr;
  UPlug* hh_decay_plug_ = nullptr;
  std::array<DrumTriggerOutput, kDrumCount> drums_{};
  std::array<std::int32_t, kDrumNoteCount> key_table_{};
};
