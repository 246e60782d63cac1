// Module types of older-interface module libraries ("wvm", "wvp"): the library handle with its
// ABI marker check, the registry record of one module of a library, and the registry's loader.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/module_registry.h"
#include "sdk/wvm_sdk.h"

class ug_plugin;

namespace wvm {

// One dlopen of a module library. Opening checks the ABI marker before anything of the library is
// looked up or called; a library that does not open, or whose marker is missing or different, is
// closed again.
class Library {
 public:
  Library() = default;
  ~Library() { Close(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The error text on failure: the loader's own, or the marker's ("ABI marker 7, this host
  // reads 1", "no ABI marker, this host reads 1"); empty on success. `marker_refused` tells the
  // two failures apart.
  std::u16string Open(const std::u16string& path, bool* marker_refused = nullptr);
  void Close();
  // Forgets the library without closing it: it stays loaded until the process ends.
  void Abandon() { handle_ = nullptr; }
  bool IsOpen() const { return handle_ != nullptr; }
  void* Find(const char* symbol) const;

  wvm_get_module_properties_fn get_module_properties = nullptr;
  wvm_make_module_fn make_module = nullptr;
  wvm_main_fn main = nullptr;
  bool newer_interface = false;  // exports "MP_GetFactory"

 private:
  void* handle_ = nullptr;
};

}  // namespace wvm

// The record of one module of an older-interface library (module kind 1). The library is loaded
// when the record reads its properties and stays loaded (also after the record goes).
class Module_Info_Plugin : public Module_Info {
 public:
  // Reads the module's properties and pins from the library at `full_path` (module `index`);
  // `id` stands until the library names the module.
  Module_Info_Plugin(std::u16string full_path, std::u16string id, std::u16string group_text,
                     int flags, std::u16string file_text, int index);
  // Leaves a loaded library loaded (see the source).
  ~Module_Info_Plugin() override;

  ug_base* CreateDspObject() override;
  std::u16string GetFileName() const override { return file_text_; }
  int GetModuleKind() const override { return 1; }
  std::u16string GetLibraryPath() const override { return path_; }

  // Loads the library unless loaded; a failure is reported ("Can't load WV Plugin(%s). (%s).")
  // and answers false.
  bool LoadLibrary();
  void ReloadLibrary();
  void ReadProperties();
  // A run-time part of the module: ug_plugin2 for "makeModule" libraries, ug_plugin for "main"
  // ones; null when the library refuses.
  ug_plugin* CreateInstance();
  // The panel part for `design_object` (the host object the module passes back); null when the
  // library has none.
  wvm_module_struct* CreateGuiInstance(void* design_object, wvm_host_callback callback);

  int GetIndex() const { return index_; }
  int GetSdkVersion() const { return sdk_version_; }
  int GetDspFlags() const { return dsp_flags_; }
  bool HasMakeModule() const { return has_make_module_; }
  const wvm::Library& GetLibrary() const { return library_; }
  // True the first time only: a module type that throws is reported once, however many of its
  // instances are disabled.
  bool TakeFailureReport() { return !failure_reported_.exchange(true); }

 private:
  int index_;
  std::u16string path_;
  wvm::Library library_;
  int dsp_flags_ = 0;
  int sdk_version_ = 0;
  std::u16string file_text_;
  bool has_make_module_ = false;
  std::atomic<bool> failure_reported_{false};
};

// The registry's loader of older-interface libraries (ModuleRegistryHooks::load_module_library):
// one record per module of the library, inserted by the rule of duplicate module files; a
// newer-interface library registers nothing. A library that loads stays loaded until the process
// ends, so registering it again maps nothing.
void LoadOlderSdkLibrary(ModuleDatabase& database, const std::u16string& full_path,
                         const std::u16string& file_title, const std::u16string& folder);
// Installs LoadOlderSdkLibrary as the registry's loader, leaving the other hooks.
void InstallModuleLibraryLoader();
