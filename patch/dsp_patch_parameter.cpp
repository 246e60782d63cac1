/*
 * Holds a parameter's values per voice and patch on the audio side and moves them between the
 * panel, automation, module pins and MIDI output. Automation values are stored, sent to the pins
 * and reported by NotifyGui; values from a pin are just stored and reported. Panel values are
 * stored by ReadValue and, when their patch is current, go out through ResendValue. The base class
 * works on raw bytes and sizes, and the template gives them a type, a range and a normalised form.
 * Storage must be sized before values are set, and plugs attached or bound before they can be
 * driven.
 */
#include "patch/dsp_patch_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio_master_interface.h"
#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "engine/voice_list.h"
#include "patch/automation_ids.h"
#include "patch/dsp_patch_manager.h"
#include "values/value_from_text.h"

dsp_patch_parameter_base::~dsp_patch_parameter_base() {
  // Uses the engine that was given this pointer, not Engine(), which prefers the manager's and
  // could name a different one.
  if (registeredWith_ != nullptr) registeredWith_->ForgetTarget(this);
}

IWvAudioMaster* dsp_patch_parameter_base::Engine() const {
  if (manager_ != nullptr && manager_->Engine() != nullptr) return manager_->Engine();
  // A parameter without a manager, or whose manager has no engine, still reaches the one it
  // registered with.
  return registeredWith_;
}

void dsp_patch_parameter_base::Register() {
  IWvAudioMaster* engine = Engine();
  // Handle 0 counts as no handle yet; RegisterNewHandle is the way to get one from the engine.
  if (engine == nullptr || handle == 0) return;
  engine->RegisterHandle(this, handle);
  registeredWith_ = engine;
}

void dsp_patch_parameter_base::RegisterNewHandle() {
  IWvAudioMaster* engine = Engine();
  if (engine == nullptr) return;
  engine->RegisterNewHandle(this);
  registeredWith_ = engine;
}

// ---------------------------------------------------------------------------------------------
// Messages

void dsp_patch_parameter_base::ReceiveUiMessage(int id, my_input_stream& in) {
  if (id == MessageId("ppc")) {
    bool loaded = false;
    std::int32_t patch = 0;
    std::int32_t voice = 0;
    in >> loaded >> patch;
    // The voice is in the message just for polyphonic parameters, and after the patch. QueWrite's
    // "ppc" differs: it carries a voice for each value and puts it before the patch.
    if (polyphonic_) in >> voice;
    if (in.Failed() || !ReadValue(in, voice, patch)) return;
    // A value for another patch is stored silently and is heard once that program is selected.
    // `loaded` marks the value as a program's, to be taken at once.
    if (patch == PatchIndex()) ResendValue(loaded, voice);
  } else if (id == MessageId("CCID")) {
    std::int32_t automation_id = 0;
    in >> automation_id;
    if (!in.Failed()) SetAutomationId(automation_id);
  } else if (id == MessageId("CCSX")) {
    std::u16string text;
    // The read goes into a local first, so a message that fails to read leaves the old template in
    // place.
    if (in.ReadString(text)) sysex_ = std::move(text);
  } else if (id == MessageId("meta")) {
    ReadMetaData(in);
  }
}

bool dsp_patch_parameter_base::ReadValue(my_input_stream& in, int voice, int patch) {
  int size = GetFixedSize();
  const void* data = nullptr;
  std::uint8_t fixed[8] = {};
  if (IsVariableSize()) {
    std::int32_t count = 0;
    in >> count;
    // The count is checked against the bytes left before the buffer grows, so a wrong length can't
    // ask for more memory than the message holds.
    if (in.Failed() || count < 0 || count > in.Remaining()) return false;
    try {
      scratch_.resize(static_cast<std::size_t>(count));
    } catch (...) {
      // Running out of memory drops this one value; the exception must not leave the message
      // handler.
      return false;
    }
    size = count;
    data = scratch_.data();
    if (!in.Read(scratch_.data(), count)) return false;
  } else {
    if (size > static_cast<int>(sizeof fixed) || !in.Read(fixed, size)) return false;
    // Fixed-size values are brought into range in place before they are stored, while a refused
    // one (a float that is NaN or infinite) drops the message. Text and blobs skip this step.
    if (!HoldValue(fixed, size)) return false;
    data = fixed;
  }
  if (voice < 0 || voice >= GetVoiceCount()) return false;
  if (patch < 0 || patch >= storages_[voice]->GetPatchCount()) return false;
  storages_[voice]->SetValue(data, size, patch);
  return true;
}

