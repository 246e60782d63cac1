// "Clipper": "Signal Out" is "Signal In" limited by "Hi Limit" and "Lo Limit". The high limit is
// tested first, so with crossed limits (lo above hi) an input above hi gives hi and every other
// input gives lo; a NaN input passes as NaN. While any input streams the rule runs per sample;
// with all inputs held it computes one value, writes it for one sub-block and sleeps.
//
// Audio thread once open; never allocates.
#pragma once

#include "kit/module_kit.h"

class ug_clipper : public kit::Module<ug_clipper> {
 public:
  enum PinId { kSignalIn = 0, kHiLimit = 1, kLoLimit = 2, kSignalOut = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void ProcessPerSample(int offset, int count);
  void ProcessStatic(int offset, int count);

 private:
  float* input_ = nullptr;
  float* output_ = nullptr;
  float* hi_limit_ = nullptr;
  float* lo_limit_ = nullptr;
};
