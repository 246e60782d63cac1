// The value modules: "Fixed Values", "FloatToVolts", "Peak Follower", "random", "Sample and
// Hold" and "Voltage To List".
// ValuesModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterValuesModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> ValuesModuleTypes();
void RegisterValuesModules(ModuleDatabase& registry);
