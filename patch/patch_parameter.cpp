/*
 * Keeps a parameter's values in one store per voice and passes field writes, DSP messages and
 * loaded records into those stores. A value write runs from SetFieldRaw into StoreValueField,
 * which checks it, holds it to the range, stores it, sends it to the DSP side and tells the
 * manager. Writes to the other fields change a member inside SetFieldRaw and end in TellManager. A
 * "ppc" message from the DSP side takes the same road with applyingFromDsp_ raised, so its values
 * are not sent back. CreateStorage has to run first: without stores there is no valid voice, and
 * value writes are dropped. When the engine starts, AttachDspParameter copies the settled state
 * into the twin.
 */
#include "patch/patch_parameter.h"

#include <algorithm>
#include <cstring>

#include "document/file_version.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/inter_thread_queue.h"
#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "platform/archive/archive.h"
#include "platform/text/numbers.h"

namespace patch_parameter_cpp {
namespace {

// A null pointer or a size of zero or less gives an empty vector, so callers can hand over an
// empty text or blob without a test of their own.
std::vector<std::uint8_t> Bytes(const void* data, int size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return size > 0 && p != nullptr ? std::vector<std::uint8_t>(p, p + size)
                                  : std::vector<std::uint8_t>();
}

// Copies the memory of the value as it stands, so T has to be trivially copyable and the bytes are
// in the machine's own order.
template <typename T>
std::vector<std::uint8_t> BytesOf(const T& value) {
  return Bytes(&value, static_cast<int>(sizeof value));
}

std::vector<std::uint8_t> ByteOf(bool flag) { return {static_cast<std::uint8_t>(flag ? 1 : 0)}; }

// Counts two bytes per UTF-16 code unit and no terminator: "abc" gives 6, and a character outside
// the basic plane counts as two units, so 4.
int TextBytes(std::u16string_view text) { return static_cast<int>(text.size() * 2); }

// The size must match T exactly; otherwise `value` keeps what the caller put there. The copy goes
// through memcpy because the bytes may not be aligned for T.
template <typename T>
bool ReadFixed(const void* data, int bytes, T& value) {
  if (data == nullptr || bytes != static_cast<int>(sizeof(T))) return false;
  std::memcpy(&value, data, sizeof(T));
  return true;
}

}  // namespace
}  // namespace patch_parameter_cpp

// ---------------------------------------------------------------------------------------------
// Raw value conversions

std::vector<std::uint8_t> CopyValueBytes(std::u16string_view text) {
  return patch_parameter_cpp::Bytes(text.data(), patch_parameter_cpp::TextBytes(text));
}

std::vector<std::uint8_t> CopyValueBytes(const MpBlob& blob) {
  return patch_parameter_cpp::Bytes(blob.GetData(), blob.GetSize());
}

int ValueByteSize(std::u16string_view text) { return patch_parameter_cpp::TextBytes(text); }
int ValueByteSize(const MpBlob& blob) { return blob.GetSize(); }

void ValueFromBytes(const void* data, int size, std::u16string& text) {
  // Cleared before the checks, so input without data leaves an empty text and not the previous
  // one.
  text.clear();
  if (data == nullptr || size <= 0) return;
  // The integer division sets the length in code units: 7 bytes give 3 units and 6 bytes copied,
  // while a single byte gives none, which is why the copy below is guarded.
  text.resize(static_cast<std::size_t>(size) / 2);
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
}

void ValueFromBytes(const void* data, int size, MpBlob& blob) {
  // The size is forced to 0 when there is no data, so the blob is not asked to take bytes from a
  // null pointer.
  blob.SetValueRaw(data != nullptr && size > 0 ? size : 0, data);
}

std::u16string RawValueToText(int datatype, const void* data, int size) {
  float value = 0.0f;
  // A float whose size is not 4 bytes also falls through to the placeholder text.
  if (datatype == DT_FLOAT && patch_parameter_cpp::ReadFixed(data, size, value)) {
    std::u16string text = wv::FormatWide("%f", value);
    // "%f" does not switch to an exponent, so the largest floats need 39 digits before the point;
    // the cut bounds the result at 30 characters.
    if (text.size() > 30) text.resize(30);
    return text;
  }
  return u"??UNT??";
}

