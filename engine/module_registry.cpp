/*
 * Builds module records and keeps them in a map under their narrow-string id. Records are filled
 * from a throw-away run-time module, static tables, panel descriptions or a design archive, and
 * folder scans pass module libraries to a loader hook. The static and panel registrations of one
 * id fill the same record, whereas RegisterModule, RegisterLibraryModule and LoadFromArchive keep
 * the record that came first. One lock guards the database and another the hooks, through which
 * other layers supply factories, string resources and the loader. Archive records whose id is
 * taken wait in a side list until DeleteDuplicates.
 */
#include "engine/module_registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "engine/conversions.h"
#include "engine/ug_base.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/system/shared_object.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/paths.h"
#include "platform/text/wide_string.h"

namespace module_registry_cpp {
namespace {

// Either bit is enough to tie a pin to a parameter; the tests below ask for a non-zero overlap.
constexpr int kParameterPinFlags = IO_PARAMETER_SCREEN | IO_PATCH_STORE;
// Pin flags a parameter record takes over from the pin that declares it.
constexpr int kParameterRecordFlags = 0xE20002;

std::shared_mutex g_hooks_mutex;
ModuleRegistryHooks g_hooks;

// Returns a copy, so a caller runs a hook after the lock is released and the hook may itself read
// or set hooks.
ModuleRegistryHooks Hooks() {
  std::shared_lock lock(g_hooks_mutex);
  return g_hooks;
}

std::u16string FromAnsi(const char* text) {
  return text == nullptr ? std::u16string() : wv::Widen(text);
}

std::unique_ptr<wv::Serializable> CreateModuleInfo() { return std::make_unique<Module_Info>(); }

// Reads an int32 count and that many InterfaceObjects into `pins`, each under its own id; a
// later description with an id already present replaces the earlier one. Descriptions are shared
// with the archive: a back-reference to one that another record (or a plug) holds costs a
// pointer, so many references to one large description cannot multiply it.
void ReadPinList(wv::Archive& archive, std::map<int, std::shared_ptr<InterfaceObject>>& pins) {
  const std::int32_t count = archive.ReadInt();
  if (count <= 0) return;
  // The check comes before the loop, so a damaged count is caught before any object is read: 1000
  // references need at least 2000 bytes.
  archive.CheckCount(static_cast<std::uint64_t>(count), 2);  // each reference is 2 bytes or more
  for (std::int32_t i = 0; i < count; ++i) {
    InterfaceObject* read = archive.ReadObjectOf<InterfaceObject>();
    // A null reference uses up one of the counted entries but adds no pin.
    if (read == nullptr) continue;
    std::shared_ptr<InterfaceObject> pin = archive.ShareObjectAs(read);
    // Every description is shared, never taken: one the archive no longer holds is not its own.
    if (pin == nullptr) archive.Fail(wv::kArchiveBadIndex);
    const int id = pin->GetId();
    pins[id] = std::move(pin);
  }
}

// Counts entries in the map's ascending id order, so the position is not the id: with ids 0, 2 and
// 5, position 1 gives id 2. Null when n is negative or past the end.
template <typename Map>
auto ByPosition(const Map& map, int n) -> decltype(map.begin()->second.get()) {
  if (n < 0 || static_cast<std::size_t>(n) >= map.size()) return nullptr;
  auto it = map.begin();
  std::advance(it, n);
  return it->second.get();
}

template <typename Map>
auto FindIn(const Map& map, int id) -> decltype(map.begin()->second.get()) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second.get();
}

}  // namespace
}  // namespace module_registry_cpp

void SetModuleRegistryHooks(const ModuleRegistryHooks& hooks) {
  std::unique_lock lock(module_registry_cpp::g_hooks_mutex);
  // Replaces the whole set, so a field left null in `hooks` clears the earlier hook, including the
  // factories stored by SetDesignFactories.
  module_registry_cpp::g_hooks = hooks;
}

ModuleRegistryHooks GetModuleRegistryHooks() { return module_registry_cpp::Hooks(); }

// Changes only the two design factories and leaves the other hooks alone. A later
// SetModuleRegistryHooks overwrites both.
void SetDesignFactories(DesignFactory plain, DesignFactory gui) {
  std::unique_lock lock(module_registry_cpp::g_hooks_mutex);
  module_registry_cpp::g_hooks.plain_design_factory = plain;
  module_registry_cpp::g_hooks.gui_design_factory = gui;
}

// Module_Info

