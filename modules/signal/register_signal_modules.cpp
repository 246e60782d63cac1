#include "engine/module_setup.h"
#include "modules/signal/signal_modules.h"

void RegisterSignalModules(ModuleDatabase& registry) {
  InstallRunTimeModuleHooks();
  RegisterUgAdder2(registry);
  RegisterUgAdderMidi(registry);
}
