/*
 * Checks the module registry along each road by which module descriptions reach it: design
 * archives, run-time factories, static tables and GUI callbacks. The archive tests build a design
 * in memory with the design writer, then read it back through an archive that looks up classes in
 * one shared class registry. Each test has its own database, so registrations do not carry over
 * between tests. Further tests cover duplicates, file types and lookups made while another thread
 * adds records.
 */
#include "engine/module_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/ug_base.h"
#include "platform/archive/archive.h"
#include "tests/support/capture_notifier.h"
#include "tools/design_writer/design_writer.h"

namespace module_registry_test {
namespace {

// An external-module record as a design stores it: Module_Info's fields, nothing of its own here.
class TestModuleInfo3 : public Module_Info {
 public:
  static const wv::ClassRecord& RuntimeClass() {
    // The archive finds a class by the name stored with the record, so this name must equal the
    // one given to WriteModuleInfo below. The link to Module_Info's record lets the object fill a
    // Module_Info slot, and the lambda makes the empty object that is then read.
    static const wv::ClassRecord r{
        "Module_Info3", 1, false, &Module_Info::RuntimeClass(),
        []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<TestModuleInfo3>(); }};
    return r;
  }
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // A kind of its own lets a test see that this class was created and not plain Module_Info.
  int GetModuleKind() const override { return 2; }
};

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  // The initialiser of a local static runs once, so the classes are registered on the first call
  // only, however many tests ask for them.
  static const bool once = [] {
    RegisterEngineClasses(classes);
    classes.Register(TestModuleInfo3::RuntimeClass());
    return true;
  }();
  (void)once;
  return classes;
}

// Direction and type are fixed, so even the pin named "Out" is an input. The archive tests tell
// pins apart by id and name.
InterfaceObject Pin(int id, const char16_t* name, int flags = 0) {
  InterfaceObject pin(id, PinDescriptionEntry{name, DR_IN, DT_FLOAT, u"0", u"", flags, nullptr});
  return pin;
}

wvtools::ModuleInfoRecord Record(const char16_t* id) {
  wvtools::ModuleInfoRecord r;
  r.id = id;
  r.name_string_id = 12;
  r.group_string_id = 34;
  r.flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW;
  r.dsp_pins = {Pin(0, u"In"), Pin(1, u"Out")};
  r.gui_pins = {Pin(0, u"Gui", IO_UI_COMMUNICATION)};
  // Parameter id 5 matches no pin id, so finding it shows that parameters are looked up by their
  // own ids and not by pin.
  r.parameters = {{5, DT_FLOAT, IO_PRIVATE_PARAMETER}};
  return r;
}

TEST(ModuleInfoArchive, ReadsPinsAndParametersByTheirIds) {
  wvtools::DesignWriter writer;
  auto record = Record(u"Delay");
  // Three pins with two distinct ids leave two. They are ordered by id and not as stored, so
  // position 0 is pin 2, and the second pin 7 takes the place of the first.
  record.dsp_pins = {Pin(7, u"Seven"), Pin(2, u"Two"), Pin(7, u"Seven again")};
  wvtools::WriteModuleInfo(writer, record);
  const auto bytes = writer.TakeBytes();
  wv::Archive ar(bytes, Classes());
  Module_Info* info = ar.ReadObjectOf<Module_Info>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetId(), u"Delay");
  EXPECT_EQ(info->GetNameStringId(), 12);
  EXPECT_EQ(info->GetGroupStringId(), 34);
  EXPECT_EQ(info->GetFlags(), CF_PANEL_VIEW | CF_STRUCTURE_VIEW);
  // Reading a record does not register it. That mark is set when a database takes the record in.
  EXPECT_FALSE(info->IsRegistered());
  ASSERT_EQ(info->dsp_pins().size(), 2u);
  EXPECT_EQ(info->GetPinByPosition(0)->GetNameRef(), u"Two");
  EXPECT_EQ(info->FindPin(7)->GetNameRef(), u"Seven again");  // the later one replaces
  ASSERT_NE(info->FindGuiPin(0), nullptr);
  const parameter_description* parameter = info->FindParameter(5);
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->datatype, DT_FLOAT);
  EXPECT_EQ(parameter->flags, IO_PRIVATE_PARAMETER);
  EXPECT_EQ(parameter->automation, -1);
  // Nothing may be left over. In a longer design, a reader that took a field too few or too many
  // would start the next object at the wrong byte.
  EXPECT_EQ(ar.Remaining(), 0u);

  wv::Archive store(wv::Archive::StoreTag{});
  try {
    // Module descriptions can be read from an archive but not stored to one, so this call must
    // throw. FAIL is reached only if it returns.
    info->Serialize(store);
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveWriteOnly);
  }
}

