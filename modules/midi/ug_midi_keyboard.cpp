/*
 * Turns key notifications from the panel into note messages. OnNotify calls NoteOn or NoteOff,
 * both of which go through Queue; Queue wakes the module and stores a packed message in the
 * pending_ ring. SendPending empties the ring on the next run and suspends the module.
 */
#include "modules/midi/ug_midi_keyboard.h"

#include "engine/module_registry.h"

// Installed from the start, so a first run with an empty ring just suspends the module.
ug_midi_keyboard::ug_midi_keyboard() { SetProcess(&ug_midi_keyboard::SendPending); }

void ug_midi_keyboard::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::EnumIn(u"Channel", &channel_, u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                               IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                       .Default(u"0")
                       .Notes(u"MIDI Channel"),
                   kit::MidiOut(u"MIDI Out", &midi_out_).Default(u""),
               });
}

void ug_midi_keyboard::OnNotify(int code, int value) {
  switch (code) {
    case kKeyDown:
      NoteOn(value);
      break;
    case kKeyUp:
      if (value >= 0) NoteOff(value);
      break;
    default:
      ug_base::OnNotify(code, value);
      break;
  }
}

void ug_midi_keyboard::NoteOn(int note) { Queue(0x90, note, 90); }

void ug_midi_keyboard::NoteOff(int note) { Queue(0x80, note, 64); }

void ug_midi_keyboard::Queue(std::uint32_t status, int note, int velocity) {
  Resume();
  SetProcess(&ug_midi_keyboard::SendPending);
  if (pending_count_ == kPendingCapacity) {
    ++dropped_;
    return;
  }
  const std::uint32_t channel = channel_ < 0 ? 0u : static_cast<std::uint32_t>(channel_ & 0x0F);
  // Status sits in the lowest byte: key 60 down on channel 0 packs to 0x5A3C90.
  const std::uint32_t message = (status | channel) | static_cast<std::uint32_t>(note & 0x7F) << 8 |
                                static_cast<std::uint32_t>(velocity) << 16;
  // The write slot wraps: first 126 with 5 waiting gives 131 % 128 = 3.
  pending_[(pending_first_ + pending_count_) % kPendingCapacity] = message;
  ++pending_count_;
}

void ug_midi_keyboard::SendPending(int, int) {
  // The count falls as the first index advances, so the pair still describes a valid, empty ring
  // when the loop ends.
  for (; pending_count_ > 0; --pending_count_) {
    midi_out_.Send(clock, pending_[pending_first_]);
    pending_first_ = (pending_first_ + 1) % kPendingCapacity;
  }
  Suspend();
}

// Registration. The panel's keyboard control is its design object once the panel layer registers
// it; until then the plain one.
const kit::ModuleType ug_midi_keyboard::kType{
    .id = u"KeyBoard",
    .class_name = u"ug_midi_keyboard",
    .name_string_id = 464,
    .group_string_id = 32828,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
