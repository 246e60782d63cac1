#include "hosting/sdk1/module_info_plugin.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "hosting/sdk1/cplugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"

namespace module_info_plugin_cpp {
namespace {

// Serialises the "main" entries: the module being created is published process-wide while one
// runs (see SetCreatingHost).
std::mutex g_creation_lock;

constexpr std::size_t kMaxModuleText = 4096;
// Libraries answering getModuleProperties for ever are cut off here.
constexpr int kMaxModulesPerLibrary = 4096;

std::u16string TextFromModule(const char* text, std::size_t limit = kMaxModuleText) {
  if (text == nullptr) return {};
  return wv::Utf8ToUtf16(std::string_view(text, ::strnlen(text, limit)));
}

// A module-library call that must not let an exception through; false when one came.
template <typename Call>
bool CallLibrary(Call call) noexcept {
  try {
    call();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace
}  // namespace module_info_plugin_cpp

namespace wvm {

std::u16string Library::Open(const std::u16string& path, bool* marker_refused) {
  Close();
  if (marker_refused != nullptr) *marker_refused = false;
  ::dlerror();
  void* handle = ::dlopen(wv::ToNativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    return wv::Utf8ToUtf16(error != nullptr ? error : "the library does not load");
  }
  // The marker is the first thing read: nothing else of a library built for another interface
  // is looked up or called.
  const auto* marker = static_cast<const std::uint32_t*>(::dlsym(handle, "wvm_abi_marker"));
  if (marker == nullptr || *marker != WVM_ABI_VERSION) {
    // Read before the library goes: the marker lives in it.
    const std::uint32_t found = marker != nullptr ? *marker : 0;
    ::dlclose(handle);
    if (marker_refused != nullptr) *marker_refused = true;
    if (marker == nullptr) {
      return wv::FormatWide("no ABI marker, this host reads %d", WVM_ABI_VERSION);
    }
    return wv::FormatWide("ABI marker %u, this host reads %d", found, WVM_ABI_VERSION);
  }
  handle_ = handle;
  get_module_properties =
      reinterpret_cast<wvm_get_module_properties_fn>(Find("getModuleProperties"));
  make_module = reinterpret_cast<wvm_make_module_fn>(Find("makeModule"));
  main = reinterpret_cast<wvm_main_fn>(Find("main"));
  newer_interface = Find("MP_GetFactory") != nullptr;
  return {};
}

void Library::Close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  get_module_properties = nullptr;
  make_module = nullptr;
  main = nullptr;
  newer_interface = false;
}

void* Library::Find(const char* symbol) const {
  return handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
}

}  // namespace wvm

namespace module_info_plugin_cpp {
namespace {
ug_base* MakeEmptyPlugin() { return new ug_plugin(); }
}  // namespace
}  // namespace module_info_plugin_cpp

Module_Info_Plugin::Module_Info_Plugin(std::u16string full_path, std::u16string id,
                                       std::u16string group_text, int flags,
                                       std::u16string file_text, int index)
    : Module_Info(std::move(id), 0, 0, nullptr, &module_info_plugin_cpp::MakeEmptyPlugin, flags),
      index_(index),
      path_(std::move(full_path)),
      file_text_(std::move(file_text)) {
  group_text_ = std::move(group_text);
  design_factory_ = &CreatePluginDesignObject;
  // The library stays loaded from here on: registering it again (another registry, another
  // instance of the plug-in) and making instances find it mapped.
  if (LoadLibrary()) {
    ReadProperties();
    has_make_module_ = library_.make_module != nullptr;
    if (has_make_module_) design_factory_ = &CreatePlugin2DesignObject;
  }
}

// The records live in the process-wide registry, a static of the plug-in: they go while the host
// unloads the plug-in, inside its finalisers, and a library closed from there makes the dynamic
// loader unmap the plug-in before the close returns into it. The library stays loaded until the
// process ends (loading it again, from a new copy of the plug-in, only counts it once more).
Module_Info_Plugin::~Module_Info_Plugin() { library_.Abandon(); }

bool Module_Info_Plugin::LoadLibrary() {
  if (library_.IsOpen()) return true;
  const std::u16string error = library_.Open(path_);
  if (error.empty()) return true;
  wv::ShowMessage(wv::FormatWide("Can't load WV Plugin(%s). (%s).", error, path_));
  return false;
}

void Module_Info_Plugin::ReloadLibrary() {
  library_.Close();
  LoadLibrary();
}

void Module_Info_Plugin::ReadProperties() {
  if (!LoadLibrary()) return;
  wvm_module_properties properties{};
  if (library_.get_module_properties != nullptr) {
    const auto get = library_.get_module_properties;
    if (!module_info_plugin_cpp::CallLibrary([&] { get(index_, &properties); })) properties = {};
    sdk_version_ = static_cast<int>(properties.sdk_version);
    name_text_ = module_info_plugin_cpp::TextFromModule(properties.name);
  }
  ClearPins();
  std::unique_ptr<ug_plugin> instance(CreateInstance());
  if (instance == nullptr) return;
  if (properties.id == nullptr) instance->Dispatch(MOD_GET_PROPERTIES, 0, 0, &properties);
  if (properties.id != nullptr) {
    name_text_ = module_info_plugin_cpp::TextFromModule(properties.name);
    id_ = module_info_plugin_cpp::TextFromModule(properties.id);
    file_text_ = module_info_plugin_cpp::TextFromModule(properties.file_name);
    dsp_flags_ |= static_cast<int>(properties.dsp_flags);
    if (properties.module_flags != 0) {
      flags_ = static_cast<int>(properties.module_flags) | (flags_ & CF_BUILT_IN_PINS);
    }
  } else {
    // 100-byte buffers; whatever the module writes, the text ends within them.
    char buffer[101] = {};
    instance->Dispatch(MOD_GET_NAME, 0, 0, buffer);
    name_text_ = module_info_plugin_cpp::TextFromModule(buffer, 100);
    std::memset(buffer, 0, sizeof buffer);
    instance->Dispatch(MOD_GET_ID, 0, 0, buffer);
    id_ = module_info_plugin_cpp::TextFromModule(buffer, 100);
    file_text_ = id_;
  }
  if (sdk_version_ == 0) sdk_version_ = static_cast<int>(instance->Dispatch(MOD_GET_SDK_VERSION));
  std::vector<std::unique_ptr<InterfaceObject>> pins;
  instance->ListInterface(pins);
  instance.reset();
  CollectPins(std::move(pins));
  pins_collected_ = true;
}

ug_plugin* Module_Info_Plugin::CreateInstance() {
  if (!LoadLibrary()) return nullptr;
  if (library_.make_module != nullptr) {
    auto module = std::make_unique<ug_plugin2>();
    const auto make = library_.make_module;
    wvm_module_struct* record = nullptr;
    if (!module_info_plugin_cpp::CallLibrary([&] {
          record = make(index_, WVM_KIND_RUNTIME, &ug_plugin::HostCallback, module.get());
        })) {
      return nullptr;
    }
    if (record == nullptr || record->magic != WVM_MAGIC_RUNTIME) return nullptr;
    module->AttachMakeModule(this, record);
    return module.release();
  }
  if (library_.main == nullptr) {
    wv::ShowMessage(
        wv::FormatWide("Can't load WV Plugin. (doesn't export 'makeModule()' or "
                       "'MP_GetFactory()' function). (%s).",
                       path_));
    return nullptr;
  }
  auto module = std::make_unique<ug_plugin>();
  wvm_module_struct* record = nullptr;
  {
    std::lock_guard lock(module_info_plugin_cpp::g_creation_lock);
    SetCreatingHost(module.get());
    const auto main = library_.main;
    const bool ok =
        module_info_plugin_cpp::CallLibrary([&] { record = main(&ug_plugin::HostCallback); });
    SetCreatingHost(nullptr);
    if (!ok) return nullptr;
  }
  if (record == nullptr || record->magic != WVM_MAGIC_RUNTIME) return nullptr;
  record->host = module.get();
  module->AttachMain(this, record);
  return module.release();
}

ug_base* Module_Info_Plugin::CreateDspObject() {
  ug_plugin* module = CreateInstance();
  if (module != nullptr) module->flags |= static_cast<std::uint32_t>(dsp_flags_);
  return module;
}

wvm_module_struct* Module_Info_Plugin::CreateGuiInstance(void* design_object,
                                                         wvm_host_callback callback) {
  if (!LoadLibrary()) return nullptr;
  if (library_.make_module == nullptr) {
    wv::ShowMessage(wv::FormatWide(
        "Can't load WV Plugin. (doesn't export 'makeModule()' function). (%s).", path_));
    return nullptr;
  }
  const auto make = library_.make_module;
  wvm_module_struct* record = nullptr;
  if (!module_info_plugin_cpp::CallLibrary(
          [&] { record = make(index_, WVM_KIND_PANEL, callback, design_object); })) {
    return nullptr;
  }
  if (record == nullptr || record->magic != WVM_MAGIC_PANEL) return nullptr;
  return record;
}

void LoadOlderSdkLibrary(ModuleDatabase& database, const std::u16string& full_path,
                         const std::u16string& file_title, const std::u16string& folder) {
  wvm::Library library;
  bool marker_refused = false;
  const std::u16string error = library.Open(full_path, &marker_refused);
  if (!error.empty()) {
    // A library that does not load registers nothing, silently; one built for another
    // interface is named.
    if (marker_refused) {
      wv::ShowMessage(wv::FormatWide("Can't load WV Plugin(%s). (%s).", error, full_path));
    }
    return;
  }
  // A library that loaded stays loaded until the process ends, as its records keep theirs (see
  // ~Module_Info_Plugin): a registration finds it mapped and maps nothing.
  struct KeepLoaded {
    wvm::Library& library;
    ~KeepLoaded() { library.Abandon(); }
  } keep{library};
  if (library.newer_interface) return;
  if (library.get_module_properties != nullptr) {
    const auto get = library.get_module_properties;
    for (int i = 0; i < module_info_plugin_cpp::kMaxModulesPerLibrary; ++i) {
      wvm_module_properties properties{};
      intptr_t exists = 0;
      if (!module_info_plugin_cpp::CallLibrary([&] { exists = get(i, &properties); }) ||
          exists == 0)
        break;
      database.RegisterLibraryModule(
          std::make_unique<Module_Info_Plugin>(full_path, file_title, folder, CF_STRUCTURE_VIEW,
                                               std::u16string(), i),
          full_path);
    }
  } else {
    database.RegisterLibraryModule(std::make_unique<Module_Info_Plugin>(
                                       full_path, file_title, folder, CF_STRUCTURE_VIEW,
                                       std::u16string(), static_cast<int>(database.ModuleCount())),
                                   full_path);
  }
}

void InstallModuleLibraryLoader() {
  ModuleRegistryHooks hooks = GetModuleRegistryHooks();
  hooks.load_module_library = &LoadOlderSdkLibrary;
  SetModuleRegistryHooks(hooks);
}
