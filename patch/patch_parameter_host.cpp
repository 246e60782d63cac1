/*
 * Gives controls whose value belongs to the patch manager the same field interface as stored
 * parameters. The value field is routed to the virtual GetHostValue and SetHostValue, which the
 * concrete classes back with the manager; with no manager attached, reads give a fixed fallback
 * and writes have no effect. Metadata fields go to the base M, and fields not handled here fall
 * through to PatchParameter_base. An accepted field write ends by telling the manager, and a patch
 * change makes the program number and program name controls broadcast their value again.
 */
#include "patch/patch_parameter_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/message_stream.h"
#include "patch/patch_manager.h"
#include "platform/text/numbers.h"

template <typename T, typename M>
PatchParameter_host<T, M>::PatchParameter_host() {
  // Host controls are never written into the chunk and never listed to the host.
  SetPersistent(false);
  SetPrivate(true);
}

template <typename T, typename M>
void PatchParameter_host<T, M>::WriteHostValue(my_output_stream& out) {
  if constexpr (kText) {
    out.WriteString(GetHostValue(0));
  } else {
    out << static_cast<std::int32_t>(GetHostValue(0));
  }
}

template <typename T, typename M>
void PatchParameter_host<T, M>::ReadPatchValues(my_input_stream& in) {
  T value{};
  if constexpr (kText) {
    if (!in.ReadString(value)) return;
  } else {
    std::int32_t v = 0;
    in >> v;
    // Returning before SetHostValue keeps a truncated message from being applied as if it carried
    // a value, which could change the program.
    if (in.Failed()) return;
    value = v;
  }
  // The scope needs a name: an unnamed temporary would end at this semicolon, before SetHostValue
  // runs.
  const FlagScope applying = HoldApplyingFromDsp();
  SetHostValue(value, 0);
}

// Among the types instantiated below, only the filename ones reach the last return.
template <typename T, typename M>
bool PatchParameter_host<T, M>::HasMetaField(int field) const {
  if constexpr (kRanged) return field == FT_RANGE_LO || field == FT_RANGE_HI;
  if constexpr (kEnum) return field == FT_ENUM_LIST;
  return field == FT_FILE_EXTENSION;
}

// The incoming voice and patch do not select a value, since there is one host value: it is always
// set with voice 0, and voice is merely passed on to the manager.
template <typename T, typename M>
void PatchParameter_host<T, M>::SetFieldRaw(int field, const void* data, int bytes, int voice,
                                            int patch) {
  const bool meta = field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION;
  // Short name and default are kept away from the base class on purpose: they skip both branches
  // below and are only reported to the manager.
  if (field != FT_VALUE && field != FT_SHORT_NAME && field != FT_DEFAULT && !meta) {
    PatchParameter_base::SetFieldRaw(field, data, bytes, voice, patch);
    return;
  }
  // Null data is accepted only with a length of zero, which is how empty text can arrive.
  if (bytes < 0 || (bytes > 0 && data == nullptr)) return;
  if (field == FT_VALUE) {
    if constexpr (kText) {
      std::u16string text;
      ValueFromBytes(data, bytes, text);
      SetHostValue(text, 0);
    } else {
      std::int32_t v = 0;
      // A wrong size leaves the method altogether, so the manager is not told either.
      if (bytes != 4) return;
      std::memcpy(&v, data, 4);
      SetHostValue(v, 0);
    }
  } else if (meta && HasMetaField(field)) {
    if constexpr (kRanged) {
      // Only range bounds have a fixed size; an enum list or a file extension may have any length.
      if (bytes != 4) return;
    }
    M::SetField(field, data, bytes);
  }
  // Reached also when SetHostValue ignored the value, because it returns nothing that could be
  // tested here.
  if (GetManager() != nullptr) GetManager()->OnParameterChanged(*this, field, voice, data, bytes);
}

template <typename T, typename M>
RawField PatchParameter_host<T, M>::GetFieldRaw(int field, int voice, int patch) {
  if (field == FT_VALUE) {
    const T value = GetHostValue(voice);
    if constexpr (kText) {
      return CopyValueBytes(value);
    } else {
      std::vector<std::uint8_t> bytes(4);
      const std::int32_t v = value;
      std::memcpy(bytes.data(), &v, 4);
      return bytes;
    }
  }
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    // No value at all, as distinct from a field that exists and is empty.
    if (!HasMetaField(field)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    M::GetField(field, bytes);
    return bytes;
  }
  if (field == FT_FIELD_16) return std::vector<std::uint8_t>{1};
  return PatchParameter_base::GetFieldRaw(field, voice, patch);
}

template <typename T, typename M>
int PatchParameter_host<T, M>::GetFieldSize(int field, int voice, int patch) {
  if (field == FT_VALUE) {
    if constexpr (kText) {
      // Measured on the value as it is now, so a size asked for before a rename may not fit a
      // later read. For the names list the whole text is built just to be measured.
      return ValueByteSize(GetHostValue(voice));
    } else {
      return 4;
    }
  }
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    if (!HasMetaField(field)) return 0;
    std::vector<std::uint8_t> bytes;
    M::GetField(field, bytes);
    return static_cast<int>(bytes.size());
  }
  return PatchParameter_base::GetFieldSize(field, voice, patch);
}

template <typename T, typename M>
int PatchParameter_host<T, M>::GetFieldType(int field, int* datatype) {
  if (field == FT_VALUE || field == FT_DEFAULT) {
    if (datatype != nullptr) *datatype = kText ? DT_TEXT : DT_INT;
    return 0;
  }
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION)
    return M::GetFieldDatatype(field, datatype);
  return PatchParameter_base::GetFieldType(field, datatype);
}

