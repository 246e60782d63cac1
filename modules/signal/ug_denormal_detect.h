// "Denormal Detector": "Signal Out" is 5.0 (50 V) wherever the input's bit pattern has bits 20
// to 30 clear and some bit of 0 to 19 set (the sign ignored), else 0. The rule is that of the
// engine's IsDenormal, kept inline for the sample loop. Under the floating-point guard no module
// makes such values by arithmetic; they reach the detector only by copying.
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_denormal_detect : public kit::Module<ug_denormal_detect, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  void ProcessSamples(int offset, int count) override;
};
