/*
 * Implements the parameters that do keep a value for each patch: the value is held in storage as
 * raw bytes, and ToBytes and FromBytes convert it to and from T. The base M adds a range, an enum
 * list or a file extension, and the branches for each combination are chosen at compile time.
 * Values read from a chunk pass through HoldReadValue before they are stored, so they are limited
 * or replaced first. Serialize records a float's value for each program, and SerializePatches
 * falls back on those records, so it has to come later for them to be of use. Metadata reaches the
 * DSP twin either by a direct copy or, for enum lists, by a message.
 */
#include "patch/patch_parameter_typed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "document/file_version.h"
#include "engine/conversions.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/enum_positions.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_host.h"
#include "patch/persistent_types.h"
#include "platform/archive/archive.h"
#include "values/value_from_text.h"

namespace patch_parameter_typed_cpp {
namespace {

constexpr int kChunkVersionWithAutomation = 852174;
// ReadOne and the block write in SerializePatches copy memory as it stands, without swapping
// bytes.
static_assert(std::endian::native == std::endian::little,
              "values are stored in the chunk's byte order");

}  // namespace
}  // namespace patch_parameter_typed_cpp

// Only the default is parsed here; the constructor does not write it into any patch.
template <typename T, typename M>
PatchParameter<T, M>::PatchParameter(CUG* owner, const parameter_description& description)
    : PatchParameter_base(owner, description) {
  ValueFromText(description.default_text, &default_);
}

// ---------------------------------------------------------------------------------------------
// Raw bytes

template <typename T, typename M>
std::vector<std::uint8_t> PatchParameter<T, M>::ToBytes(const T& value) {
  if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, MpBlob>) {
    return CopyValueBytes(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    // A bool is written as exactly 0 or 1, independent of how the compiler represents it.
    return {static_cast<std::uint8_t>(value ? 1 : 0)};
  } else {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
  }
}

