/*
 * Declares the pins and the registration data of a module that has no processing code of its own.
 * The constructor marks it as an automator, and ListInterface ties the channel and the two MIDI
 * outputs to members.
 */
#include "patch/ug_midi_automator.h"

#include "engine/module_registry.h"

ug_midi_automator::ug_midi_automator() { flags |= UGF_AUTOMATOR; }

// Pins.
void ug_midi_automator::ListInterface(kit::PinList& pins) {
  // The entries stand in the order of PinId, from Channel at 0 to Send All On Patch Change at 4,
  // so a pin added or moved here needs the same change in the enum.
  kit::Declare(
      pins,
      {
          kit::EnumIn(u"Channel", &midiChannel, kChannelList,
                      IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
              .Default(u"-1")
              .Notes(u"MIDI Channel selection"),
          kit::MidiIn(u"MIDI In")
              .Default(u"0")
              .Notes(u"Use this to automate the controls from a MIDI sequence"),
          kit::MidiOut(u"MIDI Out", &midiOut_)
              .Notes(u"Sends MIDI controller messages when control is changed"),
          kit::MidiOut(u"Hidden Output", &hiddenOut_, IO_PRIVATE)
              .Default(u"0")
              .Notes(u"Allows routing setup to position this ug correctly in sortorder"),
          kit::BoolIn(u"Send All On Patch Change", nullptr, IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Sends all MIDI Controllers when patch changes, usefull when using WV as a "
                     u"front-end for imbedded VSTs"),
      });
}

// Registration. The design object (the MIDI Automator object) comes with the containers.
const kit::ModuleType ug_midi_automator::kType{
    .id = u"MIDI Automator",
    .class_name = u"ug_midi_automator",
    .name_string_id = 490,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW | CF_OWN_RUNTIME_CONTAINER,
};
