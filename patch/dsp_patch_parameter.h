// DSP-side patch parameters: the audio thread's twin of a panel-side patch parameter (or a
// parameter of its own, for host controls and module-type parameters that only the engine
// knows). It holds the value per program and per voice, delivers the current program's value to
// the run-time pins it drives, turns normalised automation (MIDI, host) into typed values,
// re-sends values when the program changes, and reports values that changed on the DSP side
// back to the panel side ("ppc"), coalescing every change between two services of the queue
// into one message.
//
// dsp_patch_parameter<T,M> is the typed family (persistent type ids in brackets):
//   <bool, MetaData_none> (23), <int, MetaData_ranged<int>> (24), <float, MetaData_ranged<float>>
//   (22), <int, MetaData_enum> (21), <std::u16string, MetaData_filename> (20), <MpBlob,
//   MetaData_none> (28).
// Value bytes: int and float their 4 bytes, bool 1 byte, text its UTF-16 code units, a blob its
// bytes.
//
// Threads: set-up (SetStorageSize, Init, BindToModule, AttachPlugs) runs while the engine is
// built and allocates. Everything else runs on the audio thread; changes of fixed-size values
// never allocate there. Text and blob values allocate when they change (rare, panel-driven), and
// so do "CCSX" and "meta".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/dsp_msg_target.h"
#include "engine/enum_list.h"
#include "engine/inter_thread_queue.h"
#include "engine/sample_time.h"
#include "engine/shared_values.h"
#include "patch/enum_positions.h"
#include "patch/patch_storage.h"
#include "patch/persistent_types.h"
#include "values/metadata_ranged.h"

class IWvAudioMaster;
class InterfaceObject;
class UPlug;
class dsp_patch_manager;
class dsp_patch_parameter_base;
struct parameter_description;

// "MIDI Automator Output" as the patch memory drives it; the module implements it.
class IAutomationMidiOutput {
 public:
  virtual ~IAutomationMidiOutput() = default;
  // Audio thread. `origin_patch_change`: the value is re-sent after a program change or a load
  // (sent only when "Send All On Patch Change" is on). Each message goes at `time`, or at the
  // module's own time when that is later (a negative time: the module's time).
  virtual void SendAutomation(SampleTime time, float normalized, int automation_id,
                              std::u16string_view sysex, bool origin_patch_change) = 0;
  virtual void SendProgramChange(SampleTime time, int program) = 0;
};

// "WV Patch Parameter Watcher": watches the module output a parameter is bound to and reports
// its changes (dsp_patch_parameter_base::OnPinChanged); the module implements it.
class IPatchParameterWatcher {
 public:
  virtual ~IPatchParameterWatcher() = default;
  // Set-up. The parameter's bound plug is the output to watch.
  virtual void AddWatchedParameter(dsp_patch_parameter_base* parameter) = 0;
};

