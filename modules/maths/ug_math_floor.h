// "Floor": the input rounded down to a whole number of volts, a value less than 6e-7 V below a
// whole volt counting as that volt (round_volts.h).
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_math_floor : public kit::Module<ug_math_floor, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  void ProcessSamples(int offset, int count) override;
};
