#include "modules/files/files_modules.h"
#include "modules/files/ug_midi_player.h"
#include "modules/files/ug_midi_recorder.h"
#include "modules/files/ug_osc_sf.h"
#include "modules/files/ug_sample_player2.h"
#include "modules/files/ug_wave_in.h"
#include "modules/files/ug_wave_out.h"

namespace register_files_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kFilesTypes[] = {
    // WAVE files.
    kit::Entry<ug_wave_in>(),
    kit::Entry<ug_wave_out>(),
    kit::Entry<ug_wave_player>(),
    kit::Entry<ug_wave_recorder>(),
    // Standard MIDI Files.
    kit::Entry<ug_midi_player>(),
    kit::Entry<ug_midi_recorder>(),
    // SoundFont 2 banks.
    kit::Entry<ug_osc_sf>(),
    kit::Entry<ug_sample_player2>(),
};
// clang-format on
}  // namespace
}  // namespace register_files_modules_cpp

std::span<const kit::TypeEntry> FilesModuleTypes() {
  return register_files_modules_cpp::kFilesTypes;
}

void RegisterFilesModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_files_modules_cpp::kFilesTypes);
}