Module_Info::Module_Info(std::u16string id, int name_string_id, int group_string_id,
                         DesignFactory design_factory, DspFactory dsp_factory, int flags)
    : design_factory_(design_factory),
      dsp_factory_(dsp_factory),
      id_(std::move(id)),
      name_string_id_(name_string_id),
      group_string_id_(group_string_id),
      flags_(flags | CF_BUILT_IN_PINS),
      registered_(true) {
  // Runs after the member initialisers because it calls dsp_factory_, which creates a run-time
  // module just to ask for its pins.
  CollectPinsFromDspModule();
  pins_collected_ = true;
}

Module_Info::Module_Info(std::u16string id, int name_string_id, int group_string_id,
                         DesignFactory design_factory, DspFactory dsp_factory, int flags,
                         std::vector<std::unique_ptr<InterfaceObject>> declared_pins)
    : design_factory_(design_factory),
      dsp_factory_(dsp_factory),
      id_(std::move(id)),
      name_string_id_(name_string_id),
      group_string_id_(group_string_id),
      flags_(flags | CF_BUILT_IN_PINS),
      registered_(true) {
  // The caller supplies the pins, so no run-time module is created here. The position in the
  // vector becomes the pin id.
  CollectPins(std::move(declared_pins));
  pins_collected_ = true;
}

// A record that so far has only its id; the Fill functions add the rest to it.
Module_Info::Module_Info(std::u16string id) : id_(std::move(id)), registered_(true) {}

Module_Info::Module_Info() = default;

Module_Info::~Module_Info() = default;

const wv::ClassRecord& Module_Info::RuntimeClass() {
  // Built on the first call, so code running during static initialisation can use it whatever the
  // order of the source files.
  static const wv::ClassRecord record{"Module_Info", 1, false, nullptr,
                                      &module_registry_cpp::CreateModuleInfo};
  return record;
}

// Reads a record; storing fails. The order of the reads is the stored format: id, two string ids,
// flags, run-time pins, panel pins, then parameters. Moving one read shifts everything after it.
void Module_Info::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  ArchiveReadWString(archive, id_);
  id_ = CutStoredName(std::move(id_));
  name_string_id_ = archive.ReadInt();
  group_string_id_ = archive.ReadInt();
  flags_ = archive.ReadInt();
  module_registry_cpp::ReadPinList(archive, dsp_pins_);
  module_registry_cpp::ReadPinList(archive, gui_pins_);
  const std::int32_t count = archive.ReadInt();
  if (count <= 0) return;
  // A stored parameter is three 32-bit integers, hence 12 bytes: 10 parameters need at least 120.
  archive.CheckCount(static_cast<std::uint64_t>(count), 12);
  for (std::int32_t i = 0; i < count; ++i) {
    auto parameter = std::make_unique<parameter_description>();
    parameter->id = archive.ReadInt();
    parameter->datatype = archive.ReadInt();
    parameter->flags = archive.ReadInt();
    const int id = parameter->id;
    // A repeated id replaces the earlier parameter. Its name and default text stay empty, as the
    // archive holds neither.
    parameters_[id] = std::move(parameter);
  }
}

CVisualOb* Module_Info::CreateGuiObject() {
  return gui_factory_ != nullptr ? gui_factory_(this) : nullptr;
}

ug_base* Module_Info::CreateDspObject() {
  return dsp_factory_ != nullptr ? dsp_factory_() : nullptr;
}

// The record's own factory comes first. Without one, gui_design_ picks between the two hook
// factories, which are looked up on every call, so a factory installed after the module was
// registered still takes effect. Null when there is none at all.
CUG* Module_Info::CreateDesignObject() {
  DesignFactory factory = design_factory_;
  if (factory == nullptr) {
    const ModuleRegistryHooks hooks = module_registry_cpp::Hooks();
    factory = gui_design_ ? hooks.gui_design_factory : hooks.plain_design_factory;
  }
  return factory != nullptr ? factory(this) : nullptr;
}

std::u16string Module_Info::GetGroupName() const {
  // A string id of 0 means the name came as text, as FillGuiSide stores it. Any other id needs the
  // resource hook, and without that hook the name is empty.
  if (group_string_id_ == 0) return group_text_;
  const auto load = module_registry_cpp::Hooks().load_string_resource;
  return load != nullptr ? load(group_string_id_) : std::u16string();
}

std::u16string Module_Info::GetName() const {
  if (name_string_id_ == 0) return name_text_;
  const auto load = module_registry_cpp::Hooks().load_string_resource;
  return load != nullptr ? load(name_string_id_) : std::u16string();
}

