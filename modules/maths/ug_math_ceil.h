// "Ceil": the input rounded up to a whole number of volts, a value less than 6e-7 V above a
// whole volt counting as that volt (round_volts.h).
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_math_ceil : public kit::Module<ug_math_ceil, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  void ProcessSamples(int offset, int count) override;
};
