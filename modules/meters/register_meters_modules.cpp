#include "modules/meters/meters_modules.h"
#include "modules/meters/ug_freq_anal.h"
#include "modules/meters/ug_led.h"
#include "modules/meters/ug_monitor.h"
#include "modules/meters/ug_peak_meter.h"
#include "modules/meters/ug_volt_meter.h"
#include "modules/meters/ug_volts_to_float.h"

namespace register_meters_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kMetersTypes[] = {
    kit::Entry<ug_volt_meter>(),
    // Registered from its static record, like "FloatToVolts".
    {&ug_volts_to_float::kType, &ug_volts_to_float::Register},
    kit::Entry<ug_led>(),
    kit::Entry<ug_peak_meter>(),
    kit::Entry<ug_monitor>(),
    kit::Entry<ug_freq_anal>(),
};
// clang-format on
}  // namespace
}  // namespace register_meters_modules_cpp

std::span<const kit::TypeEntry> MetersModuleTypes() {
  return register_meters_modules_cpp::kMetersTypes;
}

void RegisterMetersModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_meters_modules_cpp::kMetersTypes);
}
