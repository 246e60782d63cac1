#include "modules/built_in_modules.h"

#include <mutex>

#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "modules/controls/controls_modules.h"
#include "modules/files/files_modules.h"
#include "modules/host/host_modules.h"
#include "modules/logic/logic_modules.h"
#include "modules/maths/maths_modules.h"
#include "modules/meters/meters_modules.h"
#include "modules/midi/midi_modules.h"
#include "modules/signal/signal_modules.h"
#include "modules/values/values_modules.h"
#include "modules/voices/voices_modules.h"
#include "patch/patch_modules.h"

namespace {

std::once_flag g_built_in_once;

}  // namespace

void RegisterBuiltInModulesInto(ModuleDatabase& registry, const BuiltInRegistrationLayers& layers) {
  if (layers.hosting != nullptr) layers.hosting(registry);
  if (layers.panel_side != nullptr) layers.panel_side(registry);
  // The module folders register distinct ids, each type with the pins its own prototype
  // declares, so their order among themselves leaves the registry the same; what the order
  // decides is where the other layers' registrations fall (see the header).
  RegisterSignalModules(registry);
  RegisterContainerModule(registry, layers.container_design_factory);
  RegisterControlsModules(registry);
  RegisterVoicesModules(registry);
  RegisterValuesModules(registry);
  RegisterMathsModules(registry);
  RegisterLogicModules(registry);
  RegisterMetersModules(registry);
  RegisterHostModules(registry);
  RegisterMidiModules(registry);
  RegisterFilesModules(registry);
  if (layers.step_sequencer_design_factory != nullptr) {
    if (Module_Info* info = registry.FindModule(u"Step Sequencer"))
      info->SetDesignFactory(layers.step_sequencer_design_factory);
  }
  RegisterPatchModules(registry);
}

void RegisterBuiltInModules(const BuiltInRegistrationLayers& layers) {
  std::call_once(g_built_in_once,
                 [&layers] { RegisterBuiltInModulesInto(GetModuleDatabase(), layers); });
}
