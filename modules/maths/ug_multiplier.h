// "Ring Modulator" and "Level Adj" (one type registered twice): Output = Input 1 x Input 2 in
// samples, so 5 V by 2 V gives 1 V. The double product of two floats is exact, so the float
// product (one rounding) is the same value. A held 0 on either input makes the output static.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/maths/ug_math_base.h"

class ug_multiplier : public kit::Module<ug_multiplier, ug_math_base> {
 public:
  static const kit::ModuleType kType;

  ug_multiplier() : kit::Module<ug_multiplier, ug_math_base>(true) {}
  // The second registration of the same type.
  static const kit::ModuleType kLevelAdjType;
  static bool RegisterLevelAdj(ModuleDatabase& registry);

  void ListInterface(kit::PinList& pins) override;
  void ProcessBothStreaming(int offset, int count) override;
  void ProcessInput2Static(int offset, int count) override;
  void ProcessInput1Static(int offset, int count) override;
};
