// "WV Patch Parameter Setter": the source of the values the patch memory gives module pins
// inside a container. Each pin that a DSP-side parameter drives (a pin joined to a host control,
// a pin bound to a module parameter) is fed by an output of its container's setter: a new output
// of the pin's datatype per pin (dsp_patch_parameter_base::AttachPlugs), or, for the voices' own
// values, one of the three fixed outputs "VoiceActive", "VoiceId" and "Gate". The voice list
// reports those per voice (IVoiceParameterSetter), and each report reaches only the inputs whose
// module plays in that voice. The container makes one setter on first demand while the graph is
// built; the root container feeds its "MIDI In" from the patch automator (UGF_PATCH_MIDI).
//
// Start-up: Open announces the outputs marked pending (the three voice outputs, and the outputs
// AttachPlugs made) at once, at time 0. The container's patch manager sends the parameters'
// initial values at time 0 after every module has opened (SendInitialValues); the newest pin
// event of an instant wins, so those values are what the pins hold, never the outputs' empty
// storage.
//
// A freed voice that leaves keys waiting sends UET_PARTNER_NOTIFY here; the container's voice list
// then starts the waiting keys.
//
// Never sleeps, so its clock follows the engine (parameters send through it at its own time).
// Audio thread once open; never allocates.
#pragma once

#include <array>
#include <cstdint>

#include "engine/midi_buffer.h"
#include "engine/ug_container.h"
#include "kit/module_kit.h"
#include "patch/dsp_patch_parameter.h"

class ug_patch_param_setter : public kit::Module<ug_patch_param_setter>,
                              public IVoiceParameterSetter {
 public:
  enum PinId { kMidiIn = 0, kMidiOut = 1, kVoiceActive = 2, kVoiceId = 3, kGate = 4 };
  static_assert(kVoiceActive == dsp_patch_parameter_base::kSetterVoiceActivePin &&
                kVoiceId == dsp_patch_parameter_base::kSetterVoiceIdPin &&
                kGate == dsp_patch_parameter_base::kSetterGatePin);
  static const kit::ModuleType kType;

  ug_patch_param_setter();

  void ListInterface(kit::PinList& pins) override;
  void HandleEvent(WavoricEvent* event) override;
  int Open() override;

  // IVoiceParameterSetter: kActive, kKeyId and kGate reach SetVoiceActive, SetVoiceId and
  // SetGate. A voice outside 0..127 is ignored.
  void SetVoiceParameter(SampleTime time, int voice_index, VoiceParameter which,
                         float value) override;
  // Only a value that differs from the voice's last one is sent (float on "VoiceActive").
  void SetVoiceActive(SampleTime time, int voice, float active);
  void SetVoiceId(SampleTime time, int voice, std::int32_t id);
  void SetGate(SampleTime time, int voice, float gate);
  // Posts the value at `time` to every input wired to output `output` whose module plays in
  // voice `voice`.
  void SendToVoice(SampleTime time, int output, int voice, int datatype, int size,
                   const void* data);

 private:
  midi_output midiOut_;
  float voiceActive_ = 0.0f;
  std::int32_t voiceId_ = 0;
  float gate_ = 0.0f;
  std::array<float, VoiceList::kMaxVoices> activeCache_{};
};
