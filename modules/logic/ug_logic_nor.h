// "NOR Gate": 5 V while no input is high (also with no input).
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/logic/ug_logic_gate.h"

class ug_logic_NOR : public kit::Module<ug_logic_NOR, ug_logic_gate> {
 public:
  static const kit::ModuleType kType;

  bool CombineInputs(int high_count, int input_count) const override { return high_count == 0; }
};
