// "FloatToVolts": turns a float value (volts) into an audio signal (value / 10), gliding to each
// new value over the ramp its "Smoothing" input chooses: "None" jumps, "Fast (4 samp)" ramps over
// 4 samples, "Smooth (30ms)" over the sample rate / 32 samples (1378 at 44.1 kHz). A value that
// arrives at time 0 jumps, and a repeated value changes nothing. Once the output has settled it
// holds for one sub-block and the module sleeps until the next value.
//
// The type is registered from a static module record (its pins are bound by BindPlugVariable);
// the same pins are declared by ListInterface, for clones and for lookups by name.
//
// Audio thread once open.
#pragma once

#include <cstdint>

#include "engine/smart_output.h"
#include "kit/module_kit.h"

class ModuleDatabase;

class ug_float_to_volts : public kit::Module<ug_float_to_volts> {
 public:
  enum PinId { kSmoothing = 0, kFloatIn = 1, kVoltsOut = 2 };
  // The values of "Smoothing".
  enum Smoothing : std::int16_t { kNone = 0, kFast = 1, kSmooth = 2 };
  static const kit::ModuleType kType;
  // Registers the type's static record (no CF_BUILT_IN_PINS: its pins are the record's).
  static bool Register(ModuleDatabase& registry);

  ug_float_to_volts();
  void ListInterface(kit::PinList& pins) override;
  void BindPlugVariable(int pin_id, UPlug* plug) override;
  // The output holds 0 V; the module sleeps until a value comes.
  int Open() override;
  // Rewrites the held value for a sub-block.
  void Wake() override;
  // A new "Float In": the output ramps (or jumps) to it.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void Drive(int buffer_offset, int sample_count);

  // The ramp length, in samples, for a value arriving at `time`; 0 for no ramp ("None", time 0,
  // or a "Smoothing" value outside its list).
  int RampSamples(SampleTime time) const;

 private:
  float float_in_ = 0.0f;
  smart_output output_{smart_output::kLinear, 4};
  std::int16_t smoothing_ = kSmooth;
};
