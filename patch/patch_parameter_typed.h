// PatchParameter<T,M>: the concrete panel-side patch parameters, one per value type T and
// metadata kind M, each a PatchParameter_base with a default value and the metadata mixed in.
// The patch manager makes the right member from a module's parameter description by datatype;
// the persistent-type registry remakes it from its type id when a design is read.
//
//   member                                        id  twin  fields 0/13   size
//   PatchParameter<int, MetaData_enum>              0   21  DT_INT        4
//   PatchParameter<std::u16string, MetaData_filename> 1 20  DT_TEXT       2 per code unit
//   PatchParameter<bool, MetaData_none>             4   23  DT_BOOL       1
//   PatchParameter<float, MetaData_ranged<float>>   6   22  DT_FLOAT      4
//   PatchParameter<int, MetaData_ranged<int>>       8   24  DT_INT        4
//   PatchParameter<MpBlob, MetaData_none>          10   28  DT_BLOB       its bytes
// (The enum member's value datatype is DT_INT, not DT_ENUM, though enum descriptions make it.)
//
// Normalised forms: enum by its list; bool 1 or 0 (x >= 0.5 is true); ranged (v - min) /
// (max - min), above 1 giving 1, below 0 or not a number giving 0, and back as min + (max - min)
// x, truncated toward zero for int; text and blob 0, and setting them does nothing. A normalised
// value that is not a number is taken as 0.
//
// Chunk value block (SerializePatches; patch -1 means all 128): int32 count, the values of
// voice 0 from the first patch (int and enum 4 bytes, float 4, bool 1, text a wide string, a
// blob an int32 byte count and the bytes), then for layout 852174 the int32 automation id and the
// SysEx text. Reading bounds the count and every length by the bytes that remain (a negative
// count reads nothing); values past the parameter's programs are read and dropped; a bank of
// fewer values than programs copies patch 0 into every program (the chunk check refuses a count
// the current layouts never write, patch/patch_chunk.cpp).
//
// Ranges: every value stored (a chunk's, a control's, a message's) is held to the parameter's
// range: a ranged int or float to the minimum and maximum it was given (either order: by the
// stored design, a host control's row or fields 5 and 6; a parameter a module type makes has the
// placeholder 0..10 and no range to hold to), a bool to 0 or 1. A float that is not a number is
// refused where it is given, and read from a chunk or a program file it becomes the program's
// default: the design's value for that program (its Default where the design stored none). An enum
// value is held to its list as it stands when the value is stored: one the list does not have
// becomes the nearest entry (a range's nearest end), so no index past the list reaches a module;
// a parameter whose list is still empty keeps any value. While a block is read (and
// its fields are broadcast) the no-host-report flag is held, so a chunk load reports nothing to the
// host as automation.
//
// Stored design: after the base record, from file version 111000 the metadata: ranged minimum
// then maximum (4 bytes of T each), the enum list or the file extension as a string.
//
// GUI thread only.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/enum_list.h"
#include "engine/interface_object.h"
#include "engine/shared_values.h"
#include "patch/patch_parameter.h"
#include "values/metadata_ranged.h"

namespace patch_detail {
// Persistent type id, DSP twin id and the datatype of fields 0 and 13 of each member.
template <typename T, typename M>
struct TypeIds;
template <>
struct TypeIds<int, MetaData_enum> {
  static constexpr int kId = 0, kDsp = 21, kDatatype = DT_INT;
};
template <>
struct TypeIds<std::u16string, MetaData_filename> {
  static constexpr int kId = 1, kDsp = 20, kDatatype = DT_TEXT;
};
template <>
struct TypeIds<bool, MetaData_none> {
  static constexpr int kId = 4, kDsp = 23, kDatatype = DT_BOOL;
};
template <>
struct TypeIds<float, MetaData_ranged<float>> {
  static constexpr int kId = 6, kDsp = 22, kDatatype = DT_FLOAT;
};
template <>
struct TypeIds<int, MetaData_ranged<int>> {
  static constexpr int kId = 8, kDsp = 24, kDatatype = DT_INT;
};
template <>
struct TypeIds<MpBlob, MetaData_none> {
  static constexpr int kId = 10, kDsp = 28, kDatatype = DT_BLOB;
};
}  // namespace patch_detail

