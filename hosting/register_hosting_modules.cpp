#include "hosting/register_hosting_modules.h"

#include <array>

#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "kit/module_kit.h"

namespace {

constexpr std::array kHostingTypes = {
    kit::Entry<ug_vst_plugin>(),
};

// Every module library the registry is given is remembered, so that a design's newer-interface
// module records find their library (a folder scan's, or an embedded one written out) by file
// name; the older-interface loader then registers what the library describes.
void LoadModuleLibrary(ModuleDatabase& database, const std::u16string& full_path,
                       const std::u16string& file_title, const std::u16string& folder) {
  NoteModuleLibraryFile(full_path);
  LoadOlderSdkLibrary(database, full_path, file_title, folder);
}

}  // namespace

void RegisterHostingModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, kHostingTypes);
  InstallModuleLibraryLoader();
  ModuleRegistryHooks hooks = GetModuleRegistryHooks();
  hooks.load_module_library = &LoadModuleLibrary;
  SetModuleRegistryHooks(hooks);
}
