// ug_generic_1_1: the base of the one-in/one-out module types, which turn pin 0 "Signal in" into
// pin 1 "Signal Out" sample by sample. The base follows the input's state onto the output: a
// streaming input streams the output and the module runs every block; a held input gives an
// output announced static at the same sample, one more sub-block of output, then sleep until the
// next input event. A subclass supplies only ProcessSamples and its registration.
//
// Audio thread once open; never allocates there. Construction needs no engine (the registry
// makes one to read its pins).
#pragma once

#include <memory>
#include <vector>

#include "engine/ug_base.h"

class ug_generic_1_1 : public ug_base {
 public:
  enum PinId { kSignalIn = 0, kSignalOut = 1 };

  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  // Computes every block from the start (ProcessSamples), then ug_base::Open.
  int Open() override;
  // Only pin 0 is an input, so the wire is not looked at.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  std::u16string GetTypeName() const override { return u"ug_generic_1_1"; }

  // Writes `count` output samples from `offset` for the input samples at the same positions.
  // Never called with a count of 0. Also the held case: ProcessSamples for one sub-block, then
  // SleepProcess (StartStaticHold).
  virtual void ProcessSamples(int offset, int count) = 0;

 protected:
  float* input_ptr = nullptr;
  float* output_ptr = nullptr;

 private:
  std::vector<float> silence_;  // what an input without a source block reads
};
