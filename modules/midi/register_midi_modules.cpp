#include "modules/midi/midi_modules.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_midi_to_cv_mono.h"

namespace {
constexpr kit::TypeEntry kTypes[] = {
    kit::Entry<ug_midi_to_cv>(),
    kit::Entry<ug_midi_to_cv_mono>(),
};
}  // namespace

std::span<const kit::TypeEntry> MidiModuleTypes() { return kTypes; }

void RegisterMidiModules(ModuleDatabase& registry) { kit::RegisterTypes(registry, kTypes); }