void Module_Info::CollectPinsFromDspModule() {
  if (dsp_factory_ == nullptr) return;
  // Owned here and destroyed on return; only the descriptions it lists live on.
  std::unique_ptr<ug_base> module(dsp_factory_());
  if (module == nullptr) return;
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  module->ListInterface(declared);
  CollectPins(std::move(declared));
}

// Takes over the declared pins, numbering them by position. A null slot is skipped but still uses
// its number, so slots 0 and 2 give ids 0 and 2.
void Module_Info::CollectPins(std::vector<std::unique_ptr<InterfaceObject>> declared) {
  for (std::size_t i = 0; i < declared.size(); ++i) {
    std::unique_ptr<InterfaceObject>& pin = declared[i];
    if (pin == nullptr) continue;
    const int id = static_cast<int>(i);
    pin->SetId(id);
    // The addresses pointed into the throw-away module.
    pin->ClearAddresses();
    if (pin->GetFlags() & IO_UI_COMMUNICATION) pin->AddFlags(IO_OLD_STYLE_SDK);
    if (pin->GetFlags() & module_registry_cpp::kParameterPinFlags) {
      // An id set by the declaration is kept. Pins without one share parameter 0, and the last of
      // them to reach AddParameterRecord decides what that record says.
      if (pin->GetParameterId() < 0) pin->SetParameterId(0);
      // Such an input keeps its parameter id but does not describe the parameter, so it cannot
      // overwrite the record made by another pin.
      const bool gui_input =
          (pin->GetFlags() & IO_UI_COMMUNICATION) && pin->GetDirection() == DR_IN;
      if (pin->GetParameterFieldId() == FT_VALUE && !gui_input) AddParameterRecord(*pin);
    }
    // Comes last because the pin is moved away here. An id already present keeps its old
    // description, although the parameter record above has been rewritten by then.
    dsp_pins_.try_emplace(id, std::move(pin));
  }
}

// Adds the pins of a fresh run-time module to those already held. Since existing ids keep their
// description, ClearPins has to come first for a full rebuild; panel pins are not restored by
// this.
void Module_Info::RecollectPins() {
  CollectPinsFromDspModule();
  pins_collected_ = true;
}

parameter_description* Module_Info::GetOrCreateParameter(int id) {
  // operator[] creates a null slot for an unknown id, and the test below fills it.
  auto& slot = parameters_[id];
  if (slot == nullptr) {
    slot = std::make_unique<parameter_description>();
    slot->id = id;
  }
  return slot.get();
}

// Overwrites name, default, type and flags of an existing record, so the last pin described for a
// parameter wins.
void Module_Info::AddParameterRecord(const InterfaceObject& description) {
  parameter_description* parameter = GetOrCreateParameter(description.GetParameterId());
  parameter->name = description.GetNameRef();
  parameter->default_text = description.GetDefaultRef();
  parameter->datatype = description.GetDatatype();
  // Only the masked flags come from the pin: 0x20005 leaves 0x20000. IO_PERSISTENT is added
  // whatever the pin says.
  parameter->flags =
      (description.GetFlags() & module_registry_cpp::kParameterRecordFlags) | IO_PERSISTENT;
}

const InterfaceObject* Module_Info::FindPin(int id) const {
  return module_registry_cpp::FindIn(dsp_pins_, id);
}
const InterfaceObject* Module_Info::FindGuiPin(int id) const {
  return module_registry_cpp::FindIn(gui_pins_, id);
}
const parameter_description* Module_Info::FindParameter(int id) const {
  return module_registry_cpp::FindIn(parameters_, id);
}
const InterfaceObject* Module_Info::GetPinByPosition(int n) const {
  return module_registry_cpp::ByPosition(dsp_pins_, n);
}
const InterfaceObject* Module_Info::GetGuiPinByPosition(int n) const {
  return module_registry_cpp::ByPosition(gui_pins_, n);
}
const parameter_description* Module_Info::GetParameterByPosition(int n) const {
  return module_registry_cpp::ByPosition(parameters_, n);
}

// Frees the descriptions this record alone holds, so pointers from the Find and ByPosition methods
// must not be used afterwards.
void Module_Info::ClearPins() {
  dsp_pins_.clear();
  gui_pins_.clear();
  parameters_.clear();
}

