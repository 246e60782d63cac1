#include "modules/voices/ug_voice_monitor.h"

#include "engine/audio_master_interface.h"
#include "engine/module_registry.h"

ug_voice_monitor::ug_voice_monitor() { sortorder = 0; }  // a sink

std::unique_ptr<ug_base> ug_voice_monitor::Create() const {
  auto clone = std::make_unique<ug_voice_monitor>();
  auto* list = dynamic_cast<VoiceList*>(parent);
  if (list != nullptr && list->GetVoiceCount() > 0) {
    clone->voice = list->GetVoice(list->GetVoiceCount() - 1);
  }
  return clone;
}

int ug_voice_monitor::Open() {
  ug_adder2::Open();
  SetProcess(&ug_base::ProcessNothing);
  inputs_streaming = 2;  // nothing is decided before the inputs have announced their states
  return 0;
}

void ug_voice_monitor::RecheckInputs() {
  countdown = BlockSize();
  inputs_streaming = 0;
  for (int i = GetPlugCount() - 1; i >= 1; --i) {
    if (plugs[i]->state == ST_RUN) {
      inputs_streaming = 2;
      break;
    }
  }
}

void ug_voice_monitor::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_EVENT_STREAMING_START ||
      event->eventType == UET_EVENT_STREAMING_STOP) {
    if (event->parm1 >= 0 && event->parm1 < GetPlugCount()) {
      plugs[event->parm1]->state = event->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STOP;
    }
    RecheckInputs();
    return;
  }
  ug_base::HandleEvent(event);
}

void ug_voice_monitor::DoProcess(int buffer_offset, int sample_count) {
  ug_base::DoProcess(buffer_offset, sample_count);
  // A voice that took another note starts over: what was decided for the note before does not
  // hold for this one (and the events already posted carry the old serial, so they are ignored).
  if (voice != nullptr && voice->noteSerial != serial) {
    serial = voice->noteSerial;
    deactivation_sent = false;
  }
  if (inputs_streaming != 0) {
    // Nothing to decide while an input streams: off the run list until an input's state
    // changes (its event puts the monitor back).
    Suspend();
    return;
  }
  if (buffer_offset + sample_count != BlockSize()) return;
  countdown -= sample_count;
  if (voice == nullptr || voice->noteReceiver == nullptr || master == nullptr) return;
  // A held voice has the release time kTimeHeld: only a voice released more than 3 samples ago
  // goes on.
  if (voice->releaseTime >= clock - 3) return;
  ug_base* receiver = voice->noteReceiver;
  const auto serial_word = static_cast<int>(serial);
  if (!deactivation_sent) {
    WavoricEvent* e =
        receiver->AllocateEvent(master->GetRunEnd(), UET_DEACTIVATE_VOICE, serial_word);
    if (e == nullptr) return;
    e->voice = voice;
    receiver->AddEvent(e, true);
    deactivation_sent = true;
  } else if (countdown < 0) {
    WavoricEvent* e = receiver->AllocateEvent(clock, UET_SUSPEND, serial_word);
    if (e == nullptr) return;
    e->voice = voice;
    receiver->AddEvent(e, true);
    deactivation_sent = false;
  }
}

// Registration.
const kit::ModuleType ug_voice_monitor::kType{
    .id = kVoiceMonitorName,
    .class_name = u"ug_voice_monitor",
    .name_string_id = 0,
    .group_string_id = 32829,
    .flags = CF_CONTROL_VIEW_MISC,
};
