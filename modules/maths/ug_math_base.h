// ug_math_base: the base of the two-input math modules ("Divide", "Multiply", "Subtract", the
// multiplier registered as "Ring Modulator" and "Level Adj", "Quantiser"). Plugs 0 and 1 are the
// inputs, plug 2 the output. From the inputs' states it picks one of three kernels (both
// streaming, input 1 held, input 2 held); with neither input streaming it computes one sample at
// the change, holds it for one sub-block and sleeps. For the multiplying types a held 0 on either
// input makes the output static even while the other input streams.
//
// A type supplies its pins and its three kernels. Values are samples (1.0 = 10 V); kernels form
// products and quotients in double and store floats.
//
// Audio thread once open; allocates only in Open.
#pragma once

#include <string>
#include <vector>

#include "kit/module_kit.h"

class ug_math_base : public ug_base {
 public:
  enum PinId { kInput1 = 0, kInput2 = 1, kOutput = 2 };

  explicit ug_math_base(bool zero_makes_static = false) : zero_makes_static_(zero_makes_static) {}

  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // Polyphonic only when both inputs are fed by polyphonic signals.
  bool NeedsPolyphony() const override;

  // Kernels over `count` samples from `offset`; the held input is read once, at `offset`.
  virtual void ProcessBothStreaming(int offset, int count) = 0;
  virtual void ProcessInput2Static(int offset, int count) = 0;
  virtual void ProcessInput1Static(int offset, int count) = 0;

 protected:
  // "Input 1" and "Input 2" (default "8", the notes text on "Input 1") and "Output" (default "0"),
  // bound to the three pointers; the pins of every type but "Quantiser".
  void DeclareTwoInputPins(kit::PinList& pins, int input1_flags, int input2_flags,
                           std::u16string input1_notes);

  float* input1_ptr = nullptr;
  float* input2_ptr = nullptr;
  float* output_ptr = nullptr;

 private:
  bool zero_makes_static_;
  std::vector<float> silence_;  // what an input without a source block reads
};
