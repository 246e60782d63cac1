#include "modules/host/host_modules.h"
#include "modules/host/ug_soundcard.h"
#include "modules/host/ug_system_command.h"
#include "modules/host/ug_vst_in.h"
#include "modules/host/ug_vst_out.h"

namespace register_host_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kHostTypes[] = {
    kit::Entry<ug_system_command>(),
    // The sound card's input and output (no device here: silent and inert).
    kit::Entry<ug_soundcard_in>(),
    kit::Entry<ug_soundcard_out>(),
    // The host's audio and MIDI in and out.
    kit::Entry<ug_vst_in>(),
    kit::Entry<ug_vst_out>(),
};
// clang-format on
}  // namespace
}  // namespace register_host_modules_cpp

std::span<const kit::TypeEntry> HostModuleTypes() { return register_host_modules_cpp::kHostTypes; }

void RegisterHostModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_host_modules_cpp::kHostTypes);
}