// The member bodies live in this source file, so a new pair of T and M needs a line here as well
// as its extern declaration in the header.
template class PatchParameter_host<int, MetaData_ranged<int>>;
template class PatchParameter_host<std::u16string, MetaData_filename>;
template class PatchParameter_host<int, MetaData_enum>;

// ---------------------------------------------------------------------------------------------
// The concrete host controls

namespace patch_parameter_host_cpp {
namespace {
// Serves both as the top of the range and as the highest program number accepted, so the two
// cannot drift apart.
constexpr int kLastProgram = CPatchManager::kPatches - 1;
}  // namespace
}  // namespace patch_parameter_host_cpp

PatchParameter_host_Program::PatchParameter_host_Program() {
  SetName(u"Program");
  SetMaximum(patch_parameter_host_cpp::kLastProgram);
}

int PatchParameter_host_Program::GetHostValue(int) {
  return GetManager() != nullptr ? GetManager()->GetCurrentPatch() : 0;
}

// Nothing is broadcast from here; listeners get the new number through OnPatchChange.
void PatchParameter_host_Program::SetHostValue(const int& value, int) {
  if (GetManager() == nullptr || value < 0 || value > patch_parameter_host_cpp::kLastProgram)
    return;
  GetManager()->SetPatch(value);
}

void PatchParameter_host_Program::SetNormalized(float x) {
  // NaN is replaced first because std::clamp would let it through, and converting NaN to int is
  // undefined. The limits are applied while the value is still a double for the same reason: 0.5
  // gives 63.5 and then 63, while 2.0 gives 254 and is held to 127.
  const double v = std::isnan(x) ? 0.0 : std::trunc(static_cast<double>(x) * 127.0);
  SetHostValue(static_cast<int>(
                   std::clamp(v, 0.0, static_cast<double>(patch_parameter_host_cpp::kLastProgram))),
               0);
}

void PatchParameter_host_Program::OnPatchChange(int) { BroadcastField(FT_VALUE, 0); }

PatchParameter_host_ProgramName::PatchParameter_host_ProgramName() { SetName(u"Program Name"); }

// Index -1 follows the current program, which is why the text has to be broadcast again on a patch
// change.
std::u16string PatchParameter_host_ProgramName::GetHostValue(int) {
  return GetManager() != nullptr ? GetManager()->GetPatchName(-1) : std::u16string();
}

void PatchParameter_host_ProgramName::SetHostValue(const std::u16string& value, int) {
  if (GetManager() != nullptr) GetManager()->SetPatchName(-1, value);
}

void PatchParameter_host_ProgramName::OnPatchChange(int) { BroadcastField(FT_VALUE, 0); }

PatchParameter_host_ProgramNamesList::PatchParameter_host_ProgramNamesList() {
  SetName(u"Program Names List");
}

// Programs named "A,B" and "C=1" give "1:A;B,2:C-1,". The comma after the last item stays in
// place. Without a manager the rows are still numbered, but their names are empty.
std::u16string PatchParameter_host_ProgramNamesList::GetHostValue(int) {
  std::u16string list;
  // The programs that can be chosen: the plug-in's count.
  const int count =
      GetManager() != nullptr ? GetManager()->GetProgramCount() : CPatchManager::kPatches;
  for (int i = 0; i < count; ++i) {
    const std::u16string name =
        GetManager() != nullptr ? GetManager()->GetPatchName(i) : std::u16string();
    // "%d:%s," without a round trip through 8-bit text. The name's own "," and "=" would split
    // the item or give it a value (every later row would select the program before it): they
    // read ";" and "-" here, as in the other lists of program names. The number in front keeps a
    // name starting with "range" from making the list a range.
    list += wv::FormatWide("%d:", i + 1);
    for (const char16_t c : name) list += c == u',' ? u';' : c == u'=' ? u'-' : c;
    list += u',';
  }
  return list;
}

PatchParameter_host_MidiChannelIn::PatchParameter_host_MidiChannelIn() {
  SetName(u"Midi Channel In");
  SetMaximum(16);
}

int PatchParameter_host_MidiChannelIn::GetHostValue(int) {
  // With no manager the control reads as all channels.
  return GetManager() != nullptr ? GetManager()->GetMidiChannel() : -1;
}

void PatchParameter_host_MidiChannelIn::SetHostValue(const int& value, int) {
  if (GetManager() == nullptr || value < -1 || value > 15) return;
  GetManager()->SetMidiChannel(value);
}

PatchParameter_host_PatchCommands::PatchParameter_host_PatchCommands() {
  SetName(u"Patch Commands");
  // Through the field protocol; no manager yet, so nobody is told.
  const std::u16string_view list(kCommands);
  // The view ends before the terminating zero, so the byte count is two for each visible
  // character.
  SetFieldRaw(FT_ENUM_LIST, list.data(), static_cast<int>(list.size() * 2), 0, -1);
}

// Passes the command number straight on. Nothing remembers it: reading gives 0 again, so the
// control acts as a trigger.
void PatchParameter_host_PatchCommands::SetHostValue(const int& value, int) {
  if (GetManager() != nullptr) GetManager()->DoPatchCommand(value);
}

PatchParameter_host_VoiceAllocationMode::PatchParameter_host_VoiceAllocationMode() {
  SetName(u"Voice Allocation Mode");
}

int PatchParameter_host_VoiceAllocationMode::GetHostValue(int) {
  return GetManager() != nullptr ? GetManager()->GetVoiceMode() : 0;
}

void PatchParameter_host_VoiceAllocationMode::SetHostValue(const int& value, int) {
  if (GetManager() != nullptr) GetManager()->SetVoiceMode(value);
}
