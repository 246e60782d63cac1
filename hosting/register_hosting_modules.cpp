#include "hosting/register_hosting_modules.h"

#include <array>

#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "kit/module_kit.h"

namespace {

constexpr std::array kHostingTypes = {
    kit::Entry<ug_vst_plugin>(),
};

}  // namespace

void RegisterHostingModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, kHostingTypes);
  InstallModuleLibraryLoader();
}
