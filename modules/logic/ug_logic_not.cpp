/*
 * Inverts a logic signal along two paths that share input_level_ and output_value_: ProcessSamples
 * tests every sample it is given, and CheckStaticInput tests the present sample when a report
 * other than ST_RUN arrives. Whichever sees a crossing first updates the level, so the other finds
 * no change to announce.
 */
#include "modules/logic/ug_logic_not.h"

#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/uplug.h"

// State.
int ug_logic_not::Open() {
  ScheduleCall(clock, &ug_logic_not::AnnounceOutput);
  return ug_generic_1_1::Open();
}

void ug_logic_not::AnnounceOutput() {
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(clock, ST_STATIC);
}

void ug_logic_not::OnPlugStateChange(SampleTime, connector*, state_type state) {
  input_state_ = state;
  if (output_ptr == nullptr) return;
  if (state == ST_RUN) {
    SetProcess(&ug_logic_not::ProcessSamples);
    StartStaticCountdown();
  } else {
    CheckStaticInput();
  }
}

void ug_logic_not::CheckStaticInput() {
  const UPlug* in = GetPlug(kSignalIn);
  // A value that leaves the level unchanged ends here, so the output is not announced again.
  if (in == nullptr || !UpdateLogicState(in->GetCurrentSample(), input_level_)) return;
  output_value_ = input_level_ ? 0.0f : 0.5f;
  SetProcess(&ug_logic_not::ProcessSamples);
  StartStaticCountdown();
  AnnounceOutput();
}

// Process.
void ug_logic_not::ProcessSamples(int offset, int count) {
  const SampleTime t0 = clock;
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  int last_change = -1;
  for (int k = 0; k < count; ++k) {
    if (UpdateLogicState(in[k], input_level_)) {
      output_value_ = input_level_ ? 0.0f : 0.5f;
      StartStaticCountdown();
      // With t0 = 1000 and k = 5 the change is announced at 1005, and out[5] already holds the new
      // value.
      if (UPlug* plug = GetPlug(kSignalOut)) plug->SetState(t0 + k, ST_STATIC);
      // With count 64 and the last change at 40, 24 samples count towards the hold.
      last_change = k;
    }
    out[k] = output_value_;
  }
  // The hold counts from the last change.
  if (input_state_ != ST_RUN) CountStaticDown(last_change < 0 ? count : count - last_change);
}

// Registration, last.
const kit::ModuleType ug_logic_not::kType{
    .id = u"NOT Gate",
    .class_name = u"ug_logic_not",
    .name_string_id = 456,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
