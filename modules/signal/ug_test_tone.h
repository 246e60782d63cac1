// "1 KHz Tone": a fixed reference source, a 1000 Hz sine of amplitude 0.5 (5 V peak) on its one
// pin, "Signal Out". The output streams from Open on and the module never sleeps.
//
// The phase is a float in radians, advanced by step = 2 pi x 1000 / rate (6283.1855 / rate, the
// quotient taken in double and stored as a float) before each sample, so the first sample is
// sin(step) x 0.5; past 2 pi (compared in double) it is wrapped by 2 pi rounded to a float. One
// sine per sample is the method: the tone is a reference, not an oscillator.
//
// Audio thread once open; never allocates.
#pragma once

#include "kit/module_kit.h"

class ug_test_tone : public kit::Module<ug_test_tone> {
 public:
  enum PinId { kSignalOut = 0 };
  static const kit::ModuleType kType;

  ug_test_tone();
  void ListInterface(kit::PinList& pins) override;
  int Open() override;

  void Generate(int buffer_offset, int sample_count);

  // For tests.
  float Step() const { return step_; }
  float Phase() const { return phase_; }

 private:
  float phase_ = 0.0f;
  float step_ = 0.0f;
  float* out_ = nullptr;
};