// Adds pins from a static table, with the index as id. Without form_b, panel pins are marked
// IO_OLD_STYLE_SDK and only an FT_VALUE pin describes a parameter. With form_b there is no such
// mark, and a pin with IO_PATCH_STORE describes one whatever its field.
void Module_Info::AddStaticPins(const PinDescriptionEntry* pins, int pin_count, bool form_b) {
  if (pins == nullptr) return;
  for (int i = 0; i < pin_count; ++i) {
    auto pin = std::make_unique<InterfaceObject>(i, pins[i]);
    if (!form_b && (pins[i].flags & IO_UI_COMMUNICATION)) pin->AddFlags(IO_OLD_STYLE_SDK);
    // Must be tested before the mask below, which contains the same bit; the second branch would
    // give no record to a pin whose field is not FT_VALUE.
    if (form_b && (pin->GetFlags() & IO_PATCH_STORE)) {
      pin->SetParameterId(0);
      AddParameterRecord(*pin);
    } else if (pin->GetFlags() & module_registry_cpp::kParameterPinFlags) {
      // Parameter pins of a static table all refer to parameter 0.
      pin->SetParameterId(0);
      if (pin->GetParameterFieldId() == FT_VALUE) AddParameterRecord(*pin);
    }
    dsp_pins_.try_emplace(i, std::move(pin));  // an id already present keeps its description
  }
}

void Module_Info::FillFromStaticRecord(const StaticModuleInfo& record) {
  // Flags are added, not replaced, so those set by an earlier panel registration of the same id
  // survive.
  flags_ |= record.flags;
  id_ = module_registry_cpp::FromAnsi(record.id);
  dsp_factory_ = record.dsp_factory;
  design_factory_ = record.design_factory;
  // FillGuiSide sets this to true, so whichever of the two runs last decides which hook factory
  // CreateDesignObject falls back on.
  gui_design_ = false;
  // A negative name id leaves both string ids as they were. If they are still 0, the text names
  // from the panel registration go on being used.
  if (record.name_string_id >= 0) {
    name_string_id_ = record.name_string_id;
    group_string_id_ = record.group_string_id;
  }
  registered_ = true;
  AddStaticPins(record.pins, record.pin_count, false);
  pins_collected_ = true;
}

void Module_Info::FillFromStaticRecord2(const StaticModuleInfo2& record) {
  // Unlike FillFromStaticRecord, this leaves gui_design_ alone, so a panel registration made
  // earlier still picks the design factory.
  flags_ |= record.flags | CF_STRUCTURE_VIEW;
  id_ = module_registry_cpp::FromAnsi(record.id);
  dsp_factory_ = record.dsp_factory;
  // The design factory stays as set before (none: the plain one).
  if (record.name_string_id >= 0) {
    name_string_id_ = record.name_string_id;
    group_string_id_ = record.group_string_id;
  }
  registered_ = true;
  AddStaticPins(record.pins, record.pin_count, true);
  pins_collected_ = true;
}

void Module_Info::FillFromGuiInfo(const GuiModuleInfo& info, GuiPinInfoFunction pin_info,
                                  GuiFactory gui_factory) {
  std::vector<std::unique_ptr<InterfaceObject>> pins;
  if (pin_info != nullptr) {
    // The table has no stored length: pins are asked for by index until the function answers
    // false.
    for (int i = 0;; ++i) {
      // Zeroed on each turn, so a field the function leaves unset does not carry over from the
      // previous pin.
      PinDescriptionEntry entry{};
      if (!pin_info(i, &entry)) break;
      pins.push_back(std::make_unique<InterfaceObject>(i, entry));
    }
  }
  FillGuiSide(module_registry_cpp::FromAnsi(info.id),
              info.group_and_name != nullptr ? info.group_and_name : std::u16string_view(),
              info.flags, std::move(pins), gui_factory);
}

void Module_Info::FillFromGuiDeclarations(std::u16string_view id,
                                          std::u16string_view group_and_name, int flags,
                                          std::vector<std::unique_ptr<InterfaceObject>> gui_pins,
                                          GuiFactory gui_factory) {
  FillGuiSide(std::u16string(id), group_and_name, flags, std::move(gui_pins), gui_factory);
}

