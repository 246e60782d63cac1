// The module registry: one Module_Info record per module type, keyed by the type's id text
// ("Moog Filter", "VST Output"), and the file-type table of the file dialogs.
//
// Records come from the explicit built-in registrations (before any document exists), from a
// stored design (LoadFromArchive while a document loads) and from module libraries. Records are
// never removed while the process runs, so pointers to them stay valid.
//
// Threads: the registry is shared by every plug-in instance in a host, so one instance may add a
// design's records while another builds its graph. Every ModuleDatabase operation takes its
// shared mutex (shared for lookups, exclusive for changes). A Module_Info is filled before it is
// registered and only read afterwards.
//
// The engine does not know design objects or panel objects: their factories name them by forward
// declaration, and the layers that define them install the few hooks below. Run-time modules
// are the engine's own: a record lists a throw-away module's pins directly.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface_object.h"
#include "platform/archive/class_record.h"
#include "platform/system/string_table.h"

class ug_base;    // run-time module base (engine/ug_base.h)
class CUG;        // design-time module (document layer)
class CVisualOb;  // panel object (panel layer)
class Module_Info;

// Module-type flag word.
enum ModuleFlags : int {
  CF_CONTAINER = 0x1,
  CF_CONTAINER_OR_IO = 0x2,
  CF_IO_MOD = 0x4,  // a container's I/O module type
  CF_CONTROL_VIEW_MISC = 0x8,
  CF_NOTESOURCE = 0x20,  // polyphonic note source
  CF_OWN_RUNTIME_CONTAINER = 0x40,
  CF_PANEL_VIEW = 0x80,       // shown on the panel view (view kind 128)
  CF_STRUCTURE_VIEW = 0x100,  // shown on the structure view (view kind 256)
  CF_BUILT_IN_PINS = 0x1000,  // run-time pins come from the run-time module's ListInterface
  CF_NO_PANEL_OBJECT = 0x2000,
  CF_DESIGN_FLAG_4000 = 0x4000,  // set only by stored designs: no title drawn, own group
};

// One parameter of a module type.
struct parameter_description {
  int id = 0;
  int flags = IO_PERSISTENT;
  int automation = -1;
  std::u16string name;
  std::u16string default_text;
  std::u16string metadata;
  int datatype = DT_ENUM;
};

using DesignFactory = CUG* (*)(Module_Info* info);     // the caller owns the result
using DspFactory = ug_base* (*)();                     // the caller owns the result
using GuiFactory = CVisualOb* (*)(Module_Info* info);  // the caller owns the result

// Static registration record, form A (all texts NUL-terminated).
struct StaticModuleInfo {
  int reserved;  // not read
  const char* id;
  int name_string_id;  // negative: keep the record's name and group ids
  int group_string_id;
  DesignFactory design_factory;
  DspFactory dsp_factory;
  int flags;
  const PinDescriptionEntry* pins;
  int pin_count;
};

// Static registration record, form B (no design factory; the type is listed on the structure
// view).
struct StaticModuleInfo2 {
  const char* id;
  int name_string_id;
  int group_string_id;
  DspFactory dsp_factory;
  int flags;
  const PinDescriptionEntry* pins;
  int pin_count;
};

// What a panel-side registration's info function fills.
struct GuiModuleInfo {
  const char* id;
  const char16_t* group_and_name;  // "Group/Name" or "Name"
  int flags;
};
using GuiInfoFunction = void (*)(GuiModuleInfo* info);
// Fills the entry of pin `index`; answers false past the last pin.
using GuiPinInfoFunction = bool (*)(int index, PinDescriptionEntry* entry);

// Hooks of the layers above the engine, installed by their registration functions before the
// first use that needs them. Any hook may be null.
class ModuleDatabase;

