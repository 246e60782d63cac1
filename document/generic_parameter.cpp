/*
 * Turns a parameter's stored text into a 0..1 position and back, and into text for display. The
 * derived class keeps the text: the methods here fetch it with GetValueText, convert it by
 * GetDatatype, and hand a new one to SetValueFromText. For an enum, a position passes through
 * ClampPosition, WalkedCount and SeekPosition before an entry is read. SetNormalised sends no
 * notification itself; the Notify methods at the end do that.
 */
#include "document/generic_parameter.h"

#include <cmath>
#include <cstdint>

#include "engine/conversions.h"
#include "engine/enum_list.h"
#include "engine/interface_object.h"

namespace generic_parameter_cpp {
namespace {

// The number of entries a walk of the list yields (a range in closed form).
std::int64_t WalkedCount(it_enum_list& it) {
  // A range 0..127 gives 128 without a step; a reversed one such as 5..2 gives -2 and so counts as
  // empty. A list that is walked is left at its end, so SeekPosition must follow before
  // CurrentItem is read.
  if (it.IsRange()) {
    const std::int64_t n = it.RangeMaximum() - it.RangeMinimum() + 1;
    return n > 0 ? n : 0;
  }
  std::int64_t n = 0;
  for (it.First(); !it.IsDone(); it.Next()) ++n;
  return n;
}

float ClampPosition(float x) {
  if (!(x >= 0.0f)) return 0.0f;  // NaN included
  return x > 1.0f ? 1.0f : x;
}

// The entry a position selects, or false for a list without entries.
bool SeekPosition(it_enum_list& it, std::int64_t index, std::int64_t n) {
  if (n <= 0) return false;
  // Rounding can reach n itself: with 300 entries, single precision loses the 0.00001 that
  // SetNormalised subtracts, so position 1.0 gives index 300, cut here to 299.
  if (index >= n) index = n - 1;
  if (index < 0) index = 0;
  return it.SeekIndex(static_cast<int>(index));
}

}  // namespace
}  // namespace generic_parameter_cpp

// The derived part is already destroyed, so an observer told here must not call the parameter's
// pure virtual methods.
generic_parameter::~generic_parameter() { NotifyRelease(kParameterGoingAway); }

float generic_parameter::GetNormalised() {
  switch (GetDatatype()) {
    case DT_ENUM:
      return EnumValueToNormalized(GetEnumList(), StringToInt(GetValueText(), 10));
    case DT_DOUBLE:
      return static_cast<float>(StringToDouble(GetValueText())) * 0.1f;
    case DT_BOOL:
      return GetValueText() == u"1" ? 1.0f : 0.0f;
    default:
      return 0.0f;  // DT_FLOAT included
  }
}

void generic_parameter::SetNormalised(float position) {
  const float x = generic_parameter_cpp::ClampPosition(position);
  switch (GetDatatype()) {
    case DT_ENUM: {
      it_enum_list it(GetEnumList());
      const std::int64_t n = generic_parameter_cpp::WalkedCount(it);
      // Single precision, as stored values were made: 1.0 selects the last item, 0 the first.
      const float scaled = (static_cast<float>(n) - 0.00001f) * x;
      if (generic_parameter_cpp::SeekPosition(it, static_cast<std::int64_t>(std::floor(scaled)),
                                              n)) {
        SetValueFromText(IntToText(it.CurrentItem()->value));
      }
      break;
    }
    case DT_BOOL:
      SetValueFromText(x > 0.5f ? u"1" : u"0");
      break;
    default:
      break;
  }
}

std::u16string generic_parameter::GetTextAt(float position) {
  const float x = generic_parameter_cpp::ClampPosition(position);
  switch (GetDatatype()) {
    case DT_BOOL:
      return x > 0.5f ? u"true" : u"false";
    case DT_ENUM: {
      it_enum_list it(GetEnumList());
      const std::int64_t n = generic_parameter_cpp::WalkedCount(it);
      // Position 1.0 with four entries gives 4, which SeekPosition cuts to 3.
      const auto d = static_cast<std::int64_t>(static_cast<double>(n) * x);
      if (!generic_parameter_cpp::SeekPosition(it, d, n)) return {};
      return it.CurrentItem()->text;
    }
    default:
      return GetValueText();
  }
}

std::u16string generic_parameter::GetDisplayText() {
  switch (GetDatatype()) {
    case DT_ENUM:
      return EnumValueToText(GetEnumList(), StringToInt(GetValueText(), 10));
    case DT_BOOL:
      return GetValueText() == u"1" ? u"true" : u"false";
    default:
      return GetValueText();
  }
}

int generic_parameter::GetRangeMinimum() { return EnumListFirstValue(GetEnumList()); }

int generic_parameter::GetRangeMaximum() { return EnumListLastValue(GetEnumList()); }

void generic_parameter::NotifyValueChanged() {
  // The pointer carries the number 0 or 1, not an address, so receivers must not dereference it.
  Notify(kParameterValueChanged, reinterpret_cast<void*>(std::intptr_t{0}));
}

void generic_parameter::NotifyValueRefresh() {
  Notify(kParameterValueChanged, reinterpret_cast<void*>(std::intptr_t{1}));
}

void generic_parameter::NotifyRangeChanged() { Notify(kParameterRangeChanged, nullptr); }
