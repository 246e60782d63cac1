// The maths modules: one-in/one-out types on ug_generic_1_1, two-input arithmetic and the
// quantiser. MathsModuleTypes is the folder's registration table, one row per type in
// registration order, and the one list of its members (docs/type-map.md shows each type with
// its files, notes and tests).
// RegisterMathsModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> MathsModuleTypes();
void RegisterMathsModules(ModuleDatabase& registry);
