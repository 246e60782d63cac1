// "MIDI Filter": passes on the MIDI messages inside a channel range and, for notes, inside a key
// range and (for note-ons) a velocity range; everything else is dropped. System messages (SysEx
// included) always pass. A passing message goes out unchanged, whole, at the sample it arrived.
//
// - Channels count from 1 on the pins; a channel message passes when its channel lies in
//   "Channel Lo".."Channel Hi".
// - A note-off (0x80, or 0x90 with velocity 0) passes when its key lies in "Note Lo".."Note Hi";
//   a note-on also needs its velocity in "Velocity Lo".."Velocity Hi". So a note-off still passes
//   when its note-on was dropped for its velocity.
// - Every other channel message passes. A range whose low bound is above its high bound passes
//   nothing of its kind. Bytes missing from a short message read as 0.
//
// A MIDI device: off the run list between messages, no per-sample work. Audio thread once open;
// never allocates for messages of up to 4 bytes.
#pragma once

#include <cstdint>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"
#include "kit/ug_midi_device.h"

class ug_midi_filter : public kit::Module<ug_midi_filter, ug_midi_device> {
 public:
  enum PinId {
    kMidiIn = 0,
    kMidiOut = 1,
    kChannelLo = 2,
    kChannelHi = 3,
    kNoteLo = 4,
    kNoteHi = 5,
    kVelocityLo = 6,
    kVelocityHi = 7,
  };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void OnMidiData(int length, const std::uint8_t* bytes) override;

  // Whether the message passes the present ranges.
  bool Passes(int length, const std::uint8_t* bytes) const;

 private:
  midi_output midi_out_;
  std::int16_t channel_hi_ = 16;
  std::int16_t channel_lo_ = 1;
  std::int16_t velocity_hi_ = 127;
  std::int16_t velocity_lo_ = 0;
  std::int16_t note_hi_ = 127;
  std::int16_t note_lo_ = 0;
};
