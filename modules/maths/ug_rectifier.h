// "Rectifier": Signal Out = |Signal in| (-0.0 gives +0.0).
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_rectifier : public kit::Module<ug_rectifier, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  void ProcessSamples(int offset, int count) override;
};
