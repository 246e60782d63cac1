// ug_logic_complex: the base of the clocked logic modules (the counters and "Shift Register").
// It finds the samples at which any input crosses a logic threshold (UpdateLogicState against
// its own copy of the levels), sets the module's clock to that sample and calls the subclass's
// OnInputsChanged, which reads its inputs there and sets outputs. Every output has its own
// instant smart_output, so a value set at time t is written from sample t and announced static
// at t. With no streaming input the module sleeps once every output has settled (one sub-block
// after its last change); a held input's change is evaluated at its own time stamp.
//
// Audio thread once open; allocates only while the graph is built and in Open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/smart_output.h"
#include "kit/module_kit.h"

class ug_logic_complex : public ug_base {
 public:
  ug_logic_complex();

  void OnPlugsCreated() override;
  // ug_base::Open, then binds the output drivers (each starts at 0).
  int Open() override;
  void Wake() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Called with the module's clock at the sample where an input changed level, or at the time of
  // a held input's change.
  virtual void OnInputsChanged() {}

  // While no input streams.
  void ProcessOutputs(int offset, int count);
  // While an input streams.
  void ProcessStreamingInputs(int offset, int count);

 protected:
  int OutputCount() const { return static_cast<int>(outputs_.size()); }
  // Output `index` (in output order) goes to `value` at the module's clock.
  void SetOutput(int index, float value);
  // Appends the audio outputs "B0", "B1", ... ("B" and the bit number), `count` of them.
  static void DeclareBitOutputs(kit::PinList& pins, int count);
  // Outputs whose bit differs between `old` and `now` go to 5 V (bit 1) or 0 at the clock;
  // output k shows bit k.
  void ShowChangedBits(std::uint32_t old, std::uint32_t now);
  // The present sample of plug `index`, updating `level` by the logic rule; true on a change to
  // high (a rising edge).
  bool RisingEdge(int plug_index, bool& level) const;

 private:
  std::vector<smart_output> outputs_;
  std::vector<int> input_plugs_;            // plug indexes of the audio inputs
  std::unique_ptr<bool[]> input_levels_;    // the scan's level per input
  std::vector<const float*> input_blocks_;  // each input's sample block (silence without one)
  std::vector<int> next_change_;  // per input, during a run: the sample of its next change
  std::vector<float> silence_;
  bool inputs_streaming_ = false;
};
