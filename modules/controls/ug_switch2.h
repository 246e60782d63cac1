// "Switch (Many->1)": passes one of its inputs to "Output", chosen by "Choice" (limited to the
// inputs there are: beyond the last selects the last, below 0 the first). The inputs are the
// wired copies of the auto-duplicating "Spare Input": input k is plug k + 2. Switching is
// immediate. "Output" takes the state of the chosen input; while that input streams the module
// copies it, and once it holds still the module copies for one sub-block and sleeps until the
// next change. A change on another input changes nothing. Without inputs the output is a
// static 0.
//
// Audio thread once open; Open sizes the input states, nothing allocates afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_kit.h"

class ug_switch2 : public kit::Module<ug_switch2> {
 public:
  enum PinId { kChoice = 0, kOutput = 1, kFirstInput = 2 };
  static const kit::ModuleType kType;

  ug_switch2();
  void ListInterface(kit::PinList& pins) override;
  // Counts the inputs and selects one; without inputs, writes zeros for a sub-block and sleeps.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The input "Choice" names becomes current; "Output" takes its state (at least static).
  void SelectInput();
  // Copying while the current input streams, else for one sub-block; silence without inputs.
  void ChooseProcess();

  void ProcessCopy(int buffer_offset, int sample_count);
  void ProcessSilence(int buffer_offset, int sample_count);

 private:
  // "Output" announces the state (when it is an audio output).
  void Announce(state_type state);

  float* current_samples_ = nullptr;
  float* output_ = nullptr;
  std::vector<state_type> input_states_;
  std::int16_t current_ = 0;
  std::int16_t choice_ = 0;
  int input_count_ = 0;
};
