// The modules of containers and their voices: a container's connection module "IO Mod", the
// voice system's "VoiceMonitor" and the polyphony-ending "Voice Combiner".
// VoicesModuleTypes is the folder's registration table: one row per type, in registration order.
// RegisterVoicesModules registers every row in the given registry; call it once, before first use,
// in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> VoicesModuleTypes();
void RegisterVoicesModules(ModuleDatabase& registry);
