#include "modules/voices/ug_io_mod.h"
#include "modules/voices/ug_voice_combiner.h"
#include "modules/voices/ug_voice_monitor.h"
#include "modules/voices/voices_modules.h"

namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kVoicesTypes[] = {
    kit::Entry<ug_io_mod>(),
    kit::Entry<ug_voice_combiner>(),
    kit::Entry<ug_voice_monitor>(),
};
// clang-format on
}  // namespace

std::span<const kit::TypeEntry> VoicesModuleTypes() { return kVoicesTypes; }

void RegisterVoicesModules(ModuleDatabase& registry) { kit::RegisterTypes(registry, kVoicesTypes); }
