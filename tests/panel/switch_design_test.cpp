// CSwitch read from a stored design: with the panel's classes registered the object loads as a
// plain module design object (its module part, its title and handle); without them the class
// is unknown and the design is refused.
#include "panel/switch_design.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/design_load.h"
#include "document/file_version.h"
#include "panel/panel_classes.h"
#include "platform/archive/archive.h"
#include "tools/design_writer/design_writer.h"

namespace switch_design_test {
namespace {

constexpr int kVersion = 114500;

std::vector<std::uint8_t> StoredSwitch() {
  wvtools::DesignWriter writer;
  wvtools::ModuleFields fields;
  fields.title = u"Route";
  fields.structure_rect[2] = 80;
  fields.structure_rect[3] = 40;
  wvtools::WriteModule(
      writer, kVersion,
      [&] {
        wvtools::WriteDocObPart(
            writer, kVersion, [&] { writer.WriteNull(); }, 42);
      },
      {}, fields, "CSwitch");
  writer.out().WriteInt(7);  // data after the object
  return writer.TakeBytes();
}

TEST(SwitchDesignTest, LoadsAsAPlainModuleDesignObject) {
  wv::ClassRegistry classes;
  RegisterPanelClasses(classes);
  const std::vector<std::uint8_t> bytes = StoredSwitch();
  FileVersionScope scope(kVersion);
  wv::Archive archive(bytes, classes);
  CUG* module = archive.ReadObjectOf<CUG>();
  ASSERT_NE(module, nullptr);
  std::unique_ptr<CUG> owned = archive.TakeObjectAs(module);
  EXPECT_NE(dynamic_cast<CSwitch*>(owned.get()), nullptr);
  EXPECT_STREQ(owned->GetRuntimeClass().name, "CSwitch");
  EXPECT_TRUE(owned->IsKindOf(CUG::RuntimeClass()));
  EXPECT_EQ(owned->GetTitle(), u"Route");
  EXPECT_EQ(archive.ReadInt(), 7);
  EXPECT_EQ(archive.Remaining(), 0u);
}

TEST(SwitchDesignTest, WithoutThePanelClassesTheClassIsUnknown) {
  wv::ClassRegistry classes;
  RegisterDocumentClasses(classes);
  const std::vector<std::uint8_t> bytes = StoredSwitch();
  FileVersionScope scope(kVersion);
  wv::Archive archive(bytes, classes);
  try {
    archive.ReadObjectOf<CUG>();
    ADD_FAILURE() << "no error";
  } catch (const wv::ArchiveError& error) {
    EXPECT_EQ(error.cause(), wv::kArchiveBadClass);
  }
}

}  // namespace
}  // namespace switch_design_test
