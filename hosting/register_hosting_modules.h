// The hosting layer's registrations: its module types, registered in their place in the built-in
// order (the ordered registration of modules/built_in_modules.h calls RegisterHostingModules
// through its hosting hook), and its design side (class records and design objects).
#pragma once

class ModuleDatabase;
namespace wv {
class ClassRegistry;
}

// "VST Plugin" and "Plugin" (an older-interface module without its library); installs the
// loader of older-interface module libraries.
void RegisterHostingModules(ModuleDatabase& registry);

// The class records of "VST Plugin", "CPlugin" and "CPlugin2", and the design factory of "VST
// Plugin" (hosting's design-side registration).
void RegisterHostingDesignClasses(wv::ClassRegistry& classes);
void RegisterHostingDesignFactories(ModuleDatabase& registry);
