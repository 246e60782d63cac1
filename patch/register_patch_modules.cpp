/*
 * Lists five module types in one constant table, which is handed out as a span and also entered
 * into a module database. Four entries come from kit::Entry, while ug_patch_automator supplies its
 * own Register function.
 */
#include "patch/patch_modules.h"
#include "patch/ug_midi_automator.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "patch/ug_patch_param_setter.h"
#include "patch/ug_patch_param_watcher.h"

namespace register_patch_modules_cpp {
namespace {
constexpr kit::TypeEntry kTypes[] = {
    kit::Entry<ug_midi_automator>(),
    kit::Entry<ug_patch_automator_out>(),
    // Registered from its static record (its pins are the record's, bound by BindPlugVariable).
    {&ug_patch_automator::kType, &ug_patch_automator::Register},
    kit::Entry<ug_patch_param_setter>(),
    kit::Entry<ug_patch_param_watcher>(),
};
}  // namespace
}  // namespace register_patch_modules_cpp

// The table has static storage, so the span stays valid after the call.
std::span<const kit::TypeEntry> PatchModuleTypes() { return register_patch_modules_cpp::kTypes; }

void RegisterPatchModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_patch_modules_cpp::kTypes);
}