TEST(ModuleInfoArchive, HugeStoredCountsFailBeforeAnythingIsSized) {
  wv::ByteWriter w;
  w.WriteU16(0xFFFF);
  w.WriteU16(1);
  w.WriteU16(11);
  w.WriteRaw("Module_Info", 11);
  w.WriteString(u"X");
  w.WriteInt(0);
  w.WriteInt(0);
  w.WriteInt(0);
  // The count claims 2147483647 pins, but no bytes follow it. Storage sized from the count would
  // ask for a huge block first; the expected end-of-file cause shows that the reader runs out of
  // data instead.
  w.WriteInt(0x7FFFFFFF);  // DSP pin count
  wv::Archive ar(w.bytes(), Classes());
  try {
    ar.ReadObject(nullptr);
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
  }
}

TEST(ModuleDatabaseArchive, RegistersNewRecordsAndSetsAsideDuplicates) {
  ModuleDatabase db;
  // "Delay" is registered before the design is read, which makes the design's own "Delay" the
  // duplicate.
  ASSERT_TRUE(db.RegisterModule(std::make_unique<Module_Info>(u"Delay")));
  Module_Info* registered = db.FindModule(u"Delay");

  wvtools::DesignWriter writer;
  const auto delay = wvtools::WriteModuleInfo(writer, Record(u"Delay"));
  const auto external = wvtools::WriteModuleInfo(writer, Record(u"Ext \u00e9"), "Module_Info3");
  // A reference leads back to an object already read and does not make a new one. That is why the
  // second mention of "Delay" leaves the set-aside count at 1.
  writer.WriteReference(delay);  // listed again, as the design's trailing list does
  writer.WriteReference(external);
  // The null entry ends the list of records. LoadFromArchive stops there with nothing left to
  // read.
  writer.WriteNull();
  const auto bytes = writer.TakeBytes();
  {
    wv::Archive ar(bytes, Classes());
    db.LoadFromArchive(ar);
    EXPECT_EQ(ar.Remaining(), 0u);
  }
  // The module registered first stays in place, so pointers to it that were handed out earlier
  // remain valid after a design is loaded.
  EXPECT_EQ(db.FindModule(u"Delay"), registered);
  Module_Info* ext = db.FindModule(u"Ext \u00e9");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->GetModuleKind(), 2);  // a Module_Info3 accepted in a Module_Info slot
  EXPECT_TRUE(ext->IsRegistered());
  EXPECT_TRUE(db.IsRegistered("Ext \xc3\xa9"));  // keys are UTF-8
  EXPECT_EQ(db.SetAsideCount(), 1u);
  // The duplicate is held until this call, which here comes after the archive is gone. Two modules
  // remain: "Delay" and the external one.
  db.DeleteDuplicates();
  EXPECT_EQ(db.SetAsideCount(), 0u);
  EXPECT_EQ(db.ModuleCount(), 2u);
}

TEST(ModuleDatabaseArchive, ARecordOfAnotherClassIsRefused) {
  ModuleDatabase db;
  wvtools::DesignWriter writer;
  // The stored object is well formed and its class is known, but it is no Module_Info, so the
  // loader must refuse it by class and not by damaged data.
  wvtools::WriteInterfaceObject(writer, Pin(0, u"Stray"));
  const auto bytes = writer.TakeBytes();
  wv::Archive ar(bytes, Classes());
  try {
    db.LoadFromArchive(ar);
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveBadClass);
  }
}

