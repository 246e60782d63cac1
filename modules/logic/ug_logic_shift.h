// "Shift Register": on each rising edge of "Clock" the level of "Input" at that very sample is
// shifted into a ten-stage register ("B0" the newest, 5 V for a 1); a rising edge of "Reset"
// clears it. The clock is not gated by "Reset": a reset and a clock at one sample clear and then
// shift in, so only "B0" can be high.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "modules/logic/ug_logic_complex.h"

class ug_logic_shift : public kit::Module<ug_logic_shift, ug_logic_complex> {
 public:
  enum PinId { kClock = 0, kInput = 1, kReset = 2, kFirstBit = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void OnInputsChanged() override;

 private:
  std::uint32_t register_bits_ = 0;  // bit 0 the newest stage; bits past 31 are lost
  bool reset_level_ = false;
  bool data_level_ = false;
  bool clock_level_ = false;
};