void Module_Info::FillGuiSide(std::u16string id, std::u16string_view group_and_name, int flags,
                              std::vector<std::unique_ptr<InterfaceObject>> gui_pins,
                              GuiFactory gui_factory) {
  // A registration without a factory keeps one that an earlier registration of the id set, so
  // a factory added by a layer above survives whichever registration comes first.
  if (gui_factory != nullptr) gui_factory_ = gui_factory;
  flags_ |= flags;
  id_ = std::move(id);
  // Only the first slash splits: "Synths/Basic/Lead" gives group "Synths" and name "Basic/Lead".
  // Without a slash the group text keeps its earlier value.
  const std::size_t slash = group_and_name.find(u'/');
  if (slash == std::u16string_view::npos) {
    name_text_ = group_and_name;
  } else {
    group_text_ = group_and_name.substr(0, slash);
    name_text_ = group_and_name.substr(slash + 1);
  }
  // Dropping the record's own factory makes CreateDesignObject use the panel factory from the
  // hooks, unless SetDesignFactory is called afterwards.
  design_factory_ = nullptr;
  gui_design_ = true;
  for (std::size_t i = 0; i < gui_pins.size(); ++i) {
    std::unique_ptr<InterfaceObject>& pin = gui_pins[i];
    if (pin == nullptr) continue;
    const int id_of_pin = static_cast<int>(i);
    pin->SetId(id_of_pin);
    pin->ClearAddresses();
    // Panel pins get this flag whatever their declaration says.
    pin->AddFlags(IO_UI_COMMUNICATION);
    // Registering the same id again keeps the first description of each pin and adds only new ids.
    gui_pins_.try_emplace(id_of_pin, std::move(pin));
  }
  registered_ = true;
  gui_registered_ = true;
}

// ModuleDatabase

ModuleDatabase::ModuleDatabase() = default;
ModuleDatabase::~ModuleDatabase() = default;

// Adds a finished record under its id. A duplicate is reported and dropped, yet the answer is
// still true; false means a null record or an empty id.
bool ModuleDatabase::RegisterModule(std::unique_ptr<Module_Info> info) {
  if (info == nullptr) return false;
  const std::u16string id = info->GetId();
  if (id.empty()) return false;
  {
    std::unique_lock lock(mutex_);
    if (modules_.try_emplace(WideToAnsiString(id), std::move(info)).second) return true;
  }
  // Shown without the lock held: a notifier may take its time.
  wv::ShowMessage(wv::FormatWide("RegisterModule Error. Module found twice. %s", id));
  return true;
}

ModuleDatabase::LibraryModuleResult ModuleDatabase::RegisterLibraryModule(
    std::unique_ptr<Module_Info> info, std::u16string_view full_path) {
  if (info == nullptr) return kLibraryModuleKept;
  std::u16string other_path;
  {
    std::unique_lock lock(mutex_);
    // Creates an empty slot if the id is new. The lock is held until the slot is filled, so no
    // reader can meet a null record.
    auto [it, inserted] = modules_.try_emplace(WideToAnsiString(info->GetId()));
    if (inserted) {
      it->second = std::move(info);
      return kLibraryModuleAdded;
    }
    // The message below is only for two different files offering the same id, where the stored
    // record is of kind 1. In the other cases the newcomer is dropped silently.
    if (it->second->GetModuleKind() != 1 || it->second->GetLibraryPath() == full_path) {
      return kLibraryModuleKept;
    }
    // Copied while the lock is held, because the message is shown after it is released.
    other_path = it->second->GetLibraryPath();
  }
  info.reset();
  wv::ShowMessageLines({u"Module FOUND TWICE!, only one loaded", std::u16string(full_path),
                        std::u16string(other_path)});
  return kLibraryModuleTwice;
}

// The pointer is used after the lock is gone. The record sits in its own allocation, so later
// additions to the map do not move it.
Module_Info* ModuleDatabase::FindModule(std::u16string_view id) const {
  const std::string key = WideToAnsiString(id);
  std::shared_lock lock(mutex_);
  auto it = modules_.find(key);
  return it == modules_.end() ? nullptr : it->second.get();
}

bool ModuleDatabase::IsRegistered(std::string_view id) const {
  std::shared_lock lock(mutex_);
  return modules_.find(id) != modules_.end();
}

CUG* ModuleDatabase::CreateDesignObject(std::u16string_view id) const {
  Module_Info* info = FindModule(id);
  return info != nullptr ? info->CreateDesignObject() : nullptr;
}

// The caller must already hold mutex_ exclusively. Locking here would deadlock, as the mutex is
// not recursive.
Module_Info* ModuleDatabase::GetOrCreateModuleInfoLocked(std::string_view id) {
  auto it = modules_.find(id);
  if (it != modules_.end()) return it->second.get();
  auto info = std::make_unique<Module_Info>(wv::Widen(id));
  Module_Info* result = info.get();
  modules_.emplace(std::string(id), std::move(info));
  return result;
}

Module_Info* ModuleDatabase::GetOrCreateModuleInfo(std::string_view id) {
  std::unique_lock lock(mutex_);
  return GetOrCreateModuleInfoLocked(id);
}