TEST(ModuleDatabase, DuplicatesAndEmptyIds) {
  wvtest::CaptureNotifier capture;
  ModuleDatabase db;
  auto first = std::make_unique<Module_Info>(u"Delay");
  // The pointer is taken before the move empties first. Later checks use it to see which of the
  // two records was kept.
  Module_Info* kept = first.get();
  EXPECT_TRUE(db.RegisterModule(std::move(first)));
  // A second module with the same id still returns true, although it is dropped with a message and
  // the first one is kept. Only the empty id below returns false.
  EXPECT_TRUE(db.RegisterModule(std::make_unique<Module_Info>(u"Delay")));
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, u"RegisterModule Error. Module found twice. Delay");
  EXPECT_EQ(db.FindModule(u"Delay"), kept);
  EXPECT_FALSE(db.RegisterModule(std::make_unique<Module_Info>(u"")));
  EXPECT_EQ(db.FindModule(u"Nothing"), nullptr);
  EXPECT_EQ(db.CreateDesignObject(u"Nothing"), nullptr);
  EXPECT_EQ(db.GetOrCreateModuleInfo("Delay"), kept);
}

// A run-time module declaring a parameter pin and a panel-side parameter pin; counts how many
// instances are destroyed.
class LevelModule : public ug_base {
 public:
  // The count is static and outlives the instances, so a test must set it to 0 before it relies on
  // the number.
  ~LevelModule() override { ++destroyed; }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    // Pins get their ids from the order in which they are listed: "Level" is 0 and "Gui" is 1.
    // Both are bound to the same variable.
    pins.push_back(std::make_unique<InterfaceObject>(&value, VariableType::Float, u"Level", DR_IN,
                                                     DT_FLOAT, u"5", u"", IO_PATCH_STORE));
    pins.push_back(std::make_unique<InterfaceObject>(&value, VariableType::Float, u"Gui", DR_IN,
                                                     DT_FLOAT, u"", u"",
                                                     IO_UI_COMMUNICATION | IO_PARAMETER_SCREEN));
  }
  float value = 0;
  static inline int destroyed = 0;
};

TEST(ModuleInfo, RegistrationConstructorCollectsPinsFromAThrowAwayModule) {
  // Without a DSP factory: no pins, and the pins-collected mark.
  Module_Info none(u"Plain", 1, 2, nullptr, nullptr, CF_STRUCTURE_VIEW);
  EXPECT_TRUE(none.dsp_pins().empty());
  EXPECT_TRUE(none.IsGuiOrPinsReady());
  // With no factory to ask for pins, the constructor adds CF_BUILT_IN_PINS to the flags it was
  // given.
  EXPECT_EQ(none.GetFlags(), CF_STRUCTURE_VIEW | CF_BUILT_IN_PINS);
  EXPECT_TRUE(none.IsRegistered());

  // Nothing needs installing first: the registry lists the module's pins itself.
  LevelModule::destroyed = 0;
  DspFactory factory = []() -> ug_base* { return new LevelModule; };
  Module_Info info(u"Level", 1, 2, nullptr, factory, 0);
  // The constructor made one module, collected its pins and destroyed it before returning.
  EXPECT_EQ(LevelModule::destroyed, 1);
  ASSERT_EQ(info.dsp_pins().size(), 2u);
  const InterfaceObject* level = info.FindPin(0);
  // The listed pin pointed at a variable inside the module that is now destroyed, so the collected
  // copy must hold no address.
  EXPECT_EQ(level->GetVariableAddress(), nullptr);
  EXPECT_EQ(level->GetParameterId(), 0);
  const InterfaceObject* gui = info.FindPin(1);
  EXPECT_EQ(gui->GetId(), 1);
  EXPECT_TRUE(gui->GetFlags() & IO_OLD_STYLE_SDK);
  // The GUI input declares no parameter record; the value pin does.
  const parameter_description* parameter = info.FindParameter(0);
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->name, u"Level");
  EXPECT_EQ(parameter->default_text, u"5");
  // The pin was declared with IO_PATCH_STORE, which its parameter record shows as IO_PERSISTENT.
  EXPECT_EQ(parameter->flags, IO_PERSISTENT);
  EXPECT_EQ(info.parameters().size(), 1u);
}