// ---------------------------------------------------------------------------------------------
// Construction

PatchParameter_base::PatchParameter_base() : persistent_(true) {}

// Makes no stores: until CreateStorage runs, GetVoiceCount is 0 and reads of the value field
// return nothing.
PatchParameter_base::PatchParameter_base(CUG* owner, const parameter_description& description)
    : name_(description.name),
      automationId_(description.automation),
      private_((description.flags & IO_PRIVATE_PARAMETER) != 0),
      persistent_((description.flags & IO_PERSISTENT) != 0),
      owner_(owner),
      parameterId_(description.id),
      polyphonic_((description.flags & IO_POLYPHONIC) != 0),
      polyphonicGate_((description.flags & IO_POLYPHONIC_GATE) != 0) {}

// Popping from the back fixes the order of destruction, which the vector's own destructor leaves
// open.
PatchParameter_base::~PatchParameter_base() {
  // The stores go last first.
  while (!storages_.empty()) storages_.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Programs and storage

bool PatchParameter_base::IgnoresPatchChange() {
  // The parameter's own flag decides first; the container is asked only when it is clear. The cast
  // yields null for an owner without a parent or with a parent that is no such scope, and the
  // parameter then follows program changes.
  if (ignorePatchChange_) return true;
  if (owner_ == nullptr) return false;
  auto* scope = dynamic_cast<IProgramChangeScope*>(owner_->GetParent());
  return scope != nullptr && scope->IgnoresProgramChange();
}

int PatchParameter_base::GetEffectivePatch() {
  // Slot 0 is where a parameter with one value keeps it, so it also serves while no manager is
  // set.
  if (IgnoresPatchChange() || manager_ == nullptr) return 0;
  return manager_->GetCurrentPatch();
}

int PatchParameter_base::GetStoredPatchCount() const {
  // The first store answers for all voices, since CreateStorage and UpdatePatchCount give every
  // store the same count.
  return storages_.empty() ? 0 : storages_.front()->GetPatchCount();
}

void PatchParameter_base::SetIgnorePatchChange(bool ignore) {
  // Set before the update, because UpdatePatchCount reads the flag through GetPatchCount: setting
  // it takes the count from 128 to 1, and clearing it gives 128 again unless the container still
  // ignores programs.
  ignorePatchChange_ = ignore;
  UpdatePatchCount();
}

void PatchParameter_base::UpdatePatchCount() {
  if (storages_.empty()) return;
  const int count = GetPatchCount();
  for (auto& storage : storages_) storage->SetPatchCount(count);
  // The effective patch may have moved with the flag, for instance from program 5 to slot 0, so
  // clients need the value that now applies.
  BroadcastField(FT_VALUE, 0);
  BroadcastField(FT_NORMALIZED, 0);
}

void PatchParameter_base::CreateStorage(bool fill, int patch_count) {
  storages_.clear();
  // polyphonic_ is read here and not later, so it has to be settled before the stores are made.
  const int voices = polyphonic_ ? kPolyphonicVoices : 1;
  if (patch_count == -1) patch_count = GetPatchCount();
  const int patches = PatchStorageBase::ClampPatchCount(patch_count);
  // The byte size of the default becomes the slot size of a fixed-size value; a negative answer
  // counts as 0.
  const int value_size = std::max(GetFieldSize(FT_DEFAULT, 0, -1), 0);
  for (int v = 0; v < voices; ++v) {
    if (IsVariableSize()) {
      storages_.push_back(std::make_unique<PatchStorageVariableSize>(patches));
    } else {
      storages_.push_back(std::make_unique<PatchStorageFixedSize>(patches, value_size));
    }
  }
  // Serialize asks for no fill because it writes the recorded values straight afterwards.
  if (!fill) return;
  const RawField value = GetFieldRaw(FT_DEFAULT, 0, -1);
  const std::uint8_t* data = value && !value->empty() ? value->data() : nullptr;
  const int size = value ? static_cast<int>(value->size()) : 0;
  for (auto& storage : storages_) {
    for (int p = 0; p < patches; ++p) storage->SetValue(data, size, p);
  }
}

const PatchStorageBase* PatchParameter_base::GetStorage(int voice) const {
  // With no stores the count is 0, so this test also covers a parameter whose storage was freed or
  // not yet made.
  return voice >= 0 && voice < GetVoiceCount() ? storages_[voice].get() : nullptr;
}

// Sends nothing to the DSP side and broadcasts no field, but a change in voice 0 still reaches the
// manager through OnValueStored. The patch is not checked here; the store's SetValue gets it as
// given.
bool PatchParameter_base::StoreRaw(const void* data, int bytes, int voice, int patch) {
  if (voice < 0 || voice >= GetVoiceCount()) return false;
  const bool changed = storages_[voice]->SetValue(data, bytes, patch);
  if (changed && voice == 0 && manager_ != nullptr) manager_->OnValueStored(*this, patch);
  return changed;
}

int PatchParameter_base::GetOwnerHandle() const {
  return owner_ != nullptr ? static_cast<UniqueSnowflake*>(owner_)->GetHandle() : -1;
}

std::u16string PatchParameter_base::GetLongName() {
  return (owner_ != nullptr ? owner_->GetPath() : std::u16string()) + u"/" + name_;
}

// The source argument is unused: the value copied is that of the effective current patch.
void PatchParameter_base::CopyPatch(int /*source*/, int first, int last) {
  if (IgnoresPatchChange()) return;
  // This is a copy of the bytes, so writing over the range, which may include the current patch
  // itself, cannot alter what is being copied.
  const RawField value = GetFieldRaw(FT_VALUE, 0, -1);
  if (!value) return;
  // The range is cut to the existing programs: -3 to 200 becomes 0 to 127, and a first above last
  // copies nothing.
  first = std::max(first, 0);
  last = std::min(last, kPatches - 1);
  for (int p = first; p <= last; ++p) {
    // Going through SetFieldRaw gives each changed patch its own message to the DSP side, which
    // StoreRaw would not.
    SetFieldRaw(FT_VALUE, value->data(), static_cast<int>(value->size()), 0, p);
  }
}

// The argument is unused because the values are looked up through GetEffectivePatch, so the
// manager's current patch has to be switched before this call.
void PatchParameter_base::OnPatchChange(int /*patch*/) {
  if (IgnoresPatchChange()) return;
  BroadcastField(FT_VALUE, 0);
  BroadcastField(FT_NORMALIZED, 0);
}

void PatchParameter_base::BroadcastField(int field, int voice) {
  if (manager_ == nullptr) return;
  const RawField value = GetFieldRaw(field, voice, -1);
  // The size comes from GetFieldSize and not from the bytes read, since the two can differ: a text
  // parameter's menu items have bytes but a reported size of 0.
  const int size = GetFieldSize(field, voice, -1);
  const void* data = value && !value->empty() ? value->data() : nullptr;
  manager_->OnParameterChanged(*this, field, voice, data, data != nullptr ? size : 0);
}

void PatchParameter_base::TellManager(int field, int voice, int patch, const void* data,
                                      int bytes) {
  if (manager_ == nullptr) return;
  // Clients show the current program, so an edit of program 7 while program 3 is current is not
  // reported.
  if (patch != -1 && patch != GetEffectivePatch()) return;
  manager_->OnParameterChanged(*this, field, voice, data, bytes);
}

// ---------------------------------------------------------------------------------------------
// The field protocol

void PatchParameter_base::StoreValueField(const void* data, int bytes, int voice, int patch) {
  // The voice is tested before it indexes the stores, and -1 is resolved to a real patch before
  // the patch is tested.
  if (voice < 0 || voice >= GetVoiceCount()) return;
  if (patch == -1) patch = GetEffectivePatch();
  PatchStorageBase& storage = *storages_[voice];
  if (patch < 0 || patch >= storage.GetPatchCount()) return;
  if (!IsVariableSize() && bytes != storage.GetSize(patch)) return;
  // A typed readout, a control, a message of the DSP side or an old chunk's text: held to the
  // range before the store, the DSP side or the panel sees it.
  std::uint8_t held[8];
  // HoldValue works in place and the caller's bytes are const, so values of up to 8 bytes are
  // copied first. Variable-size values skip the range step.
  if (!IsVariableSize() && bytes > 0 && bytes <= static_cast<int>(sizeof held)) {
    std::memcpy(held, data, static_cast<std::size_t>(bytes));
    if (!HoldValue(held, bytes)) return;
    // From here on the store, the DSP side and the clients get the held value and not the one
    // passed in. The buffer lives until the function returns, which outlasts these uses.
    data = held;
  }
  const bool changed = storage.SetValue(data, bytes, patch);
  // With program 3 current, a write to program 7 is stored and sent to the DSP side, but no client
  // is told.
  const bool current = patch == GetEffectivePatch();
  if (changed) {
    // The shell hears of the store once the value is on its way to the DSP side: a host's value
    // the DSP side takes meanwhile is then seen by either side's check (the shell's host words).
    if (!applyingFromDsp_) SendValueToDsp(false, patch, voice);
    // Voice 0 alone stands for the parameter here; changes in the other voices reach the manager
    // through the field broadcasts.
    if (voice == 0 && manager_ != nullptr) manager_->OnValueStored(*this, patch);
    if (current) BroadcastField(FT_NORMALIZED, voice);
  }
  // The clients hear even an unchanged store.
  if (current && manager_ != nullptr) {
    manager_->OnParameterChanged(*this, FT_VALUE, voice, data, bytes);
  }
}

void PatchParameter_base::SetFieldRaw(int field, const void* data, int bytes, int voice,
                                      int patch) {
  // Null data is accepted with a size of 0, which is how a text field is emptied.
  if (bytes < 0 || (bytes > 0 && data == nullptr)) return;
  const auto* byte = static_cast<const std::uint8_t*>(data);
  // A case that returns has refused the write or reported it already; a case that breaks reaches
  // TellManager at the end.
  switch (field) {
    case FT_VALUE:
      StoreValueField(data, bytes, voice, patch);
      return;  // tells the manager itself
    case FT_SHORT_NAME:
      ValueFromBytes(data, bytes, name_);
      // The long name is built from the short one, so its clients have to hear of the change too.
      BroadcastField(FT_LONG_NAME, voice);
      break;
    case FT_MENU_SELECTION: {
      std::int32_t item = 0;
      if (!patch_parameter_cpp::ReadFixed(data, bytes, item)) return;
      // Learn and UnLearn come back into SetFieldRaw for the automation field, so clients hear of
      // that field before they hear of the menu selection.
      RunMenuItem(item);
      break;
    }
    case FT_IGNORE_PROGRAM_CHANGE:
      // The exact size test also guards byte[0], which may not be read when the data is empty.
      if (bytes != 1) return;
      SetIgnorePatchChange(byte[0] != 0);
      break;
    case FT_PRIVATE:
      if (bytes != 1) return;
      private_ = byte[0] != 0;
      break;
    case FT_AUTOMATION: {
      std::int32_t id = 0;
      if (!patch_parameter_cpp::ReadFixed(data, bytes, id)) return;
      // Stored before the send, because SendAutomationToDsp takes the id from the member.
      automationId_ = id;
      SendAutomationToDsp();
      break;
    }
    case FT_AUTOMATION_SYSEX:
      ValueFromBytes(data, bytes, sysex_);
      SendSysexToDsp();
      break;
    case FT_GRAB:
      if (bytes != 1) return;
      grab_ = byte[0] != 0;
      break;
    case FT_NORMALIZED: {
      float x = 0.0f;
      if (!patch_parameter_cpp::ReadFixed(data, bytes, x)) return;
      SetNormalized(x);
      break;
    }
    default:
      break;  // nothing to store; the manager is still told
  }
  TellManager(field, voice, patch, data, bytes);
}

// No value means an unknown field or a voice or patch outside the stores, whereas an empty vector
// is a real but empty value, such as an empty text.
RawField PatchParameter_base::GetFieldRaw(int field, int voice, int patch) {
  switch (field) {
    case FT_VALUE: {
      const PatchStorageBase* storage = GetStorage(voice);
      if (storage == nullptr) return std::nullopt;
      if (patch == -1) patch = GetEffectivePatch();
      if (patch < 0 || patch >= storage->GetPatchCount()) return std::nullopt;
      return patch_parameter_cpp::Bytes(storage->GetData(patch), storage->GetSize(patch));
    }
    case FT_SHORT_NAME:
      return CopyValueBytes(name_);
    case FT_LONG_NAME:
      return CopyValueBytes(GetLongName());
    case FT_MENU_ITEMS:
      return CopyValueBytes(kMenuItems);
    case FT_MENU_SELECTION:
      return patch_parameter_cpp::BytesOf(std::int32_t{-1});
    case FT_IGNORE_PROGRAM_CHANGE:
      return patch_parameter_cpp::ByteOf(ignorePatchChange_);
    case FT_PRIVATE:
      return patch_parameter_cpp::ByteOf(private_);
    case FT_AUTOMATION:
      return patch_parameter_cpp::BytesOf(static_cast<std::int32_t>(automationId_));
    case FT_AUTOMATION_SYSEX:
      return CopyValueBytes(sysex_);
    case FT_GRAB:
      return patch_parameter_cpp::ByteOf(grab_);
    case FT_NORMALIZED:
      return patch_parameter_cpp::BytesOf(GetNormalized());
    case FT_FIELD_16:
      return patch_parameter_cpp::ByteOf(false);
    default:
      return std::nullopt;
  }
}

int PatchParameter_base::GetFieldSize(int field, int voice, int patch) {
  switch (field) {
    case FT_VALUE: {
      const PatchStorageBase* storage = GetStorage(voice);
      if (storage == nullptr) return 0;
      return storage->GetSize(patch == -1 ? GetEffectivePatch() : patch);
    }
    case FT_SHORT_NAME:
      return patch_parameter_cpp::TextBytes(name_);
    case FT_LONG_NAME:
      return patch_parameter_cpp::TextBytes(GetLongName());
    case FT_MENU_ITEMS: {
      // The typed families override GetFieldType to give the datatype of the value; -1 matches
      // neither text nor blob if nothing is filled in.
      int datatype = -1;
      GetFieldType(FT_VALUE, &datatype);
      return datatype == DT_TEXT || datatype == DT_BLOB
                 ? 0
                 : patch_parameter_cpp::TextBytes(kMenuItems);
    }
    case FT_MENU_SELECTION:
    case FT_AUTOMATION:
    case FT_NORMALIZED:
      return 4;
    case FT_IGNORE_PROGRAM_CHANGE:
    case FT_PRIVATE:
    case FT_GRAB:
    case FT_FIELD_16:
      return 1;
    case FT_AUTOMATION_SYSEX:
      return patch_parameter_cpp::TextBytes(sysex_);
    default:
      return ParameterFieldSize(field);
  }
}

void PatchParameter_base::RunMenuItem(int item) {
  switch (item) {
    case 1:
    case 2: {
      const std::int32_t id = item == 1 ? -2 : -1;  // learn pending / no binding
      // Writing through the field rather than the member sends the new id to the DSP side and
      // tells the clients.
      SetFieldRaw(FT_AUTOMATION, &id, 4, 0, -1);
      break;
    }
    case 3:
      OpenAssignControllerDialog(
          manager_ != nullptr ? manager_->GetAssignControllerDialog() : nullptr, manager_, *this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// IGuiHostParameter

int PatchParameter_base::GetAutomatable(bool* automatable) {
  // A private parameter is reported as not automatable whatever its family answers. Like the
  // getters below, this one skips a null pointer and still returns 0.
  if (automatable != nullptr) *automatable = IsAutomatable() && !IsPrivate();
  return 0;
}

int PatchParameter_base::GetPolyphonic(bool* polyphonic) {
  if (polyphonic != nullptr) *polyphonic = polyphonic_;
  return 0;
}

int PatchParameter_base::GetAlwaysReported(bool* always) {
  if (always != nullptr) *always = IsAlwaysReported();
  return 0;
}

int PatchParameter_base::GetPrivate(bool* is_private) {
  if (is_private != nullptr) *is_private = IsPrivate();
  return 0;
}

int PatchParameter_base::GetHandle(int* handle) {
  if (handle != nullptr) *handle = UniqueSnowflake::GetHandle();
  return 0;
}

int PatchParameter_base::GetFieldType(int field, int* datatype) {
  if (datatype != nullptr) *datatype = ParameterFieldDatatype(field);
  return 0;
}

// Differs from the five-argument overload in argument order as well as count: here the voice
// precedes the data. It returns 0 even when the write is refused.
int PatchParameter_base::SetFieldRaw(int field, int voice, const void* data, int bytes) {
  SetFieldRaw(field, data, bytes, voice, -1);
  return 0;
}

int PatchParameter_base::GetFieldSize(int field, int voice, int* bytes) {
  if (bytes != nullptr) *bytes = GetFieldSize(field, voice, -1);
  return 0;
}

int PatchParameter_base::GetFieldRaw(int field, int voice, RawField* data) {
  if (data != nullptr) *data = GetFieldRaw(field, voice, -1);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Messages

void PatchParameter_base::SendValueToDsp(bool loaded, int patch, int voice) {
  const PatchStorageBase* storage = GetStorage(voice);
  if (manager_ == nullptr || panelOnly_ || storage == nullptr) return;
  const int size = storage->GetSize(patch);
  my_string_output_stream out;
  // The receiver has to know the flags to read this, as nothing in the bytes names the optional
  // parts. A monophonic float takes 1 + 4 + 4 = 9 bytes, a polyphonic one 13, and a monophonic
  // three-letter text 1 + 4 + 4 + 6 = 15.
  out << loaded << static_cast<std::int32_t>(patch);
  if (polyphonic_) out << static_cast<std::int32_t>(voice);
  if (IsVariableSize()) out << static_cast<std::int32_t>(size);
  out.Write(storage->GetData(patch), size);
  manager_->SendToDsp(UniqueSnowflake::GetHandle(), "ppc", out.bytes().data(),
                      static_cast<int>(out.bytes().size()));
}

void PatchParameter_base::SendAutomationToDsp() {
  if (manager_ == nullptr || panelOnly_) return;
  // The copy pins the width to the 4 bytes sent below, whatever the size of int.
  const std::int32_t id = automationId_;
  manager_->SendToDsp(UniqueSnowflake::GetHandle(), "CCID", &id, 4);
}

void PatchParameter_base::SendSysexToDsp() {
  if (manager_ == nullptr || panelOnly_) return;
  my_string_output_stream out;
  out.WriteString(sysex_);
  manager_->SendToDsp(UniqueSnowflake::GetHandle(), "CCSX", out.bytes().data(),
                      static_cast<int>(out.bytes().size()));
}

void PatchParameter_base::OnMessage(int message_id, my_input_stream& in) {
  if (message_id == MessageId("lern")) {
    std::int32_t id = 0;
    in >> id;
    if (in.Failed()) return;
    // Set directly and not through SetFieldRaw, which would send the id back to the DSP side it
    // came from. A short payload has already returned, leaving the old binding.
    automationId_ = id;
    BroadcastField(FT_AUTOMATION, 0);
  } else if (message_id == MessageId("ppc")) {
    bool no_host_report = false;
    in >> no_host_report;
    if (in.Failed()) return;
    // Held over the whole batch, so every value in the message is stored under the same flag, and
    // the earlier state returns afterwards.
    FlagScope hold(noHostReport_, no_host_report);
    ReadPatchValues(in);
  } else if (message_id == MessageId("ppca")) {
    float x = 0.0f;
    in >> x;
    if (!in.Failed()) SetNormalized(x);
  }
}

void PatchParameter_base::ReadPatchValues(my_input_stream& in) {
  if (storages_.empty()) return;
  // Fixed-size messages carry no byte count, so the slot size of the first store tells how many
  // bytes follow.
  const int fixed_size = storages_.front()->GetSize(0);
  std::vector<std::uint8_t> bytes;
  std::int32_t voice = 0;
  in >> voice;
  // One monophonic float for program 3 reads as voice 0, patch 3, four value bytes and the closing
  // -1, 16 bytes in all.
  while (!in.Failed() && voice != -1) {
    std::int32_t patch = 0;
    in >> patch;
    std::int32_t size = fixed_size;
    if (IsVariableSize()) in >> size;
    // Checked against what is left before the buffer is resized, so a wrong count cannot cause a
    // huge allocation. Values read earlier in the message stay stored.
    if (in.Failed() || size < 0 || size > in.Remaining()) return;
    bytes.resize(static_cast<std::size_t>(size));
    if (!in.Read(bytes.data(), size)) return;
    {
      // Keeps StoreValueField from sending the value back as another "ppc". The scope covers one
      // value, so the flag is restored before the next is read.
      FlagScope applying(applyingFromDsp_);
      // An unknown voice or patch is refused in there, but its bytes are already consumed, so the
      // next entry is still read from the right place.
      SetFieldRaw(FT_VALUE, bytes.data(), size, voice, patch);
    }
    in >> voice;
  }
}

void PatchParameter_base::WriteValue(my_output_stream& out) {
  const PatchStorageBase* storage = GetStorage(0);
  const int patch = GetEffectivePatch();
  const int size = storage != nullptr ? storage->GetSize(patch) : 0;
  // Without a store, a text or blob still writes a count of 0, while a fixed-size value writes
  // nothing.
  if (IsVariableSize()) out << static_cast<std::int32_t>(size);
  if (size > 0) out.Write(storage->GetData(patch), size);
}

// ---------------------------------------------------------------------------------------------
// The DSP twin

const InterfaceObject* PatchParameter_base::FindDspPin(int& position) const {
  position = -1;
  const Module_Info* type = owner_ != nullptr ? owner_->GetModuleInfo() : nullptr;
  if (type == nullptr) return nullptr;
  int n = 0;
  for (const auto& [id, pin] : type->dsp_pins()) {
    const int f = pin->GetFlags();
    const bool gui = (f & IO_UI_COMMUNICATION) != 0;
    const bool gui_parameter = gui && (f & IO_PARAMETER_SCREEN) != 0;
    // Plain GUI pins are passed over without being counted, so positions run over the run-time
    // pins alone: with a GUI pin, an audio pin and then the parameter's pin, the result is 1 and
    // not 2.
    if (gui && !gui_parameter) continue;
    if ((f & (IO_PATCH_STORE | IO_PARAMETER_SCREEN)) != 0 &&
        pin->GetParameterId() == parameterId_) {
      position = n;
      return pin.get();
    }
    ++n;
  }
  return nullptr;
}

namespace patch_parameter_cpp {
namespace {

// Whether `pin` carries a value its module reports to the panel: an output that is no GUI
// parameter pin.
bool ReportsToPanel(const InterfaceObject* pin) {
  return pin != nullptr && pin->GetDirection() == DR_OUT &&
         (pin->GetFlags() & IO_UI_COMMUNICATION) == 0;
}

}  // namespace
}  // namespace patch_parameter_cpp

bool PatchParameter_base::IsModuleReading() const {
  int position = -1;
  return patch_parameter_cpp::ReportsToPanel(FindDspPin(position));
}

void PatchParameter_base::AttachDspParameter(dsp_patch_parameter_base& twin) {
  twin.handle = UniqueSnowflake::GetHandle();
  int position = -1;
  const InterfaceObject* pin = FindDspPin(position);
  // A value the module reports starts from the module, not from the panel's store.
  const bool copy_values = !patch_parameter_cpp::ReportsToPanel(pin);
  twin.SetPolyphonic(polyphonic_, polyphonicGate_);
  twin.SetReportAtOnce(sendImmediately_);
  // A parameter without stores still gives its twin one patch and one voice.
  const int patches = std::max(GetStoredPatchCount(), 1);
  // The twin's storage gets its size before the loop below writes values into it.
  twin.SetStorageSize(patches, std::max(GetVoiceCount(), 1));
  if (copy_values) {
    for (int v = 0; v < GetVoiceCount(); ++v) {
      const PatchStorageBase& storage = *storages_[v];
      for (int p = 0; p < storage.GetPatchCount(); ++p) {
        twin.SetStoredValue(storage.GetData(p), storage.GetSize(p), p, v);
      }
    }
  }
  CopyMetaDataToDsp(twin);
  twin.SetSysex(sysex_);
  twin.SetAutomationId(automationId_);
  twin.SetModuleHandle(GetOwnerHandle());
  // Pins collected with AddDspPlug take precedence over the position found above, which is -1 when
  // the owner's type has no matching pin.
  if (!dspPlugs_.empty()) {
    twin.AttachPlugs(dspPlugs_);
  } else {
    twin.BindToModule(position);
  }
  // These are plain pointers to run-time pins, so keeping them could hand pins of an earlier
  // engine run to the next twin.
  dspPlugs_.clear();
}

// ---------------------------------------------------------------------------------------------
// The stored record

void PatchParameter_base::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  // The version decides where the record ends, and the order of reads is the record's layout.
  // Version 95395, for example, holds the handle, the design plug and the name, then stops; later
  // members keep their initial values.
  const int version = get_file_version();
  const std::int32_t handle = archive.ReadInt();
  SetHandle(handle);
  // Older records have no separate legacy id, so the handle takes its place; from 111000 on it is
  // read further down.
  if (version < 111000) legacyId_ = handle;
  if (version <= 95310) return;
  designPlug_ = ReadPlugReference(archive);
  if (version <= 95390) return;
  name_ = archive.ReadString();
  if (version <= 95400) return;
  ignorePatchChange_ = archive.ReadByte() != 0;
  automationId_ = archive.ReadInt();
  if (version >= 111000) sysex_ = archive.ReadString();
  if (version <= 95600) return;
  private_ = archive.ReadByte() != 0;
  if (version < 111000) {
    // These records end here, with no owner, parameter id or values, so no stores are made.
    parameterId_ = -1;
    return;
  }
  if (version >= 111360) legacyKind_ = archive.ReadByte();
  hostControlName_ = archive.ReadString();
  legacyId_ = archive.ReadInt();
  owner_ = archive.ReadObjectOf<CUG>();
  parameterId_ = archive.ReadInt();
  polyphonic_ = archive.ReadByte() != 0;
  polyphonicGate_ = archive.ReadByte() != 0;
  // The counts are the design's: values beyond this parameter's own voices or programs are read
  // and dropped.
  const std::int32_t voices = archive.ReadInt();
  const std::int32_t patches = archive.ReadInt();
  // Has to follow the reading of polyphonic_, which decides between 128 stores and one.
  CreateStorage(false, patches);
  // Multiplied in 64 bits because two 32-bit counts can overflow: 70000 times 70000 is 4.9
  // billion. A negative count gives 0 here and runs no loop below.
  const std::int64_t count =
      voices > 0 && patches > 0 ? static_cast<std::int64_t>(voices) * patches : 0;
  // Tested before the loops start; 4 is the least a value can take, namely its own byte count.
  archive.CheckCount(static_cast<std::uint64_t>(count), 4);
  for (std::int32_t v = 0; v < std::max(voices, 0); ++v) {
    for (std::int32_t p = 0; p < std::max(patches, 0); ++p) {
      const std::int32_t size = archive.ReadInt();
      // A negative size has to be caught before the cast below, which would turn it into an
      // enormous unsigned number.
      if (size < 0) archive.Fail(wv::kArchiveGeneric);
      const auto bytes = archive.ReadBytes(static_cast<std::uint64_t>(size));
      // StoreRaw keeps loading quiet, with no message to the DSP side, and returns false for a
      // voice beyond the stores; the bytes are read either way, which keeps the archive in step.
      StoreRaw(bytes.data(), size, v, p);
    }
  }
}