bool ModuleDatabase::RegisterStaticModule(const StaticModuleInfo& record) {
  std::unique_lock lock(mutex_);
  // A null id is filed under the empty string. The filling runs with the lock held, so nothing it
  // calls may use this database.
  GetOrCreateModuleInfoLocked(record.id != nullptr ? record.id : "")->FillFromStaticRecord(record);
  return true;
}

bool ModuleDatabase::RegisterStaticModule2(const StaticModuleInfo2& record) {
  std::unique_lock lock(mutex_);
  GetOrCreateModuleInfoLocked(record.id != nullptr ? record.id : "")->FillFromStaticRecord2(record);
  return true;
}

bool ModuleDatabase::RegisterGuiModule(GuiInfoFunction info_function, GuiPinInfoFunction pin_info,
                                       GuiFactory gui_factory) {
  GuiModuleInfo info{};
  // Called before the lock is taken, unlike pin_info, which FillFromGuiInfo calls while the lock
  // is held and which therefore must not call back into the database.
  if (info_function != nullptr) info_function(&info);
  std::unique_lock lock(mutex_);
  GetOrCreateModuleInfoLocked(info.id != nullptr ? info.id : "")
      ->FillFromGuiInfo(info, pin_info, gui_factory);
  return true;
}

bool ModuleDatabase::RegisterGuiDeclarations(std::u16string_view id,
                                             std::u16string_view group_and_name, int flags,
                                             std::vector<std::unique_ptr<InterfaceObject>> gui_pins,
                                             GuiFactory gui_factory) {
  if (id.empty()) return false;
  std::unique_lock lock(mutex_);
  // The key is the narrow form of the id, the same form static modules use, so both registrations
  // land in one record.
  GetOrCreateModuleInfoLocked(WideToAnsiString(std::u16string(id)))
      ->FillFromGuiDeclarations(id, group_and_name, flags, std::move(gui_pins), gui_factory);
  return true;
}

// May run before the module itself is registered: the record is created if needed, and a later
// registration without a panel factory keeps this one.
bool ModuleDatabase::AddGuiFactory(std::u16string_view id, GuiFactory gui_factory) {
  if (id.empty() || gui_factory == nullptr) return false;
  std::unique_lock lock(mutex_);
  GetOrCreateModuleInfoLocked(WideToAnsiString(std::u16string(id)))->SetGuiFactory(gui_factory);
  return true;
}

// Changes an existing record only and answers false for an unknown id. A null factory sends
// CreateDesignObject back to the hooks, and a later FillFromStaticRecord or FillGuiSide overwrites
// the setting.
bool ModuleDatabase::SetDesignFactory(std::u16string_view id, DesignFactory design_factory) {
  std::unique_lock lock(mutex_);
  auto it = modules_.find(WideToAnsiString(std::u16string(id)));
  if (it == modules_.end()) return false;
  it->second->SetDesignFactory(design_factory);
  return true;
}

// Reads records until a null reference ends the list. A record with a new id joins the database;
// the others are set aside.
void ModuleDatabase::LoadFromArchive(wv::Archive& archive) {
  for (;;) {
    Module_Info* read = archive.ReadObjectOf<Module_Info>();
    if (read == nullptr) break;
    // Most of these refer back to records read inside the design's tree; one already taken by
    // an earlier entry of this list is not taken twice.
    std::unique_ptr<Module_Info> info = archive.TakeObjectAs(read);
    if (info == nullptr) continue;
    const std::u16string id = info->GetId();
    std::unique_lock lock(mutex_);
    if (!id.empty()) {
      auto [it, inserted] = modules_.try_emplace(WideToAnsiString(id));
      if (inserted) {
        // The record came through the default constructor and Serialize, neither of which marks it
        // as registered.
        info->SetRegisteredMark();
        it->second = std::move(info);
        continue;
      }
    }
    // Already registered (or without id): design objects may still point at it until they are
    // re-pointed to the registry's record; DeleteDuplicates deletes it afterwards.
    set_aside_.push_back(std::move(info));
  }
}

void ModuleDatabase::DeleteDuplicates() {
  // Declared outside the locked block, so the records are destroyed after the lock is released.
  std::vector<std::unique_ptr<Module_Info>> doomed;
  {
    std::unique_lock lock(mutex_);
    doomed.swap(set_aside_);
  }
}

std::size_t ModuleDatabase::SetAsideCount() const {
  std::shared_lock lock(mutex_);
  return set_aside_.size();
}

