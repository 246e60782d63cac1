// The run-time parts of the panel controls: "Control Plugs", the entries ("List Entry",
// "Slider", "Text Entry"), the switches, and the retired "Button", "Switch_obs" and "Switch2_obs".
// ControlsModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterControlsModules registers every row in the given registry; call it once, before first
// use, in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> ControlsModuleTypes();
void RegisterControlsModules(ModuleDatabase& registry);
