/*
 * Keeps three retired module types loadable by declaring their old pins and giving them one shared
 * Open that shows a message. No process function is set here and no event is handled. The enum,
 * boolean and MIDI pins of all three classes are bound to the few members of the common base.
 */
#include "modules/controls/ug_obsolete.h"

#include "engine/module_registry.h"
#include "engine/shared_values.h"

int ug_obsolete::Open() {
  // The base result is kept and handed back unchanged, whether or not this module shows the
  // message.
  const int result = ug_base::Open();
  // A polyphonic design would otherwise raise one box per voice.
  if (GetCloneMaster() == this) ShowMessage(kMessage);
  return result;
}

// Pins. Audio pins are bound to nothing: the blocks are never written.
void ug_obs_UPushButton::ListInterface(kit::PinList& pins) {
  // The order of the list gives the pins their numbers, from "Channel" at 0 to "Toggle" at 10, and
  // stored wires depend on it. Three enum pins share enum_value_ and two boolean pins share flag_,
  // so each member holds only the last value written by any of its pins and cannot be read as the
  // value of one of them.
  kit::Declare(
      pins,
      {
          kit::EnumIn(u"Channel", &enum_value_, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                      IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
              .Default(u"-1")
              .Notes(u"MIDI Channel"),
          kit::MidiIn(u"MIDI In")
              .Default(u"0")
              .Notes(u"Use this to automate the control from a MIDI sequence"),
          kit::MidiOut(u"MIDI Out", &midi_out_)
              .Notes(u"Sends MIDI controller messages when control is changed"),
          kit::EnumIn(u"MIDI Controller ID", &enum_value_, kControllerEnumList,
                      IO_NON_LINEAR_AUDIO_IN)
              .Default(u"11")
              .Notes(u"Sets which MIDI controller this sends/responds to"),
          kit::BoolIn(u"Ignore Program Change", &flag_)
              .Default(u"0")
              .Notes(u"Prevents this control responding to patch changes from 'Patch Select' "
                     u"module"),
          kit::EnumIn(u"MIDI NRPN", &enum_value_, u"range 0,16255")
              .Default(u"0")
              .Notes(u"Used with Controller 99 and 101 to provide user definable controllers"),
          kit::AudioOut(u"Signal Out", nullptr),
          kit::AudioOut(u"Inverse Out", nullptr),
          kit::AudioIn(u"Lo Value", nullptr).Default(u"0"),
          kit::AudioIn(u"Hi Value", nullptr).Default(u"10"),
          kit::BoolIn(u"Toggle", &flag_).Default(u"0").Notes(u"One click for ON one for OFF"),
      });
}

// Four fixed outputs, unlike the auto-duplicating ones of ug_switch: "Choice" is pin 0, "Input"
// pin 1, and "Output" n is pin n + 1, so "Output 4" is pin 5.
void ug_obs_USwitch_v1::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::EnumIn(u"Choice", &enum_value_, u"1,2,3,4", IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
          kit::AudioIn(u"Input", nullptr, IO_LINEAR_INPUT),
          kit::AudioOut(u"Output 1", nullptr),
          kit::AudioOut(u"Output 2", nullptr),
          kit::AudioOut(u"Output 3", nullptr),
          kit::AudioOut(u"Output 4", nullptr),
      });
}

// The mirror of the list above: "Input" n is pin n, and the single "Output" comes last, at pin 5.
void ug_obs_USwitch2_v1::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::EnumIn(u"Choice", &enum_value_, u"1,2,3,4", IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
          kit::AudioIn(u"Input 1", nullptr, IO_LINEAR_INPUT),
          kit::AudioIn(u"Input 2", nullptr, IO_LINEAR_INPUT),
          kit::AudioIn(u"Input 3", nullptr, IO_LINEAR_INPUT),
          kit::AudioIn(u"Input 4", nullptr, IO_LINEAR_INPUT),
          kit::AudioOut(u"Output", nullptr),
      });
}

// Registration: no display name, flags 0x108.
const kit::ModuleType ug_obs_UPushButton::kType{
    .id = u"Button",
    .class_name = u"ug_obs_UPushButton",
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW | CF_CONTROL_VIEW_MISC,
};

// The id and the class name are separate strings and neither follows from the other, so renaming
// the class must leave the id as it is.
const kit::ModuleType ug_obs_USwitch_v1::kType{
    .id = u"Switch_obs",
    .class_name = u"ug_obs_USwitch_v1",
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW | CF_CONTROL_VIEW_MISC,
};

// Group and flags match the other two retired types; the id and class name are what tell this row
// apart.
const kit::ModuleType ug_obs_USwitch2_v1::kType{
    .id = u"Switch2_obs",
    .class_name = u"ug_obs_USwitch2_v1",
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW | CF_CONTROL_VIEW_MISC,
};
