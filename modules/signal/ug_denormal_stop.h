// "Denormal Cleaner": "Signal Out" is the input copied bit for bit where its bits 20 to 30 are
// not all clear, else +0: every sample below 1.4693680e-39 in magnitude (-0 too) becomes +0;
// everything else, infinities and NaN included, passes unchanged.
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_denormal_stop : public kit::Module<ug_denormal_stop, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  void ProcessSamples(int offset, int count) override;
};
