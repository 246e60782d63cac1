// "Switch (1->Many)": sends "Input" to one of its outputs, chosen by "Choice" (limited to the
// outputs there are: beyond the last selects the last, below 0 the first). The outputs are the
// wired copies of the auto-duplicating "Spare Output": output k is plug k + 2. Switching is
// immediate. An output that is left (and, at the start, every output not chosen) is announced
// static and written with zeros for one sub-block's worth of samples, counted across runs and
// restarted when the voice system wakes the module, and then holds 0. With a streaming input
// the module copies it to the chosen output; with a held one it copies for one sub-block and
// sleeps until the next change.
//
// Audio thread once open; Open sizes the clearing countdowns, nothing allocates afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_kit.h"

class ug_switch : public kit::Module<ug_switch> {
 public:
  enum PinId { kChoice = 0, kInput = 1, kFirstOutput = 2 };
  static const kit::ModuleType kType;

  ug_switch();
  void ListInterface(kit::PinList& pins) override;
  // Counts the outputs; every output is to be cleared during the first sub-block.
  int Open() override;
  // Outputs still being cleared restart at a whole sub-block.
  void Wake() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The output "Choice" names becomes current; the one it replaces is announced static and
  // cleared for a sub-block.
  void SelectOutput();

  // The input onto the current output.
  void ProcessCopy(int buffer_offset, int sample_count);
  // Zeros onto the outputs still being cleared (all but the one "Choice" names), then the copy;
  // ProcessCopy once none is left. Also the held road, for one sub-block before the module
  // sleeps (StartStaticHold).
  void ProcessCopyAndClear(int buffer_offset, int sample_count);

 private:
  // The output announces the state (when it is an audio output).
  void Announce(int output, state_type state);

  std::vector<int> countdowns_;  // per output: samples still to clear; -1 for a streaming current
  std::vector<float*> outputs_;  // per output: its sample block (null: no audio output)
  UPlug* current_ = nullptr;
  float* input_ = nullptr;
  float* current_samples_ = nullptr;
  state_type input_state_ = ST_STOP;
  std::int16_t choice_ = 0;
  int current_index_ = -1;
  int output_count_ = 0;
};
