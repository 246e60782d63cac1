// "Inverter": Signal Out = -Signal in.
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_inverter : public kit::Module<ug_inverter, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  void ProcessSamples(int offset, int count) override;
};
