#include "modules/maths/maths_modules.h"
#include "modules/maths/ug_inverter.h"
#include "modules/maths/ug_math_ceil.h"
#include "modules/maths/ug_math_div.h"
#include "modules/maths/ug_math_floor.h"
#include "modules/maths/ug_math_mult.h"
#include "modules/maths/ug_math_sub.h"
#include "modules/maths/ug_multiplier.h"
#include "modules/maths/ug_quantiser.h"
#include "modules/maths/ug_rectifier.h"

namespace register_maths_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kMathsTypes[] = {
    // One-in/one-out.
    kit::Entry<ug_inverter>(),
    kit::Entry<ug_rectifier>(),
    kit::Entry<ug_math_ceil>(),
    kit::Entry<ug_math_floor>(),
    // Two-input maths.
    kit::Entry<ug_math_div>(),
    kit::Entry<ug_math_mult>(),
    kit::Entry<ug_math_sub>(),
    kit::Entry<ug_multiplier>(),  // "Ring Modulator"
    {&ug_multiplier::kLevelAdjType, &ug_multiplier::RegisterLevelAdj},
    kit::Entry<ug_quantiser>(),
};
// clang-format on
}  // namespace
}  // namespace register_maths_modules_cpp

std::span<const kit::TypeEntry> MathsModuleTypes() {
  return register_maths_modules_cpp::kMathsTypes;
}

void RegisterMathsModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_maths_modules_cpp::kMathsTypes);
}