struct ModuleRegistryHooks {
  // The design objects of records without a factory of their own: a CUG, or a CUG2 for a type a
  // panel-side registration filled. Installed by the document layer (RegisterDocumentClasses).
  DesignFactory plain_design_factory = nullptr;
  DesignFactory gui_design_factory = nullptr;
  // The string resource of an id (at most 100 characters; empty when there is none). The
  // library's own string table unless a caller installs another.
  std::u16string (*load_string_resource)(int id) = &wv::LoadResourceText;
  // Loads an external module library (an ELF shared object for this machine, already checked)
  // and registers the module types it describes; installed by the hosting layer. Without it
  // such files are found but nothing is registered.
  void (*load_module_library)(ModuleDatabase& database, const std::u16string& full_path,
                              const std::u16string& file_title,
                              const std::u16string& folder) = nullptr;
};
void SetModuleRegistryHooks(const ModuleRegistryHooks& hooks);
ModuleRegistryHooks GetModuleRegistryHooks();
// Sets the two design-object hooks and leaves the others as they are.
void SetDesignFactories(DesignFactory plain, DesignFactory gui);

// The registration record of one module type. Serialisable as class "Module_Info", schema 1;
// subclasses (external modules) register records whose base is RuntimeClass().
class Module_Info : public wv::Serializable {
 public:
  // Registration constructor: flags gain CF_BUILT_IN_PINS; the pins are those a throw-away
  // run-time module of the DSP factory declares (none without a factory).
  Module_Info(std::u16string id, int name_string_id, int group_string_id,
              DesignFactory design_factory, DspFactory dsp_factory, int flags);
  // The same with the pins a run-time module of the type has already declared (ListInterface
  // of a prototype): no throw-away module is made.
  Module_Info(std::u16string id, int name_string_id, int group_string_id,
              DesignFactory design_factory, DspFactory dsp_factory, int flags,
              std::vector<std::unique_ptr<InterfaceObject>> declared_pins);
  // An empty record with that id, marked registered.
  explicit Module_Info(std::u16string id);
  // An empty record, not marked registered (the archive's factory).
  Module_Info();
  ~Module_Info() override;
  Module_Info(const Module_Info&) = delete;
  Module_Info& operator=(const Module_Info&) = delete;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loads: id (cut to kMaxStoredNameLength), name string id, group string id, flags, DSP pins
  // (int32 count and InterfaceObjects), GUI pins (the same), parameters (int32 count and id,
  // datatype, flags).
  // A storing archive gets the write-only error.
  void Serialize(wv::Archive& archive) override;

  virtual std::u16string GetId() const { return id_; }
  virtual CVisualOb* CreateGuiObject();
  virtual ug_base* CreateDspObject();
  virtual CUG* CreateDesignObject();
  virtual std::u16string GetGroupName() const;
  virtual std::u16string GetName() const;
  virtual std::u16string GetFileName() const { return {}; }
  virtual int GetModuleKind() const { return 0; }  // 0 built-in, 1 older SDK, 2 newer SDK
  // The module library a type of a library file came from; empty for built-in types.
  virtual std::u16string GetLibraryPath() const { return {}; }

  // Numbers the declared pins 0, 1, ... into the DSP-pin map (see the registration rules).
  void CollectPins(std::vector<std::unique_ptr<InterfaceObject>> declared);
  // Collects again from a new throw-away run-time module, then sets the pins-collected mark.
  void RecollectPins();
  void AddParameterRecord(const InterfaceObject& description);
  parameter_description* GetOrCreateParameter(int id);

  const InterfaceObject* FindPin(int id) const;
  const InterfaceObject* FindGuiPin(int id) const;
  const parameter_description* FindParameter(int id) const;
  const InterfaceObject* GetPinByPosition(int n) const;
  const InterfaceObject* GetGuiPinByPosition(int n) const;
  const parameter_description* GetParameterByPosition(int n) const;
  const std::map<int, std::shared_ptr<InterfaceObject>>& dsp_pins() const { return dsp_pins_; }
  const std::map<int, std::shared_ptr<InterfaceObject>>& gui_pins() const { return gui_pins_; }
  const std::map<int, std::unique_ptr<parameter_description>>& parameters() const {
    return parameters_;
  }
  void ClearPins();

  int GetFlags() const { return flags_; }
  int GetNameStringId() const { return name_string_id_; }
  int GetGroupStringId() const { return group_string_id_; }
  const std::u16string& GetNameText() const { return name_text_; }
  const std::u16string& GetGroupText() const { return group_text_; }
  std::u16string GetHelpUrl() const { return help_url_; }
  bool HasNoGui() const { return (flags_ & CF_NO_PANEL_OBJECT) != 0; }
  bool IsGuiOrPinsReady() const { return gui_registered_ || pins_collected_; }
  bool IsRegistered() const { return registered_; }
  bool GetSpareMark() const { return spare_mark_; }
  void ClearSpareMark() { spare_mark_ = false; }
  void SetRegisteredMark() { registered_ = true; }
  DesignFactory GetDesignFactory() const { return design_factory_; }
  DspFactory GetDspFactory() const { return dsp_factory_; }
  GuiFactory GetGuiFactory() const { return gui_factory_; }

