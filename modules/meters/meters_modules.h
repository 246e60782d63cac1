// The meters and monitors: "Volt Meter", "VoltsToFloat", "LED Indicator", "Peak Meter",
// "Monitor" and "Freq Analyser".
// MetersModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterMetersModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> MetersModuleTypes();
void RegisterMetersModules(ModuleDatabase& registry);
