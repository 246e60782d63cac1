#include "modules/utility/utility_modules.h"

// In the order of the built-in registrations.
void RegisterUtilityModules(ModuleDatabase& registry) {
  RegisterUgControlPlugs(registry);
  RegisterUgIoMod(registry);
  RegisterUgVoiceCombiner(registry);
  RegisterUgVoiceMonitor(registry);
}
