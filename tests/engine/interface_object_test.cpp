/*
 * Checks how a pin description is built, queried and stored. A description comes either from a
 * declaration with a variable's address or from a static PinDescriptionEntry, and the first tests
 * compare the flags, field ids and defaults the two routes give. The archive tests write a sample
 * pin with the design writer, then load it through wv::Archive, which needs the class registry to
 * turn the stored class name into an object. Failed loads are checked for their cause and for
 * leaving the target as it was.
 */
#include "engine/interface_object.h"

#include <gtest/gtest.h>

#include "engine/conversions.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"
#include "platform/text/codepage.h"
#include "tests/support/capture_notifier.h"
#include "tools/design_writer/design_writer.h"

namespace interface_object_test {
namespace {

// An audio input that doesn't ask for IO_LINEAR_INPUT gains IO_NON_LINEAR_AUDIO_IN. Outputs and
// non-audio inputs keep their flags, so both direction and datatype must match.
TEST(InterfaceObject, AudioInputRule) {
  struct Case {
    int direction;
    int datatype;
    int flags;
    int expected;
  };
  const Case cases[] = {
      {DR_IN, DT_AUDIO, 0, IO_NON_LINEAR_AUDIO_IN},
      {DR_IN, DT_AUDIO, IO_LINEAR_INPUT, IO_LINEAR_INPUT},
      {DR_OUT, DT_AUDIO, 0, 0},
      {DR_IN, DT_FLOAT, 0, 0},
  };
  float value = 0;
  for (const auto& c : cases) {
    InterfaceObject declared(&value, VariableType::Float, u"x", c.direction, c.datatype, u"", u"",
                             c.flags);
    EXPECT_EQ(declared.GetFlags(), c.expected);
    PinDescriptionEntry entry{u"x", c.direction, c.datatype, u"", u"", c.flags, nullptr};
    // The IO_LINEAR_INPUT row is checked only through the declaring constructor; the static-entry
    // one is covered for zero flags.
    if (c.flags == 0) {
      EXPECT_EQ(InterfaceObject(0, entry).GetFlags(), c.expected);
    }
  }
}

TEST(InterfaceObject, StaticEntryFieldMarkers) {
  struct Case {
    const char16_t* notes;
    int field;
  };
  // The marker counts only with its braces and in upper case; anything else, null notes included,
  // falls back to FT_VALUE.
  const Case cases[] = {{u"{FT_ENUM_LIST}", FT_ENUM_LIST},
                        {u"{FT_SHORT_NAME}", FT_SHORT_NAME},
                        {u"{ft_enum_list}", FT_VALUE},
                        {u"FT_ENUM_LIST", FT_VALUE},
                        {nullptr, FT_VALUE}};
  for (const auto& c : cases) {
    PinDescriptionEntry entry{u"Pin", DR_IN, DT_TEXT, nullptr, nullptr, IO_HOST_CONTROL, c.notes};
    const InterfaceObject io(4, entry);
    EXPECT_EQ(io.GetParameterFieldId(), c.field);
    EXPECT_EQ(io.GetId(), 4);
    EXPECT_EQ(io.GetParameterId(), -1);
    EXPECT_EQ(io.GetHostConnect(), u"") << "static entries leave the host-connect name empty";
  }
}

TEST(InterfaceObject, DeclarationDefaults) {
  float v = 0;
  InterfaceObject io(&v, VariableType::Float, u"Gain", DR_IN, DT_FLOAT, u"5", u"", IO_HOST_CONTROL,
                     u"help");
  // Unlike a static entry, a declaration takes its name as the host-connect name, and its id stays
  // -1 until SetId gives it one.
  EXPECT_EQ(io.GetHostConnect(), u"Gain");
  EXPECT_EQ(io.GetId(), -1);
  EXPECT_EQ(io.GetNotes(), u"help");
  EXPECT_EQ(io.GetVariableAddress(), &v);
}

TEST(InterfaceObject, VariableTypeChecks) {
  // Must exist before the calls below, so that it can collect what checkpointer reports; accepted
  // types report nothing.
  wvtest::CaptureNotifier capture;
  InterfaceObject::checkpointer(VariableType::Int16);
  InterfaceObject::checkpointer(VariableType::Text);
  EXPECT_TRUE(capture.messages.empty());
  InterfaceObject::checkpointer(VariableType::Int);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text,
            u"ERROR InterfaceObject::checkpointer Unknown plug type!! int");
  EXPECT_FALSE(InterfaceObject::IsValueVariableType(VariableType::FloatPointer));
  EXPECT_TRUE(InterfaceObject::IsValueVariableType(VariableType::Float));
}

TEST(ParameterFields, Table) {
  EXPECT_EQ(ParameterFieldDatatype(FT_VALUE), -1);
  EXPECT_EQ(ParameterFieldDatatype(FT_ENUM_LIST), DT_TEXT);
  EXPECT_EQ(ParameterFieldDatatype(FT_NORMALIZED), DT_FLOAT);
  // 17 and -1 give the same -1 as FT_VALUE, so the result alone does not tell these cases apart.
  EXPECT_EQ(ParameterFieldDatatype(17), -1);
  EXPECT_EQ(ParameterFieldDatatype(-1), -1);
  EXPECT_EQ(ParameterFieldSize(FT_FILE_EXTENSION), 0);
  EXPECT_EQ(ParameterFieldSize(FT_AUTOMATION), 4);
  EXPECT_EQ(ParameterFieldSize(FT_SHORT_NAME), -1);
  EXPECT_EQ(std::u16string(ParameterFieldName(FT_AUTOMATION_SYSEX)), u"Automation Sysex");
}

const wv::ClassRegistry& EngineClasses() {
  static wv::ClassRegistry classes;
  // The static initializer makes registration run on the first call only; later calls return the
  // same filled registry.
  static const bool once = (RegisterEngineClasses(classes), true);
  (void)once;
  return classes;
}

// Uses distinctive values, such as id 3 instead of the initial -1, so that a field lost in storage
// shows up in the comparison.
InterfaceObject SamplePin() {
  float value = 0;
  InterfaceObject pin(&value, VariableType::Float, u"Cutoff \u00e9", DR_IN, DT_FLOAT, u"5",
                      u"range 0,10", IO_HOST_CONTROL | IO_PATCH_STORE, u"help text");
  pin.SetId(3);
  pin.SetParameterId(2);
  pin.SetParameterFieldId(FT_RANGE_HI);
  return pin;
}

TEST(InterfaceObjectArchive, ReadsBackEveryStoredFieldAndNoAddressesOrNotes) {
  wvtools::DesignWriter writer;
  wvtools::WriteInterfaceObject(writer, SamplePin());
  const auto bytes = writer.TakeBytes();
  wv::Archive ar(bytes, EngineClasses());
  InterfaceObject* read = ar.ReadObjectOf<InterfaceObject>();
  ASSERT_NE(read, nullptr);
  const InterfaceObject expected = SamplePin();
  EXPECT_EQ(read->GetDirection(), DR_IN);
  EXPECT_EQ(read->GetNameRef(), expected.GetNameRef());
  EXPECT_EQ(read->GetDefaultRef(), u"5");
  EXPECT_EQ(read->GetMetadataRef(), u"range 0,10");
  EXPECT_EQ(read->GetFlags(), expected.GetFlags());
  EXPECT_EQ(read->GetDatatype(), DT_FLOAT);
  EXPECT_EQ(read->GetId(), 3);
  EXPECT_EQ(read->GetParameterId(), 2);
  EXPECT_EQ(read->GetParameterFieldId(), FT_RANGE_HI);
  EXPECT_EQ(read->GetHostConnect(), expected.GetNameRef());
  EXPECT_EQ(read->GetVariableAddress(), nullptr);
  EXPECT_EQ(read->GetBufferPointerAddress(), nullptr);
  EXPECT_EQ(read->GetNotes(), u"");
}

TEST(InterfaceObjectArchive, StoringOrShortArchivesLeaveTheDescriptionUnchanged) {
  InterfaceObject pin = SamplePin();
  wv::Archive store(wv::Archive::StoreTag{});
  try {
    pin.Serialize(store);
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveWriteOnly);
  }
  // The stored form without its class tag, cut before the last string ends.
  wvtools::DesignWriter writer;
  wvtools::WriteInterfaceObject(
      writer,
      InterfaceObject(1, PinDescriptionEntry{u"Other", DR_OUT, DT_INT, u"", u"", 0, nullptr}));
  auto bytes = writer.TakeBytes();
  // Three two-byte fields and the 15 characters of the class name make 21 bytes. They have to go
  // because Serialize is called directly here and expects the object's own data first.
  const std::size_t header = 2 + 2 + 2 + std::string("InterfaceObject").size();
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header));
  bytes.pop_back();
  wv::Archive load(bytes, EngineClasses());
  try {
    pin.Serialize(load);
    FAIL();
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
  }
  // The load fails only at the last string, after earlier fields were read, so assigning each
  // field as it arrives would leave a mix of both pins.
  EXPECT_EQ(pin.GetNameRef(), SamplePin().GetNameRef());
  EXPECT_EQ(pin.GetNotes(), u"help text");
}

TEST(ArchiveWString, WritesTheWideFormAndReadsEitherForm) {
  wv::Archive store(wv::Archive::StoreTag{});
  ArchiveWriteWString(store, u"ab");
  // After the three marker bytes, the length 2 counts characters, not bytes; each character then
  // takes two bytes, low byte first.
  EXPECT_EQ(store.StoredBytes(), (std::vector<std::uint8_t>{0xFF, 0xFE, 0xFF, 2, 'a', 0, 'b', 0}));
  // The single-byte form has no marker and starts with its length, so the reader must choose the
  // form from the leading bytes.
  const std::vector<std::uint8_t> single{2, 'a', 'b'};
  wv::Archive load(single, EngineClasses());
  std::u16string text;
  ArchiveReadWString(load, text);
  EXPECT_EQ(text, u"ab");
}

}  // namespace

}  // namespace interface_object_test