// Answers the index of the new entry. The index holds only until RemoveModuleFiles takes out an
// earlier entry.
int ModuleDatabase::AddModuleFile(std::u16string path) {
  std::unique_lock lock(mutex_);
  module_files_.push_back(std::move(path));
  return static_cast<int>(module_files_.size()) - 1;
}

void ModuleDatabase::LoadModuleFile(std::u16string_view folder, std::u16string_view file_name,
                                    std::u16string_view full_path) {
  const std::u16string extension = GetExtension(file_name);
  if (extension == u"wv1" || extension == u"dll") {
    // ScanFolder passes the folder relative to its starting point, so these entries are relative
    // while the plug-ins below keep their full path.
    AddModuleFile(CombinePath(folder, file_name));
    return;
  }
  // Hosted VST 2 plug-ins: listed by their full path, loaded only when a design names them.
  if (extension == u"so") {
    AddModuleFile(std::u16string(full_path));
    return;
  }
  if (extension != u"wvp" && extension != u"wvm") return;
  // Checked before the loader hook runs, so a file this machine cannot load ends in a message that
  // gives the reason.
  switch (wv::InspectLibraryFile(wv::ToNativePath(full_path))) {
    case wv::LibraryFormat::kElfThisMachine:
      break;
    case wv::LibraryFormat::kWindows:
      ReportUnloadableLibrary(full_path,
                              u"is a Windows library and cannot be loaded on this system");
      return;
    default:
      ReportUnloadableLibrary(full_path, u"is not a shared library for this machine");
      return;
  }
  const auto load = GetModuleRegistryHooks().load_module_library;
  if (load != nullptr) {
    // Called without the lock, so the hook can register the library's modules in this database.
    load(*this, std::u16string(full_path), StripExtension(file_name), std::u16string(folder));
  }
}

void ModuleDatabase::ReportUnloadableLibrary(std::u16string_view path, std::u16string_view why) {
  {
    std::unique_lock lock(mutex_);
    // The set remembers reported paths, so scanning the same folder again does not repeat the
    // message.
    if (!reported_libraries_.insert(std::u16string(path)).second) return;
  }
  wv::ShowMessage(u"Module library " + std::u16string(path) + u" " + std::u16string(why) + u".",
                  wv::kMbOk | wv::kMbIconWarning);
}

// Walks the folder tree depth first with an explicit stack instead of recursion, and passes each
// matching file to LoadModuleFile. A folder or entry that cannot be read is skipped and the walk
// goes on.
void ModuleDatabase::ScanFolder(std::u16string_view folder, std::u16string_view extension_list,
                                std::u16string_view relative_folder) {
  // The starting folder has depth 0, so the deepest folder entered has depth 31.
  constexpr int kMaxDepth = 32;
  // One folder being walked: its entries in name order and the next one to take.
  struct Frame {
    std::u16string folder;
    std::u16string relative;
    int depth;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  // Folders are recognised by device and inode, so a link back to a folder already walked (or
  // being walked) is not entered again.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<Frame> stack;
  // Pushes a frame for the folder, or nothing if it is unreadable, not a folder or already
  // visited. The names are read in full first, so the directory is closed again before its
  // subfolders are walked.
  auto enter = [&](std::u16string path, std::u16string relative, int depth) {
    const std::string native = wv::ToNativePath(path);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (!visited.insert({info.st_dev, info.st_ino}).second) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), &::closedir);
    if (!dir) return;
    Frame frame{std::move(path), std::move(relative), depth, {}};
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") frame.names.push_back(name);
    }
    // readdir promises no order. Sorting fixes the load order, which matters because the first
    // library to offer an id keeps it.
    std::sort(frame.names.begin(), frame.names.end());
    stack.push_back(std::move(frame));
  };
  enter(std::u16string(folder), std::u16string(relative_folder), 0);
  while (!stack.empty()) {
    Frame& current = stack.back();
    if (current.next == current.names.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before a subfolder is entered, so the walk resumes at the next entry once
    // that subfolder is finished.
    const std::u16string wide_name = wv::Utf8ToUtf16(current.names[current.next++]);
    const std::u16string path = CombinePath(current.folder, wide_name);
    struct stat entry_info {};
    // Follows links, so a link to a folder is walked like a folder, and a link whose target is
    // gone is skipped here.
    if (::stat(wv::ToNativePath(path).c_str(), &entry_info) != 0) continue;
    if (S_ISDIR(entry_info.st_mode)) {
      if (current.depth + 1 >= kMaxDepth) continue;
      std::u16string relative = current.relative;
      // Starting from an empty path, folder a gives "a" and folder b inside it gives "a/b".
      if (!relative.empty()) relative += u'/';
      relative += wide_name;
      enter(path, std::move(relative), current.depth + 1);  // may move `current`
    } else if (S_ISREG(entry_info.st_mode) &&
               extension_list.find(GetExtension(wide_name)) != std::u16string_view::npos) {
      // The list test above is a substring search and only narrows the choice; LoadModuleFile
      // compares whole extensions and ignores those it does not know.
      LoadModuleFile(current.relative, wide_name, path);
    }
  }
}

