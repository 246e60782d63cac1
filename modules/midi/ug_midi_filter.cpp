/*
 * Forwards or drops each incoming MIDI message as a whole. OnMidiData asks Passes for a verdict
 * and, on true, sends the untouched bytes through midi_out_ at the current clock. Passes only
 * reads the range members bound to the pins, so a changed range applies from the next message on,
 * and no earlier message is remembered.
 */
#include "modules/midi/ug_midi_filter.h"

#include "engine/module_registry.h"

void ug_midi_filter::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins, {
                kit::MidiIn(u"MIDI In").Notes(u"MIDI Input Plug"),
                kit::MidiOut(u"MIDI Out", &midi_out_).Notes(u"MIDI Output Plug"),
                kit::EnumIn(u"Channel Lo", &channel_lo_, u"range 1,16", IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"1")
                    .Notes(u"MIDI Channel Low"),
                kit::EnumIn(u"Channel Hi", &channel_hi_, u"range 1,16", IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"16")
                    .Notes(u"MIDI Channel Hi"),
                kit::EnumIn(u"Note Lo", &note_lo_, u"range 0,127", IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"0")
                    .Notes(u"Note Low"),
                kit::EnumIn(u"Note Hi", &note_hi_, u"range 0,127", IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"127")
                    .Notes(u"Note Hi"),
                kit::EnumIn(u"Velocity Lo", &velocity_lo_, u"range 0,127", IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"0")
                    .Notes(u"Velocity Low"),
                kit::EnumIn(u"Velocity Hi", &velocity_hi_, u"range 0,127", IO_NON_LINEAR_AUDIO_IN)
                    .Default(u"127")
                    .Notes(u"Velocity Hi"),
            });
}

bool ug_midi_filter::Passes(int length, const std::uint8_t* bytes) const {
  // Must come before the read of bytes[0], which an empty message does not have.
  if (length <= 0) return false;
  const int status = bytes[0];
  if ((status & 0xF0) == 0xF0) return true;  // system messages, SysEx included
  const int channel = status & 0x0F;         // the pins count channels from 1
  // Lo 2 with Hi 3 lets the status nibbles 1 and 2 through.
  if (channel < channel_lo_ - 1 || channel > channel_hi_ - 1) return false;
  const int key = length > 1 ? bytes[1] : 0;
  const int velocity = length > 2 ? bytes[2] : 0;
  const int kind = status & 0xF0;
  const bool note_off = kind == 0x80 || (kind == 0x90 && velocity == 0);
  // Past this line only notes remain, so the velocity and key tests cannot hit a controller or
  // bender message, whose data bytes mean something else.
  if (!note_off && kind != 0x90) return true;  // the other channel messages
  // Note-offs skip this test: with "Velocity Lo" at 1, a 0x90 of velocity 0 would otherwise be
  // dropped and its note left sounding.
  if (!note_off && (velocity < velocity_lo_ || velocity > velocity_hi_)) return false;
  return key >= note_lo_ && key <= note_hi_;
}

void ug_midi_filter::OnMidiData(int length, const std::uint8_t* bytes) {
  if (Passes(length, bytes)) midi_out_.SendBytes(clock, bytes, length);
}

// Registration.
const kit::ModuleType ug_midi_filter::kType{
    .id = u"MIDI Filter",
    .class_name = u"ug_midi_filter",
    .name_string_id = 492,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW,
};