// The library's string table names the built-in types it lists; every other id names nothing.
TEST(ModuleInfo, NamesComeFromTheLibraryStringTable) {
  struct Case {
    int name_id;
    int group_id;
    const char16_t* name;
    const char16_t* group;
  };
  for (const Case& c :
       {Case{494, 32829, u"VST Input", u"Special"}, Case{495, 32829, u"VST Output", u"Special"},
        Case{32819, 32820, u"Oscillator", u"Waveform"},
        Case{32822, 32820, u"Phase Dist Osc", u"Waveform"},
        Case{145, 131, u"Float Scaler", u"GUI Modules"}, Case{402, 317, u"", u""}}) {
    Module_Info info(u"Type", c.name_id, c.group_id, nullptr, nullptr, 0);
    // Ids 402 and 317 are not in the table and give empty text, not an error or a null.
    EXPECT_EQ(info.GetName(), c.name) << c.name_id;
    EXPECT_EQ(info.GetGroupName(), c.group) << c.group_id;
  }
}

// Both static forms below are given this same table, so any difference in the resulting pins and
// parameters comes from the form alone.
const PinDescriptionEntry kPins[] = {
    {u"In", DR_IN, DT_AUDIO, u"", u"", 0, nullptr},
    {u"Gain", DR_IN, DT_FLOAT, u"1", u"", IO_PATCH_STORE | IO_PRIVATE_PARAMETER, nullptr},
    {u"Names", DR_IN, DT_TEXT, u"", u"", IO_PATCH_STORE, u"{FT_ENUM_LIST}"},
    {u"Panel", DR_IN, DT_FLOAT, u"", u"", IO_UI_COMMUNICATION, nullptr},
};

TEST(ModuleDatabase, StaticRegistrationForms) {
  ModuleDatabase db;
  const StaticModuleInfo a{0, "Form A", 10, 20, nullptr, nullptr, CF_PANEL_VIEW, kPins, 4};
  EXPECT_TRUE(db.RegisterStaticModule(a));
  Module_Info* info = db.FindModule(u"Form A");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetNameStringId(), 10);
  EXPECT_EQ(info->dsp_pins().size(), 4u);
  // The table gives the audio input no flags. Form A adds this one itself.
  EXPECT_EQ(info->FindPin(0)->GetFlags(), IO_NON_LINEAR_AUDIO_IN);
  EXPECT_TRUE(info->FindPin(3)->GetFlags() & IO_OLD_STYLE_SDK);
  ASSERT_NE(info->FindParameter(0), nullptr);
  // The private mark is carried over from the pin, and IO_PATCH_STORE becomes IO_PERSISTENT.
  EXPECT_EQ(info->FindParameter(0)->flags, IO_PRIVATE_PARAMETER | IO_PERSISTENT);
  EXPECT_EQ(info->FindParameter(0)->name, u"Gain");  // the enum-list field adds no record

  const StaticModuleInfo2 b{"Form B", -1, 0, nullptr, 0, kPins, 4};
  EXPECT_TRUE(db.RegisterStaticModule2(b));
  Module_Info* info_b = db.FindModule(u"Form B");
  // The table entry does not name this flag, yet the registered module has it.
  EXPECT_EQ(info_b->GetFlags(), CF_STRUCTURE_VIEW);
  EXPECT_FALSE(info_b->FindPin(3)->GetFlags() & IO_OLD_STYLE_SDK);
  EXPECT_EQ(info_b->FindParameter(0)->name, u"Names");  // every 0x10000 pin adds its record
}

