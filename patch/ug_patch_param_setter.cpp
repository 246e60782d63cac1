/*
 * Delivers per-voice values to the modules that play in the voice concerned. SetVoiceParameter
 * chooses the output for the active state, key id or gate, and SendToVoice posts pin events
 * straight to the matching inputs on its wires. Open clears the cache by which SetVoiceActive
 * recognises repeats. Partner notifications take a path of their own, to the parent's voice list.
 */
#include "patch/ug_patch_param_setter.h"

#include "engine/module_registry.h"
#include "engine/voice_list.h"

ug_patch_param_setter::ug_patch_param_setter() { flags |= UGF_NEVER_SLEEP | UGF_PATCH_MIDI; }

// Pins.
void ug_patch_param_setter::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiIn(u"MIDI In").Default(u"0"),
                         kit::MidiOut(u"MIDI Out", &midiOut_),
                         kit::FloatOut(u"VoiceActive", &voiceActive_),
                         kit::IntOut(u"VoiceId", &voiceId_),
                         kit::FloatOut(u"Gate", &gate_),
                     });
}

void ug_patch_param_setter::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_PARTNER_NOTIFY) {
    // The event ends here even when the parent is no VoiceList, and the base class does not see
    // it. Its time stamp is passed on so that the waiting keys are retriggered for that moment.
    if (auto* voices = dynamic_cast<VoiceList*>(parent)) {
      voices->RetriggerPendingNotes(event->timeStamp);
    }
    return;
  }
  ug_base::HandleEvent(event);
}

// The pending outputs go out now, at time 0, before the patch manager's initial values (see the
// header): announcing them at a later event would replace those values with empty ones.
int ug_patch_param_setter::Open() {
  for (int pin : {kVoiceActive, kVoiceId, kGate}) {
    // The mark has to be set before FlushPendingOutputs below, which announces the outputs that
    // carry it.
    if (UPlug* out = GetPlug(pin)) out->pinFlags |= PF_VALUE_PENDING;
  }
  // Each voice starts as inactive, so a first report of 0 sends nothing, a following 1 is sent and
  // a second 1 is not.
  activeCache_.fill(0.0f);
  ug_base::Open();
  FlushPendingOutputs();
  return 0;
}

void ug_patch_param_setter::SetVoiceParameter(SampleTime time, int voice_index,
                                              VoiceParameter which, float value) {
  switch (which) {
    case VoiceParameter::kActive:
      SetVoiceActive(time, voice_index, value);
      return;
    case VoiceParameter::kKeyId:
      // Key ids travel as float through this interface; the cast drops any fraction, and whole
      // numbers up to 16777216 arrive exactly.
      SetVoiceId(time, voice_index, static_cast<std::int32_t>(value));
      return;
    case VoiceParameter::kGate:
      SetGate(time, voice_index, value);
      return;
  }
}

void ug_patch_param_setter::SetVoiceActive(SampleTime time, int voice, float active) {
  // The test must precede the lookup, since the voice number indexes activeCache_ directly.
  if (voice < 0 || voice >= VoiceList::kMaxVoices) return;
  float& cached = activeCache_[static_cast<std::size_t>(voice)];
  if (cached == active) return;
  cached = active;
  SendToVoice(time, kVoiceActive, voice, DT_FLOAT, sizeof active, &active);
}

// Ids and gates have no cache, so a repeated value is posted again.
void ug_patch_param_setter::SetVoiceId(SampleTime time, int voice, std::int32_t id) {
  SendToVoice(time, kVoiceId, voice, DT_INT, sizeof id, &id);
}

void ug_patch_param_setter::SetGate(SampleTime time, int voice, float gate) {
  SendToVoice(time, kGate, voice, DT_FLOAT, sizeof gate, &gate);
}

void ug_patch_param_setter::SendToVoice(SampleTime time, int output, int voice, int datatype,
                                        int size, const void* data) {
  const UPlug* out = GetPlug(output);
  if (out == nullptr) return;
  for (connector* wire : out->connectors) {
    UPlug* input = wire->to;
    // One output may be wired to the copies of a module in several voices. For voice 3, only
    // inputs whose owner has voiceNumber 3 get the event, and the other wires are passed over.
    if (input->owner->voiceNumber == voice) {
      input->owner->PostPinEvent(time, input->index, datatype, data, size);
    }
  }
}

// Registration.
const kit::ModuleType ug_patch_param_setter::kType{
    .id = kParameterSetterName,
    .class_name = u"ug_patch_param_setter",
    .name_string_id = 146,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