class dsp_patch_parameter_base : public PersistentParameter,
                                 public dsp_msg_target,
                                 public QueClient {
 public:
  // The outputs of "WV Patch Parameter Setter" that carry the voices' own values.
  static constexpr int kSetterVoiceActivePin = 2;
  static constexpr int kSetterVoiceIdPin = 3;
  static constexpr int kSetterGatePin = 4;
  // The velocity a gate parameter starts its key's voice with: the gate carries none (a voice
  // that must wait for a free one is retried only with a velocity above 0).
  static constexpr int kGateVelocity = 127;

  dsp_patch_parameter_base() = default;
  ~dsp_patch_parameter_base() override;

  // "ppc" (uint8 origin flag, int32 patch, int32 voice only when polyphonic, the value), "CCID"
  // (int32 automation id), "CCSX" (the SysEx text), "meta" (the type's metadata). A message
  // shorter than it claims changes nothing. Audio thread.
  void ReceiveUiMessage(int id, my_input_stream& payload) override;

  // --- The typed family.
  // Converts and sets one voice's value at the patch index (SetValue).
  virtual void SetFromAutomation(SampleTime time, int voice, float normalized) = 0;
  virtual bool IsVariableSize() const = 0;
  virtual int GetFixedSize() const = 0;
  virtual void ReadMetaData(my_input_stream& in) = 0;
  // Takes the present value of a run-time plug into that voice's store (StoreValue).
  virtual void StoreFromPlug(int voice, const UPlug* plug) = 0;
  // Voice 0's value at the patch index, on the 0..1 scale (0 for text and blobs).
  virtual float GetNormalized() const = 0;
  // The route of host changes queued from other threads: voice 0's value in `patch` (-1: the
  // patch index; a parameter that keeps one patch takes every patch's value there). A change of
  // the current patch's value is re-sent. Nothing is reported to the panel: the shell keeps the
  // host's word and gives it to the panel side itself.
  virtual void SetNormalizedInPatch(float normalized, int patch) = 0;
  void SetNormalized(float normalized) { SetNormalizedInPatch(normalized, -1); }
  // Parses the text and stores the value into every patch of every voice. Set-up.
  virtual void SetAllFromText(std::u16string_view text) = 0;

  // Reads one value (an int32 byte count first for text and blobs) into that voice and patch,
  // held to the range (HoldValue); false when the message is short, the voice or patch is outside
  // the stores or the value is refused.
  bool ReadValue(my_input_stream& in, int voice, int patch);
  // A fixed-size value held to the parameter's range in place: a ranged int or float between its
  // minimum and maximum (either order) when its panel-side twin was given one, a list's value to
  // the nearest of its entries, a bool 0 or 1; false for a float that is not a number. Audio
  // thread; never allocates.
  virtual bool HoldValue(std::uint8_t* data, int size) const = 0;
  // Writes one value in the same form.
  void WriteValue(my_output_stream& out, int voice, int patch) const;

  // --- Values.
  // 0 when voice 0's store holds one patch, else the manager's current patch.
  int PatchIndex() const;
  // Stores into the voice's store at the patch index; answers whether the value changed.
  bool StoreValue(const void* data, int size, int voice);
  // StoreValue; a change is sent to the pins and reported to the panel.
  void SetValue(SampleTime time, int voice, const void* data, int size);
  // Delivers the voice's value at the patch index through every driven plug: to every input
  // wired to it; for a polyphonic parameter (voice = key) to the voice playing the key, a gate
  // first starting (value above 0) or releasing the key's voice.
  void SendToPins(SampleTime time, int voice);
  // After a program change or a loaded value (`origin_patch_change`: marked to be taken at once),
  // or a host's value: through each driven plug once, at `time` (a MIDI program change's sample)
  // or at its module's time when that is later (a negative time: the module's time), followed by
  // the value as MIDI from the container's "MIDI Automator Output". Nothing for a parameter bound
  // to a module output.
  void ResendValue(bool origin_patch_change, int voice, SampleTime time = -1);
  // A change made on the DSP side (MIDI, a watched output): marks the patch index dirty and
  // hands the parameter to the DSP-to-GUI queue (once); the panel reports it to the host.
  void NotifyGui(int voice);
  // The watched module output changed: its value is stored and reported.
  void OnPinChanged(int voice, const UPlug* plug);
  // Voice 0's value for a polyphonic parameter's voice `voice`; the stored bytes and size.
  const void* GetValue(int voice, int& size) const;
  bool SetStoredValue(const void* data, int size, int patch, int voice);

  // --- Set-up.
  // One store per voice (1 or 128 voices, 1..128 patches). Set-up.
  void SetStorageSize(int patch_count, int voice_count);
  // A DSP-only parameter: not reported to the panel (module handle -1), automation id,
  // polyphony and gate from the descriptions, 1 patch when it ignores program changes (else
  // 128), 128 voices when polyphonic, every value the default text (the virtual voice id stores
  // each voice's own number instead).
  void Init(const parameter_description& parameter, const InterfaceObject& pin, UPlug* plug);
  // Registers the parameter and binds it to pin `pin_index` of the module under the module
  // handle; the plug that feeds a bound input becomes a driven plug; a bound output is watched
  // by the container's parameter watcher.
  void BindToModule(int pin_index);
  // Registers the parameter and drives each input from an output of its container's
  // "WV Patch Parameter Setter": the voices' own outputs for Voice/Gate, Voice/Active and
  // Voice/VirtualVoiceId, else a new output of the input's datatype.
  void AttachPlugs(const std::vector<UPlug*>& inputs);

  // Registers the parameter with the engine under a new run-time handle (DSP-only parameters).
  // Set-up.
  void RegisterNewHandle();

  // Stores the id and binds the parameter in the manager's controller map.
  void SetAutomationId(int id);
  int GetAutomationId() const { return automationId_; }
  void SetManager(dsp_patch_manager* manager) { manager_ = manager; }
  dsp_patch_manager* GetManager() const { return manager_; }
  void SetModuleHandle(int module_handle) { moduleHandle_ = module_handle; }
  int GetModuleHandle() const { return moduleHandle_; }
  void SetSysex(std::u16string_view text) { sysex_.assign(text); }
  const std::u16string& GetSysex() const { return sysex_; }
  void SetPolyphonic(bool polyphonic, bool gate) {
    polyphonic_ = polyphonic;
    gate_ = gate;
  }
  bool IsPolyphonic() const { return polyphonic_; }
  bool IsPolyphonicGate() const { return gate_; }
  void SetReportAtOnce(bool at_once) { reportAtOnce_ = at_once; }
  UPlug* GetBoundPlug() const { return boundPlug_; }
  bool IsBoundToOutput() const;
  const std::vector<UPlug*>& GetDrivenPlugs() const { return driven_; }
  int GetVoiceCount() const { return static_cast<int>(storages_.size()); }
  const PatchStorageBase* GetStorage(int voice) const;
  bool IsChangedByDsp() const { return changedByDsp_; }

  // QueClient: the "ppc" report (no-host-report flag, every dirty {voice, patch, value} from the
  // highest patch down, ended by voice -1); dirty bits and the changed-by-DSP mark are cleared.
  void QueWrite(my_output_stream& out) override;

 protected:
  // Whether the voice's value lies above 0 (a gate's "on"). Audio thread.
  virtual bool IsAboveZero(int voice) const = 0;

 private:
  IWvAudioMaster* Engine() const;
  void Register();
  void AddDrivenPlug(UPlug* plug);
  // The value through one driven plug (`at_once`: a program's value, see
  // ug_base::PinValueAtOnce); false when a gate found no voice for its key.
  bool SendThrough(UPlug* plug, SampleTime time, int voice, bool at_once);

  int moduleHandle_ = -1;
  UPlug* boundPlug_ = nullptr;
  dsp_patch_manager* manager_ = nullptr;
  int automationId_ = -1;
  std::u16string sysex_;
  bool polyphonic_ = false;
  bool gate_ = false;
  std::vector<std::unique_ptr<PatchStorageBase>> storages_;
  bool changedByDsp_ = false;
  bool reportAtOnce_ = false;
  std::vector<UPlug*> driven_;
  // The engine the parameter is registered with (it forgets the parameter when it goes).
  IWvAudioMaster* registeredWith_ = nullptr;
  std::vector<std::uint8_t> scratch_;  // text and blob values read from messages
};

