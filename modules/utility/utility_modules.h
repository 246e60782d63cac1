// The utility, logic and control module types. RegisterUtilityModules registers every type of
// this folder in the given registry; call it once, before first use, in the fixed order of the
// built-in registrations. Each type's file holds its own registration entry, listed here.
#pragma once

class ModuleDatabase;

void RegisterUtilityModules(ModuleDatabase& registry);

void RegisterUgControlPlugs(ModuleDatabase& registry);
void RegisterUgIoMod(ModuleDatabase& registry);
void RegisterUgVoiceCombiner(ModuleDatabase& registry);
void RegisterUgVoiceMonitor(ModuleDatabase& registry);
