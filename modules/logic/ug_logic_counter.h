// "Step Counter": one-hot counter. Each rising edge of "Clock" (while "Reset" is low) lights the
// next of its "Out" outputs (one per wire of the auto-duplicating pin), wrapping to the first; a
// rising edge of "Reset" goes back to the first. The first output is lit from the start, and a
// clock already high at sample time 0 counts. "Step Counter2" and "Decade Counter" build on it.
//
// Audio thread once open; never allocates.
#pragma once

#include "modules/logic/ug_logic_complex.h"

class ug_logic_counter : public kit::Module<ug_logic_counter, ug_logic_complex> {
 public:
  enum PinId { kClock = 0, kReset = 1, kFirstStep = 2 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // ug_logic_complex::Open; the steps are the outputs; the first one is lit at the clock.
  int Open() override;
  void OnInputsChanged() override;

 protected:
  // The evaluation; `count_at_zero` says whether a clock edge at sample time 0 counts.
  void Evaluate(bool count_at_zero);

  int step_count_ = 0;
  int step_ = 0;
  bool reset_level_ = false;
  bool clock_level_ = false;
};