template <typename T, typename M>
class PatchParameter final : public PatchParameter_base, public M {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                std::is_same_v<T, std::u16string> || std::is_same_v<T, MpBlob>);

 public:
  static constexpr bool kVariableSize =
      std::is_same_v<T, std::u16string> || std::is_same_v<T, MpBlob>;
  static constexpr bool kRanged = std::is_same_v<M, MetaData_ranged<T>>;
  static constexpr bool kEnum = std::is_same_v<M, MetaData_enum>;
  static constexpr bool kFilename = std::is_same_v<M, MetaData_filename>;
  static constexpr int kTypeId = patch_detail::TypeIds<T, M>::kId;
  static constexpr int kDspTypeId = patch_detail::TypeIds<T, M>::kDsp;
  static constexpr int kDatatype = patch_detail::TypeIds<T, M>::kDatatype;
  static constexpr int kFixedSize = kVariableSize ? -1 : (std::is_same_v<T, bool> ? 1 : 4);

  // For the registry: a zero default, the range 0..10.
  PatchParameter() = default;
  // The default from the description's default text; the range 0..10. The manager then sets the
  // enum list or file extension from the description's metadata text.
  PatchParameter(CUG* owner, const parameter_description& description);

  void Serialize(wv::Archive& archive) override;
  void SerializePatches(wv::Archive& archive, int patch, int version, bool notify) override;
  void WriteMetaData(my_output_stream& out) override;
  int GetPersistentTypeId() const override { return kTypeId; }
  int GetDspTypeId() const override { return kDspTypeId; }
  bool IsVariableSize() const override { return kVariableSize; }
  void SendMetaDataToDsp() override;
  void SetNormalized(float normalized) override { SetNormalizedInPatch(normalized, -1); }
  bool TakesNormalized() const override { return !kVariableSize; }
  void SetNormalizedInPatch(float normalized, int patch) override;
  float GetNormalized() override { return GetNormalizedInPatch(-1); }
  float GetNormalizedInPatch(int patch) override;
  std::u16string GetValueText() override;
  using PatchParameter_base::GetFieldRaw;
  using PatchParameter_base::GetFieldSize;
  using PatchParameter_base::SetFieldRaw;
  void SetFieldRaw(int field, const void* data, int bytes, int voice, int patch) override;
  RawField GetFieldRaw(int field, int voice, int patch) override;
  int GetFieldSize(int field, int voice, int patch) override;
  void SetDefaultText(std::u16string_view text) override;
  bool HoldValue(std::uint8_t* data, int bytes) override;
  void HoldReadValue(std::vector<std::uint8_t>& value, int patch) override;
  void CopyMetaDataToDsp(dsp_patch_parameter_base& twin) override;
  int GetFieldType(int field, int* datatype) override;

  // The value of `voice` in `patch` (-1: the effective current patch); the type's zero when
  // there is none.
  T GetValue(int patch = -1, int voice = 0);
  // Stores voice 0's value in `patch` (-1: the effective current patch); in the current patch
  // field 0 is broadcast as well.
  void SetValue(int patch, const T& value);
  const T& GetDefault() const { return default_; }
  // The range values are held to (ranged members).
  void SetRange(T minimum, T maximum);
  void SetDefault(const T& value) { default_ = value; }
  // The enum list (enum) or file extension (text) from a description's metadata text; a changed
  // enum list also reaches the DSP twin ("meta"). Other members ignore it.
  void SetMetadataText(std::u16string_view text);

  static std::vector<std::uint8_t> ToBytes(const T& value);
  // The value of raw bytes; a fixed-size value of another byte count reads as zero.
  static T FromBytes(const void* data, int size);

 private:
  void WriteOne(wv::Archive& archive, int patch);
  // Reads one value; answers its bytes.
  static std::vector<std::uint8_t> ReadOne(wv::Archive& archive);
  bool HasMetaField(int field) const;
  // A ranged value held between the minimum and the maximum (either order; a float range that is
  // no range leaves it alone).
  T HeldToRange(T value) const;
  // The value a program gets for a value read that is not a number.
  T ProgramDefault(int patch) const;

  T default_{};
  bool rangeGiven_ = false;  // a range was given, not the placeholder
  // A float's value of each program as the design stored it (voice 0); empty for a parameter the
  // design did not store.
  std::vector<T> programDefaults_;
};

using PatchParameterEnum = PatchParameter<int, MetaData_enum>;
using PatchParameterText = PatchParameter<std::u16string, MetaData_filename>;
using PatchParameterBool = PatchParameter<bool, MetaData_none>;
using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;
using PatchParameterInt = PatchParameter<int, MetaData_ranged<int>>;
using PatchParameterBlob = PatchParameter<MpBlob, MetaData_none>;

extern template class PatchParameter<int, MetaData_enum>;
extern template class PatchParameter<std::u16string, MetaData_filename>;
extern template class PatchParameter<bool, MetaData_none>;
extern template class PatchParameter<float, MetaData_ranged<float>>;
extern template class PatchParameter<int, MetaData_ranged<int>>;
extern template class PatchParameter<MpBlob, MetaData_none>;

class PersistentTypeRegistry;
// Registers the panel-side types (0, 1, 4, 6, 8, 10 and the host controls 25, 26, 27) into
// `registry` (no once-guard: a test's own registry).
void RegisterPanelPatchParameterTypes(PersistentTypeRegistry& registry);
