#include "hosting/register_hosting_modules.h"

#include <array>
#include <memory>

#include "hosting/sdk1/cplugin.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "kit/module_kit.h"

namespace register_hosting_modules_cpp {
namespace {

constexpr std::array kHostingTypes = {
    kit::Entry<ug_vst_plugin>(),
};

// The run-time module of "Plugin": nothing behind it.
ug_base* MakeModuleWithoutLibrary() { return new ug_plugin(); }

// Every module library the registry is given is remembered, so that a design's newer-interface
// module records find their library (a folder scan's, or an embedded one written out) by file
// name; the older-interface loader then registers what the library describes.
void LoadModuleLibrary(ModuleDatabase& database, const std::u16string& full_path,
                       const std::u16string& file_title, const std::u16string& folder) {
  NoteModuleLibraryFile(full_path);
  LoadOlderSdkLibrary(database, full_path, file_title, folder);
}

CUG* CreateVstPluginDesignObject(Module_Info* type) { return new Ctl_VST_Plugin(type); }

}  // namespace
}  // namespace register_hosting_modules_cpp

void RegisterHostingModules(ModuleDatabase& registry) {
  kit::RegisterTypes(registry, register_hosting_modules_cpp::kHostingTypes);
  // "Plugin" stands for an older-interface module whose library is missing: the design keeps
  // the module and its wires; its run-time module calls nothing.
  registry.RegisterModule(std::make_unique<Module_Info>(
      u"Plugin", 513, 32829, nullptr, &register_hosting_modules_cpp::MakeModuleWithoutLibrary,
      CF_STRUCTURE_VIEW));
  InstallModuleLibraryLoader();
  ModuleRegistryHooks hooks = GetModuleRegistryHooks();
  hooks.load_module_library = &register_hosting_modules_cpp::LoadModuleLibrary;
  SetModuleRegistryHooks(hooks);
}

void RegisterHostingDesignClasses(wv::ClassRegistry& classes) {
  classes.Register(Ctl_VST_Plugin::RuntimeClass());
  RegisterSdk3Classes(classes);
  RegisterOlderSdkDesignClasses(classes);
}

void RegisterHostingDesignFactories(ModuleDatabase& registry) {
  registry.SetDesignFactory(u"VST Plugin",
                            &register_hosting_modules_cpp::CreateVstPluginDesignObject);
}
