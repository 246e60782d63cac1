// "random": a new random voltage between 0 and 10 V each time "Trigger in" reports true, held
// until the next (a false report does nothing). The output is driven by a smart_output: each new
// value is a one-sample step announced as a static value at its own sample, held for one
// sub-block, and then the module sleeps until the next report.
//
// The generator is a linear congruential one, state := state x 214013 + 2531011 (modulo 2^32),
// value := bits 16 to 30 of the new state (0..32767), scaled by 1/32767 as a float, so 32767 is
// exactly 1.0. Its state belongs to the engine (a one-entry shared table, seeded 1): the "random"
// modules of one engine draw from one sequence in run order, renders repeat, and two plug-in
// instances never disturb each other.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "engine/smart_output.h"
#include "kit/module_kit.h"

// One draw: advances the state and answers its bits 16 to 30.
inline std::int32_t RandomNext(std::uint32_t& state) noexcept {
  state = state * 214013u + 2531011u;
  return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

// A draw as a signal: value x single(1/32767), 0 to 1.0 (10 V).
inline float RandomToSignal(std::int32_t value) noexcept {
  return static_cast<float>(value) * (1.0f / 32767.0f);
}

class ug_random : public kit::Module<ug_random> {
 public:
  enum PinId { kTriggerIn = 0, kOutput = 1 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // The output holds 0 (announced static), then the module sleeps until a report.
  int Open() override;
  // Rewrites the held value for a sub-block.
  void Wake() override;
  // A true "Trigger in": the next value, from this sample.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void Drive(int buffer_offset, int sample_count);

 private:
  bool trigger_ = false;
  smart_output output_{smart_output::kLinear, 4};
  // The engine's generator state, or the module's own without shared tables.
  std::int32_t own_state_ = 1;
  std::int32_t* state_ = &own_state_;
};
