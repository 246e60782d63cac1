// "Step Counter2": "Step Counter" whose clock edge at sample time 0 (a clock already high when the
// engine starts) is not a step.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/logic/ug_logic_counter.h"

class ug_logic_counter2 : public kit::Module<ug_logic_counter2, ug_logic_counter> {
 public:
  static const kit::ModuleType kType;

  void OnInputsChanged() override { Evaluate(false); }
};
