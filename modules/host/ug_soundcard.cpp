/*
 * Builds the pin lists of both sound-card modules, twelve audio pins each named by one shared
 * helper, and defines the records that describe the two types.
 */
#include "modules/host/ug_soundcard.h"

#include <string>

#include "engine/module_registry.h"

namespace ug_soundcard_cpp {
namespace {

// Pin i is named by its number plus one: "1" to "12".
std::u16string PinName(int i) {
  const std::string digits = std::to_string(i + 1);
  // Decimal digits are ASCII, so widening char by char is exact: i = 11 gives "12".
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace
}  // namespace ug_soundcard_cpp

void ug_soundcard_in::ListInterface(kit::PinList& pins) {
  for (int i = 0; i < 12; ++i) {
    // The loop bound must not exceed the size of `outputs_`, as each pin takes the address of its
    // own element.
    pins.push_back(kit::AudioOut(ug_soundcard_cpp::PinName(i), &outputs_[i]).Make());
  }
}

// Or-ed in, so flags already set by the base constructors stay.
ug_soundcard_out::ug_soundcard_out() { flags |= UGF_POLY_AGGREGATOR; }

void ug_soundcard_out::ListInterface(kit::PinList& pins) {
  for (int i = 0; i < 12; ++i) {
    pins.push_back(kit::AudioIn(ug_soundcard_cpp::PinName(i), &inputs_[i], IO_LINEAR_INPUT).Make());
  }
}

// Registration, last.
const kit::ModuleType ug_soundcard_in::kType{
    .id = u"Sound In",
    .class_name = u"ug_soundcard_in",
    .name_string_id = 516,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW,
};

const kit::ModuleType ug_soundcard_out::kType{
    .id = u"Sound Out",
    .class_name = u"ug_soundcard_out",
    .name_string_id = 515,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW,
};
