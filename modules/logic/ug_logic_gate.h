// ug_logic_gate: the base of the multi-input logic gates ("AND Gate", "NAND Gate", "NOR Gate",
// "OR Gate", "XOR Gate"). Plug 0 is "Output"; the auto-duplicating "Input" gives one input plug
// per wire (plugs 1..n). Every input is read with the logic thresholds and hysteresis
// (UpdateLogicState) at every sample; the output is 0.5 (5 V) or 0 and changes at the very
// sample an input crossed, announced downstream as a static value at that sample. With no
// streaming input the gate writes one sub-block after its last change and sleeps until the next
// input event.
//
// Audio thread once open; allocates only while the graph is built (OnPlugsCreated) and in Open.
#pragma once

#include <memory>
#include <vector>

#include "kit/module_kit.h"

class ug_logic_gate : public ug_base {
 public:
  enum PinId { kOutput = 0, kInput = 1 };

  void ListInterface(kit::PinList& pins) override;
  // ug_base::Open, then the first evaluation at the module's clock (OnOpenEvaluate): every gate
  // announces its output once, NAND and NOR 5 V, the others 0, before its inputs are scanned.
  int Open() override;
  void OnPlugsCreated() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The gate's truth value for `high_count` of `input_count` inputs high.
  virtual bool CombineInputs(int high_count, int input_count) const = 0;
  // Evaluates the gate; a new level is written from `time` on and announced static at `time`.
  void UpdateOutput(SampleTime time);
  void ProcessGate(int offset, int count);
  void OnOpenEvaluate();

 private:
  int input_count_ = 0;
  int high_count_ = 0;                      // inputs whose level is high
  std::unique_ptr<bool[]> input_levels_;    // hysteresis level per input, all low at first
  std::vector<const float*> input_blocks_;  // each input's sample block (silence without one)
  std::vector<int> next_change_;  // per input, during a run: the sample of its next change
  std::vector<float> silence_;
  bool inputs_streaming_ = false;
  float output_value_ = -99.0f;  // no evaluation gives it: the first one always announces
  float* output_ptr_ = nullptr;
};
