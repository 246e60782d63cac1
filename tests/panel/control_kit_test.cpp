// The control-authoring kit and panel/'s registration table; the legacy graphic object read from
// stored bytes.
#include "panel/control_kit.h"

#include <gtest/gtest.h>

#include <memory>

#include "document/file_version.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "panel/control_client.h"
#include "panel/panel_box.h"
#include "panel/panel_classes.h"
#include "panel/panel_controls.h"
#include "platform/archive/archive.h"
#include "tests/panel/example_control.h"
#include "tests/support/capture_notifier.h"
#include "tools/design_writer/design_writer.h"

namespace wvtest {
namespace control_kit_test {
namespace {

// The "Panel Group2" registration a lower layer makes: its record, flags and pin, no factory.
void PanelGroupInfo(GuiModuleInfo* info) {
  info->id = "Panel Group2";
  // The text before the slash becomes the group: with "Controls/Panel Group2" the test below reads
  // "Controls" from GetGroupText.
  info->group_and_name = u"Controls/Panel Group2";
  info->flags = CF_PANEL_VIEW;
}
// Describes a single pin. Index 0 fills the entry and returns true; any other index returns false
// and leaves the entry untouched.
bool PanelGroupPins(int index, PinDescriptionEntry* entry) {
  if (index != 0) return false;
  *entry = PinDescriptionEntry{u"Text", DR_IN, DT_TEXT, u"Group", nullptr, 0, nullptr};
  return true;
}

// No lower layer registers anything here, so the flags, names and pins checked below can only come
// from ExampleLamp's own table entry.
TEST(ControlKit, ATypeRegisteredFromItsTableAloneHasItsPinsAndMakesItsPanelObject) {
  ModuleDatabase registry;
  const kit::ControlEntry table[] = {kit::ControlEntryOf<ExampleLamp>()};
  kit::RegisterControls(registry, table);
  const Module_Info* info = registry.FindModule(u"Example Lamp");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFlags(), CF_PANEL_VIEW | CF_STRUCTURE_VIEW);
  EXPECT_EQ(info->GetNameText(), u"Example Lamp");
  EXPECT_EQ(info->GetGroupText(), u"Sub-Controls");
  EXPECT_TRUE(info->IsGuiOrPinsReady());
  ASSERT_EQ(info->gui_pins().size(), 2u);
  const InterfaceObject* on = info->FindGuiPin(ExampleLamp::kOn);
  const InterfaceObject* colour = info->FindGuiPin(ExampleLamp::kColour);
  ASSERT_NE(on, nullptr);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(on->GetNameRef(), u"On");
  EXPECT_EQ(on->GetDatatype(), DT_BOOL);
  EXPECT_EQ(on->GetDirection(), DR_IN);
  // Masked with the flag, so the check still holds if the pin carries other flags as well.
  EXPECT_EQ(on->GetFlags() & IO_UI_COMMUNICATION, IO_UI_COMMUNICATION);
  EXPECT_EQ(colour->GetId(), 1);
  EXPECT_EQ(colour->GetDefaultRef(), u"255");
  // The pin in the type's record is bound to no variable. It describes the pin, while the lamp
  // made below is asked for a pin of its own.
  EXPECT_EQ(colour->GetVariableAddress(), nullptr);