void ModuleDatabase::RemoveModuleFiles(std::u16string_view tail) {
  std::unique_lock lock(mutex_);
  // Goes from the back, so an erase shifts only entries already checked.
  for (std::size_t i = module_files_.size(); i-- > 0;) {
    const std::u16string& path = module_files_[i];
    // Compares the last three characters, so `tail` has to be that long to match a longer path:
    // ".so" matches "x.so", but "so" does not.
    const std::u16string_view last =
        std::u16string_view(path).substr(path.size() >= 3 ? path.size() - 3 : 0);
    if (last == tail) module_files_.erase(module_files_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::vector<std::u16string> ModuleDatabase::GetModuleFiles() const {
  std::shared_lock lock(mutex_);
  // Returns a copy, so the caller can go through the list without the lock while files are added.
  return module_files_;
}

bool ModuleDatabase::IsInitialised() const {
  std::shared_lock lock(mutex_);
  return initialised_;
}

void ModuleDatabase::SetInitialised() {
  std::unique_lock lock(mutex_);
  initialised_ = true;
}

void ModuleDatabase::ClearAllSpareMarks() {
  std::unique_lock lock(mutex_);
  for (auto& [key, info] : modules_) info->ClearSpareMark();
}

void ModuleDatabase::InitFileTypes(std::u16string_view data_folder) {
  // The order matters: GetFileType takes the first row that matches, so "*" finds "default", and
  // that row's folder is given to types added later.
  static constexpr const char16_t* kRows[][2] = {
      {u"*", u"default"},       {u"wav", u"Wave Files"},      {u"wv1", u"Wavoric Files"},
      {u"mid", u"MIDI Files"},  {u"sf2", u"SoundFont Files"}, {u"dll", u"Plugin"},
      {u"fxb", u"VST Bank"},    {u"fxp", u"VST Inst"},        {u"bmp", u"Image Files"},
      {u"png", u"Image Files"}, {u"*", u"Embeddable Files"},
  };
  std::unique_lock lock(mutex_);
  // Also drops the rows GetFileType has added, and ends the life of the references it has
  // returned.
  file_types_.clear();
  for (const auto& row : kRows) {
    file_types_.push_back({row[0], row[1], std::u16string(data_folder)});
  }
}

// Finds the row for an extension, ignoring case, or adds one. The reference is used after the lock
// is released, so the lock does not protect changes made through it.
FileTypeInfo& ModuleDatabase::GetFileType(std::u16string_view extension) {
  std::unique_lock lock(mutex_);
  for (FileTypeInfo& row : file_types_) {
    if (wv::EqualsNoCase(row.extension, extension)) return row;
  }
  // An unknown extension xyz becomes a row named "xyz Files" with the first row's folder, or with
  // an empty folder if InitFileTypes has not run.
  std::u16string folder = file_types_.empty() ? std::u16string() : file_types_.front().folder;
  file_types_.push_back(
      {std::u16string(extension), std::u16string(extension) + u" Files", std::move(folder)});
  return file_types_.back();
}

std::size_t ModuleDatabase::ModuleCount() const {
  std::shared_lock lock(mutex_);
  return modules_.size();
}

std::vector<std::u16string> ModuleDatabase::ModuleIds() const {
  std::shared_lock lock(mutex_);
  std::vector<std::u16string> ids;
  ids.reserve(modules_.size());
  for (const auto& [key, info] : modules_) ids.push_back(info->GetId());
  return ids;
}

// Built on the first call, which C++ makes safe between threads, so modules can register
// themselves during static initialisation.
ModuleDatabase& GetModuleDatabase() {
  static ModuleDatabase database;
  return database;
}

// Has to run before LoadFromArchive uses an archive with this class registry: the list holds
// Module_Info objects, and those in turn hold InterfaceObjects.
void RegisterEngineClasses(wv::ClassRegistry& classes) {
  classes.Register(InterfaceObject::RuntimeClass());
  classes.Register(Module_Info::RuntimeClass());
}
