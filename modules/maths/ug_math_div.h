// "Divide": Output = Input 1 / Input 2 in volts (a x 0.1 / b in samples). The divisor is not
// guarded: a zero gives the IEEE infinity or NaN, passed on as it is.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/maths/ug_math_base.h"

class ug_math_div : public kit::Module<ug_math_div, ug_math_base> {
 public:
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void ProcessBothStreaming(int offset, int count) override;
  void ProcessInput2Static(int offset, int count) override;
  void ProcessInput1Static(int offset, int count) override;
};
