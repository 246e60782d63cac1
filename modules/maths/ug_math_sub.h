// "Subtract": Output = Input 1 - Input 2.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/maths/ug_math_base.h"

class ug_math_sub : public kit::Module<ug_math_sub, ug_math_base> {
 public:
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void ProcessBothStreaming(int offset, int count) override;
  void ProcessInput2Static(int offset, int count) override;
  void ProcessInput1Static(int offset, int count) override;
};
