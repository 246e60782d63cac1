// ug_control: the base of the panel-control and envelope run-time modules. It declares the MIDI
// controller binding pins every such module shows ("Channel", "MIDI In", "MIDI Out", "MIDI
// Controller ID", "Ignore Program Change", "MIDI NRPN"); derived modules call ListInterface
// first and append their own pins, which therefore start at plug index 6.
//
// Each module binds the pins to members of its own: a variable shared by every instance would be
// written by the audio threads of two plug-in instances at once.
//
// Audio thread once opened; construction needs no engine (the registry makes one to read its
// pins).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ug_base.h"

class ug_control : public ug_base {
 public:
  enum PinId {
    kChannel = 0,
    kMidiIn = 1,
    kMidiOut = 2,
    kControllerId = 3,
    kIgnoreProgramChange = 4,
    kNrpn = 5,
    kFirstOwnPin = 6,
  };

  ug_control();
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  std::u16string GetTypeName() const override { return u"ug_control"; }

  std::int16_t controllerId = -1;
  std::int16_t nrpn = 0;
  bool ignoreProgramChange = false;

 protected:
  std::int16_t channel_ = -1;  // -1 all, else 0..15
};
