#include "hosting/register_hosting_modules.h"

#include <array>
#include <memory>

#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "kit/module_kit.h"

namespace {

constexpr std::array kHostingTypes = {
    kit::Entry<ug_vst_plugin>(),
};

// The run-time module of "Plugin": nothing behind it.
ug_base* MakeModuleWithoutLibrary() { return new ug_plugin(); }

}  // namespace

void RegisterHostingModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, kHostingTypes);
  // "Plugin" stands for an older-interface module whose library is missing: the design keeps
  // the module and its wires; its run-time module calls nothing.
  registry.RegisterModule(std::make_unique<Module_Info>(
      u"Plugin", 513, 32829, nullptr, &MakeModuleWithoutLibrary, CF_STRUCTURE_VIEW));
  InstallModuleLibraryLoader();
}
