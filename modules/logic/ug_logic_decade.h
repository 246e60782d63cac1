// "Decade Counter": "Step Counter" with ten fixed outputs "B0" to "B9", so it counts 0..9 with
// "B0" lit from the start; the wrap from "B9" shows only as "B0" going high.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/logic/ug_logic_counter.h"

class ug_logic_decade : public kit::Module<ug_logic_decade, ug_logic_counter> {
 public:
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
};
