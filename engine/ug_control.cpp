/*
 * Puts a control module to sleep at construction and lists its MIDI binding pins. Four pins carry
 * the addresses of this instance's own members, and the two MIDI pins carry none. The order of the
 * push_back calls fixes the plug indexes, so it must match PinId.
 */
#include "engine/ug_control.h"

#include "engine/interface_object.h"
#include "engine/shared_values.h"

ug_control::ug_control() { SetProcess(&ug_base::SleepProcess); }

// A pin added or removed here moves the first own pin of each derived module away from
// kFirstOwnPin.
void ug_control::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  // The list gives All the value -1 and counts on from there, so the entry "1" stores 0 and "16"
  // stores 15, the range channel_ holds.
  pins.push_back(std::make_unique<InterfaceObject>(
      &channel_, VariableType::Int16, u"Channel", DR_IN, DT_ENUM, u"-1",
      u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103, u"MIDI Channel"));
  // The MIDI pins keep storage of their own on the run-time pin.
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::MidiInput, u"MIDI In",
                                                   DR_IN, DT_MIDI, u"0", u"", 0x100));
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::MidiOutput, u"MIDI Out",
                                                   DR_OUT, DT_MIDI, u"", u"", 0x100));
  pins.push_back(std::make_unique<InterfaceObject>(&controllerId, VariableType::Int16,
                                                   u"MIDI Controller ID", DR_IN, DT_ENUM, u"-1",
                                                   kControllerEnumList, 0x101));
  pins.push_back(std::make_unique<InterfaceObject>(&ignoreProgramChange, VariableType::Bool,
                                                   u"Ignore Program Change", DR_IN, DT_BOOL, u"0",
                                                   u"", 0x100));
  pins.push_back(std::make_unique<InterfaceObject>(&nrpn, VariableType::Int16, u"MIDI NRPN", DR_IN,
                                                   DT_ENUM, u"0", u"range 0,16255", 0x100));
}
