// "Fixed Values": a bank of preset outputs. Each output the designer adds (the auto-duplicating
// "Spare Value" pin) carries the value typed as its default text (an audio output holds the
// value / 10), announced once when the module opens; the module then sleeps for good. A default
// changed later reaches downstream through the output's pending mark (UPlug::SetDefault).
//
// Audio thread once open; it never computes a sample.
#pragma once

#include "kit/module_kit.h"

class ug_fixed_values : public kit::Module<ug_fixed_values> {
 public:
  enum PinId { kSpareValue = 0 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Every output gets storage for its value (audio ones a sample block), so that its default
  // text has somewhere to go.
  void OnPlugsCreated() override;
  // Sleeps, after announcing every output at the module's clock: audio outputs as static values,
  // other datatypes by sending their value.
  int Open() override;
};
