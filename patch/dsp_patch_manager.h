// dsp_patch_manager: the audio thread's side of the patch memory. The root run-time container
// owns one while the engine runs (ug_container::patchManager). It owns the DSP-side patch
// parameters, applies program changes on the audio thread (a program change on the automator's
// MIDI output, the modules' program-change operation, the parameters' values re-sent), maps
// automation ids (the MIDI the patch automator decodes) to parameters, performs MIDI learn and
// feeds per-voice values into voices as they start.
//
// The controller map keeps, for each parameter that has a binding, one entry: a polyphonic
// parameter under its id's kind byte alone (id & 0xFF000000), others under the full id. Entries
// of equal id keep the order they were bound in. The map's room is reserved for every parameter
// while the engine is built, so binding (MIDI learn, "CCID") never allocates on the audio thread.
//
// Threads: construction, parameter creation and SendInitialValues run while the engine is built
// or opened; everything else on the audio thread, without allocating (text and blob values
// excepted, see dsp_patch_parameter.h). Replies go to the panel through the DSP-to-GUI queue:
// "pat2" (addressed to the root container) and "lern" (addressed to the parameter).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/ug_container.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_automator_decoder.h"

class PersistentTypeRegistry;

class dsp_patch_manager final : public IContainerPatchManager, public IPatchAutomationTarget {
 public:
  // `types`: where parameters are made by type id; null for the process-wide registry.
  explicit dsp_patch_manager(ug_container* owner, const PersistentTypeRegistry* types = nullptr);
  ~dsp_patch_manager() override;
  dsp_patch_manager(const dsp_patch_manager&) = delete;
  dsp_patch_manager& operator=(const dsp_patch_manager&) = delete;

  // --- Set-up: the state the panel side copies in, and the parameters.
  void SetCurrentPatch(int patch);  // outside 0..127: unchanged
  void SetMidiChannel(int channel) { midiChannel_ = channel; }
  void SetVoiceMode(int mode) { voiceMode_ = mode; }
  // Takes the parameter (its manager becomes this one).
  dsp_patch_parameter_base* AddParameter(std::unique_ptr<dsp_patch_parameter_base> parameter);
  // A twin of a panel-side parameter, made from its DSP type id; null for an id that is not a
  // registered DSP type.
  dsp_patch_parameter_base* CreateParameterById(int dsp_type_id);
  // A DSP-only parameter for a pin joined to a host control or bound to a module parameter: made
  // from the description's datatype, given a run-time handle, bound to its automation id,
  // attached to the plug and initialised. A datatype without a DSP twin makes nothing.
  void CreateParameter(const parameter_description& parameter, const InterfaceObject& pin,
                       UPlug* plug) override;

  // --- Messages and program changes (audio thread). Program changes are numbered
  // (patch/patch_engine_link.h).
  // "setp" (int32 patch, uint32 stamp: the current patch, then ApplyCurrentPatch; ignored when
  // the stamp is not newer than the newest taken; without a stamp always taken), "setc" (int32
  // channel, also given to the patch automator), "mono" (int32 voice allocation mode).
  void OnUiMessage(int id, my_input_stream& payload) override;
  // The DSP-side program change: the plug-in's current program, the current patch,
  // ApplyCurrentPatch at `time`, then, for a change made here (MIDI: `tell_panel`), "pat2" to the
  // panel (int32 patch, uint32 the newest stamp taken). The host's queued change tells no panel:
  // the shell gives the host's word to the panel side itself. A patch outside 0..127 is ignored.
  void SetPatch(int patch, bool tell_panel = true, SampleTime time = -1);
  // The host's queued program, numbered `stamp` (0: no number): SetPatch telling no panel, unless
  // a newer change was taken (the panel's, whose "setp" came first in this block).
  void TakeProgram(int patch, std::uint32_t stamp);
  // The newest stamp taken; set up from the panel side's when the engine is built.
  void SetProgramStamp(std::uint32_t stamp) { programStamp_ = stamp; }
  std::uint32_t GetProgramStamp() const { return programStamp_; }
  // The program change on the automator output, to the modules, and every parameter that is not
  // polyphonic re-sent (as a patch change), each at `time` (a MIDI program change's sample) or at
  // its module's time when that is later; without a time (negative), at the modules' own times.
  void ApplyCurrentPatch(SampleTime time = -1);

  // --- Automation (audio thread).
  // Replaces the parameter's binding: id 0 or above enters it, -2 makes it the learn target,
  // other negative ids leave it unbound.
  void BindController(dsp_patch_parameter_base* parameter, int id);
  // One decoded automation event: a pending learn binds its target to the id first ("lern" to
  // the panel); per-voice ids reach the polyphonic parameters of their kind for the key's voice;
  // every parameter bound to exactly the id gets the value for voice 0.
  void OnController(SampleTime time, int id, float value) override;
  // A MIDI program change takes effect at its own sample.
  void OnProgramChange(SampleTime time, int program) override { SetPatch(program, true, time); }
  void OnVoiceOff(SampleTime time, int key) override;
  // VoiceList::AllSoundOff on each voice list a polyphonic gate parameter plays notes in.
  void OnAllSoundOff(SampleTime time) override;

  // --- Voices.
  // When the root container opens: values to the pins (time 0), zeros to the inputs fed by
  // polyphonic parameters, and the list of per-voice parameters.
  void SendInitialValues() override;
  // A voice starts (or a mono voice changes key): every per-voice parameter's value for the key;
  // "Voice/Trigger" only on a fresh trigger, counting triggers.
  void SendVoiceParameters(SampleTime time, int key, bool trigger);
  void OnVoiceNoteStart(SampleTime time, int key, bool voice_was_idle,
                        bool fresh_trigger) override {
    SendVoiceParameters(time, key, fresh_trigger);
  }

  int GetMidiChannel() const override { return midiChannel_; }
  int GetCurrentPatch() const { return currentPatch_; }
  int GetVoiceMode() const { return voiceMode_; }
  dsp_patch_parameter_base* GetLearnTarget() const { return learnTarget_; }
  ug_container* GetOwner() const { return owner_; }
  IWvAudioMaster* Engine() const;
  const std::vector<std::unique_ptr<dsp_patch_parameter_base>>& Parameters() const {
    return parameters_;
  }
  const std::vector<dsp_patch_parameter_base*>& PerVoiceParameters() const { return perVoice_; }
  // The parameters bound under exactly `key` (for tests and diagnostics).
  std::vector<dsp_patch_parameter_base*> BoundTo(int key) const;

 private:
  // Entries sorted by key; equal keys in binding order.
  using Entry = std::pair<int, dsp_patch_parameter_base*>;
  template <typename F>
  void ForEachBoundTo(int key, F&& f);

  ug_container* owner_;
  const PersistentTypeRegistry* types_;
  std::vector<std::unique_ptr<dsp_patch_parameter_base>> parameters_;
  std::vector<dsp_patch_parameter_base*> perVoice_;
  dsp_patch_parameter_base* learnTarget_ = nullptr;
  std::vector<Entry> controllers_;
  int currentPatch_ = 0;
  std::uint32_t programStamp_ = 0;  // the newest numbered program change taken
  int midiChannel_ = -1;
  int voiceMode_ = 0;
  int triggerCount_ = 0;
};

// The DSP-side patch manager serving a module (its own container's, else the nearest above);
// null when there is none or it is not a dsp_patch_manager.
dsp_patch_manager* FindDspPatchManager(const ug_base* module);
