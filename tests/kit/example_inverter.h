// The example of docs/ARCHITECTURE.md, "Adding a module type", kept here so that it compiles and
// runs: a whole module type written with the kit. Keep the two copies the same.
#pragma once

#include "engine/module_registry.h"
#include "kit/module_kit.h"

// "Example Inverter": Signal Out = -Signal In.
class ug_example_inverter : public kit::Module<ug_example_inverter> {
 public:
  enum PinId { kIn = 0, kOut = 1 };  // pin ids: the order of the declarations
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {
                           kit::AudioIn(u"Signal In", &in_, IO_LINEAR_INPUT).Default(u"0"),
                           kit::AudioOut(u"Signal Out", &out_),
                       });
  }
  // The output's state comes from all the inputs, not from the one that reports: it streams
  // while any input streams (InputsState). Held inputs give one sample, held for one sub-block,
  // and then the module sleeps until an input changes.
  void OnPlugStateChange(SampleTime time, connector*, state_type) override {
    const state_type state = InputsState();
    SetProcess(&ug_example_inverter::Invert);
    GetPlug(kOut)->SetState(time, state);
    if (state != ST_RUN) StartHoldAfterOneSample();
  }
  void Invert(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = -in_[i];
  }

 private:
  float* in_ = nullptr;
  float* out_ = nullptr;
};

// In the module's .cpp file, last:
const kit::ModuleType ug_example_inverter::kType{
    .id = u"Example Inverter",
    .class_name = u"ug_example_inverter",
    .flags = CF_STRUCTURE_VIEW,
};