  // The cast is needed because info is held as a pointer to const and CreateGuiObject is called on
  // a non-const record. The unique_ptr owns the new object; the dynamic_cast below only looks at
  // it.
  std::unique_ptr<CVisualOb> made(const_cast<Module_Info*>(info)->CreateGuiObject());
  auto* lamp = dynamic_cast<ExampleLamp*>(made.get());
  ASSERT_NE(lamp, nullptr);
  EXPECT_NE(lamp->FindPin(ExampleLamp::kColour), nullptr);
}

// Each pass runs exactly one of the two conditional RegisterPanelControls calls, before or after
// the lower layer's registration. Flags, group and pin must come out the same either way.
TEST(ControlKit, AFactoryOnlyEntryKeepsWhatTheLayerBelowRegisteredInEitherOrder) {
  for (const bool panel_first : {false, true}) {
    SCOPED_TRACE(panel_first ? "panel table first" : "lower layer first");
    ModuleDatabase registry;
    if (panel_first) RegisterPanelControls(registry);
    // The factory is null, so the CPanelBoxWnd made at the end can only come from the factory in
    // panel's table.
    registry.RegisterGuiModule(&PanelGroupInfo, &PanelGroupPins, nullptr);
    if (!panel_first) RegisterPanelControls(registry);
    Module_Info* info = registry.FindModule(u"Panel Group2");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFlags(), CF_PANEL_VIEW);
    EXPECT_EQ(info->GetGroupText(), u"Controls");
    ASSERT_NE(info->FindGuiPin(0), nullptr);
    EXPECT_EQ(info->FindGuiPin(0)->GetNameRef(), u"Text");
    EXPECT_EQ(info->FindGuiPin(0)->GetDefaultRef(), u"Group");
    std::unique_ptr<CVisualOb> made(info->CreateGuiObject());
    EXPECT_NE(dynamic_cast<CPanelBoxWnd*>(made.get()), nullptr);
  }
}

// Every row of panel/'s table gives its id a panel-object factory; the panel side registered in
// the built-in order reports nothing.
TEST(ControlKit, PanelsTableRegistersEveryRow) {
  // Stands before the registration so that anything reported during it ends up in messages, which
  // must stay empty.
  CaptureNotifier notifier;
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry,
                             BuiltInRegistrationLayers{.panel_side = &RegisterPanelControls});
  EXPECT_TRUE(notifier.messages.empty());
  // With an empty table the loop below would check nothing and still pass.
  ASSERT_FALSE(PanelControlTypes().empty());
  for (const kit::ControlEntry& entry : PanelControlTypes()) {
    const Module_Info* info = registry.FindModule(entry.type->id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetGuiFactory(), entry.factory);
    // A factory-only row leaves its pins to the layer below, so its own pin list says nothing
    // about how many the record has.
    if (!entry.factory_only) {
      EXPECT_EQ(info->gui_pins().size(), entry.type->gui_pins.size());
    }
  }
}

// Neither a factory nor the factory_only mark makes up for a missing id: both forms return false
// and the registry stays empty.
TEST(ControlKit, RowsWithoutAnIdAreRefused) {
  ModuleDatabase registry;
  static const kit::ControlType nameless{};
  const kit::ControlEntry entry{&nameless, &ExampleLamp::Create, false};
  EXPECT_FALSE(kit::RegisterControl(registry, entry));
  EXPECT_FALSE(kit::RegisterControl(registry, kit::ControlEntry{&nameless, nullptr, true}));
  EXPECT_EQ(registry.ModuleCount(), 0u);
}

// A stand-in for the container class the legacy graphic object refers to.
class FakeContainerRecord : public wv::Serializable {
 public:
  // The name and the 95 must match what the test writes with BeginObject for the container. The
  // function-local static gives every caller the same record.
  static const wv::ClassRecord& RuntimeClass() {
    static const wv::ClassRecord record{
        "CContainer", 95, true, nullptr,
        [] { return std::unique_ptr<wv::Serializable>(new FakeContainerRecord()); }};
    return record;
  }
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Reads nothing, so the container takes no bytes beyond its object header. The test's writer
  // callback accordingly writes only BeginObject, and the graphic object's remaining data follows
  // directly.
  void Serialize(wv::Archive&) override {}
};

class GraphicObjectFromBytes : public ::testing::Test {
 protected:
  GraphicObjectFromBytes() {
    RegisterPanelClasses(classes);
    classes.Register(FakeContainerRecord::RuntimeClass());
  }
  wv::ClassRegistry classes;
};

