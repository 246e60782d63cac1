// The logic modules: the gates, the counters, "Shift Register" and "Monostable".
// LogicModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterLogicModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> LogicModuleTypes();
void RegisterLogicModules(ModuleDatabase& registry);