// Never fails: null data or a size that does not match a fixed-size T gives T's zero value, so
// three bytes offered as a float read as 0. For a bool, any nonzero single byte is true.
template <typename T, typename M>
T PatchParameter<T, M>::FromBytes(const void* data, int size) {
  T value{};
  if constexpr (kVariableSize) {
    ValueFromBytes(data, size, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    value = size == 1 && data != nullptr && *static_cast<const std::uint8_t*>(data) != 0;
  } else {
    if (size == static_cast<int>(sizeof(T)) && data != nullptr)
      std::memcpy(&value, data, sizeof(T));
  }
  return value;
}

// Patch -1 means the patch in effect now. Without storage for the voice the result is a zero
// value, which a caller cannot tell from a stored zero.
template <typename T, typename M>
T PatchParameter<T, M>::GetValue(int patch, int voice) {
  const PatchStorageBase* storage = GetStorage(voice);
  if (storage == nullptr) return T{};
  if (patch == -1) patch = GetEffectivePatch();
  return FromBytes(storage->GetData(patch), storage->GetSize(patch));
}

// Writes voice 0 through the base class, which owns the storage.
template <typename T, typename M>
void PatchParameter<T, M>::SetValue(int patch, const T& value) {
  const std::vector<std::uint8_t> bytes = ToBytes(value);
  PatchParameter_base::SetFieldRaw(FT_VALUE, bytes.data(), static_cast<int>(bytes.size()), 0,
                                   patch);
  // Listeners show the patch in effect, so a write to another patch is stored without a broadcast.
  if (patch == -1 || patch == GetEffectivePatch()) BroadcastField(FT_VALUE, 0);
}

// ---------------------------------------------------------------------------------------------
// Value, text and normalised forms

template <typename T, typename M>
void PatchParameter<T, M>::SetNormalizedInPatch(float x, int patch) {
  // NaN compares false with everything, so it is turned into 0 before any threshold or range
  // arithmetic sees it.
  if (std::isnan(x)) x = 0.0f;
  // A parameter that ignores patch changes has one value, so the requested patch is replaced by
  // the one in effect.
  if (IgnoresPatchChange()) patch = -1;
  if constexpr (kVariableSize) {
    return;
  } else if constexpr (std::is_same_v<T, bool>) {
    // The threshold itself counts as on: 0.5 gives true, 0.49 gives false.
    SetValue(patch, x >= 0.5f);
  } else {
    T value{};
    // When the metadata cannot turn x into a value, the stored one stays as it was.
    if (M::NormalizedToValue(x, value)) SetValue(patch, value);
  }
}

template <typename T, typename M>
float PatchParameter<T, M>::GetNormalizedInPatch(int patch) {
  // A patch outside the storage is not an error; it reads the patch in effect instead.
  if (patch < 0 || patch >= GetStoredPatchCount()) patch = -1;
  if constexpr (kVariableSize) {
    return 0.0f;
  } else if constexpr (std::is_same_v<T, bool>) {
    return BoolToNormalized(GetValue(patch));
  } else {
    return M::ValueToNormalized(GetValue(patch));
  }
}

template <typename T, typename M>
std::u16string PatchParameter<T, M>::GetValueText() {
  if constexpr (std::is_same_v<T, std::u16string>) {
    return GetValue();
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    return GetValue() ? u"true" : u"false";
  } else if constexpr (kEnum) {
    return EnumValueToText(this->enum_list_, GetValue());
  } else if constexpr (std::is_same_v<T, float>) {
    return FloatToText(GetValue(), -1);
  } else {
    return IntToText(GetValue());
  }
}

// Changes the default alone: values already stored stay as they are. The new default is not
// limited here, but ProgramDefault holds it to the range when it is used.
template <typename T, typename M>
void PatchParameter<T, M>::SetDefaultText(std::u16string_view text) {
  ValueFromText(text, &default_);
  BroadcastField(FT_DEFAULT, 0);
}

// ---------------------------------------------------------------------------------------------
// Ranges

template <typename T, typename M>
void PatchParameter<T, M>::SetRange(T minimum, T maximum) {
  if constexpr (kRanged) {
    this->SetMinimum(minimum);
    this->SetMaximum(maximum);
    // From here on HeldToRange limits values. Until a range has been given explicitly, the bounds
    // the metadata starts with must not cut anything off.
    rangeGiven_ = true;
  }
}

template <typename T, typename M>
T PatchParameter<T, M>::HeldToRange(T value) const {
  if constexpr (kRanged) {
    if (!rangeGiven_) return value;
    // Bounds may be given in reverse, and std::clamp is undefined when low exceeds high. A range
    // of 10 to 0 becomes low 0 and high 10, so 12 is held to 10.
    const T low = std::min(this->GetMinimum(), this->GetMaximum());
    const T high = std::max(this->GetMinimum(), this->GetMaximum());
    if constexpr (std::is_same_v<T, float>) {
      // A bound that is infinite or NaN switches the limiting off.
      if (!std::isfinite(low) || !std::isfinite(high)) return value;
    }
    return std::clamp(value, low, high);
  } else {
    return value;
  }
}

// Corrects the value in place. The result is false only for a float that is NaN or infinite, which
// has no nearest valid value, so the caller must supply another. Data of the wrong size is left
// untouched and reported as true.
template <typename T, typename M>
bool PatchParameter<T, M>::HoldValue(std::uint8_t* data, int bytes) {
  if constexpr (kRanged) {
    if (data == nullptr || bytes != kFixedSize) return true;
    T value{};
    std::memcpy(&value, data, sizeof(T));
    if constexpr (std::is_same_v<T, float>) {
      if (!std::isfinite(value)) return false;
    }
    value = HeldToRange(value);
    std::memcpy(data, &value, sizeof(T));
  } else if constexpr (kEnum) {
    if (data == nullptr || bytes != kFixedSize) return true;
    int value = 0;
    std::memcpy(&value, data, sizeof value);
    // The positions are rebuilt from the list text on each call, so a list that has just been
    // changed takes effect at once.
    EnumPositions list;
    list.Build(this->enum_list_);
    value = list.Held(value);
    std::memcpy(data, &value, sizeof value);
  } else if constexpr (std::is_same_v<T, bool>) {
    // Any nonzero byte is stored as 1, so equal bools also have equal bytes.
    if (data != nullptr && bytes == 1) data[0] = data[0] != 0 ? 1 : 0;
  }
  return true;
}

template <typename T, typename M>
T PatchParameter<T, M>::ProgramDefault(int patch) const {
  T value = default_;
  if (!programDefaults_.empty()) {
    // A patch beyond the recorded ones takes the last record: with three recorded, patch 5 uses
    // index 2.
    value = programDefaults_[static_cast<std::size_t>(
        std::clamp(patch, 0, static_cast<int>(programDefaults_.size()) - 1))];
  }
  if constexpr (std::is_same_v<T, float>) {
    // The recorded value may itself not be finite, so the general default is tried next and then
    // 0. The range is applied last: with a range of 20 to 100, that 0 comes out as 20.
    if (!std::isfinite(value)) value = std::isfinite(default_) ? default_ : 0.0f;
  }
  return HeldToRange(value);
}

template <typename T, typename M>
void PatchParameter<T, M>::HoldReadValue(std::vector<std::uint8_t>& value, int patch) {
  if (HoldValue(value.data(), static_cast<int>(value.size()))) return;
  value = ToBytes(ProgramDefault(patch));
}

// ---------------------------------------------------------------------------------------------
// Fields

template <typename T, typename M>
bool PatchParameter<T, M>::HasMetaField(int field) const {
  if constexpr (kRanged) return field == FT_RANGE_LO || field == FT_RANGE_HI;
  if constexpr (kEnum) return field == FT_ENUM_LIST;
  if constexpr (kFilename) return field == FT_FILE_EXTENSION;
  return false;
}

template <typename T, typename M>
void PatchParameter<T, M>::SetMetadataText(std::u16string_view text) {
  if constexpr (kEnum) {
    // An unchanged list stops here, which spares the DSP side a message.
    if (text == this->enum_list_) return;
    this->SetEnumList(text);
    SendMetaDataToDsp();
  } else if constexpr (kFilename) {
    this->SetFileExtension(text);
  }
}

// Metadata and the default are kept in this class and handled here; every other field, the value
// included, goes to the base class. The manager hears of a metadata write even if this type has no
// such field, but not of one refused for its size or a null pointer.
template <typename T, typename M>
void PatchParameter<T, M>::SetFieldRaw(int field, const void* data, int bytes, int voice,
                                       int patch) {
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    if (bytes < 0 || (bytes > 0 && data == nullptr)) return;
    if constexpr (kRanged) {
      if (HasMetaField(field)) {
        if (bytes != static_cast<int>(sizeof(T))) return;
        M::SetField(field, data, bytes);
        // Writing either bound alone is enough to start limiting. Values already stored are not
        // revised here.
        rangeGiven_ = true;
      }
    } else if constexpr (kEnum || kFilename) {
      if (HasMetaField(field)) {
        std::u16string text;
        ValueFromBytes(data, bytes, text);
        SetMetadataText(text);
      }
    }
    TellManager(field, voice, patch, data, bytes);
    return;
  }
  if (field == FT_DEFAULT) {
    if (bytes < 0 || (bytes > 0 && data == nullptr)) return;
    // Fixed-size types need the exact size, since FromBytes would otherwise quietly turn the
    // default into zero. Text and blobs may have any length, including none.
    if (!kVariableSize && bytes != kFixedSize) return;
    default_ = FromBytes(data, bytes);
    TellManager(field, voice, patch, data, bytes);
    return;
  }
  PatchParameter_base::SetFieldRaw(field, data, bytes, voice, patch);
}

