/*
 * Runs a text command when a trigger input rises. On a state report, a running trigger is left to
 * ProcessSamples, which scans for level changes; otherwise its one present value is checked at
 * once. Both roads lead to CheckTrigger, which keeps level_ and posts the command to the launch
 * slot on a rise. Open joins the slot to the launcher, and Close takes it out before the base
 * class closes.
 */
#include "modules/host/ug_system_command.h"

#include "engine/audio_master_interface.h"
#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/uplug.h"
#include "modules/common/logic_scan.h"

// Pins.
void ug_system_command::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Trigger in", &input_ptr, IO_NON_LINEAR_AUDIO_IN)
                             .Default(u"0")
                             .Notes(u"Whenever this input exceeds 3.33 Volts, the DOS command is "
                                    u"executed."),
                         kit::TextIn(u"Command", &command_).Notes(u"The DOS command to execute."),
                     });
}

// State.
int ug_system_command::Open() {
  const int result = ug_generic_1_1::Open();
  level_ = false;
  SetProcess(&ug_system_command::ProcessSamples);
  slot_.Register(master != nullptr ? master->GetPluginFolder() : std::string());
  return result;
}

int ug_system_command::Close() {
  slot_.Unregister();
  return ug_generic_1_1::Close();
}

// Only the trigger's own state decides whether it streams: a report of "Command" leaves it.
void ug_system_command::OnPlugStateChange(SampleTime, connector*, state_type) {
  Resume();
  const UPlug* trigger = GetPlug(kTriggerIn);
  trigger_streaming_ = trigger != nullptr && trigger->state == ST_RUN;
  if (trigger_streaming_) {
    SetProcess(&ug_system_command::ProcessSamples);
    StartStaticCountdown();
  } else {
    CheckTrigger();
  }
}

void ug_system_command::CheckTrigger() {
  const UPlug* trigger = GetPlug(kTriggerIn);
  const float sample = trigger != nullptr ? trigger->GetCurrentSample() : 0.0f;
  if (!UpdateLogicState(sample, level_)) return;
  if (level_) {
    // Counted before the post, so requests_ includes triggers that the slot then drops.
    ++requests_;
    slot_.Post(command_);
  }
  SetProcess(&ug_system_command::ProcessSamples);
  StartStaticCountdown();
}

// Process.
void ug_system_command::ProcessSamples(int offset, int count) {
  const SampleTime start = clock;
  int done = 0;
  while (done < count) {
    done += FindLogicChange(input_ptr + offset + done, count - done, level_);
    if (done >= count) break;
    // CheckTrigger reads the trigger at the module's clock, so the clock moves to the sample
    // found: a change 10 samples into the run is checked at start + 10. After a flip the scan
    // resumes at that same sample, now looking for the opposite change.
    clock = start + done;
    const bool before = level_;
    CheckTrigger();
    if (level_ == before) ++done;  // never scan the same sample twice
  }
  clock = start;
  if (!trigger_streaming_) CountStaticDown(count);
}

// Registration, last.
const kit::ModuleType ug_system_command::kType{
    .id = u"OS Command",
    .class_name = u"ug_system_command",
    .name_string_id = 510,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW,
};