void dsp_patch_parameter_base::WriteValue(my_output_stream& out, int voice, int patch) const {
  const PatchStorageBase* s = GetStorage(voice);
  const int size = s != nullptr ? s->GetSize(patch) : 0;
  // Text and blobs carry their byte count in front, as ReadValue expects; an empty one is just the
  // count 0.
  if (IsVariableSize()) out << static_cast<std::int32_t>(size);
  if (size > 0) out.Write(s->GetData(patch), size);
}

// The payload: uint8 no-host-report flag, then for each voice from the first and each dirty
// patch from the highest down {int32 voice, int32 patch, value}, then int32 -1. Its length is
// 1 + 4 + the sum of (8 + value size, + 4 for text and blobs).
void dsp_patch_parameter_base::QueWrite(my_output_stream& out) {
  const bool variable = IsVariableSize();
  std::int32_t length = 1 + 4;
  for (const auto& s : storages_) {
    if (!s->AnyDirty()) continue;
    for (int p = s->GetPatchCount() - 1; p >= 0; --p) {
      // The length goes out ahead of the values, so this pass must select the same patches as the
      // writing loop below. One dirty patch of a float gives 5 + 8 + 4 = 17 bytes; one of a 6-byte
      // text gives 5 + 8 + 6 + 4 = 23.
      if (s->IsPatchDirty(p)) length += 8 + s->GetSize(p) + (variable ? 4 : 0);
    }
  }
  out << static_cast<std::int32_t>(handle) << MessageId("ppc") << length;
  out << !changedByDsp_;
  for (int v = 0; v < GetVoiceCount(); ++v) {
    PatchStorageBase& s = *storages_[v];
    if (!s.AnyDirty()) continue;
    for (int p = s.GetPatchCount() - 1; p >= 0; --p) {
      if (!s.IsPatchDirty(p)) continue;
      out << static_cast<std::int32_t>(v) << static_cast<std::int32_t>(p);
      WriteValue(out, v, p);
      // Cleared as each value is written, so a later change marks the patch again and is reported
      // in its own turn.
      s.SetPatchDirty(p, false);
    }
  }
  out << static_cast<std::int32_t>(-1);
  changedByDsp_ = false;
}

// ---------------------------------------------------------------------------------------------
// Values

int dsp_patch_parameter_base::PatchIndex() const {
  // A parameter with one patch ignores program changes: its value stays at index 0 whatever the
  // manager's current patch is.
  if (storages_.empty() || storages_[0]->GetPatchCount() == 1 || manager_ == nullptr) return 0;
  return manager_->GetCurrentPatch();
}

const PatchStorageBase* dsp_patch_parameter_base::GetStorage(int voice) const {
  return voice >= 0 && voice < GetVoiceCount() ? storages_[voice].get() : nullptr;
}

const void* dsp_patch_parameter_base::GetValue(int voice, int& size) const {
  const PatchStorageBase* s = GetStorage(voice);
  // A voice out of range reads as an empty value, null with size 0, so callers must test before
  // they copy.
  if (s == nullptr) {
    size = 0;
    return nullptr;
  }
  const int patch = PatchIndex();
  size = s->GetSize(patch);
  return s->GetData(patch);
}

bool dsp_patch_parameter_base::SetStoredValue(const void* data, int size, int patch, int voice) {
  if (voice < 0 || voice >= GetVoiceCount()) return false;
  return storages_[voice]->SetValue(data, size, patch);
}

bool dsp_patch_parameter_base::StoreValue(const void* data, int size, int voice) {
  return SetStoredValue(data, size, PatchIndex(), voice);
}

