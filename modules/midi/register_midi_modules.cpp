#include "modules/midi/midi_modules.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_filter.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "modules/midi/ug_midi_monitor.h"
#include "modules/midi/ug_midi_out.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_midi_to_cv_mono.h"
#include "modules/midi/ug_step_sequencer.h"

namespace register_midi_modules_cpp {
namespace {
// One row per module type, in the order of the built-in registrations.
// clang-format off
constexpr kit::TypeEntry kMidiTypes[] = {
    kit::Entry<ug_midi_to_cv>(),
    kit::Entry<ug_midi_to_cv_mono>(),
    // The MIDI message modules.
    kit::Entry<ug_midi_controllers>(),
    kit::Entry<ug_midi_filter>(),
    kit::Entry<ug_midi_in>(),
    kit::Entry<ug_midi_out>(),
    kit::Entry<ug_midi_keyboard>(),
    kit::Entry<ug_drum_trigger>(),
    kit::Entry<ug_midi_monitor>(),
    // The pattern sequencers: one run-time module, two design objects.
    kit::Entry<ug_step_sequencer>(),
    {&ug_step_sequencer::kDrumType, &ug_step_sequencer::RegisterDrumSequencer},
};
// clang-format on
}  // namespace
}  // namespace register_midi_modules_cpp

std::span<const kit::TypeEntry> MidiModuleTypes() { return register_midi_modules_cpp::kMidiTypes; }

void RegisterMidiModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_midi_modules_cpp::kMidiTypes);
}
