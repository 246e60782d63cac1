/*
 * Connects the input's state to the choice of process function for modules with one audio input
 * and one output. Open settles which buffers exist, and OnPlugStateChange then switches between
 * running and holding. Both leave a module without an output block asleep, so ProcessSamples needs
 * no null checks.
 */
#include "engine/ug_generic_1_1.h"

#include <algorithm>

#include "engine/interface_object.h"

void ug_generic_1_1::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                   u"Signal in", DR_IN, DT_AUDIO, u"0", u"",
                                                   IO_NON_LINEAR_AUDIO_IN, u"", &input_ptr));
  pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                   u"Signal Out", DR_OUT, DT_AUDIO, u"", u"", 0,
                                                   u"", &output_ptr));
}

int ug_generic_1_1::Open() {
  SetProcess(&ug_generic_1_1::ProcessSamples);
  const int result = ug_base::Open();
  if (input_ptr == nullptr) {
    // At least one zero sample is allocated, so input_ptr is not null even for a block size of 0.
    silence_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
    input_ptr = silence_.data();
  }
  if (output_ptr == nullptr) {  // no output block: nothing to write
    SetProcess(&ug_base::SleepProcess);
  }
  return result;
}

void ug_generic_1_1::OnPlugStateChange(SampleTime time, connector*, state_type state) {
  // Any state other than ST_RUN goes downstream as ST_STATIC, even when there is no output block.
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(time, state == ST_RUN ? ST_RUN : ST_STATIC);
  // Returning here keeps the SleepProcess that Open chose.
  if (output_ptr == nullptr) return;
  if (state == ST_RUN) {
    SetProcess(&ug_generic_1_1::ProcessSamples);
  } else {
    StartStaticHold<&ug_generic_1_1::ProcessSamples>();
  }
}
