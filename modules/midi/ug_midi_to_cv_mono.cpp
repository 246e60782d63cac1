#include "modules/midi/ug_midi_to_cv_mono.h"

#include "engine/module_registry.h"
#include "modules/common/ug_notesource.h"

// Pins, with the texts, types and flags of the same pins of "Midi to CV". The process function
// stays the base's, which does nothing; the output blocks keep the zeros they were made with.
void ug_midi_to_cv_mono::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::MidiIn(u"MIDI In"),
          kit::EnumIn(u"Channel", &midi_channel_, ug_notesource::kChannelList,
                      IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
              .Default(u"-1")
              .Notes(u"MIDI Channel"),
          kit::EnumIn(u"Bend Range", &bend_range_, u"range 0,12")
              .Default(u"12")
              .Notes(u"Maximum MIDI bender range in semitones"),
          kit::AudioOut(u"Gate", nullptr)
              .Default(u"0")
              .Notes(u"Use this to control an envelope (ADSR)"),
          kit::AudioOut(u"Pitch", nullptr)
              .Default(u"0")
              .Notes(u"Use this to control an Oscillator or Filter Pitch"),
          kit::AudioOut(u"Velocity", nullptr)
              .Default(u"0")
              .Notes(u"Provides MIDI velocity level (How fast you hit the key)"),
          kit::AudioOut(u"Aftertouch", nullptr)
              .Default(u"0")
              .Notes(u"Provides MIDI Aftertouch level"),
          kit::EnumIn(u"Retrigger", &retrigger_, u"On=1,Off=0", IO_IGNORE_PATCH_CHANGE)
              .Default(u"1")
              .Notes(u"Retrigger Envelopes when playing legato (you hit a note before releasing "
                     u"previous). Used with Mono Mode."),
          kit::AudioIn(u"Portamento Time", nullptr, IO_LINEAR_INPUT | IO_IGNORE_PATCH_CHANGE)
              .Default(u"0")
              .Notes(u"Time for pitch to slide to a new note (When you play legato)"),
          kit::EnumIn(u"Mono Note Priority", &mono_note_priority_, u"Off,Low,High,Last",
                      IO_IGNORE_PATCH_CHANGE)
              .Default(u"3"),
      });
}

// Registration.
const kit::ModuleType ug_midi_to_cv_mono::kType{
    .id = u"Midi to CV mono",
    .class_name = u"ug_midi_to_cv_mono",
    .name_string_id = 156,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