void dsp_patch_parameter_base::SetValue(SampleTime time, int voice, const void* data, int size) {
  // When the storage answers false, neither the pins nor the panel hear of the value.
  if (!StoreValue(data, size, voice)) return;
  SendToPins(time, voice);
  NotifyGui(voice);
}

void dsp_patch_parameter_base::SendToPins(SampleTime time, int voice) {
  for (UPlug* plug : driven_) {
    // A note that can't start ends the delivery, and the remaining plugs get nothing either.
    if (!SendThrough(plug, time, voice, false)) return;
  }
}

// Sends the stored value, so it must be stored before this call. A monophonic value leaves through
// the plug's own module; a polyphonic one is set directly on the pins of the voice playing the
// key. Answers false just when a gate's note could not be started.
bool dsp_patch_parameter_base::SendThrough(UPlug* plug, SampleTime time, int voice, bool at_once) {
  int size = 0;
  const void* data = GetValue(voice, size);
  if (!polyphonic_) {
    plug->owner->SendPinData(time, plug, size, data, at_once);
    return true;
  }
  if (gate_) {
    if (auto* voices = dynamic_cast<VoiceList*>(plug->owner->parent)) {
      const int mode = manager_ != nullptr ? manager_->GetVoiceMode() : 0;
      // For a gate the voice index is the key: storing 1 for voice 60 starts key 60, and storing 0
      // releases it. This precedes the pin values below, which go to the voice playing that key.
      if (IsAboveZero(voice)) {
        if (voices->NoteOn(time, voice, kGateVelocity, mode, -1) == nullptr) return false;
      } else {
        voices->NoteOffMonoMode(time, voice, mode);
      }
    }
  }
  // Clones share their master's handle and every clone is wired to the plug: one delivery per
  // module, to the copy in the voice that plays the key.
  for (connector* wire : plug->connectors) {
    ug_base* module = wire->to->owner;
    // Skips the copies and keeps the master, whose handle then finds the right copy through the
    // voice list.
    if (module->GetCloneMaster() != module) continue;
    if (auto* voices = dynamic_cast<VoiceList*>(module->parent)) {
      voices->SetVoicePinValue(time, module->handle, wire->to->index, voice, size, data);
    }
  }
  return true;
}

// Each driven plug gets the value once, at the given time or its own module's time, whichever
// is later (that module wakes for it), and the MIDI automation follows once per driven plug. A
// MIDI program change gives its own sample: the modules the plugs drive run after the automator
// that decoded it, so the new program plays from that sample, whatever the host's block. A
// program's value (a program change, a load) is marked to be taken at once, while a value moved
// by hand or by the host may still glide.
void dsp_patch_parameter_base::ResendValue(bool origin_patch_change, int voice, SampleTime time) {
  if (IsBoundToOutput()) return;
  for (UPlug* plug : driven_) {
    ug_base* module = plug->owner;
    module->Wake();
    // ApplyCurrentPatch passes -1 when it has no time, and the module's clock then wins. A time of
    // 480 on a module already at 512 gives 512, so nothing is sent into its past.
    const SampleTime at = std::max(time, module->clock);
    if (!SendThrough(plug, at, voice, origin_patch_change)) return;
    const float x = GetNormalized();
    // Written this way round so that NaN is left out along with negative values. Text and blobs
    // answer 0 and pass, so their SysEx template can still be sent.
    if (!(x >= 0.0f)) continue;
    auto* container = dynamic_cast<ug_container*>(module->parent);
    auto* out = container != nullptr
                    ? dynamic_cast<IAutomationMidiOutput*>(container->automatorOutput)
                    : nullptr;
    if (out != nullptr) out->SendAutomation(at, x, automationId_, sysex_, origin_patch_change);
  }
}

