// "NOT Gate": the one-in/one-out member that inverts a logic level. "Signal in" is read with the
// logic thresholds and hysteresis (UpdateLogicState); "Signal Out" is 0 while the input is high
// and 0.5 (5 V) while it is low (so 5 V from the start), changes at the very sample the input
// crossed and is announced downstream as a static value there. With a held input the gate writes
// one sub-block after its last change and sleeps.
//
// Audio thread once open; never allocates.
#pragma once

#include "engine/ug_generic_1_1.h"
#include "kit/module_kit.h"

class ug_logic_not : public kit::Module<ug_logic_not, ug_generic_1_1> {
 public:
  static const kit::ModuleType kType;

  // Announces the starting 5 V at the module's clock (AnnounceOutput), then ug_generic_1_1::Open.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void ProcessSamples(int offset, int count) override;

  // A held input: the level rule on its present sample; a new level is announced at the clock.
  void CheckStaticInput();
  void AnnounceOutput();

 private:
  bool input_level_ = false;
  float output_value_ = 0.5f;
  state_type input_state_ = ST_STOP;
};
