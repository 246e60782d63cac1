/*
 * Composes the registrations of the separate layers behind two entry points, which share one table
 * of layer hooks and one design-factory step: one fills the process-wide registry, the other a
 * registry the caller passes.
 */
#include "shell/register_plugin_types.h"

#include "controls/register_controls.h"
#include "document/container.h"
#include "document/design_tree.h"
#include "engine/module_registry.h"
#include "hosting/register_hosting_modules.h"
#include "modules/built_in_modules.h"
#include "panel/design_views.h"
#include "panel/panel_controls.h"
#include "shell/wavoric_doc.h"

namespace register_plugin_types_cpp {
namespace {

const BuiltInRegistrationLayers kPluginRegistrationLayers{
    .hosting = &RegisterHostingModules,
    .panel_side =
        [](ModuleDatabase& registry) {
          RegisterPanelControls(registry);
          RegisterControlsFolder(registry);
        },
    .container_design_factory = &CreateContainerDesignObject};

void RegisterPluginDesignFactories(ModuleDatabase& registry) {
  RegisterDesignObjects(registry);
  RegisterControlsFolderDesignFactories(registry);
  RegisterHostingDesignFactories(registry);
}

}  // namespace
}  // namespace register_plugin_types_cpp

void RegisterPluginTypes() {
  // The static's initialiser is the once-guard: threads arriving meanwhile wait until it ends, and
  // a throw leaves it unset, so the next call repeats every step. No step may call
  // RegisterPluginTypes itself.
  static const bool done = [] {
    DesignClasses();
    RegisterBuiltInModules(register_plugin_types_cpp::kPluginRegistrationLayers);
    register_plugin_types_cpp::RegisterPluginDesignFactories(GetModuleDatabase());
    InstallPanelDesignViews();
    return true;
  }();
  (void)done;
}

// DesignClasses and InstallPanelDesignViews take no registry, so they stay with
// RegisterPluginTypes.
void RegisterPluginTypesInto(ModuleDatabase& registry) {
  RegisterBuiltInModulesInto(registry, register_plugin_types_cpp::kPluginRegistrationLayers);
  register_plugin_types_cpp::RegisterPluginDesignFactories(registry);
}
