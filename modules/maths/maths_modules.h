// The maths modules: the one-in/one-out "Inverter", "Rectifier", "Ceil" and "Floor", the
// two-input "Divide", "Multiply", "Subtract", "Ring Modulator" and "Level Adj", and "Quantiser".
// MathsModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterMathsModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> MathsModuleTypes();
void RegisterMathsModules(ModuleDatabase& registry);