  void FillFromStaticRecord(const StaticModuleInfo& record);
  void FillFromStaticRecord2(const StaticModuleInfo2& record);
  // A GUI factory of null keeps the one set before (see FillGuiSide).
  void FillFromGuiInfo(const GuiModuleInfo& info, GuiPinInfoFunction pin_info,
                       GuiFactory gui_factory);
  // The same from declared GUI pins (the control-authoring kit's records): pin i of the list
  // gets id i.
  void FillFromGuiDeclarations(std::u16string_view id, std::u16string_view group_and_name,
                               int flags, std::vector<std::unique_ptr<InterfaceObject>> gui_pins,
                               GuiFactory gui_factory);
  // Sets the GUI factory alone; the pins, flags and texts stay as registered.
  void SetGuiFactory(GuiFactory gui_factory) { gui_factory_ = gui_factory; }
  void SetDesignFactory(DesignFactory design_factory) { design_factory_ = design_factory; }

 protected:
  bool gui_registered_ = false;
  bool pins_collected_ = false;
  DesignFactory design_factory_ = nullptr;  // null: a hook's factory (see CreateDesignObject)
  DspFactory dsp_factory_ = nullptr;
  GuiFactory gui_factory_ = nullptr;
  std::u16string id_;
  int name_string_id_ = 0;
  int group_string_id_ = 0;
  int flags_ = 0;
  std::u16string name_text_;
  std::u16string group_text_;
  std::u16string help_url_;
  // Shared: a design's plugs and other records may hold the same loaded descriptions.
  std::map<int, std::shared_ptr<InterfaceObject>> gui_pins_;
  std::map<int, std::shared_ptr<InterfaceObject>> dsp_pins_;
  std::map<int, std::unique_ptr<parameter_description>> parameters_;
  bool spare_mark_ = false;
  bool registered_ = false;
  bool gui_design_ = false;  // a panel-side registration chose the CUG2 design factory

 private:
  void CollectPinsFromDspModule();
  // The panel-side fill shared by the two GUI forms: factory (kept when null), flags added,
  // id, group and name split at the first '/', the CUG2 design factory, GUI pins numbered in
  // order with IO_UI_COMMUNICATION, and the registered marks.
  void FillGuiSide(std::u16string id, std::u16string_view group_and_name, int flags,
                   std::vector<std::unique_ptr<InterfaceObject>> gui_pins, GuiFactory gui_factory);
  void AddStaticPins(const PinDescriptionEntry* pins, int pin_count, bool form_b);
};

// One row of the file-type table.
struct FileTypeInfo {
  std::u16string extension;  // lower case, no dot; "*" for any
  std::u16string description;
  std::u16string folder;  // where a file dialog for this type starts
};

class ModuleDatabase {
 public:
  ModuleDatabase();
  ~ModuleDatabase();
  ModuleDatabase(const ModuleDatabase&) = delete;
  ModuleDatabase& operator=(const ModuleDatabase&) = delete;