template <typename T, typename M>
RawField PatchParameter<T, M>::GetFieldRaw(int field, int voice, int patch) {
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    if (!HasMetaField(field)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if constexpr (!std::is_same_v<M, MetaData_none>) M::GetField(field, bytes);
    return bytes;
  }
  if (field == FT_DEFAULT) return ToBytes(default_);
  return PatchParameter_base::GetFieldRaw(field, voice, patch);
}

template <typename T, typename M>
int PatchParameter<T, M>::GetFieldSize(int field, int voice, int patch) {
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    if (!HasMetaField(field)) return 0;
    // Both ranged types, int and float, take four bytes for each bound.
    if constexpr (kRanged) return 4;
    if constexpr (kEnum) return ValueByteSize(this->enum_list_);
    if constexpr (kFilename) return ValueByteSize(this->extension_);
    return 0;
  }
  if (field == FT_DEFAULT) {
    if constexpr (kVariableSize) {
      return ValueByteSize(default_);
    } else {
      return kFixedSize;
    }
  }
  return PatchParameter_base::GetFieldSize(field, voice, patch);
}

template <typename T, typename M>
int PatchParameter<T, M>::GetFieldType(int field, int* datatype) {
  if (field == FT_VALUE || field == FT_DEFAULT) {
    if (datatype != nullptr) *datatype = kDatatype;
    return 0;
  }
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION)
    return M::GetFieldDatatype(field, datatype);
  return PatchParameter_base::GetFieldType(field, datatype);
}

