// "Multiply": Output = Input 1 x Input 2 in volts (a x 10 x b in samples, exact in double and
// rounded once). A held 0 on either input makes the output static.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/maths/ug_math_base.h"

class ug_math_mult : public kit::Module<ug_math_mult, ug_math_base> {
 public:
  static const kit::ModuleType kType;

  ug_math_mult() : kit::Module<ug_math_mult, ug_math_base>(true) {}

  void ListInterface(kit::PinList& pins) override;
  void ProcessBothStreaming(int offset, int count) override;
  void ProcessInput2Static(int offset, int count) override;
  void ProcessInput1Static(int offset, int count) override;
};
