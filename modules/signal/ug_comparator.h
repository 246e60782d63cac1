// "Comparator": "Output" is "Hi Out Val" when "Input A" is strictly above "Input B", else
// "Lo Out Val" (equal inputs give the low value). The values are volts, taken as the double
// value x the float 0.1 and rounded to a float sample, re-read at every state change. Four
// variants by which input streams; with both held it computes one value, writes it for one
// sub-block and sleeps. Until the first state change the module writes nothing.
//
// Audio thread once open; never allocates.
#pragma once

#include "kit/module_kit.h"

class ug_comparator : public kit::Module<ug_comparator> {
 public:
  enum PinId { kInputA = 0, kInputB = 1, kOutput = 2, kHiOutVal = 3, kLoOutVal = 4 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void ProcessBothStreaming(int offset, int count);
  void ProcessBHeld(int offset, int count);
  void ProcessAHeld(int offset, int count);
  void ProcessStatic(int offset, int count);

 private:
  float Compare(float a, float b) const { return a > b ? high_ : low_; }

  float* input_a_ = nullptr;
  float* input_b_ = nullptr;
  float* output_ = nullptr;
  double hi_out_val_ = 0.0;  // volts
  double lo_out_val_ = 0.0;  // volts
  float high_ = 0.0f;        // samples
  float low_ = 0.0f;
};
