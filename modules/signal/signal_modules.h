// The signal module types. RegisterSignalModules registers every type of this folder in the
// given registry; call it once, before first use, in the fixed order of the built-in
// registrations. Each type's file holds its own registration entry, listed here.
#pragma once

class ModuleDatabase;

void RegisterSignalModules(ModuleDatabase& registry);

void RegisterUgAdder2(ModuleDatabase& registry);
void RegisterUgAdderMidi(ModuleDatabase& registry);
