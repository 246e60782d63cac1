// smart_output: the shared driver that ramps a float audio output to a new value (a jump, a line
// or a smoothstep curve) and then holds it. While it holds, it writes the value for one more
// sub-block (so every block a reader may see carries it) and then writes nothing, so the owning
// module may sleep.
//
// Audio thread, except Init (set-up). Never allocates.
#pragma once

#include "engine/sample_time.h"

class UPlug;

class smart_output {
 public:
  enum Curve { kJump = 0, kLinear = 1, kCubic = 2 };

  smart_output(int curve, int default_ramp);

  // Binds the output and writes an immediate 0.
  void Init(UPlug* output);
  void SetValue(SampleTime time, float target) { SetValueRamped(time, target, default_ramp_); }
  void SetValueRamped(SampleTime time, float target, int samples);
  // Writes `count` samples from `offset`; clears `can_sleep` while there is still work to do.
  void Process(int offset, int count, bool& can_sleep);
  // A sleeping module's blocks may have been reused: rewrite the held value for a sub-block.
  void RestartStaticFill();

  float GetValue() const { return value_; }
  bool IsHolding() const { return holding_; }

 private:
  int SubBlockSize() const;

  float value_ = 0.0f;
  UPlug* output_ = nullptr;
  int default_ramp_;
  int curve_;
  int hold_countdown_ = 0;
  bool holding_ = true;
  double d1_ = 0.0;
  double d2_ = 0.0;
  double d3_ = 0.0;
  double ramp_value_ = 0.0;
  int ramp_remaining_ = 0;
  float target_ = 0.0f;
};
