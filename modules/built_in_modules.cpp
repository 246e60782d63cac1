#include "modules/built_in_modules.h"

#include <memory>
#include <mutex>
#include <vector>

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/ug_base.h"
#include "modules/utility/utility_modules.h"

namespace {

// The registry reads a form-C type's pins from a throw-away run-time module.
void InstallPinListingHook() {
  ModuleRegistryHooks hooks = GetModuleRegistryHooks();
  if (hooks.list_and_destroy != nullptr) return;
  hooks.list_and_destroy = [](ug_base* module,
                              std::vector<std::unique_ptr<InterfaceObject>>& pins) {
    std::unique_ptr<ug_base> owned(module);
    owned->ListInterface(pins);
  };
  SetModuleRegistryHooks(hooks);
}

std::once_flag g_built_in_once;

}  // namespace

void RegisterBuiltInModulesInto(ModuleDatabase& registry, const BuiltInRegistrationLayers& layers) {
  InstallPinListingHook();
  if (layers.panel_side != nullptr) layers.panel_side(registry);
  RegisterUtilityModules(registry);
}

void RegisterBuiltInModules(const BuiltInRegistrationLayers& layers) {
  std::call_once(g_built_in_once, [&layers] { RegisterBuiltInModulesInto(GetModuleDatabase(), layers); });
}
