/*
 * Holds the table of logic module types and hands it out in two ways: as a span to read, and as a
 * registration of its rows in a given registry. Both use the same array, so the list and what is
 * registered cannot drift apart. A new type needs its header and a row here.
 */
#include "modules/logic/logic_modules.h"
#include "modules/logic/ug_logic_and.h"
#include "modules/logic/ug_logic_bin_count.h"
#include "modules/logic/ug_logic_counter.h"
#include "modules/logic/ug_logic_counter2.h"
#include "modules/logic/ug_logic_decade.h"
#include "modules/logic/ug_logic_nand.h"
#include "modules/logic/ug_logic_nor.h"
#include "modules/logic/ug_logic_not.h"
#include "modules/logic/ug_logic_or.h"
#include "modules/logic/ug_logic_shift.h"
#include "modules/logic/ug_logic_xor.h"
#include "modules/logic/ug_monostable.h"

namespace register_logic_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kLogicTypes[] = {
    // Gates.
    kit::Entry<ug_logic_AND>(),
    kit::Entry<ug_logic_NAND>(),
    kit::Entry<ug_logic_NOR>(),
    kit::Entry<ug_logic_OR>(),
    kit::Entry<ug_logic_XOR>(),
    kit::Entry<ug_logic_not>(),
    // Counters and the shift register.
    kit::Entry<ug_logic_Bin_Count>(),
    kit::Entry<ug_logic_counter>(),
    kit::Entry<ug_logic_counter2>(),
    kit::Entry<ug_logic_decade>(),
    kit::Entry<ug_logic_shift>(),
    kit::Entry<ug_monostable>(),
};
// clang-format on
}  // namespace
}  // namespace register_logic_modules_cpp

std::span<const kit::TypeEntry> LogicModuleTypes() {
  // The array has static storage, so the span stays valid for the whole run of the program.
  return register_logic_modules_cpp::kLogicTypes;
}

void RegisterLogicModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_logic_modules_cpp::kLogicTypes);
}