// The enum metadata of the DSP side: conversions through positions read once per list.
class DspMetaData_enum : public MetaData_enum {
 public:
  void OnMetaDataChanged() override { positions_.Build(enum_list_); }
  bool NormalizedToValue(float x, int& value) const {
    value = positions_.ToValue(x);
    return true;
  }
  float ValueToNormalized(int value) const { return positions_.ToNormalized(value); }
  // The value held to the list (EnumPositions::Held); never allocates.
  int HeldToList(int value) const { return positions_.Held(value); }

 private:
  EnumPositions positions_;
};

namespace dsp_patch_detail {
template <typename M>
struct DspMetaData {
  using type = M;
};
template <>
struct DspMetaData<MetaData_enum> {
  using type = DspMetaData_enum;
};
}  // namespace dsp_patch_detail

template <typename T, typename M>
class dsp_patch_parameter final : public dsp_patch_parameter_base,
                                  public dsp_patch_detail::DspMetaData<M>::type {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                std::is_same_v<T, std::u16string> || std::is_same_v<T, MpBlob>);

 public:
  static constexpr bool kVariableSize =
      std::is_same_v<T, std::u16string> || std::is_same_v<T, MpBlob>;
  static constexpr int kFixedSize = kVariableSize ? 0 : (std::is_same_v<T, bool> ? 1 : 4);

  using Meta = typename dsp_patch_detail::DspMetaData<M>::type;

  void SetFromAutomation(SampleTime time, int voice, float normalized) override;
  bool IsVariableSize() const override { return kVariableSize; }
  int GetFixedSize() const override { return kFixedSize; }
  void ReadMetaData(my_input_stream& in) override;
  void StoreFromPlug(int voice, const UPlug* plug) override;
  float GetNormalized() const override;
  void SetNormalizedInPatch(float normalized, int patch) override;
  void SetAllFromText(std::u16string_view text) override;
  bool HoldValue(std::uint8_t* data, int size) const override;
  // Whether values are held to the minimum and maximum (the panel side was given a range).
  void SetRangeHeld(bool held) { rangeHeld_ = held; }

  // The voice's value at the patch index (the type's zero when there is none).
  T GetTypedValue(int voice) const;

 protected:
  bool IsAboveZero(int voice) const override;

 private:
  T FromNormalized(float x) const;

  bool rangeHeld_ = false;
};

using DspParameterText = dsp_patch_parameter<std::u16string, MetaData_filename>;
using DspParameterEnum = dsp_patch_parameter<int, MetaData_enum>;
using DspParameterFloat = dsp_patch_parameter<float, MetaData_ranged<float>>;
using DspParameterBool = dsp_patch_parameter<bool, MetaData_none>;
using DspParameterInt = dsp_patch_parameter<int, MetaData_ranged<int>>;
using DspParameterBlob = dsp_patch_parameter<MpBlob, MetaData_none>;

extern template class dsp_patch_parameter<std::u16string, MetaData_filename>;
extern template class dsp_patch_parameter<int, MetaData_enum>;
extern template class dsp_patch_parameter<float, MetaData_ranged<float>>;
extern template class dsp_patch_parameter<bool, MetaData_none>;
extern template class dsp_patch_parameter<int, MetaData_ranged<int>>;
extern template class dsp_patch_parameter<MpBlob, MetaData_none>;
