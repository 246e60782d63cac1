// "Binary Counter": counts rising edges of "Clock" and shows the count's low eight bits on "B0"
// to "B7" (5 V for a 1). A rising edge of "Reset" clears the count; clock edges are ignored
// while "Reset" is high, and a clock already high at sample time 0 is not a pulse.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "modules/logic/ug_logic_complex.h"

class ug_logic_Bin_Count : public kit::Module<ug_logic_Bin_Count, ug_logic_complex> {
 public:
  enum PinId { kClock = 0, kReset = 1, kFirstBit = 2 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void OnInputsChanged() override;

 private:
  bool clock_level_ = false;
  bool reset_level_ = false;
  std::uint32_t pulse_count_ = 0;  // wraps after 2^32 pulses; the outputs show bits 0..7
};
