// The module types that read and write files: WAVE, Standard MIDI Files and SoundFont banks, with
// their readers. FilesModuleTypes is the folder's registration table: one row per type, in
// registration order. RegisterFilesModules registers every row in the given registry; call it
// once, before first use, in the fixed order of the built-in registrations.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> FilesModuleTypes();
void RegisterFilesModules(ModuleDatabase& registry);
