#include "modules/values/ug_fixed_values.h"
#include "modules/values/ug_float_to_volts.h"
#include "modules/values/ug_peak_det.h"
#include "modules/values/ug_random.h"
#include "modules/values/ug_sample_hold.h"
#include "modules/values/ug_voltage_to_enum.h"
#include "modules/values/values_modules.h"

namespace register_values_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kValuesTypes[] = {
    kit::Entry<ug_fixed_values>(),
    // Registered from its static record (its pins are the record's, bound by BindPlugVariable).
    {&ug_float_to_volts::kType, &ug_float_to_volts::Register},
    kit::Entry<ug_peak_det>(),
    kit::Entry<ug_random>(),
    kit::Entry<ug_sample_hold>(),
    kit::Entry<ug_voltage_to_enum>(),
};
// clang-format on
}  // namespace
}  // namespace register_values_modules_cpp

std::span<const kit::TypeEntry> ValuesModuleTypes() {
  return register_values_modules_cpp::kValuesTypes;
}

void RegisterValuesModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_values_modules_cpp::kValuesTypes);
}
