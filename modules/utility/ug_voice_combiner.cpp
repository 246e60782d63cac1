/*
 * Enters the voice-summing adder in a module registry as "Voice Combiner", with a factory that
 * makes a new instance on each call.
 */
#include "modules/utility/ug_voice_combiner.h"

#include "engine/module_registry.h"
#include "modules/utility/utility_modules.h"

// Registration.
namespace {
ug_base* CreateUgVoiceCombiner() { return new ug_voice_combiner(); }
}  // namespace

void RegisterUgVoiceCombiner(ModuleDatabase& registry) {
  registry.RegisterModule(std::make_unique<Module_Info>(u"Voice Combiner", 518, 324, nullptr,
                                                        &CreateUgVoiceCombiner, 0x100));
}
