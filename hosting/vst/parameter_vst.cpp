/*
 * Presents a hosted plug-in's parameters, and the host's own program and patch-command entries, as
 * fields of raw bytes. A proxy keeps no copy of the value: reads and writes go through the owner
 * to the plug-in, and of the two only the controller id is stored here. A normalized write is read
 * back from the plug-in before the clients hear of it. Host parameters pass their work to the
 * owner's patch methods, and the iterator walks the proxies first, then the host handles. The int
 * methods answer 0 even when they refuse the input, so a caller cannot detect a refusal from the
 * result.
 */
#include "hosting/vst/parameter_vst.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "hosting/vst/ug_vst_plugin.h"

namespace parameter_vst_cpp {
namespace {

// Numbering continues from the explicit 1, so "Clear" is 2; parameter_vst::SetFieldRaw tests these
// numbers, and reordering the items means changing it too.
constexpr std::u16string_view kProxyMenuItems = u"Edit...=1,Clear";
// Numbered the same way, from "Copy Patch" as 1 to "Save Bank" as 5; the chosen number goes to
// DoPatchCommand as it is.
constexpr std::u16string_view kPatchCommandList =
    u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank";
// Indexed by id minus kFirst, so the order must follow the ids: 10003 gives "MidiChannelIn".
constexpr const char16_t* kHostNames[VstHostParameter::kCount] = {
    u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn", u"PatchCommands"};

// Two bytes per UTF-16 unit and no terminator: "Gain" becomes 8 bytes. Empty text gives a field
// that is present but has no bytes.
RawField TextBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes(text.size() * 2);
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

template <typename T>
RawField ValueBytes(T value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The length comes from the byte count alone, and an odd last byte is dropped: 7 bytes give 3
// characters. A negative count gives empty text.
std::u16string TextFrom(const void* data, int bytes) {
  std::u16string text(static_cast<std::size_t>(std::max(bytes, 0)) / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  return text;
}

// On false, `value` keeps what the caller put there. Bytes beyond the type's size are ignored, and
// copying avoids any demand on the alignment of `data`.
template <typename T>
bool ReadValue(const void* data, int bytes, T* value) {
  if (data == nullptr || bytes < static_cast<int>(sizeof(T))) return false;
  std::memcpy(value, data, sizeof(T));
  return true;
}

}  // namespace
}  // namespace parameter_vst_cpp

// parameter_vst

int parameter_vst::GetAutomatable(bool* automatable) {
  if (automatable != nullptr) *automatable = CanBeAutomated();
  return 0;
}
int parameter_vst::GetPolyphonic(bool* polyphonic) {
  if (polyphonic != nullptr) *polyphonic = false;
  return 0;
}
int parameter_vst::GetAlwaysReported(bool* always) {
  if (always != nullptr) *always = false;
  return 0;
}
int parameter_vst::GetPrivate(bool* is_private) {
  if (is_private != nullptr) *is_private = false;
  return 0;
}
int parameter_vst::GetHandle(int* handle) {
  if (handle != nullptr) *handle = index_;
  return 0;
}

// The value counts as text because FT_VALUE carries the plug-in's own display string; the number
// itself travels in FT_NORMALIZED.
int parameter_vst::GetFieldType(int field, int* datatype) {
  if (datatype != nullptr) *datatype = field == FT_VALUE ? DT_TEXT : ParameterFieldDatatype(field);
  return 0;
}

bool parameter_vst::CanBeAutomated() { return owner_->Plugin().CanBeAutomated(index_); }

// Atomic because the audio thread can reach the proxies as well. The id is stored before the
// run-time module is told that an assignment changed.
void parameter_vst::SetControllerId(int id) {
  controllerId_.store(id, std::memory_order_relaxed);
  owner_->NotifyDspObject(ug_vst_plugin::kNotifyControllersChanged);
}

std::u16string parameter_vst::GetDisplayText() { return owner_->Plugin().GetParamDisplay(index_); }
float parameter_vst::GetValue() { return owner_->Plugin().GetParameter(index_); }

void parameter_vst::SetValue(float value) {
  // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand it on to
  // the plug-in.
  if (std::isnan(value)) return;
  owner_->Plugin().SetParameter(index_, std::clamp(value, 0.0f, 1.0f));
}

// The text is taken as the normalized number, not as the plug-in's display text: "0.5" is the
// middle, and "-6" is clamped to 0.
void parameter_vst::SetValueFromText(const std::u16string& text) {
  SetValue(static_cast<float>(StringToDouble(text)));
}

std::u16string parameter_vst::GetName() { return owner_->Plugin().GetParamName(index_); }

void parameter_vst::NotifyValue() {
  const float value = GetValue();
  owner_->NotifyClients(index_, FT_NORMALIZED, -1, &value, 4);
  owner_->NotifyClientsText(index_, FT_VALUE, -1, GetDisplayText());
}

int parameter_vst::SetFieldRaw(int field, int voice, const void* data, int bytes) {
  (void)voice;
  // Null data is accepted only with a zero length.
  if (bytes < 0 || (data == nullptr && bytes > 0)) return 0;
  // A case that breaks goes on to the notification below the switch; one that returns leaves the
  // clients without the raw bytes.
  switch (field) {
    case FT_MENU_SELECTION: {
      int choice = 0;
      if (!parameter_vst_cpp::ReadValue(data, bytes, &choice))
        return 0;  // shorter than an int: refused
      if (choice == 1) owner_->OpenAssignController(this);
      if (choice == 2) {
        SetControllerId(-1);
        // The assignment's own field changed too: its caption shows "no controller" now.
        const int none = -1;
        owner_->NotifyClients(index_, FT_AUTOMATION, -1, &none, sizeof none);
      }
      break;
    }
    case FT_AUTOMATION: {
      int id = -1;
      if (!parameter_vst_cpp::ReadValue(data, bytes, &id)) return 0;
      SetControllerId(id);
      break;
    }
    case FT_NORMALIZED: {
      float value = 0.0f;
      if (!parameter_vst_cpp::ReadValue(data, bytes, &value)) return 0;
      SetValue(value);
      // The clients hear the value the plug-in took, then its own text for it.
      NotifyValue();
      // Returning here keeps the written bytes from being sent too: after a write of 1.5 the
      // clients hear what the plug-in reports, not 1.5. A NaN write changes nothing, yet the
      // current value is still announced.
      return 0;
    }
    default:
      break;
  }
  // Fields without a case change nothing in the proxy but are still relayed to the clients.
  owner_->NotifyClients(index_, field, -1, data, bytes);
  return 0;
}

// Builds the field and measures it, so the size follows the current text; asking for a text
// field's size therefore calls the plug-in.
int parameter_vst::GetFieldSize(int field, int voice, int* bytes) {
  if (bytes == nullptr) return 0;
  RawField raw;
  GetFieldRaw(field, voice, &raw);
  *bytes = raw ? static_cast<int>(raw->size()) : 0;
  return 0;
}

int parameter_vst::GetFieldRaw(int field, int voice, RawField* data) {
  (void)voice;
  if (data == nullptr) return 0;
  switch (field) {
    case FT_VALUE:
      *data = parameter_vst_cpp::TextBytes(GetDisplayText());
      break;
    case FT_SHORT_NAME:
    case FT_LONG_NAME:
      *data = parameter_vst_cpp::TextBytes(GetName());
      break;
    case FT_MENU_ITEMS:
      *data = parameter_vst_cpp::TextBytes(parameter_vst_cpp::kProxyMenuItems);
      break;
    // A selection is a one-time command with nothing to remember, so it reads as 0.
    case FT_MENU_SELECTION:
      *data = parameter_vst_cpp::ValueBytes<std::int32_t>(0);
      break;
    case FT_RANGE_LO:
      *data = parameter_vst_cpp::ValueBytes(0.0f);
      break;
    case FT_RANGE_HI:
      *data = parameter_vst_cpp::ValueBytes(1.0f);
      break;
    case FT_ENUM_LIST:
    case FT_FILE_EXTENSION:
      *data = std::vector<std::uint8_t>();
      break;
    case FT_AUTOMATION:
      *data = parameter_vst_cpp::ValueBytes<std::int32_t>(GetControllerId());
      break;
    // A fixed midpoint; the plug-in is not asked for its default.
    case FT_DEFAULT:
      *data = parameter_vst_cpp::ValueBytes(0.5f);
      break;
    case FT_NORMALIZED:
      *data = parameter_vst_cpp::ValueBytes(GetValue());
      break;
    default:
      // Zero bytes as many as the field's size (at least one), so a reader never runs past them.
      *data = std::vector<std::uint8_t>(
          static_cast<std::size_t>(std::max(ParameterFieldSize(field), 1)), 0);
      break;
  }
  return 0;
}

// VstHostParameter

std::u16string VstHostParameter::GetName() const {
  // Requires an id from kFirst up to kFirst + kCount - 1.
  return parameter_vst_cpp::kHostNames[id_ - kFirst];
}

int VstHostParameter::GetAutomatable(bool* automatable) {
  if (automatable != nullptr) *automatable = false;
  return 0;
}
int VstHostParameter::GetPolyphonic(bool* polyphonic) {
  if (polyphonic != nullptr) *polyphonic = false;
  return 0;
}
int VstHostParameter::GetAlwaysReported(bool* always) {
  if (always != nullptr) *always = false;
  return 0;
}
int VstHostParameter::GetPrivate(bool* is_private) {
  if (is_private != nullptr) *is_private = true;
  return 0;
}
int VstHostParameter::GetHandle(int* handle) {
  if (handle != nullptr) *handle = id_;
  return 0;
}

int VstHostParameter::GetFieldType(int field, int* datatype) {
  if (datatype == nullptr) return 0;
  if (field == FT_VALUE) {
    *datatype = id_ == kProgramName || id_ == kProgramNamesList ? DT_TEXT : DT_INT;
  } else {
    *datatype = ParameterFieldDatatype(field);
  }
  return 0;
}

int VstHostParameter::SetFieldRaw(int field, int voice, const void* data, int bytes) {
  (void)field;
  (void)voice;
  if (bytes < 0 || (data == nullptr && bytes > 0)) return 0;
  // The id alone decides what a write does, whichever field is named. ProgramNamesList and
  // MidiChannelIn have no case, so writes to them are dropped.
  switch (id_) {
    case kProgram: {
      int program = 0;
      if (parameter_vst_cpp::ReadValue(data, bytes, &program)) owner_->SetCurrentPatch(program);
      break;
    }
    case kProgramName:
      // A write of zero bytes arrives here as an empty name.
      owner_->SetCurrentPatchName(parameter_vst_cpp::TextFrom(data, bytes));
      break;
    case kPatchCommands: {
      int command = 0;
      if (parameter_vst_cpp::ReadValue(data, bytes, &command)) owner_->DoPatchCommand(command);
      break;
    }
    default:
      break;
  }
  return 0;
}

int VstHostParameter::GetFieldSize(int field, int voice, int* bytes) {
  (void)voice;
  if (bytes == nullptr) return 0;
  RawField raw;
  // Only fields whose length can vary are built and measured; the rest answer the fixed size of
  // their field type.
  switch (field) {
    case FT_VALUE:
    case FT_SHORT_NAME:
    case FT_LONG_NAME:
    case FT_ENUM_LIST:
    case FT_FILE_EXTENSION:
      GetFieldRaw(field, voice, &raw);
      *bytes = raw ? static_cast<int>(raw->size()) : 0;
      break;
    default:
      *bytes = ParameterFieldSize(field);
      break;
  }
  return 0;
}

int VstHostParameter::GetFieldRaw(int field, int voice, RawField* data) {
  (void)voice;
  if (data == nullptr) return 0;
  // Cleared first so that a field without a case reads as absent, where a proxy would answer zero
  // bytes.
  data->reset();
  switch (field) {
    case FT_VALUE:
      switch (id_) {
        case kProgram:
          *data = parameter_vst_cpp::ValueBytes<std::int32_t>(owner_->GetCurrentPatch());
          break;
        case kProgramName:
          *data = parameter_vst_cpp::TextBytes(owner_->GetCurrentPatchName());
          break;
        case kProgramNamesList:
          *data = parameter_vst_cpp::TextBytes(owner_->GetPatchNamesList());
          break;
        // MidiChannelIn and PatchCommands hold no value to report, so they read as 0.
        default:
          *data = parameter_vst_cpp::ValueBytes<std::int32_t>(0);
          break;
      }
      break;
    case FT_SHORT_NAME:
    case FT_LONG_NAME:
      *data = parameter_vst_cpp::TextBytes(GetName());
      break;
    case FT_ENUM_LIST:
      *data = parameter_vst_cpp::TextBytes(parameter_vst_cpp::kPatchCommandList);
      break;
    case FT_FILE_EXTENSION:
      *data = std::vector<std::uint8_t>();
      break;
    case FT_NORMALIZED:
      *data = parameter_vst_cpp::ValueBytes(0.0f);
      break;
    case FT_FIELD_16:
      *data = std::vector<std::uint8_t>{1};
      break;
    default:
      break;
  }
  return 0;
}

// VstParameterIterator

int VstParameterIterator::First() {
  // Without proxies the walk starts directly at the host parameters.
  handle_ = owner_->Count() > 0 ? 0 : VstHostParameter::kFirst;
  return 0;
}

int VstParameterIterator::Next() {
  if (handle_ == -1) return 0;  // done stays done
  ++handle_;
  // Leaps the gap between the last proxy and the host handles: with 3 proxies the walk is 0, 1, 2,
  // 10000 to 10004, then -1. With exactly kFirst proxies the increment already lands on the first
  // host handle. The test is for equality, so the proxy count must not shrink during a walk.
  if (handle_ == owner_->Count() && handle_ < VstHostParameter::kFirst) {
    handle_ = VstHostParameter::kFirst;
  }
  if (handle_ >= VstHostParameter::kFirst + VstHostParameter::kCount) handle_ = -1;
  return 0;
}

int VstParameterIterator::IsDone(bool* done) {
  if (done != nullptr) *done = handle_ == -1;
  return 0;
}

int VstParameterIterator::GetParameter(IGuiHostParameter** parameter) {
  if (parameter == nullptr) return 0;
  *parameter = nullptr;
  // After the end the caller gets null, as set above, and the owner is not asked.
  if (handle_ != -1) owner_->GetParameter(handle_, parameter);
  return 0;
}
