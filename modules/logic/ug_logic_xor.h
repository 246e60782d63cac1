// "XOR Gate": 5 V while an odd number of inputs is high (0 V with no input).
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/logic/ug_logic_gate.h"

class ug_logic_XOR : public kit::Module<ug_logic_XOR, ug_logic_gate> {
 public:
  static const kit::ModuleType kType;

  bool CombineInputs(int high_count, int input_count) const override {
    return (high_count & 1) != 0;
  }
};