TEST_F(GraphicObjectFromBytes, Versions7And8AndTheContainerLeftToTheArchive) {
  for (const int version : {7, 8}) {
    SCOPED_TRACE(version);
    wvtools::DesignWriter writer;
    // Filled in by the callback while WriteGraphicObject runs, then used to write the reference
    // that follows the object.
    std::uint32_t container = 0;
    const std::int32_t rect[4] = {10, 20, 110, 70};
    wvtools::WriteGraphicObject(
        writer, version, 1234, [&] { container = writer.BeginObject("CContainer", 95); }, rect);
    writer.WriteReference(container);  // later data refers back to the container
    const std::vector<std::uint8_t> bytes = writer.TakeBytes();

    // Set before the read and to the same version the bytes were written for, since the fields
    // read depend on it.
    FileVersionScope scope(version);
    wv::Archive archive(bytes, classes);
    auto* object = archive.ReadObjectOf<CGraphicObject>();
    ASSERT_NE(object, nullptr);
    // Ownership of the graphic object moves to the test here. The container is not taken, so the
    // archive can still resolve the later reference to it.
    std::unique_ptr<CGraphicObject> owned = archive.TakeObjectAs(object);
    // 1234 is passed to the writer for both versions, but only version 8 reads it back; a version
    // 7 object reports -1.
    EXPECT_EQ(owned->GetValue(), version >= 8 ? 1234 : -1);
    EXPECT_EQ(owned->GetRect(), (wv::gfx::RECT{10, 20, 110, 70}));
    // The container is still there for the back-reference.
    const wv::Serializable* again = archive.ReadObject(nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetRuntimeClass().name, "CContainer");
    // Nothing may be left over: a field read in the wrong version or at the wrong size would leave
    // bytes behind or run out of them.
    EXPECT_EQ(archive.Remaining(), 0u);
  }
}

// The first two cases fail while reading and the last while storing. Each must throw an
// ArchiveError with its own cause, not just any error.
TEST_F(GraphicObjectFromBytes, ShortRectWrongContainerClassAndStoringAreArchiveErrors) {
  struct Case {
    const char* name;
    std::function<void(wvtools::DesignWriter&)> write;
    int cause;
  };
  const Case cases[] = {
      {"a rect of 12 bytes",
       [](wvtools::DesignWriter& w) {
         w.BeginObject("CGraphicObject");
         w.out().WriteInt(1);
         w.WriteNull();
         // Three ints give 12 bytes where the rect needs four ints, 16 bytes, so the read reaches
         // the end of the data.
         for (int i = 0; i < 3; ++i) w.out().WriteInt(i);
       },
       wv::kArchiveEndOfFile},
      {"a container that is no container",
       [](wvtools::DesignWriter& w) {
         w.BeginObject("CGraphicObject");
         w.out().WriteInt(1);
         WriteInterfaceObject(
             w, InterfaceObject(nullptr, VariableType::Float, u"x", DR_IN, DT_FLOAT, u"0"));
         // The rect is complete here, which leaves the object written in the container's place as
         // the reason for the error.
         for (int i = 0; i < 4; ++i) w.out().WriteInt(i);
       },
       wv::kArchiveBadClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvtools::DesignWriter writer;
    c.write(writer);
    const std::vector<std::uint8_t> bytes = writer.TakeBytes();
    FileVersionScope scope(8);
    wv::Archive archive(bytes, classes);
    try {
      archive.ReadObject(nullptr);
      // Reached only if the read did not throw.
      ADD_FAILURE() << "no error";
    } catch (const wv::ArchiveError& error) {
      EXPECT_EQ(error.cause(), c.cause);
    }
  }
  CGraphicObject object;
  wv::Archive storing(wv::Archive::StoreTag{});
  try {
    object.Serialize(storing);
    ADD_FAILURE() << "no error";
  } catch (const wv::ArchiveError& error) {
    EXPECT_EQ(error.cause(), wv::kArchiveWriteOnly);
  }
}

}  // namespace
}  // namespace control_kit_test
}  // namespace wvtest
