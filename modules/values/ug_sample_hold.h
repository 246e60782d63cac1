// "Sample and Hold": freezes "Audio" at each rising edge of "Hold" (from 0 or below to above 0;
// NaN counts as not above 0; no hysteresis) and outputs the frozen value until the next edge.
// "Output" takes the state "Hold" reports; with neither input streaming the module writes its
// held value for one sub-block and sleeps until a new report.
//
// Audio thread once open; never allocates.
#pragma once

#include <vector>

#include "kit/module_kit.h"

struct SampleHoldState {
  bool armed = true;  // waiting for "Hold" to rise above 0
  float held = 0.0f;
};

// One sample: an armed module samples at the first hold value above 0 and re-arms at the first
// later one at or below 0, so it is armed after every sample whose hold was not above 0.
inline float SampleHoldStep(SampleHoldState& s, float audio, float hold) noexcept {
  const bool high = hold > 0.0f;
  if (high && s.armed) s.held = audio;
  s.armed = !high;
  return s.held;
}

class ug_sample_hold : public kit::Module<ug_sample_hold> {
 public:
  enum PinId { kAudio = 0, kHold = 1, kOutput = 2 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Also the held road: Track for one sub-block, then sleep (StartStaticHold).
  void Track(int buffer_offset, int sample_count);

 private:
  SampleHoldState state_;
  float* audio_ = nullptr;
  float* hold_ = nullptr;
  float* out_ = nullptr;
  // What an input without a signal reads, for blocks longer than the process's shared zeros.
  std::vector<float> zeros_;
};
