// The built-in module types: one ordered function registers every type the library carries, by
// calling each module folder's registration function in a fixed order. Registering explicitly
// (not from static initialisers, which a static library may drop) keeps the order fixed, and
// the order decides the final state of the types registered twice ("Container": the container's
// static record replaces the panel-side design factory; "WV Patch Automator": the panel-side
// design object stays).
//
// Threads: RegisterBuiltInModules may be called from any thread, any number of times; the
// registrations run once per process (std::call_once), before any document is loaded.
#pragma once

class CUG;
class ModuleDatabase;
class Module_Info;

// Registrations of layers above the modules (panel-side types), which must run before the module
// folders' own. Installed by the layer that owns them, before RegisterBuiltInModules.
struct BuiltInRegistrationLayers {
  // The hosting layer's types ("VST Plugin", first of the built-in order).
  void (*hosting)(ModuleDatabase& registry) = nullptr;
  void (*panel_side)(ModuleDatabase& registry) = nullptr;
  // The design object of "Container" (the document layer's); null keeps the plain one.
  CUG* (*container_design_factory)(Module_Info* info) = nullptr;
  // The design object of "Step Sequencer" (the document layer's CStepSeq2); null keeps the plain
  // one.
  CUG* (*step_sequencer_design_factory)(Module_Info* info) = nullptr;
};

// Registers every built-in type in the process-wide registry, once.
void RegisterBuiltInModules(const BuiltInRegistrationLayers& layers = {});
// The ordered registrations themselves, into `registry` (no once-guard: a test's own registry).
void RegisterBuiltInModulesInto(ModuleDatabase& registry, const BuiltInRegistrationLayers& layers);
