#include "modules/voices/ug_io_mod.h"
#include "modules/voices/ug_voice_combiner.h"
#include "modules/voices/ug_voice_monitor.h"
#include "modules/voices/voices_modules.h"

namespace register_voices_modules_cpp {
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
}  // namespace register_voices_modules_cpp

std::span<const kit::TypeEntry> VoicesModuleTypes() {
  return register_voices_modules_cpp::kVoicesTypes;
}

void RegisterVoicesModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_voices_modules_cpp::kVoicesTypes);
}