// ---------------------------------------------------------------------------------------------
// Metadata and the DSP twin

template <typename T, typename M>
void PatchParameter<T, M>::WriteMetaData(my_output_stream& out) {
  if constexpr (kRanged) {
    // The bounds go out without a tag or a length, so the reader must take the minimum first and
    // know the type.
    out << this->GetMinimum() << this->GetMaximum();
  } else if constexpr (kEnum) {
    out.WriteString(this->enum_list_);
  } else if constexpr (kFilename) {
    out.WriteString(this->extension_);
  }
}

template <typename T, typename M>
void PatchParameter<T, M>::SendMetaDataToDsp() {
  // Only enum lists are sent this way; for the other kinds of metadata the call does nothing.
  if constexpr (kEnum) {
    if (GetManager() == nullptr) return;
    my_string_output_stream out;
    out.WriteString(this->enum_list_);
    GetManager()->SendToDsp(UniqueSnowflake::GetHandle(), "meta", out.bytes().data(),
                            static_cast<int>(out.bytes().size()));
  }
}

template <typename T, typename M>
void PatchParameter<T, M>::CopyMetaDataToDsp(dsp_patch_parameter_base& twin) {
  auto* typed = dynamic_cast<dsp_patch_parameter<T, M>*>(&twin);
  // A twin with another value or metadata type is left unchanged.
  if (typed == nullptr) return;
  if constexpr (kRanged) {
    typed->SetMinimum(this->GetMinimum());
    typed->SetMaximum(this->GetMaximum());
    // The twin must know whether the range was really given, or it could not tell a chosen range
    // from the bounds it started with.
    typed->SetRangeHeld(rangeGiven_);
  } else if constexpr (kEnum) {
    typed->SetEnumList(this->enum_list_);
  } else if constexpr (kFilename) {
    typed->SetFileExtension(this->extension_);
  }
}

// ---------------------------------------------------------------------------------------------
// Stored forms

template <typename T, typename M>
void PatchParameter<T, M>::Serialize(wv::Archive& archive) {
  // The base part has to come first: its fields precede the metadata in the archive.
  PatchParameter_base::Serialize(archive);
  if constexpr (std::is_same_v<T, float>) {
    // The design's value of each program: a value read later that is not a number takes it.
    programDefaults_.clear();
    if (const PatchStorageBase* storage = GetStorage(0)) {
      for (int p = 0; p < storage->GetPatchCount(); ++p) {
        programDefaults_.push_back(FromBytes(storage->GetData(p), storage->GetSize(p)));
      }
    }
  }
  // Older files end the record here. Reading on would take the bytes of whatever follows as
  // metadata.
  if (get_file_version() < 111000) return;
  if constexpr (std::is_same_v<T, int> && kRanged) {
    // Each bound is read in its own statement because the order in which function arguments are
    // evaluated is unspecified; two reads inside the call to SetRange could swap them.
    const std::int32_t minimum = archive.ReadInt();
    const std::int32_t maximum = archive.ReadInt();
    SetRange(minimum, maximum);
  } else if constexpr (std::is_same_v<T, float> && kRanged) {
    const float minimum = archive.ReadFloat();
    const float maximum = archive.ReadFloat();
    SetRange(minimum, maximum);
  } else if constexpr (kEnum) {
    this->SetEnumListText(archive.ReadString());
  } else if constexpr (kFilename) {
    this->SetFileExtension(archive.ReadString());
  }
}