TEST(ModuleDatabase, GuiRegistrationSplitsGroupAndName) {
  ModuleDatabase db;
  // The registry calls this function to fill in the description. The text is split at the slash,
  // so "Sub-Controls/Image2" gives the group "Sub-Controls" and the name "Image2". Without a
  // slash, as in "Container", it is all name and the group stays empty.
  GuiInfoFunction image = [](GuiModuleInfo* info) {
    info->id = "Image2";
    info->group_and_name = u"Sub-Controls/Image2";
    info->flags = CF_PANEL_VIEW;
  };
  GuiInfoFunction container = [](GuiModuleInfo* info) {
    info->id = "Container";
    info->group_and_name = u"Container";
  };
  GuiPinInfoFunction pins = [](int index, PinDescriptionEntry* entry) {
    // Pins are asked for by index from 0 until the function returns false, so this one yields two
    // pins with ids 0 and 1.
    if (index >= 2) return false;
    *entry = kPins[3];
    return true;
  };
  db.RegisterGuiModule(image, pins, nullptr);
  db.RegisterGuiModule(container, nullptr, nullptr);
  const Module_Info* info = db.FindModule(u"Image2");
  EXPECT_EQ(info->GetGroupText(), u"Sub-Controls");
  EXPECT_EQ(info->GetNameText(), u"Image2");
  EXPECT_EQ(info->GetName(), u"Image2");
  EXPECT_EQ(info->gui_pins().size(), 2u);
  EXPECT_TRUE(info->FindGuiPin(1)->GetFlags() & IO_UI_COMMUNICATION);
  EXPECT_TRUE(info->IsGuiOrPinsReady());
  const Module_Info* c = db.FindModule(u"Container");
  EXPECT_EQ(c->GetNameText(), u"Container");
  EXPECT_EQ(c->GetGroupText(), u"");
}

TEST(ModuleDatabase, FileTypesAndModuleFiles) {
  ModuleDatabase db;
  db.InitFileTypes(u"/data/Plug");
  FileTypeInfo& txt = db.GetFileType(u"TXT");
  EXPECT_EQ(txt.description, u"TXT Files");
  EXPECT_EQ(txt.folder, u"/data/Plug");
  // The two letters come from i % 26 and i / 26, so the 100 names all differ: 27 gives "xbb". That
  // many new rows would make a container that moves its elements leave txt dangling.
  for (int i = 0; i < 100; ++i)
    db.GetFileType(u"x" + std::u16string(1, char16_t(u'a' + i % 26)) +
                   std::u16string(1, char16_t(u'a' + i / 26)));
  // "txt" finds the row made for "TXT", so the extension is matched without regard to case.
  EXPECT_EQ(&db.GetFileType(u"txt"), &txt);  // still valid after rows were added
  EXPECT_EQ(db.GetFileType(u"WAV").description, u"Wave Files");

  db.AddModuleFile(u"a\\one.dll");
  db.AddModuleFile(u"b\\two.wv1");
  db.AddModuleFile(u"c\\three.dll");
  // Removal goes by extension and leaves the other files in the list.
  db.RemoveModuleFiles(u"dll");
  EXPECT_EQ(db.GetModuleFiles(), std::vector<std::u16string>{u"b\\two.wv1"});
}

TEST(ModuleDatabase, LookupsRunWhileAnotherInstanceAddsDesignRecords) {
  ModuleDatabase db;
  db.RegisterModule(std::make_unique<Module_Info>(u"Fixed"));
  std::atomic<bool> done{false};
  // The reader looks up one module for as long as the main thread loads designs into the same
  // database. The lookup must never miss, even while a record is being added.
  std::thread reader([&] {
    while (!done) ASSERT_NE(db.FindModule(u"Fixed"), nullptr);
  });
  // Each pass has its own writer and archive, so the database is the only registry object both
  // threads use. The ids run from "TA" to "Tr" and are all different, so none is set aside.
  for (int i = 0; i < 50; ++i) {
    wvtools::DesignWriter writer;
    wvtools::WriteModuleInfo(writer,
                             Record((u"T" + std::u16string(1, char16_t(u'A' + i))).c_str()));
    writer.WriteNull();
    const auto bytes = writer.TakeBytes();
    wv::Archive ar(bytes, Classes());
    db.LoadFromArchive(ar);
  }
  // The flag must be set before the join, or the reader would loop for ever and the join would
  // never return.
  done = true;
  reader.join();
  // The fixed module and the 50 loaded ones make 51.
  EXPECT_EQ(db.ModuleCount(), 51u);
}

}  // namespace

}  // namespace module_registry_test
