#include "modules/built_in_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document/design_load.h"
#include "document/design_tree.h"
#include "document/ug.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "modules/controls/controls_modules.h"
#include "modules/files/files_modules.h"
#include "modules/host/host_modules.h"
#include "modules/logic/logic_modules.h"
#include "modules/maths/maths_modules.h"
#include "modules/meters/meters_modules.h"
#include "modules/midi/midi_modules.h"
#include "modules/signal/signal_modules.h"
#include "modules/values/values_modules.h"
#include "modules/voices/voices_modules.h"
#include "panel/panel_controls.h"
#include "patch/patch_modules.h"
#include "platform/archive/class_record.h"
#include "platform/text/wide_string.h"
#include "tests/support/capture_notifier.h"

namespace built_in_modules_test {
namespace {

// The registrations the module kit does not make, one row each: C the
// registry's registration constructor outside the module folders (which adds 0x1000), A a static
// record, B a static record of the second form (adds 0x100), G a panel-side registration. What
// the test expects of every other type comes from the module folders' tables: the row's `kType`,
// registered by the kit (which adds CF_BUILT_IN_PINS). A hand row of form A or B for an id of a
// folder's table says that the folder registers that type as a static record.
struct Row {
  std::string id;
  char form;
  int name_id;
  int group_id;
  int flags;
};

const std::vector<Row> kHandRows = {
    {"VST Plugin", 'C', 440, 32829, 0x188},
    {"Container", 'A', 403, 0, 0x103},
    {"FloatToVolts", 'A', 141, 299, 0x100},
    {"WV Patch Automator", 'B', 415, 292, 0x140},
    {"Plugin", 'C', 513, 32829, 0x100},
    {"VoltsToFloat", 'A', 142, 299, 0x100},
    {"UiAnimationScaleDb", 'A', 147, 131, 0x100},
    {"Bool Splitter", 'A', 137, 131, 0x100},
    {"Bools to List", 'A', 133, 131, 0x100},
    {"Sdk2 Enum To IntText", 'A', 201, 131, 0x100},
    {"Sdk2 IntText to Enum", 'A', 154, 131, 0x100},
    {"List To Bools", 'A', 130, 131, 0x100},
    {"UiFloatScaler", 'A', 145, 131, 0x100},
    {"Increment", 'A', 32837, 32829, 0x100},
    {"Increment2", 'A', 191, 144, 0x100},
    {"PatchMemListIn_B", 'A', 196, 131, 0x100},
    {"System Command2", 'A', 134, 131, 0x100},
    {"Text To Float", 'A', 32841, 144, 0x100},
    {"Container", 'G', 0, 0, 0x180},
    {"Image2", 'G', 0, 0, 0x180},
    {"ImageJoystick", 'G', 0, 0, 0x180},
    {"ImageTinted", 'G', 0, 0, 0x180},
    {"Panel Group2", 'G', 0, 0, 0x80},
    {"WV Patch Automator", 'G', 0, 0, 0x2180},
    {"WV FileDialog", 'G', 0, 0, 0x2180},
    {"ListEntry3", 'G', 0, 0, 0x180},
    {"WV Popup Menu", 'G', 0, 0, 0x180},
    {"WV Que Monitor", 'G', 0, 0, 0x180},
    {"TextEntry3", 'G', 0, 0, 0x180},
};

// The module folders' registration tables: every type they list must be registered, under a
// row of the table above, with its pins.
const std::vector<std::span<const kit::TypeEntry>>& FolderTables() {
  static const std::vector<std::span<const kit::TypeEntry>> tables = {
      SignalModuleTypes(), ControlsModuleTypes(), VoicesModuleTypes(), ValuesModuleTypes(),
      MathsModuleTypes(),  LogicModuleTypes(),    MetersModuleTypes(), HostModuleTypes(),
      MidiModuleTypes(),   FilesModuleTypes(),    PatchModuleTypes()};
  return tables;
}

// The module folders' registration functions, in the order of FolderTables.
using FolderRegistration = std::pair<const char*, void (*)(ModuleDatabase&)>;
const std::vector<FolderRegistration>& FolderRegistrations() {
  static const std::vector<FolderRegistration> folders = {
      {"signal", &RegisterSignalModules}, {"controls", &RegisterControlsModules},
      {"voices", &RegisterVoicesModules}, {"values", &RegisterValuesModules},
      {"maths", &RegisterMathsModules},   {"logic", &RegisterLogicModules},
      {"meters", &RegisterMetersModules}, {"host", &RegisterHostModules},
      {"midi", &RegisterMidiModules},     {"files", &RegisterFilesModules},
      {"patch", &RegisterPatchModules}};
  return folders;
}

// What must be registered now: the folders' types and "Container", the engine's own.
std::set<std::string> TypesBuiltNow() {
  std::set<std::string> ids = {"Container"};
  for (const auto& table : FolderTables()) {
    for (const kit::TypeEntry& entry : table) ids.insert(WideToAnsiString(entry.type->id));
  }
  return ids;
}

// Every registration the test expects, by id: the hand rows, and a kit row (form K) made from the
// `kType` of each folder-table type that no hand row of form A or B registers.
std::map<std::string, std::vector<Row>> ExpectedRegistrations() {
  std::map<std::string, std::vector<Row>> by_id;
  for (const Row& row : kHandRows) by_id[row.id].push_back(row);
  for (const auto& table : FolderTables()) {
    for (const kit::TypeEntry& entry : table) {
      const std::string id = WideToAnsiString(entry.type->id);
      std::vector<Row>& rows = by_id[id];
      const bool static_record = std::any_of(rows.begin(), rows.end(), [](const Row& row) {
        return row.form == 'A' || row.form == 'B';
      });
      if (!static_record) {
        rows.push_back(
            {id, 'K', entry.type->name_string_id, entry.type->group_string_id, entry.type->flags});
      }
    }
  }
  return by_id;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(BuiltInModulesTest, EveryTypeRegisteredAsItsRowsSayAndNoOther) {
  ModuleDatabase registry;
  wvtest::CaptureNotifier notifier;
  // The panel side as the plug-in installs it (its controls and the design-side GUI modules).
  RegisterBuiltInModulesInto(registry, {.panel_side = &RegisterPanelControls});
  // The document layer's registrations run after the folders', as the plug-in runs them.
  RegisterDesignObjects(registry);
  EXPECT_TRUE(notifier.messages.empty());  // no id registered twice

  // A folder that registers a type as a static record keeps the record's texts in its kType.
  for (const auto& table : FolderTables()) {
    for (const kit::TypeEntry& entry : table) {
      for (const Row& row : kHandRows) {
        if (row.id != WideToAnsiString(entry.type->id) || (row.form != 'A' && row.form != 'B'))
          continue;
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.name_id, entry.type->name_string_id);
        EXPECT_EQ(row.group_id, entry.type->group_string_id);
      }
    }
  }

  const std::map<std::string, std::vector<Row>> expected = ExpectedRegistrations();
  const std::set<std::string> built_now = TypesBuiltNow();
  std::vector<std::string> missing;
  std::size_t found = 0;
  for (const auto& [id, rows] : expected) {
    SCOPED_TRACE(id);
    const Module_Info* info = registry.FindModule(Wide(id));
    if (info == nullptr) {
      EXPECT_EQ(built_now.count(id), 0u) << "not registered";
      missing.push_back(id);
      continue;
    }
    ++found;
    int flags = 0;
    for (const Row& row : rows) {
      if (row.form == 'G') {
        // Counted once a panel-side registration has run: it brought GUI pins or a factory.
        if (!info->gui_pins().empty() || info->GetGuiFactory() != nullptr) flags |= row.flags;
        continue;
      }
      flags |= row.flags | (row.form == 'C' || row.form == 'K' ? CF_BUILT_IN_PINS : 0) |
               (row.form == 'B' ? CF_STRUCTURE_VIEW : 0);
      EXPECT_EQ(info->GetNameStringId(), row.name_id);
      EXPECT_EQ(info->GetGroupStringId(), row.group_id);
    }
    // A type's flags are the union of what its registrations add, by the rules of each form
    // ("WV Patch Automator": 0x140 | 0x100 of form B and 0x2180 of the panel side, 0x21C0).
    EXPECT_EQ(info->GetFlags(), flags);
    if (built_now.count(id) != 0) {
      EXPECT_FALSE(info->dsp_pins().empty()) << "no pins";
    }
  }
  // Nothing is registered that neither a folder's table nor a hand row names.
  for (const std::u16string& wide : registry.ModuleIds()) {
    const std::string id = WideToAnsiString(wide);
    EXPECT_EQ(expected.count(id), 1u)
        << "registered, but no folder's table or hand row names \"" << id << "\"";
  }
  std::cout << "built-in types registered: " << found << " of " << expected.size()
            << "; not by the layers this test registers:";
  for (const auto& id : missing) std::cout << " \"" << id << "\"";
  std::cout << "\n";
  EXPECT_NE(registry.FindModule(u"IO Mod")->GetFlags() & CF_IO_MOD, 0);
}

TEST(BuiltInModulesTest, ProcessWideRegistrationRunsOnce) {
  wvtest::CaptureNotifier notifier;
  RegisterBuiltInModules();
  const std::size_t count = GetModuleDatabase().ModuleCount();
  RegisterBuiltInModules();
  EXPECT_EQ(GetModuleDatabase().ModuleCount(), count);
  EXPECT_TRUE(notifier.messages.empty());
  for (const auto& id : TypesBuiltNow())
    EXPECT_NE(GetModuleDatabase().FindModule(Wide(id)), nullptr);
}

// Each folder registered alone, in a registry of its own, gives its types the same pins as the
// full built-in registration: no type depends on another folder having registered first (the
// voices folder's "IO Mod" and the controls folder's "Control Plugs" among them).
TEST(BuiltInModulesTest, EachFolderAloneGivesItsTypesTheirPins) {
  ModuleDatabase all;
  RegisterBuiltInModulesInto(all, {});
  const std::vector<FolderRegistration>& folders = FolderRegistrations();
  ASSERT_EQ(folders.size(), FolderTables().size());
  for (std::size_t f = 0; f < folders.size(); ++f) {
    SCOPED_TRACE(folders[f].first);
    ModuleDatabase alone;
    folders[f].second(alone);
    EXPECT_EQ(alone.ModuleCount(), FolderTables()[f].size());
    for (const kit::TypeEntry& entry : FolderTables()[f]) {
      SCOPED_TRACE(WideToAnsiString(entry.type->id));
      const Module_Info* info = alone.FindModule(entry.type->id);
      ASSERT_NE(info, nullptr);
      const Module_Info* reference = all.FindModule(entry.type->id);
      ASSERT_FALSE(info->dsp_pins().empty());
      ASSERT_EQ(info->dsp_pins().size(), reference->dsp_pins().size());
      for (const auto& [id, pin] : info->dsp_pins()) {
        EXPECT_EQ(pin->GetNameRef(), reference->FindPin(id)->GetNameRef());
        EXPECT_EQ(pin->GetFlags(), reference->FindPin(id)->GetFlags());
      }
    }
  }
  ModuleDatabase voices;
  RegisterVoicesModules(voices);
  EXPECT_EQ(voices.FindModule(u"IO Mod")->FindPin(0)->GetFlags(),
            IO_IO_PIN | IO_DYNAMIC | IO_AUTODUPLICATE | IO_RENAME | IO_NON_LINEAR_AUDIO_IN);
  ModuleDatabase controls;
  RegisterControlsModules(controls);
  EXPECT_EQ(controls.FindModule(u"Control Plugs")->FindPin(0)->GetFlags(),
            IO_DYNAMIC | IO_RENAME | IO_PRIVATE);
}

// The module folders register distinct ids, each type with its own prototype's pins: run in the
// opposite order, their registrations leave every record as the built-in order does.
TEST(BuiltInModulesTest, TheFoldersOrderAmongThemselvesLeavesTheRecordsAlike) {
  wvtest::CaptureNotifier notifier;
  ModuleDatabase forward;
  ModuleDatabase backward;
  const std::vector<FolderRegistration>& folders = FolderRegistrations();
  for (const FolderRegistration& folder : folders) folder.second(forward);
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) folder->second(backward);
  EXPECT_TRUE(notifier.messages.empty());  // no id of one folder registered by another
  ASSERT_EQ(forward.ModuleCount(), backward.ModuleCount());
  for (const auto& table : FolderTables()) {
    for (const kit::TypeEntry& entry : table) {
      SCOPED_TRACE(WideToAnsiString(entry.type->id));
      const Module_Info* a = forward.FindModule(entry.type->id);
      const Module_Info* b = backward.FindModule(entry.type->id);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(a->GetFlags(), b->GetFlags());
      EXPECT_EQ(a->GetNameStringId(), b->GetNameStringId());
      EXPECT_EQ(a->GetGroupStringId(), b->GetGroupStringId());
      EXPECT_EQ(a->GetDspFactory(), b->GetDspFactory());
      EXPECT_EQ(a->GetDesignFactory(), b->GetDesignFactory());
      ASSERT_EQ(a->dsp_pins().size(), b->dsp_pins().size());
      for (const auto& [id, pin] : a->dsp_pins()) {
        const InterfaceObject* other = b->FindPin(id);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(pin->GetNameRef(), other->GetNameRef());
        EXPECT_EQ(pin->GetFlags(), other->GetFlags());
        EXPECT_EQ(pin->GetDatatype(), other->GetDatatype());
        EXPECT_EQ(pin->GetDirection(), other->GetDirection());
        EXPECT_EQ(pin->GetDefaultRef(), other->GetDefaultRef());
        EXPECT_EQ(pin->GetMetadataRef(), other->GetMetadataRef());
      }
    }
  }
}

// With the document layer's classes registered, every built-in type has a design object: a CUG
// made for its record, with one plug per design pin.
TEST(BuiltInModulesTest, EveryRegisteredTypeHasADesignObject) {
  wv::ClassRegistry classes;
  RegisterDocumentClasses(classes);
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  for (const auto& id : TypesBuiltNow()) {
    SCOPED_TRACE(id);
    std::unique_ptr<CUG> design(registry.CreateDesignObject(Wide(id)));
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->GetModuleInfo(), registry.FindModule(Wide(id)));
    EXPECT_GT(design->GetPlugCount(), 0);
  }
}

}  // namespace

}  // namespace built_in_modules_test
