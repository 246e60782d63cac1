// The MIDI module types. MidiModuleTypes is the folder's registration table: one row per type, in
// registration order. RegisterMidiModules registers every row in the given registry; call it
// once, before first use, in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> MidiModuleTypes();
void RegisterMidiModules(ModuleDatabase& registry);
