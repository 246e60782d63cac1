// The run-time modules of the patch memory: "MIDI Automator", "MIDI Automator Output", "WV Patch
// Automator", "WV Patch Parameter Setter" and "WV Patch Parameter Watcher". PatchModuleTypes is
// this folder's registration table: one row per type, in registration order. RegisterPatchModules
// registers every row in the given registry; the built-in registration calls it once, before
// first use, in its fixed order.
#pragma once

#include <span>

#include "kit/module_kit.h"

class ModuleDatabase;

std::span<const kit::TypeEntry> PatchModuleTypes();
void RegisterPatchModules(ModuleDatabase& registry);
