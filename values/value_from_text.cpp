/*
 * Turns text into typed values at two levels of strictness. The ValueFromText overloads report no
 * failure, while the Typed functions answer whether a usable number was found. SetVariableFromText
 * picks the value type by datatype, and SetFromText parses through the overloads and sets the
 * feature.
 */
#include "values/value_from_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "platform/text/numbers.h"
#include "values/variable.h"

void ValueFromText(std::u16string_view, MpBlob*) {}

void ValueFromText(std::u16string_view text, std::u16string* out) {
  if (out != nullptr) *out = std::u16string(text);
}

void ValueFromText(std::u16string_view text, float* out) {
  if (out != nullptr) *out = WStringToFloat(text);
}

void ValueFromText(std::u16string_view text, double* out) {
  if (out != nullptr) *out = StringToDouble(text);
}

void ValueFromText(std::u16string_view text, int* out) {
  if (out != nullptr) *out = WStringToInt(text, 10);
}

// The mask makes large numbers wrap instead of saturating: 70000 gives 4464 and 40000 gives
// -25536.
void ValueFromText(std::u16string_view text, short* out) {
  if (out != nullptr) {
    *out = static_cast<short>(static_cast<std::uint16_t>(WStringToInt(text, 10) & 0xFFFF));
  }
}

void ValueFromText(std::u16string_view text, bool* out) {
  if (out != nullptr) *out = WStringToInt(text, 10) != 0;
}

bool TypedNumber(std::u16string_view text, double* out) {
  const wv::Parsed<double> parsed = wv::ParseDouble(text);
  if (parsed.used == 0 || !std::isfinite(parsed.value)) return false;
  if (out != nullptr) *out = parsed.value;
  return true;
}

bool TypedFloat(std::u16string_view text, float* out) {
  double typed = 0.0;
  if (!TypedNumber(text, &typed)) return false;
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Clamped while still a double, because casting a number beyond float's range is undefined; 1e39
  // becomes about 3.4e38.
  if (out != nullptr) *out = static_cast<float>(std::clamp(typed, -kLargest, kLargest));
  return true;
}

bool TypedInteger(std::u16string_view text, int* out) {
  const wv::Parsed<std::int32_t> parsed = wv::ParseInt(text, 10);
  // Tests the characters used, not the value, so a typed 0 counts as a number.
  if (parsed.used == 0) return false;
  if (out != nullptr) *out = parsed.value;
  return true;
}

namespace value_from_text_cpp {
namespace {

template <typename T>
bool SetFromText(generic_feature* feature, std::u16string_view text) {
  // Null for a null feature and for other metadata: a ranged float fails here even under DT_FLOAT.
  auto* value = dynamic_cast<variable_base<T, MetaData_none>*>(feature);
  if (value == nullptr) return false;
  T parsed{};
  ValueFromText(text, &parsed);
  // The null sender leaves no subscriber out. Text without digits still sets a number, to 0.
  value->SetValue(parsed, nullptr);
  return true;
}

}  // namespace
}  // namespace value_from_text_cpp

bool SetVariableFromText(int datatype, generic_feature* feature, std::u16string_view text) {
  switch (datatype) {
    case DT_TEXT:
      return value_from_text_cpp::SetFromText<std::u16string>(feature, text);
    case DT_BOOL:
      return value_from_text_cpp::SetFromText<bool>(feature, text);
    case DT_FLOAT:
      // Read as a double, stored as float.
      return value_from_text_cpp::SetFromText<float>(feature, text);
    case DT_INT:
      return value_from_text_cpp::SetFromText<int>(feature, text);
    default:
      return false;
  }
}
