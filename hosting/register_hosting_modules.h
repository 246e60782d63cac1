// The module types of the hosting layer, registered in their place in the built-in order (the
// ordered registration of modules/built_in_modules.h calls this through its hosting hook).
#pragma once

class ModuleDatabase;

// "VST Plugin" and "Plugin" (an older-interface module without its library); installs the
// loader of older-interface module libraries.
void RegisterHostingModules(ModuleDatabase& registry);
