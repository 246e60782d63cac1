// "Float Adder2": sums any number of audio signals into one. The engine inserts it where a
// second wire meets an audio input (ug_base::ConnectPlugs); the voice combiner and voice monitor
// derive from it. Inputs that hold a value are folded into one constant whenever an input's state
// changes, so only streaming inputs are added sample by sample; with no streaming input the
// adder writes the constant for one sub-block and sleeps.
//
// Pin 0 "Out" is the sum; pin 1 "In" the multi-input; AddSource appends further inputs (copies
// of pin 1) while the graph is built. The input table is sized at Open for the inputs that exist
// then: AddSource refuses further inputs once the module is open.
//
// The process functions sum sixteen samples at a time: the first streaming input (plus the
// constant), then each further input, held in registers until the last is added. Every sample
// sees the same additions in the same order as a per-sample sum, so the result is bit for bit the
// same, and each input costs one load and one add per four samples.
//
// Clones of one adder (an adder inside a voice) have a group form of each summing function: the
// engine hands it the voices' clones in one call, which sums each clone's inputs as its own call
// would, so that a voice's adder costs no call of its own.
//
// Audio thread once open; the process functions never allocate.
#pragma once

#include <memory>
#include <vector>

#include "engine/module_setup.h"
#include "kit/module_kit.h"

class ug_adder2 : public kit::Module<ug_adder2>, public IMultiInputModule {
 public:
  enum PinId { kOut = 0, kIn = 1 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The source goes to pin 1 when that has no wire yet, else to a new copy of pin 1. Set-up
  // only; null once the module is open.
  connector* AddSource(UPlug* source) override;

  void ProcessStatic(int buffer_offset, int sample_count);
  void ProcessConstPlusSum(int buffer_offset, int sample_count);
  void ProcessSum(int buffer_offset, int sample_count);

  float GetStaticSum() const { return static_sum_; }

 private:
  // out = constant + entry 0 + the entries from the last streaming one down to entry 1.
  template <bool kConstant>
  void Sum(int buffer_offset, int sample_count) const noexcept;

  float static_sum_ = 0.0f;
  std::vector<float*> inputs_;  // streaming inputs, highest pin first
  float* out_ = nullptr;
  int last_streaming_ = -1;
  int capacity_ = 0;
};
