// The serialisable classes a stored design can name, with their records: which are registered
// by the registration functions the plug-in calls (RegisterPanelClasses, RegisterDesignTreeClasses,
// RegisterControlsFolderClasses and RegisterHostingDesignClasses), and which still wait for the
// layers that bring them. A registered class must carry exactly the record of the table; a class
// still marked missing that is found registered gets its record checked too and is listed, so its
// row can be flipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "controls/register_controls.h"
#include "document/container.h"
#include "hosting/register_hosting_modules.h"
#include "panel/panel_classes.h"
#include "platform/archive/archive.h"
#include "platform/archive/class_record.h"
#include "tests/support/capture_notifier.h"
#include "tools/design_writer/design_writer.h"

namespace class_registrations_test {
namespace {

struct Row {
  const char* name;
  std::uint16_t schema;
  bool versionable;
  const char* base;  // "CObject" and "CWnd" are no registered class: the record has no base
  bool registered;   // false: the layer that brings the class has not landed yet
};

// clang-format off
const Row kClasses[] = {
    {"CAnimBitmap", 1, false, "CSkinBitmap", true},
    {"CContainer", 95, true, "CUG", true},
    {"CControl", 1, false, "CUG", true},
    {"CControlPlugs", 1, false, "CUG", true},
    {"CDocOb", 1, false, "CObject", true},
    {"CDrumSeq", 1, false, "CPattSeq", true},
    {"CFeedbackDelay", 1, false, "CUG", true},
    {"CGraphicObject", 1, false, "CWnd", true},
    {"CLine2", 1, false, "CDocOb", true},
    {"CMidiAutomator", 1, false, "CUG", true},
    {"control_ob", 1, false, "control_ob_base", true},
    {"control_ob_base", 1, false, "CUG", true},  // a module: it owns plugs, as CUG slots read it
    {"Cosc_sf", 1, false, "Ctl_Soundfont_base", true},
    {"CPatchManager", 1, false, "CObject", true},
    {"CPattSeq", 1, false, "CControl", true},
    {"CPlug2", 2, true, "CObject", true},
    {"CPlug4", 1, false, "PlugDescriptionDecorator", true},
    {"CPlugin", 1, false, "CUG", true},
    {"CPlugin2", 1, false, "CPlugin", true},
    {"CPlugIO4", 1, false, "CPlug4", true},
    {"CPlugSdk2Dynamic", 1, false, "CPlug4", true},
    {"CSkinBitmap", 1, false, "CObject", true},
    {"CStepSeq", 1, false, "CUG", true},
    {"CStepSeq2", 1, false, "CPattSeq", true},
    {"CSwitch", 1, false, "CUG", true},
    {"Ctl_Combo", 1, false, "CControl", true},
    {"Ctl_Env_Edit", 1, false, "Ctl_SelfDrawing", true},
    {"Ctl_FreqAn", 1, false, "Ctl_SelfDrawing", true},
    {"Ctl_Keyboard", 1, false, "CControl", true},
    {"Ctl_Keyboard2", 1, false, "CUG", true},
    {"Ctl_LED", 1, false, "CControl", true},
    {"Ctl_PeakMeter", 1, false, "CControl", true},
    {"Ctl_PushButton", 1, false, "CControl", true},
    {"Ctl_SamplePlay2", 1, false, "Ctl_Soundfont_base", true},
    {"Ctl_SelfDrawing", 1, false, "CControl", true},
    {"Ctl_SelfDrawing2", 1, false, "CUG", true},
    {"Ctl_Slider", 1, false, "CControl", true},
    {"Ctl_Soundfont_base", 1, false, "Ctl_SelfDrawing", true},
    {"Ctl_Text", 1, false, "CControl", true},
    {"Ctl_tty", 1, false, "Ctl_SelfDrawing", true},
    {"Ctl_VoltMeter", 1, false, "CControl", true},
    {"Ctl_VST_Plugin", 1, false, "CUG_with_patches", true},
    {"Ctl_WaveShape", 1, false, "Ctl_SelfDrawing2", true},
    {"Ctl_WaveShape2", 1, false, "Ctl_WaveShape", true},
    {"CUG", 1, false, "CDocOb", true},
    {"CUG2", 1, false, "CUG", true},
    {"CUG_with_patches", 1, false, "CUG", true},
    {"imbedded_file", 1, false, "CObject", false},
    {"InterfaceObject", 1, false, "CObject", true},
    {"Module_Info", 1, false, "CObject", true},
    {"Module_Info3", 1, false, "Module_Info", true},
    {"Plug_decorator_autoduplicate", 1, false, "PlugDescriptionDecorator", true},
    {"Plug_decorator_default", 1, false, "PlugDescriptionDecorator", true},
    {"Plug_decorator_namable", 1, false, "PlugDescriptionDecorator", true},
    {"Plug_decorator_sdk2", 1, false, "PlugDescriptionDecorator", true},
    {"PlugDescriptionDecorator", 1, false, "CObject", true},
    {"PlugDescriptionSelfContained", 1, false, "CObject", true},
    {"SkinFontInfo", 1, false, "CObject", true},
    {"SkinInfo", 1, false, "CObject", true},
    {"ui_animation_scaler_db", 1, false, "CUG", true},
    {"ui_bool_splitter", 1, false, "CUG", true},
    {"ui_bools_to_enum", 1, false, "CUG", true},
    {"ui_control2", 1, false, "CControl", true},
    {"ui_conv_enum_int_text", 1, false, "CUG", true},
    {"ui_conv_int_text_enum", 1, false, "CUG", true},
    {"ui_enum_to_bools", 1, false, "CUG", true},
    {"ui_float_scaler", 1, false, "CUG", true},
    {"ui_incrementor", 1, false, "CUG", true},
    {"ui_incrementor2", 1, false, "CUG", true},
    {"ui_param_enum_in_B", 1, false, "CUG", true},
    {"ui_system_command", 1, false, "CUG", true},
    {"ui_text_to_float", 1, false, "CUG", true},
};
// clang-format on

const wv::ClassRegistry& PluginClasses() {
  static wv::ClassRegistry classes;
  static const bool registered =
      (RegisterPanelClasses(classes), RegisterDesignTreeClasses(classes),
       RegisterControlsFolderClasses(classes), RegisterHostingDesignClasses(classes), true);
  (void)registered;
  return classes;
}

// The archive error of reading one object of `name` stored with `schema` and no data; 0 when
// the read ends without error.
int CauseOfReading(const char* name, std::uint16_t schema) {
  wvtools::DesignWriter writer;
  writer.BeginObject(name, schema);
  const std::vector<std::uint8_t> bytes = writer.TakeBytes();
  try {
    wv::Archive archive(bytes, PluginClasses());
    archive.ReadObject(nullptr);
    return 0;
  } catch (const wv::ArchiveError& error) {
    return error.cause();
  }
}

TEST(ClassRegistrations, EveryStoredClassAndWhichAreRegistered) {
  ASSERT_EQ(std::size(kClasses), 72u);
  const wv::ClassRegistry& classes = PluginClasses();
  std::vector<std::string> missing;
  std::vector<std::string> flip;
  for (const Row& row : kClasses) {
    SCOPED_TRACE(row.name);
    const wv::ClassRecord* record = classes.Find(row.name);
    if (record == nullptr) {
      EXPECT_FALSE(row.registered) << "not registered";
      missing.push_back(row.name);
      continue;
    }
    if (!row.registered) flip.push_back(row.name);
    EXPECT_STREQ(record->name, row.name);
    EXPECT_EQ(record->schema, row.schema);
    EXPECT_EQ(record->versionable, row.versionable);
    const std::string base = row.base;
    if (base == "CObject" || base == "CWnd") {
      EXPECT_EQ(record->base, nullptr);
    } else {
      ASSERT_NE(record->base, nullptr);
      EXPECT_EQ(record->base->name, base);
      EXPECT_EQ(classes.Find(row.base), record->base) << "base not the registered record";
    }
  }
  std::cout << "stored classes registered: " << std::size(kClasses) - missing.size() << " of "
            << std::size(kClasses) << "; not yet:";
  for (const std::string& name : missing) std::cout << ' ' << name;
  std::cout << "\n";
  for (const std::string& name : flip) {
    std::cout << "registered now, mark its row registered: " << name << "\n";
  }
}

// A stored schema other than the record's is refused for every class but the two versionable
// ones, whose readers get it; a name outside the table is refused as an unknown class.
TEST(ClassRegistrations, StoredSchemasAndUnknownNames) {
  wvtest::CaptureNotifier notifier;
  for (const Row& row : kClasses) {
    if (PluginClasses().Find(row.name) == nullptr) continue;
    SCOPED_TRACE(row.name);
    const int cause = CauseOfReading(row.name, static_cast<std::uint16_t>(row.schema + 1));
    if (row.versionable) {
      EXPECT_NE(cause, wv::kArchiveBadSchema);
      EXPECT_NE(cause, wv::kArchiveBadClass);
    } else {
      EXPECT_EQ(cause, wv::kArchiveBadSchema);
    }
  }
  EXPECT_EQ(CauseOfReading("CObject", 1), wv::kArchiveBadClass);
  EXPECT_EQ(CauseOfReading("CUGX", 1), wv::kArchiveBadClass);
}

}  // namespace
}  // namespace class_registrations_test
