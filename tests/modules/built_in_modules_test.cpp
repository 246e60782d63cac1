#include "modules/built_in_modules.h"

#include <gtest/gtest.h>

#include <cstring>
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

// One registration of the built-in table, in registration order: C the registration constructor
// (which adds 0x1000), A a static record, B a static record of the second form (adds 0x100),
// G a panel-side registration.
struct Row {
  const char* id;
  char form;
  int name_id;
  int group_id;
  int flags;
};

const std::vector<Row> kRows = {
    {"VST Plugin", 'C', 440, 32829, 0x188},
    {"Step Sequencer", 'C', 444, 32829, 0x180},
    {"8 Stage Env", 'C', 450, 32829, 0x100},
    {"Float Adder2", 'C', 474, 32829, 0x8},
    {"MIDI Adder2", 'C', 474, 32829, 0x8},
    {"ADSR", 'C', 402, 144, 0x100},
    {"Clipper", 'C', 419, 317, 0x100},
    {"List Entry", 'C', 407, 32828, 0x180},
    {"Comparator", 'C', 498, 303, 0x100},
    {"Container", 'A', 403, 0, 0x103},
    {"Control Plugs", 'C', 521, 32829, 0x100},
    {"X-Mix", 'C', 442, 303, 0x100},
    {"Trigger to MIDI", 'C', 484, 292, 0x100},
    {"Delay", 'C', 417, 32829, 0x100},
    {"Delay2", 'C', 517, 317, 0x100},
    {"Denormal Detector", 'C', 505, 324, 0x100},
    {"Denormal Cleaner", 'C', 504, 324, 0x100},
    {"Drum Trigger", 'C', 414, 292, 0x160},
    {"Multistage Env", 'C', 496, 32829, 0x180},
    {"Feedback Delay", 'C', 524, 324, 0x100},
    {"1 Pole HP", 'C', 501, 301, 0x100},
    {"1 Pole LP", 'C', 458, 301, 0x100},
    {"All Pass", 'C', 467, 301, 0x100},
    {"Moog Filter", 'C', 448, 301, 0x100},
    {"Parametric EQ", 'C', 509, 32829, 0x100},
    {"SV Filter", 'C', 412, 301, 0x100},
    {"Fixed Values", 'C', 462, 32828, 0x100},
    {"FloatToVolts", 'A', 141, 299, 0x100},
    {"Freq Analyser", 'C', 468, 32828, 0x180},
    {"Inverter", 'C', 426, 144, 0x100},
    {"IO Mod", 'C', 404, 0, 0x106},
    {"Peak Meter", 'C', 460, 32828, 0x180},
    {"LED Indicator", 'C', 449, 32828, 0x180},
    {"Binary Counter", 'C', 482, 325, 0x100},
    {"Step Counter2", 'C', 525, 325, 0x100},
    {"Step Counter", 'C', 493, 32829, 0x100},
    {"Decade Counter", 'C', 483, 32829, 0x100},
    {"NOR Gate", 'C', 357, 325, 0x100},
    {"NAND Gate", 'C', 455, 325, 0x100},
    {"XOR Gate", 'C', 454, 325, 0x100},
    {"OR Gate", 'C', 453, 325, 0x100},
    {"AND Gate", 'C', 452, 325, 0x100},
    {"NOT Gate", 'C', 456, 325, 0x100},
    {"Shift Register", 'C', 485, 325, 0x100},
    {"Ceil", 'C', 512, 312, 0x100},
    {"Divide", 'C', 507, 312, 0x100},
    {"Floor", 'C', 511, 312, 0x100},
    {"Multiply", 'C', 506, 312, 0x100},
    {"Subtract", 'C', 508, 312, 0x100},
    {"MIDI Automator", 'C', 490, 32829, 0x140},
    {"MIDI Automator Output", 'C', 491, 32829, 0x8},
    {"Controllers", 'C', 431, 292, 0x100},
    {"MIDI Filter", 'C', 492, 292, 0x100},
    {"MIDI In", 'C', 416, 292, 0x100},
    {"KeyBoard", 'C', 464, 32828, 0x180},
    {"MIDI Monitor", 'C', 477, 292, 0x180},
    {"MIDI Out", 'C', 430, 292, 0x100},
    {"MIDI Player", 'C', 408, 292, 0x100},
    {"MIDI Recorder", 'C', 481, 32829, 0x100},
    {"Midi to CV", 'C', 409, 292, 0x160},
    {"Midi to CV mono", 'C', 156, 32829, 0x100},
    {"Monitor", 'C', 420, 324, 0x180},
    {"Monostable", 'C', 489, 325, 0x100},
    {"Ring Modulator", 'C', 461, 317, 0x100},
    {"Level Adj", 'C', 411, 303, 0x100},
    {"Button", 'C', 0, 32829, 0x108},
    {"Switch_obs", 'C', 0, 32829, 0x108},
    {"Switch2_obs", 'C', 0, 32829, 0x108},
    {"Soundfont Oscillator", 'C', 514, 144, 0x180},
    {"Oscillator", 'C', 32819, 32820, 0x100},
    {"Phase Dist Osc", 'C', 32822, 32820, 0x100},
    {"Pan", 'C', 437, 303, 0x100},
    {"WV Patch Automator", 'B', 415, 292, 0x140},
    {"WV Patch Parameter Setter", 'C', 146, 32829, 0x100},
    {"WV Patch Parameter Watcher", 'C', 153, 32829, 0x100},
    {"Peak Follower", 'C', 441, 303, 0x100},
    {"Plugin", 'C', 513, 32829, 0x100},
    {"Quantiser", 'C', 503, 303, 0x100},
    {"random", 'C', 148, 324, 0x100},
    {"Rectifier", 'C', 451, 303, 0x100},
    {"Sample and Hold", 'C', 465, 303, 0x100},
    {"Soundfont Player", 'C', 486, 144, 0x1E0},
    {"Slider", 'C', 405, 32828, 0x180},
    {"Sound In", 'C', 516, 323, 0x100},
    {"Sound Out", 'C', 515, 323, 0x100},
    {"Drum Sequencer", 'C', 446, 32829, 0x180},
    {"Switch (1->Many)", 'C', 438, 239, 0x100},
    {"Switch (Many->1)", 'C', 439, 239, 0x100},
    {"OS Command", 'C', 510, 324, 0x100},
    {"1 KHz Tone", 'C', 480, 32829, 0x100},
    {"Text Entry", 'C', 406, 32828, 0x180},
    {"VCA", 'C', 413, 303, 0x100},
    {"Voice Combiner", 'C', 518, 324, 0x100},
    {"VoiceMonitor", 'C', 0, 32829, 0x8},
    {"Volt Meter", 'C', 500, 32828, 0x180},
    {"Voltage To List", 'C', 499, 299, 0x100},
    {"VoltsToFloat", 'A', 142, 299, 0x100},
    {"VST Input", 'C', 494, 32829, 0x8},
    {"VST Output", 'C', 495, 32829, 0x8},
    {"Audio In", 'C', 429, 323, 0x108},
    {"Audio Out", 'C', 401, 323, 0x108},
    {"Wave Player", 'C', 522, 323, 0x100},
    {"Wave Recorder", 'C', 523, 323, 0x100},
    {"WaveShaper", 'C', 447, 32829, 0x180},
    {"WaveShaper2", 'C', 476, 303, 0x180},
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
    {"Thrasher", 'C', 422, 32829, 0x100},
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

std::u16string Wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

TEST(BuiltInModulesTest, EveryIdOfTheTableAndWhichAreRegistered) {
  ModuleDatabase registry;
  wvtest::CaptureNotifier notifier;
  // The panel side as the plug-in installs it (its controls and the design-side GUI modules).
  RegisterBuiltInModulesInto(registry, {.panel_side = &RegisterPanelControls});
  // The document layer's registrations run after the folders', as the plug-in runs them.
  RegisterDesignObjects(registry);
  EXPECT_TRUE(notifier.messages.empty());  // no id registered twice

  std::map<std::string, std::vector<const Row*>> by_id;
  for (const Row& row : kRows) by_id[row.id].push_back(&row);
  ASSERT_EQ(by_id.size(), 127u);

  const std::set<std::string> built_now = TypesBuiltNow();
  std::vector<std::string> missing;
  std::size_t found = 0;
  for (const auto& [id, rows] : by_id) {
    SCOPED_TRACE(id);
    const Module_Info* info = registry.FindModule(Wide(id.c_str()));
    if (info == nullptr) {
      EXPECT_EQ(built_now.count(id), 0u) << "not registered";
      missing.push_back(id);
      continue;
    }
    ++found;
    int expected = 0;
    for (const Row* row : rows) {
      if (row->form == 'G') {
        // Counted once a panel-side registration has run: it brought GUI pins or a factory.
        if (!info->gui_pins().empty() || info->GetGuiFactory() != nullptr) expected |= row->flags;
        continue;
      }
      expected |= row->flags | (row->form == 'C' ? CF_BUILT_IN_PINS : 0) |
                  (row->form == 'B' ? CF_STRUCTURE_VIEW : 0);
      EXPECT_EQ(info->GetNameStringId(), row->name_id);
      EXPECT_EQ(info->GetGroupStringId(), row->group_id);
    }
    // A type's flags are the union of what its registrations add, by the rules of each form
    // ("WV Patch Automator": 0x140 | 0x100 of form B and 0x2180 of the panel side, 0x21C0).
    EXPECT_EQ(info->GetFlags(), expected);
    if (built_now.count(id) != 0) {
      EXPECT_FALSE(info->dsp_pins().empty()) << "no pins";
    }
  }
  EXPECT_EQ(registry.ModuleCount(), found);  // nothing registered outside the table
  std::cout << "built-in types registered: " << found << " of " << by_id.size() << "; not yet:";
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
    EXPECT_NE(GetModuleDatabase().FindModule(Wide(id.c_str())), nullptr);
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
    std::unique_ptr<CUG> design(registry.CreateDesignObject(Wide(id.c_str())));
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->GetModuleInfo(), registry.FindModule(Wide(id.c_str())));
    EXPECT_GT(design->GetPlugCount(), 0);
  }
}

}  // namespace

}  // namespace built_in_modules_test
