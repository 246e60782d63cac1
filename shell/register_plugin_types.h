// The plug-in's registration order: every class, module type and design object the plug-in uses,
// registered once per process before the first design is read. Later steps depend on earlier
// ones, so the order is fixed:
// 1. the design classes (DesignClasses: the serialisable classes a stored design can hold);
// 2. the built-in module types (RegisterBuiltInModules, modules/built_in_modules.h): the hosting
//    layer's types first, then the panel side (the panel's controls, then the controls folder's),
//    then the module folders, "Container" with the document layer's design object;
// 3. the design objects of the document layer (RegisterDesignObjects), then those of the
//    controls folder and of the hosting layer ("VST Plugin"): they are set on types that step 2
//    registered;
// 4. the panel's design views (InstallPanelDesignViews).
#pragma once

class ModuleDatabase;

// Runs the steps above once per process; later calls return at once. Any thread.
void RegisterPluginTypes();
// Steps 2 and 3 into `registry` (no once-guard: a test's own registry, whose records are then
// those of the process-wide one). The design classes must be registered (RegisterPluginTypes).
void RegisterPluginTypesInto(ModuleDatabase& registry);
