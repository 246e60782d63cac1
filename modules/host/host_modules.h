// The modules that reach outside the engine: "OS Command", the sound card's "Sound In" and
// "Sound Out", and the host's audio and MIDI, "VST Input" and "VST Output".
// HostModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterHostModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> HostModuleTypes();
void RegisterHostModules(ModuleDatabase& registry);