template <typename T, typename M>
void PatchParameter<T, M>::WriteOne(wv::Archive& archive, int patch) {
  const T value = GetValue(patch, 0);
  if constexpr (std::is_same_v<T, std::u16string>) {
    archive.WriteString(value);
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    archive.WriteInt(value.GetSize());
    // An empty blob is its size of 0 and nothing more, which is what ReadOne expects.
    if (value.GetSize() > 0) {
      archive.WriteBytes({value.GetData(), static_cast<std::size_t>(value.GetSize())});
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    archive.WriteByte(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, float>) {
    archive.WriteFloat(value);
  } else {
    archive.WriteInt(value);
  }
}

// The counterpart of WriteOne for a single value. It returns raw bytes and not a T, so that
// HoldReadValue can correct them before they are stored.
template <typename T, typename M>
std::vector<std::uint8_t> PatchParameter<T, M>::ReadOne(wv::Archive& archive) {
  if constexpr (std::is_same_v<T, std::u16string>) {
    return CopyValueBytes(archive.ReadString());
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    const std::int32_t size = archive.ReadInt();
    // A negative size has to be stopped before the cast below: as an unsigned 64-bit number, -1
    // would ask for about 1.8e19 bytes.
    if (size < 0) archive.Fail(wv::kArchiveGeneric);
    const auto bytes = archive.ReadBytes(static_cast<std::uint64_t>(size));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  } else {
    const auto bytes = archive.ReadBytes(static_cast<std::uint64_t>(kFixedSize));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
}

// Stores or loads one patch, or all of them for patch -1. The layout is a count, the values, then
// the automation id and sysex text. With notify set, a load also updates the DSP twin and the
// listeners.
template <typename T, typename M>
void PatchParameter<T, M>::SerializePatches(wv::Archive& archive, int patch, int version,
                                            bool notify) {
  int first = 0;
  int last = 0;
  if (IgnoresPatchChange()) {
    // Leaves first and last at 0, so exactly one value is written. Since patch is no longer -1, a
    // load also skips the step meant for whole-bank loads.
    patch = 0;
  } else if (patch == -1) {
    last = kPatches - 1;
  } else {
    first = last = patch;
  }
  if (archive.IsStoring()) {
    archive.WriteInt(last - first + 1);
    const PatchStorageBase* storage = GetStorage(0);
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float>) {
      // The store keeps 4-byte values one after the other in the chunk's own byte order.
      if (storage != nullptr && last < storage->GetPatchCount() &&
          storage->GetSize(first) == kFixedSize) {
        archive.WriteBytes(
            {storage->GetData(first), static_cast<std::size_t>(last - first + 1) * kFixedSize});
      } else {
        // Gives the same bytes as the block write. It is needed when the storage is absent or too
        // short, because GetValue then supplies zeros where a block copy would read past the end.
        for (int p = first; p <= last; ++p) WriteOne(archive, p);
      }
    } else {
      for (int p = first; p <= last; ++p) WriteOne(archive, p);
    }
    archive.WriteInt(GetAutomationId());
    archive.WriteString(GetSysex());
    return;
  }

  // Held for the whole block and its broadcasts: a chunk load is not host automation.
  const FlagScope hold = HoldNoHostReport();
  std::int32_t count = archive.ReadInt();
  if (count < 0) count = 0;
  // The second argument is the fewest bytes one value can occupy: four for a blob, which starts
  // with its size, one for text, and the full size for fixed types.
  archive.CheckCount(static_cast<std::uint64_t>(count),
                     kVariableSize ? (std::is_same_v<T, MpBlob> ? 4 : 1) : kFixedSize);
  const int stored = GetStoredPatchCount();
  const int programs = GetPatchCount();
  // The counter is 64 bits wide, so adding first to a count near the 32-bit limit cannot overflow.
  for (std::int64_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> value = ReadOne(archive);
    const std::int64_t p = first + i;
    // The loop goes on instead of stopping because the surplus values must be consumed before the
    // automation id can be read.
    if (p >= stored) continue;  // read and dropped
    HoldReadValue(value, static_cast<int>(p));
    StoreRaw(value.data(), static_cast<int>(value.size()), 0, static_cast<int>(p));
    // Storage may hold more patches than there are programs; those beyond the program count are
    // kept but not sent.
    if (notify && p < programs) SendValueToDsp(true, static_cast<int>(p), 0);
  }
  if (patch == -1 && stored > count) {
    const RawField first_value = PatchParameter_base::GetFieldRaw(FT_VALUE, 0, 0);
    if (first_value) {
      for (int p = 0; p < stored; ++p) {
        StoreRaw(first_value->data(), static_cast<int>(first_value->size()), 0, p);
        if (notify && p < programs) SendValueToDsp(true, p, 0);
      }
    }
  }
  // Chunks of another version are taken to end after the values; reading an id and text from them
  // would eat into the next parameter's data.
  if (version == patch_parameter_typed_cpp::kChunkVersionWithAutomation) {
    const std::int32_t id = archive.ReadInt();
    const std::u16string sysex = archive.ReadString();
    // Both comparisons must come before the silent setters, after which old and new would be equal
    // and nothing would be sent.
    const bool id_changed = id != GetAutomationId();
    const bool sysex_changed = sysex != GetSysex();
    SetAutomationIdSilent(id);
    SetSysexSilent(sysex);
    // The DSP twin binds its controllers by the id: it must hear the loaded one.
    if (notify && id_changed) SendAutomationToDsp();
    if (notify && sysex_changed) SendSysexToDsp();
  }
  const int current = GetManager() != nullptr ? GetManager()->GetCurrentPatch() : 0;
  // Listeners show the current program only: loading patch 5 while patch 3 is current broadcasts
  // nothing. A parameter that ignores patch changes has one value, so it is broadcast whichever
  // program is current.
  if (notify && (IgnoresPatchChange() || (current >= first && current <= last))) {
    BroadcastField(FT_VALUE, 0);
    BroadcastField(FT_NORMALIZED, 0);
    BroadcastField(FT_AUTOMATION, 0);
    BroadcastField(FT_AUTOMATION_SYSEX, 0);
  }
}

// The templates are defined in this source file, so a new combination of value and metadata needs
// its own line here to link.
template class PatchParameter<int, MetaData_enum>;
template class PatchParameter<std::u16string, MetaData_filename>;
template class PatchParameter<bool, MetaData_none>;
template class PatchParameter<float, MetaData_ranged<float>>;
template class PatchParameter<int, MetaData_ranged<int>>;
template class PatchParameter<MpBlob, MetaData_none>;

// Ties the six stored types and three of the host controls to fixed type numbers. The numbers have
// gaps and must not be closed up, or data that names a type by its number would resolve to another
// class.
void RegisterPanelPatchParameterTypes(PersistentTypeRegistry& registry) {
  registry.Register<PatchParameterEnum, 0>();
  registry.Register<PatchParameterText, 1>();
  registry.Register<PatchParameterBool, 4>();
  registry.Register<PatchParameterFloat, 6>();
  registry.Register<PatchParameterInt, 8>();
  registry.Register<PatchParameterBlob, 10>();
  registry.Register<PatchParameter_host_Program, 25>();
  registry.Register<PatchParameter_host_ProgramName, 26>();
  registry.Register<PatchParameter_host_ProgramNamesList, 27>();
}