  // Empty id: the record is deleted, false. A duplicate id shows "RegisterModule Error. Module
  // found twice. <id>", keeps the first record, deletes the new one and answers true.
  bool RegisterModule(std::unique_ptr<Module_Info> info);
  // A module type of the library at `full_path`. A new id is registered (kLibraryModuleAdded).
  // An id already present keeps the present record and deletes the new one: silently when the
  // present one is a built-in type or comes from the same path (kLibraryModuleKept), with "Module
  // FOUND TWICE!, only one loaded" and both paths (new, then old) when it is an older-SDK type
  // of another library (kLibraryModuleTwice).
  enum LibraryModuleResult { kLibraryModuleAdded, kLibraryModuleKept, kLibraryModuleTwice };
  LibraryModuleResult RegisterLibraryModule(std::unique_ptr<Module_Info> info,
                                            std::u16string_view full_path);
  // Null when no type has the id.
  Module_Info* FindModule(std::u16string_view id) const;
  bool IsRegistered(std::string_view id) const;
  // The found type's design object (the caller owns it); null when no type has the id.
  CUG* CreateDesignObject(std::u16string_view id) const;
  Module_Info* GetOrCreateModuleInfo(std::string_view id);
  bool RegisterStaticModule(const StaticModuleInfo& record);
  bool RegisterStaticModule2(const StaticModuleInfo2& record);
  bool RegisterGuiModule(GuiInfoFunction info_function, GuiPinInfoFunction pin_info,
                         GuiFactory gui_factory);
  // The panel-side registration from declared GUI pins (kit records); false for an empty id.
  bool RegisterGuiDeclarations(std::u16string_view id, std::u16string_view group_and_name,
                               int flags, std::vector<std::unique_ptr<InterfaceObject>> gui_pins,
                               GuiFactory gui_factory);
  // Adds a GUI factory to the record of `id` (made empty when there is none yet), leaving its
  // pins, flags and texts; false for an empty id or a null factory.
  bool AddGuiFactory(std::u16string_view id, GuiFactory gui_factory);
  // The design factory of the registered type `id` (a layer above gives its design object);
  // false when no type has the id.
  bool SetDesignFactory(std::u16string_view id, DesignFactory design_factory);

  // Reads Module_Info records until a null reference. New ids are registered (and marked);
  // records whose id is already registered are set aside until DeleteDuplicates. Archive errors
  // propagate; records already registered stay.
  void LoadFromArchive(wv::Archive& archive);
  void DeleteDuplicates();
  std::size_t SetAsideCount() const;

  int AddModuleFile(std::u16string path);
  // One file found by a folder scan: "wv1" and "dll" files are listed as module files (folder and
  // name), "so" files (hosted VST 2 plug-ins) by their full path, unloaded; "wvp" and
  // "wvm" libraries are checked and, when they are ELF shared objects for this machine, handed
  // to the hosting layer's loader. Any other library (a Windows DLL among them) is reported
  // once by message box and not loaded. Other extensions are ignored.
  void LoadModuleFile(std::u16string_view folder, std::u16string_view file_name,
                      std::u16string_view full_path);
  // Walks `folder` and its sub-folders and calls LoadModuleFile for every file whose extension
  // occurs in `extension_list` (a plain substring search; an empty extension always occurs).
  // Entries are taken in name order and a sub-folder is walked where it is met, before the
  // entries after it (depth first). The walk never enters a folder twice (symbolic-link loops)
  // and stops at a depth of 32.
  void ScanFolder(std::u16string_view folder, std::u16string_view extension_list,
                  std::u16string_view relative_folder = {});
  // Removes every path whose last three characters equal `tail` (case-sensitive).
  void RemoveModuleFiles(std::u16string_view tail);
  std::vector<std::u16string> GetModuleFiles() const;

  bool IsInitialised() const;
  void SetInitialised();
  void ClearAllSpareMarks();

  // The 11 standard rows, each with `data_folder` as its folder.
  void InitFileTypes(std::u16string_view data_folder);
  // The first row with that extension (any case), or a new row "<ext> Files" in the first row's
  // folder. References stay valid while rows are added.
  FileTypeInfo& GetFileType(std::u16string_view extension);

  std::size_t ModuleCount() const;
  // The ids of every record, in the order of their UTF-8 bytes.
  std::vector<std::u16string> ModuleIds() const;

 private:
  void ReportUnloadableLibrary(std::u16string_view path, std::u16string_view why);
  std::set<std::u16string> reported_libraries_;  // each unloadable library is reported once
  Module_Info* GetOrCreateModuleInfoLocked(std::string_view id);

  mutable std::shared_mutex mutex_;
  std::vector<std::u16string> module_files_;
  bool initialised_ = false;
  std::deque<FileTypeInfo> file_types_;
  std::map<std::string, std::unique_ptr<Module_Info>, std::less<>> modules_;  // UTF-8 keys
  std::vector<std::unique_ptr<Module_Info>> set_aside_;
};

// The process-wide registry, built on first use.
ModuleDatabase& GetModuleDatabase();

// Registers the engine's serialisable classes (InterfaceObject, Module_Info).
void RegisterEngineClasses(wv::ClassRegistry& classes);
