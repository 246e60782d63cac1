// "Monostable": each rising logic edge of "Signal in" (UpdateLogicState: above 1/3 after below
// 1/6) starts one 5 V pulse on "Signal Out" of "Pulse Length" x 10 seconds per volt, from the
// very sample of the edge; edges while a pulse runs are ignored (no retrigger). Both changes of
// the output are announced downstream as static values at their samples, and with a held input
// the module sleeps between them; a pulse of at least a sub-block ends through a timed call.
//
// The length in samples is the float product rate x "Pulse Length", at least 1 (0, negative and
// NaN give one sample) and at most 2^31 - 1 before truncation; the end is a 64-bit sample time.
//
// Audio thread once open; never allocates.
#pragma once

#include "kit/module_kit.h"

class ug_monostable : public kit::Module<ug_monostable> {
 public:
  enum PinId { kSignalIn = 0, kPulseLength = 1, kSignalOut = 2 };
  static const kit::ModuleType kType;

  ug_monostable();
  void ListInterface(kit::PinList& pins) override;
  // ug_base::Open, then the starting 0 is announced at the module's clock (AnnounceOutput).
  int Open() override;
  // Reports of "Pulse Length" are ignored: it is read when a pulse starts.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void ProcessPulse(int offset, int count);
  // Edge check at the module's clock; a rising edge with no pulse running starts one.
  void CheckTrigger();
  // The timed end of a pulse of at least one sub-block.
  void EndPulse();
  void AnnounceOutput();
  // The sample time the running pulse ends at; -1 when none runs.
  SampleTime pulse_end() const { return pulse_end_; }

 private:
  // Writes the output from `out` while "Signal in" keeps its level, at most `count` samples;
  // stops before the first sample that changes it and checks for a trigger there. Answers the
  // number written.
  int ScanInput(const float* in, float* out, int count);
  void FinishPulse();

  float* input_ptr_ = nullptr;
  float* output_ptr_ = nullptr;
  SampleTime pulse_end_ = -1;  // -1: no pulse runs
  bool input_level_ = false;
  float output_value_ = 0.0f;
  bool input_streaming_ = false;
};
