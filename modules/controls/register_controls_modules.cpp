#include "modules/controls/controls_modules.h"
#include "modules/controls/ug_combobox.h"
#include "modules/controls/ug_control_plugs.h"
#include "modules/controls/ug_obsolete.h"
#include "modules/controls/ug_slider.h"
#include "modules/controls/ug_switch.h"
#include "modules/controls/ug_switch2.h"
#include "modules/controls/ug_text_entry.h"

namespace register_controls_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kControlsTypes[] = {
    kit::Entry<ug_control_plugs>(),
    // Panel controls and switches.
    kit::Entry<ug_combobox>(),
    kit::Entry<ug_slider>(),
    kit::Entry<ug_switch>(),
    kit::Entry<ug_switch2>(),
    kit::Entry<ug_text_entry>(),
    // Retired types: their old pins, a message at Open, nothing else.
    kit::Entry<ug_obs_UPushButton>(),
    kit::Entry<ug_obs_USwitch_v1>(),
    kit::Entry<ug_obs_USwitch2_v1>(),
};
// clang-format on
}  // namespace
}  // namespace register_controls_modules_cpp

std::span<const kit::TypeEntry> ControlsModuleTypes() {
  return register_controls_modules_cpp::kControlsTypes;
}

void RegisterControlsModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_controls_modules_cpp::kControlsTypes);
}