void dsp_patch_parameter_base::NotifyGui(int voice) {
  // Init sets -1 for parameters that exist on the DSP side alone; these have nothing to tell the
  // panel.
  if (moduleHandle_ < 0) return;
  changedByDsp_ = true;
  // The patch is marked at the moment of the change, so a program change before QueWrite runs
  // doesn't lose or misplace the value.
  if (voice >= 0 && voice < GetVoiceCount()) storages_[voice]->SetPatchDirty(PatchIndex(), true);
  IWvAudioMaster* engine = Engine();
  interThreadQue* queue = engine != nullptr ? engine->GetDspToGuiQueue() : nullptr;
  if (queue == nullptr) return;
  if (reportAtOnce_) {
    my_msg_que_output_stream out(*queue);
    QueWrite(out);
    out.Send();
    return;
  }
  // QueWrite reads the storage when it runs, so several changes made while waiting go out as one
  // report with the latest value.
  queue->AddWaitingClient(this);  // once: a waiting parameter is not added again
}

void dsp_patch_parameter_base::OnPinChanged(int voice, const UPlug* plug) {
  // A monophonic parameter has a single storage, so a pin in whichever voice reports into voice 0.
  if (!polyphonic_) voice = 0;
  StoreFromPlug(voice, plug);
  NotifyGui(voice);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void dsp_patch_parameter_base::SetStorageSize(int patch_count, int voice_count) {
  // Drops all earlier values; the caller has to fill the new storage. At least one voice is made,
  // so after this call voice 0 exists.
  storages_.clear();
  const int voices = std::clamp(voice_count, 1, VoiceList::kMaxVoices);
  const int patches = PatchStorageBase::ClampPatchCount(patch_count);
  for (int v = 0; v < voices; ++v) {
    if (IsVariableSize()) {
      storages_.push_back(std::make_unique<PatchStorageVariableSize>(patches));
    } else {
      storages_.push_back(std::make_unique<PatchStorageFixedSize>(patches, GetFixedSize()));
    }
  }
}

void dsp_patch_parameter_base::Init(const parameter_description& parameter,
                                    const InterfaceObject& pin, UPlug* plug) {
  moduleHandle_ = -1;
  const int f = pin.GetFlags();
  // Comes before the next two steps because both depend on it: BindController files a polyphonic
  // parameter under its kind bits, and the voice count follows from polyphonic_. Setting the id
  // again replaces the entry CreateParameter made before the flags were known.
  SetPolyphonic((f & IO_POLYPHONIC) != 0, (f & IO_POLYPHONIC_GATE) != 0);
  SetAutomationId(parameter.automation);
  SetStorageSize(
      (parameter.flags & IO_IGNORE_PATCH_CHANGE) != 0 ? 1 : PatchStorageBase::kMaxPatches,
      polyphonic_ ? VoiceList::kMaxVoices : 1);
  if (automationId_ == automation::kVoiceVirtualId) {
    // Each voice's own number: the id a polyphonic module in that voice reports under.
    for (int v = 0; v < GetVoiceCount(); ++v) {
      const std::int32_t number = v;
      storages_[v]->SetValue(&number, sizeof number, 0);
    }
    // The voice numbers are the values here, voice 5 holding 5, so the default text must not
    // overwrite them.
    return;
  }
  SetAllFromText(parameter.default_text);
}

bool dsp_patch_parameter_base::IsBoundToOutput() const {
  return boundPlug_ != nullptr && boundPlug_->direction == DR_OUT;
}

void dsp_patch_parameter_base::AddDrivenPlug(UPlug* plug) {
  // A plug listed twice would get each value twice, and its MIDI automation too.
  if (plug != nullptr && std::find(driven_.begin(), driven_.end(), plug) == driven_.end()) {
    driven_.push_back(plug);
  }
}

void dsp_patch_parameter_base::BindToModule(int pin_index) {
  Register();
  IWvAudioMaster* engine = Engine();
  auto* module =
      engine != nullptr ? dynamic_cast<ug_base*>(engine->FindModule(moduleHandle_)) : nullptr;
  // An unknown module or a pin index out of range leaves the parameter unbound and driving
  // nothing.
  if (module == nullptr || pin_index < 0 || pin_index >= module->GetPlugCount()) return;
  boundPlug_ = module->GetPlug(pin_index);
  if (boundPlug_->direction == DR_OUT) {
    auto* container = dynamic_cast<ug_container*>(module->parent);
    ug_base* watcher = container != nullptr ? container->GetPatchParameterWatcher() : nullptr;
    if (auto* w = dynamic_cast<IPatchParameterWatcher*>(watcher)) w->AddWatchedParameter(this);
    // For an output the value flows from the module to the parameter, so no driven plug is added
    // and ResendValue returns at once.
    return;
  }
  // The plug that feeds the bound input (for a patch value, the setter's output made for it).
  if (boundPlug_->IsConnected()) AddDrivenPlug(boundPlug_->connectors.front()->from);
}

// Feeds each input from an output on its container's parameter setter and drives that output. Null
// plugs, outputs and inputs whose container has no setter are passed over.
void dsp_patch_parameter_base::AttachPlugs(const std::vector<UPlug*>& inputs) {
  Register();
  for (UPlug* input : inputs) {
    if (input == nullptr || input->direction != DR_IN) continue;
    auto* container = dynamic_cast<ug_container*>(input->owner->parent);
    ug_base* setter = container != nullptr ? container->GetPatchParameterSetter() : nullptr;
    if (setter == nullptr) continue;
    // The gate, voice-active and voice-id parameters use fixed pins of the setter; other ids keep
    // -1 and get a new output for each input.
    int voice_pin = -1;
    if (automationId_ == automation::kVoiceGate) voice_pin = kSetterGatePin;
    if (automationId_ == automation::kVoiceActive) voice_pin = kSetterVoiceActivePin;
    if (automationId_ == automation::kVoiceVirtualId) voice_pin = kSetterVoiceIdPin;
    UPlug* output = nullptr;
    if (voice_pin >= 0) {
      if (voice_pin >= setter->GetPlugCount()) continue;
      output = setter->GetPlug(voice_pin);
      // Several inputs may share this fixed pin, hence the duplicate check. The output made in the
      // other branch is new and can't be in the list yet.
      AddDrivenPlug(output);
    } else {
      output = setter->AddPlug(std::make_unique<UPlug>(setter, DR_OUT, input->datatype));
      output->CreateValueStorage(setter->BlockSize());
      driven_.push_back(output);
    }
    ug_base::ConnectPlugs(output, input);
    output->pinFlags |= PF_VALUE_PENDING;
  }
}

void dsp_patch_parameter_base::SetAutomationId(int id) {
  automationId_ = id;
  // Binding needs the manager, so an id set before AddParameter is kept here but not entered in
  // the controller map.
  if (manager_ != nullptr) manager_->BindController(this, id);
}

// ---------------------------------------------------------------------------------------------
// The typed family

namespace dsp_patch_parameter_cpp {
namespace {

// Writes the stored form of a fixed-size value: one byte, 0 or 1, for bool and the plain memory of
// T otherwise. Callers pass 4 bytes, enough for int and float.
template <typename T>
void EncodeFixed(const T& value, std::uint8_t* out) {
  if constexpr (std::is_same_v<T, bool>) {
    out[0] = value ? 1 : 0;
  } else {
    std::memcpy(out, &value, sizeof(T));
  }
}

// Tells a ranged int from an enum, which has the same T but other metadata.
template <typename T, typename M>
constexpr bool kRanged = std::is_same_v<M, MetaData_ranged<T>>;

}  // namespace
}  // namespace dsp_patch_parameter_cpp

// Rebuilds the value from the bytes of the current patch. A fixed-size value whose size doesn't
// match, as for a voice out of range, comes back as zero or false.
template <typename T, typename M>
T dsp_patch_parameter<T, M>::GetTypedValue(int voice) const {
  int size = 0;
  const auto* data = static_cast<const std::uint8_t*>(GetValue(voice, size));
  if constexpr (std::is_same_v<T, std::u16string>) {
    // Sizes are in bytes and characters take two: 6 bytes make 3 characters, and an odd last byte
    // is dropped.
    std::u16string text(static_cast<std::size_t>(size) / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    return text;
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    MpBlob blob;
    blob.SetValueRaw(size, data);
    return blob;
  } else if constexpr (std::is_same_v<T, bool>) {
    return size == 1 && data != nullptr && data[0] != 0;
  } else {
    T value{};
    if (size == kFixedSize && data != nullptr) std::memcpy(&value, data, sizeof(T));
    return value;
  }
}

template <typename T, typename M>
T dsp_patch_parameter<T, M>::FromNormalized(float x) const {
  if constexpr (std::is_same_v<T, bool>) {
    // A bool switches at the midpoint: 0.5 is true, 0.49 is false, and so is NaN.
    return x >= 0.5f;
  } else if constexpr (kVariableSize) {
    return T{};
  } else {
    T value{};
    Meta::NormalizedToValue(x, value);
    return value;
  }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::SetFromAutomation(SampleTime time, int voice, float normalized) {
  if constexpr (kVariableSize) {
    SetValue(time, voice, nullptr, 0);  // automation gives an empty text or blob
  } else {
    std::uint8_t bytes[4];
    dsp_patch_parameter_cpp::EncodeFixed(FromNormalized(normalized), bytes);
    SetValue(time, voice, bytes, kFixedSize);
  }
}

template <typename T, typename M>
float dsp_patch_parameter<T, M>::GetNormalized() const {
  if constexpr (kVariableSize) {
    return 0.0f;
  } else if constexpr (std::is_same_v<T, bool>) {
    return BoolToNormalized(GetTypedValue(0));
  } else {
    // Voice 0 stands for the whole parameter here, for polyphonic ones as well.
    return Meta::ValueToNormalized(GetTypedValue(0));
  }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::SetNormalizedInPatch(float normalized, int patch) {
  if constexpr (!kVariableSize) {
    const int current = PatchIndex();
    const PatchStorageBase* storage = GetStorage(0);
    // A negative patch means the current one, and with a single patch there is no other to choose.
    if (patch < 0 || storage == nullptr || storage->GetPatchCount() == 1) patch = current;
    std::uint8_t bytes[4];
    dsp_patch_parameter_cpp::EncodeFixed(FromNormalized(normalized), bytes);
    if (!SetStoredValue(bytes, kFixedSize, patch, 0)) return;
    // Only the current patch is audible, so a value for another one is just stored. The false
    // marks it as moved by hand or host, free to glide.
    if (patch == current) ResendValue(false, 0);
  }
}

template <typename T, typename M>
bool dsp_patch_parameter<T, M>::HoldValue(std::uint8_t* data, int size) const {
  if constexpr (dsp_patch_parameter_cpp::kRanged<T, M>) {
    // A value of unexpected size passes unchanged; the size is not judged here.
    if (data == nullptr || size != kFixedSize) return true;
    T value{};
    std::memcpy(&value, data, sizeof(T));
    // The ends may come reversed: with minimum 10 and maximum 0 the value is held to 0..10, so 12
    // becomes 10. std::clamp needs its low end first.
    const T low = std::min(this->GetMinimum(), this->GetMaximum());
    const T high = std::max(this->GetMinimum(), this->GetMaximum());
    if constexpr (std::is_same_v<T, float>) {
      // NaN and infinity are refused even before a range is known, while an infinite or NaN end
      // switches the clamping off.
      if (!std::isfinite(value)) return false;
      if (!std::isfinite(low) || !std::isfinite(high)) return true;
    }
    // Until "meta" has brought a range, the ends are not the parameter's own and must not limit
    // its values.
    if (!rangeHeld_) return true;
    value = std::clamp(value, low, high);
    std::memcpy(data, &value, sizeof(T));
  } else if constexpr (std::is_same_v<M, MetaData_enum>) {
    if (data == nullptr || size != kFixedSize) return true;
    int value = 0;
    std::memcpy(&value, data, sizeof value);
    value = this->HeldToList(value);
    std::memcpy(data, &value, sizeof value);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (data != nullptr && size == 1) data[0] = data[0] != 0 ? 1 : 0;
  }
  return true;
}

template <typename T, typename M>
bool dsp_patch_parameter<T, M>::IsAboveZero(int voice) const {
  if constexpr (kVariableSize) {
    return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    return GetTypedValue(voice);
  } else {
    // For a gate this decides between note on and note off in SendThrough; zero and negative
    // values release.
    return GetTypedValue(voice) > 0;
  }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::ReadMetaData(my_input_stream& in) {
  if constexpr (dsp_patch_parameter_cpp::kRanged<T, M>) {
    T minimum{};
    T maximum{};
    in >> minimum >> maximum;
    // Both ends are read before either is set, so a message cut short changes neither.
    if (in.Failed()) return;
    this->SetMinimum(minimum);
    this->SetMaximum(maximum);
    rangeHeld_ = true;
  } else if constexpr (std::is_same_v<M, MetaData_enum>) {
    std::u16string list;
    if (in.ReadString(list)) this->SetEnumList(list);
  } else if constexpr (std::is_same_v<M, MetaData_filename>) {
    std::u16string extension;
    if (in.ReadString(extension)) this->SetFileExtension(extension);
  }
}

// The plug's value by its own datatype; a plug of another kind of value leaves the store alone.
template <typename T, typename M>
void dsp_patch_parameter<T, M>::StoreFromPlug(int voice, const UPlug* plug) {
  if (plug == nullptr || plug->variable == nullptr) return;
  const int dt = plug->datatype;
  if constexpr (std::is_same_v<T, std::u16string>) {
    if (dt != DT_TEXT) return;
    const auto& text = *plug->VariableAs<std::u16string>();
    StoreValue(text.data(), static_cast<int>(text.size() * 2), voice);
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    if (dt != DT_BLOB) return;
    const auto& blob = *plug->VariableAs<MpBlob>();
    StoreValue(blob.GetData(), blob.GetSize(), voice);
  } else {
    T value{};
    // The plug's variable is read with the type its datatype stands for, 16 bits for an enum and
    // 32 for an int, and then converted. Reading it as T directly would take the wrong bytes.
    if (dt == DT_ENUM) {
      value = static_cast<T>(*plug->VariableAs<std::int16_t>());
    } else if (dt == DT_INT) {
      value = static_cast<T>(*plug->VariableAs<std::int32_t>());
    } else if (dt == DT_BOOL) {
      // A float plug is left out for int parameters, so it falls through to the return and the
      // stored value stays.
      value = static_cast<T>(*plug->VariableAs<bool>() ? 1 : 0);
    } else if (dt == DT_FLOAT && !std::is_same_v<T, int>) {
      value = static_cast<T>(*plug->VariableAs<float>());
    } else {
      return;
    }
    std::uint8_t bytes[4];
    dsp_patch_parameter_cpp::EncodeFixed(value, bytes);
    StoreValue(bytes, kFixedSize, voice);
  }
}

template <typename T, typename M>
void dsp_patch_parameter<T, M>::SetAllFromText(std::u16string_view text) {
  T value{};
  ValueFromText(text, &value);
  // data will point into `value` or `bytes`, so both live until the loops below are done.
  const void* data = nullptr;
  int size = 0;
  std::uint8_t bytes[4];
  if constexpr (std::is_same_v<T, std::u16string>) {
    data = value.data();
    size = static_cast<int>(value.size() * 2);
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    data = value.GetData();
    size = value.GetSize();
  } else {
    dsp_patch_parameter_cpp::EncodeFixed(value, bytes);
    data = bytes;
    size = kFixedSize;
  }
  // The default goes to each voice and patch, so a program not yet touched starts from it too.
  for (int v = 0; v < GetVoiceCount(); ++v) {
    for (int p = 0; p < GetStorage(v)->GetPatchCount(); ++p) SetStoredValue(data, size, p, v);
  }
}

// The template's members are defined in this .cpp, so other files can link just the combinations
// listed here; a new value type needs its own line.
template class dsp_patch_parameter<std::u16string, MetaData_filename>;
template class dsp_patch_parameter<int, MetaData_enum>;
template class dsp_patch_parameter<float, MetaData_ranged<float>>;
template class dsp_patch_parameter<bool, MetaData_none>;
template class dsp_patch_parameter<int, MetaData_ranged<int>>;
template class dsp_patch_parameter<MpBlob, MetaData_none>;
