// "KeyBoard" (`ug_midi_keyboard`): the run-time side of the on-screen keyboard. The panel's keys
// notify the module (code 3: a key went down, code 4: a key went up, the value being the key
// number); each becomes a note message on "MIDI Out": 0x90 | channel, key & 0x7F, velocity 90 for
// a key down, 0x80 | channel, key & 0x7F, 64 for a key up (a negative key sends nothing). The
// channel is "Channel" (0 = MIDI channel 1), channel 1 when negative.
//
// Messages wait in a fixed ring of 128 (a message that finds it full is dropped and counted) and
// go out in order at the start of the next run, all at one sample; then the module suspends
// until the next key. Notifications from the panel reach the module at the engine's next
// service of the GUI-to-DSP queue (about every 10 ms in a plug-in), not every block.
//
// Audio thread once open; never allocates.
#pragma once

#include <array>
#include <cstdint>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"

class ug_midi_keyboard : public kit::Module<ug_midi_keyboard> {
 public:
  enum PinId { kChannel = 0, kMidiOut = 1 };
  enum NotifyCode { kKeyDown = 3, kKeyUp = 4 };
  static constexpr int kPendingCapacity = 128;
  static const kit::ModuleType kType;

  ug_midi_keyboard();
  void ListInterface(kit::PinList& pins) override;
  void OnNotify(int code, int value) override;

  void NoteOn(int note);
  void NoteOff(int note);
  void SendPending(int buffer_offset, int sample_count);

  std::int64_t DroppedMessages() const { return dropped_; }

 private:
  void Queue(std::uint32_t status, int note, int velocity);

  std::array<std::uint32_t, kPendingCapacity> pending_{};
  int pending_first_ = 0;
  int pending_count_ = 0;
  std::int64_t dropped_ = 0;
  midi_output midi_out_;
  std::int16_t channel_ = 0;
};
