// Panel-side patch parameters: the field protocol with the messages it sends to the DSP twin and
// the fields it tells the manager's clients, MIDI learn, values coming back from the DSP side,
// the normalised and text forms of the six typed members, and the stored-design record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/design_load.h"
#include "document/file_version.h"
#include "engine/message_stream.h"
#include "patch/patch_parameter_typed.h"
#include "patch/sdk2_mapper_hooks.h"
#include "platform/archive/archive.h"
#include "tests/patch/patch_engine.h"
#include "tests/patch/patch_panel_fixture.h"
#include "tools/design_writer/design_writer.h"
#include "values/gui_pin_typed.h"

namespace patch_parameter_test {
namespace {

using wvtest::Bytes;
using wvtest::PanelFixture;

// The loop variable is unsigned char, so a byte above 7F gives a digit index of 8 to 15 and not a
// negative one. Bytes come out in memory order: 2.5f reads "00 00 20 40".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

// The size is twice the number of UTF-16 units and no terminator is added, so u"Cut" gives 6
// bytes. The zero bytes inside survive because the length is passed explicitly.
std::string Utf16(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Joins id and payload into one text, such as "CCID fe ff ff ff", so that one vector comparison
// checks ids, payload bytes, count and order. The handle is left out.
std::vector<std::string> DspLog(const wvtest::PatchRoot& root) {
  std::vector<std::string> log;
  for (const auto& m : root.messages) log.push_back(m.id + " " + Hex(m.payload));
  return log;
}

std::vector<int> Told(const wvtest::RecordingClient& client) {
  std::vector<int> fields;
  for (const auto& u : client.updates) fields.push_back(u.field);
  return fields;
}

// The members depend on their order: f must exist before osc, and osc before the two parameters
// created on it. The engine link is not running while they are created, so SendToDsp returns false
// before it records anything. The constructor then starts it and drops what the client and host
// heard during creation, which lets a test compare whole lists from an empty start.
struct Param {
  PanelFixture f;
  CUG* osc = f.AddModule(u"Osc");
  PatchParameter_base* cutoff =
      f.manager.CreateParameter(osc, wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
  PatchParameter_base* file =
      f.manager.CreateParameter(osc, wvtest::Describe(1, DT_TEXT, u"File", u"a.wav", u"wav"));
  Param() {
    f.root.running = true;
    f.client.updates.clear();
    f.host.reports.clear();
  }
};

// One row per field: what is written through IGuiHostParameter (voice 0, the current program),
// the field's bytes and size afterwards, the messages for the DSP twin and the fields the
// manager's clients hear, in order.
TEST(PatchParameterTest, FieldProtocol) {
  // The same value as the default text "5" of cutoff, so writing it is a write without a change,
  // and a refused write must still read it back.
  const std::string five = Bytes().F32(5.0f).bytes;
  const std::string menu = Utf16(PatchParameter_base::kMenuItems);
  // `read` and `size` are separate expectations because they can differ: the menu items of a text
  // parameter still read as the full list while their size is 0. In the `dsp` column a "ppc"
  // payload is one byte, the program in four bytes, then the value; a text puts its byte count
  // (0a, for five characters) before its bytes. "CCSX" counts characters instead, 2 for "F0". The
  // normalised row sends 2.5, which is 0.25 of the range 0 to 10.
  const struct Case {
    const char* what;
    bool text_parameter;
    int field;
    bool write;
    std::string written;
    std::string read;
    int size;
    std::vector<std::string> dsp;
    std::vector<int> told;
  } cases[] = {
      {"a new value",
       false,
       0,
       true,
       Bytes().F32(2.5f).bytes,
       Bytes().F32(2.5f).bytes,
       4,
       {"ppc 00 00 00 00 00 00 00 20 40"},
       {15, 0}},
      {"the same bytes again: no ppc, yet the clients hear it",
       false,
       0,
       true,
       five,
       five,
       4,
       {},
       {0}},
      {"a value of another size is refused", false, 0, true, "\x01\x02", five, 4, {}, {}},
      {"a text value",
       true,
       0,
       true,
       Utf16(u"b.wav"),
       Utf16(u"b.wav"),
       10,
       {"ppc 00 00 00 00 00 0a 00 00 00 62 00 2e 00 77 00 61 00 76 00"},
       {15, 0}},
      {"the short name", false, 1, true, Utf16(u"Cut"), Utf16(u"Cut"), 6, {}, {2, 1}},
      {"the long name", false, 2, false, "", Utf16(u"/Osc/Cutoff"), 22, {}, {}},
      {"menu items", false, 3, false, "", menu, static_cast<int>(menu.size()), {}, {}},
      {"menu items of a text parameter have size 0", true, 3, false, "", menu, 0, {}, {}},
      {"the menu selection reads -1", false, 4, false, "", Bytes().I32(-1).bytes, 4, {}, {}},
      {"Learn",
       false,
       4,
       true,
       Bytes().I32(1).bytes,
       Bytes().I32(-1).bytes,
       4,
       {"CCID fe ff ff ff"},
       {11, 4}},
      {"UnLearn",
       false,
       4,
       true,
       Bytes().I32(2).bytes,
       Bytes().I32(-1).bytes,
       4,
       {"CCID ff ff ff ff"},
       {11, 4}},
      {"Edit... answers cancelled",
       false,
       4,
       true,
       Bytes().I32(3).bytes,
       Bytes().I32(-1).bytes,
       4,
       {},
       {4}},
      {"a menu selection of 2 bytes is refused",
       false,
       4,
       true,
       "\x01\x00",
       Bytes().I32(-1).bytes,
       4,
       {},
       {}},
      {"ignore program change", false, 9, true, "\x01", "\x01", 1, {}, {0, 15, 9}},
      {"private", false, 10, true, "\x01", "\x01", 1, {}, {10}},
      {"automation id",
       false,
       11,
       true,
       Bytes().I32(0x02000007).bytes,
       Bytes().I32(0x02000007).bytes,
       4,
       {"CCID 07 00 00 02"},
       {11}},
      {"automation SysEx",
       false,
       12,
       true,
       Utf16(u"F0"),
       Utf16(u"F0"),
       4,
       {"CCSX 02 00 00 00 46 00 30 00"},
       {12}},
      {"grab", false, 14, true, "\x01", "\x01", 1, {}, {14}},
      {"normalised",
       false,
       15,
       true,
       Bytes().F32(0.25f).bytes,
       Bytes().F32(0.25f).bytes,
       4,
       {"ppc 00 00 00 00 00 00 00 20 40"},
       {15, 0, 0, 15}},
      {"the host-control marker", false, 16, false, "", std::string(1, '\0'), 1, {}, {}},
      {"a field without a value tells the clients only",
       false,
       17,
       true,
       "\x01",
       "<none>",
       -1,
       {},
       {17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh fixture, so a value, an automation id or a message from one row can't
    // reach the next.
    Param s;
    PatchParameter_base* p = c.text_parameter ? s.file : s.cutoff;
    IGuiHostParameter& face = *p;
    if (c.write) {
      // The result is 0 for every written row, refused sizes included. A refusal therefore shows
      // only in the field's bytes and in the empty message and client lists below.
      EXPECT_EQ(face.SetFieldRaw(c.field, 0, c.written.data(), static_cast<int>(c.written.size())),
                0);
    }
    RawField read;
    face.GetFieldRaw(c.field, 0, &read);
    int size = 0;
    face.GetFieldSize(c.field, 0, &size);
    EXPECT_EQ(Hex(wvtest::Raw(read)), Hex(c.read));
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(DspLog(s.f.root), c.dsp);
    EXPECT_EQ(Told(s.f.client), c.told);
  }
}

TEST(PatchParameterTest, AWriteToAnotherProgramIsSentButTellsNobody) {
  Param s;
  const float v = 7.0f;
  // This overload takes data and size before voice and program, while the four-argument one takes
  // the voice before the data. The last argument, 9, names a program other than the current one,
  // 0; it appears as the second byte of the message, and 7.0f follows as 00 00 e0 40.
  s.cutoff->SetFieldRaw(FT_VALUE, &v, 4, 0, 9);
  EXPECT_EQ(DspLog(s.f.root), std::vector<std::string>{"ppc 00 09 00 00 00 00 00 e0 40"});
  EXPECT_TRUE(s.f.client.updates.empty());
  EXPECT_EQ(wvtest::AsFloat(wvtest::Raw(s.cutoff->GetFieldRaw(FT_VALUE, 0, 9))), 7.0f);

  // Without a running engine nothing is sent; the clients still hear the current program.
  s.f.root.running = false;
  // Program -1 means the current one. It still holds the default 5, as the earlier write went to
  // program 9, so 7 is a real change and the clients hear 15 and then 0. The message count stays
  // at the one sent before the engine stopped.
  s.cutoff->SetFieldRaw(FT_VALUE, &v, 4, 0, -1);
  EXPECT_EQ(s.f.root.messages.size(), 1u);
  EXPECT_EQ(Told(s.f.client), (std::vector<int>{15, 0}));
}

TEST(PatchParameterTest, MidiLearnRoundTrip) {
  Param s;
  const std::int32_t learn = 1;
  // Menu selection 1 doesn't bind a controller yet. It sets the automation id to -2, the waiting
  // state, and sends that id to the DSP side, which answers later with "lern".
  s.cutoff->SetFieldRaw(FT_MENU_SELECTION, &learn, 4, 0, -1);
  EXPECT_EQ(s.cutoff->GetAutomationId(), -2);
  ASSERT_EQ(s.f.root.Sent("CCID").size(), 1u);
  EXPECT_EQ(wvtest::AsInt(s.f.root.Sent("CCID")[0].payload), -2);

  // The DSP side bound the next controller and reports it: stored and broadcast as field 11,
  // not sent back.
  s.f.client.updates.clear();
  const std::string lern = Bytes().I32(0x14000000 + 60).bytes;
  my_memory_input_stream in(lern.data(), static_cast<int>(lern.size()));
  s.cutoff->OnMessage(MessageId("lern"), in);
  EXPECT_EQ(s.cutoff->GetAutomationId(), 0x14000000 + 60);
  ASSERT_EQ(s.f.client.Of(s.cutoff->GetHandle(), FT_AUTOMATION).size(), 1u);
  EXPECT_EQ(s.f.client.Of(s.cutoff->GetHandle(), FT_AUTOMATION)[0].bytes, lern);
  // Still the one message from Learn. An id that came from the DSP side must not be echoed to it.
  EXPECT_EQ(s.f.root.Sent("CCID").size(), 1u);

  const std::int32_t unlearn = 2;
  // Selection 2 replaces the learned id with -1, meaning no controller. This change starts on the
  // panel, so it is sent, and back() picks it out after the earlier -2.
  s.cutoff->SetFieldRaw(FT_MENU_SELECTION, &unlearn, 4, 0, -1);
  EXPECT_EQ(s.cutoff->GetAutomationId(), -1);
  EXPECT_EQ(wvtest::AsInt(s.f.root.Sent("CCID").back().payload), -1);
}

// Values the DSP side changed come back as "ppc": stored, never sent back, and with the
// no-host-report byte set not reported to the host as automation.
TEST(PatchParameterTest, ValuesFromTheDspAreStoredNotSentBackAndReportedByTheirFlag) {
  for (const bool no_host_report : {false, true}) {
    SCOPED_TRACE(no_host_report);
    Param s;
    s.cutoff->SetHostIndex(3);
    // The payload is one flag byte followed by records of voice, program and value. A voice of -1
    // ends the list, so this message holds two records: 8.0 for program 0 and 1.0 for program 4. A
    // float record carries no byte count because its size is fixed.
    const std::string ppc = Bytes()
                                .U8(no_host_report ? 1 : 0)
                                .I32(0)  // voice
                                .I32(0)  // patch
                                .F32(8.0f)
                                .I32(0)
                                .I32(4)  // another program
                                .F32(1.0f)
                                .I32(-1)
                                .bytes;
    my_memory_input_stream in(ppc.data(), static_cast<int>(ppc.size()));
    s.cutoff->OnMessage(MessageId("ppc"), in);
    EXPECT_EQ(wvtest::AsFloat(wvtest::Raw(s.cutoff->GetFieldRaw(FT_VALUE, 0, 0))), 8.0f);
    EXPECT_EQ(wvtest::AsFloat(wvtest::Raw(s.cutoff->GetFieldRaw(FT_VALUE, 0, 4))), 1.0f);
    EXPECT_TRUE(s.f.root.messages.empty()) << "nothing goes back to the DSP side";
    // Without this check the loop below would pass on an empty list. Even with the flag set the
    // manager's host link is called; the flag travels with the parameter, and the recorder reads
    // it during the call.
    ASSERT_FALSE(s.f.host.reports.empty());
    for (const auto& r : s.f.host.reports) {
      EXPECT_EQ(r.silent, no_host_report);
      EXPECT_EQ(r.index, 3);
    }
    // Both marks hold only while the message is being applied. If either stayed set, later edits
    // on the panel would be treated as if they came from the DSP side.
    EXPECT_FALSE(s.cutoff->IsNoHostReport()) << "cleared afterwards";
    EXPECT_FALSE(s.cutoff->IsApplyingFromDsp());
  }
}

TEST(PatchParameterTest, APpcFromTheDspStopsAtARecordLongerThanTheMessage) {
  Param s;
  // Text records carry a byte count before the value. The first is complete: 4 bytes, "xy". The
  // second claims 400 bytes with only 2 left, so reading stops there.
  const std::string ppc = Bytes()
                              .U8(0)
                              .I32(0)
                              .I32(0)
                              .I32(4)
                              .Raw("x\0y\0", 4)  // a whole record
                              .I32(0)
                              .I32(1)
                              .I32(400)  // claims more than the message holds
                              .Raw("z\0", 2)
                              .bytes;
  my_memory_input_stream in(ppc.data(), static_cast<int>(ppc.size()));
  s.file->OnMessage(MessageId("ppc"), in);
  // Records before the broken one stay applied, while program 1 keeps its default "a.wav" instead
  // of a partial text. The mark for applying DSP values is cleared on this early exit as well.
  EXPECT_EQ(wvtest::Raw(s.file->GetFieldRaw(FT_VALUE, 0, 0)), Utf16(u"xy"));
  EXPECT_EQ(wvtest::Raw(s.file->GetFieldRaw(FT_VALUE, 0, 1)), Utf16(u"a.wav"));
  EXPECT_FALSE(s.file->IsApplyingFromDsp());
}

// The normalised forms of the six members, and their value texts.
TEST(PatchParameterTest, NormalisedForms) {
  // Each row sets a position x and then checks the text and the position read back, which differs
  // from x where the type is coarser. For the int, 0.99 of 0 to 10 is 9.9, truncated to 9, which
  // reads back as 0.9. For a list of three entries, 0.5 is the middle one, Saw.
  struct Case {
    const char* what;
    int datatype;
    const char16_t* metadata;
    float minimum;
    float maximum;
    float x;
    std::u16string text;  // GetValueText afterwards
    float normalized;     // GetNormalized afterwards
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"int 0..10 at 0.99 truncates", DT_INT, u"", 0, 10, 0.99f, u"9", 0.9f},
      {"int 0..10 at 1.0", DT_INT, u"", 0, 10, 1.0f, u"10", 1.0f},
      {"bool at 0.5", DT_BOOL, u"", 0, 0, 0.5f, u"true", 1.0f},
      {"bool at 0.4999", DT_BOOL, u"", 0, 0, 0.4999f, u"false", 0.0f},
      {"float -1..1 at 0.5", DT_FLOAT, u"", -1, 1, 0.5f, u"0.0", 0.5f},
      {"float with max equal to min, value above it", DT_FLOAT, u"", 3, 3, 1.0f, u"3.00", 0.0f},
      {"float: a NaN position reads as 0", DT_FLOAT, u"", 2, 4, nan, u"2.00", 0.0f},
      {"enum by its list", DT_ENUM, u"Sine=0,Saw=1,Square=2", 0, 0, 0.5f, u"Saw", 0.5f},
      {"text takes no position", DT_TEXT, u"", 0, 0, 0.7f, u"abc", 0.0f},
      {"blob takes no position", DT_BLOB, u"", 0, 0, 0.7f, u"", 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelFixture f;
    CUG* m = f.AddModule(u"M");
    PatchParameter_base* p = f.manager.CreateParameter(
        m, wvtest::Describe(0, c.datatype, u"P", c.datatype == DT_TEXT ? u"abc" : u"", c.metadata));
    ASSERT_NE(p, nullptr);
    // Only the float rows get their minimum and maximum from the table. The int rows rely on the
    // range the parameter has by itself, and the bounds in the other rows are not used.
    if (auto* fl = dynamic_cast<PatchParameterFloat*>(p)) {
      fl->SetMinimum(c.minimum);
      fl->SetMaximum(c.maximum);
    }
    p->SetNormalized(c.x);
    EXPECT_EQ(p->GetValueText(), c.text);
    EXPECT_FLOAT_EQ(p->GetNormalized(), c.normalized);
  }

  // The quotient's two edges with max equal to min: a value above gives 1, the value itself
  // (0 / 0) gives 0.
  PanelFixture f;
  auto* p = f.Create<PatchParameterFloat>(f.AddModule(u"M"), wvtest::Describe(0, DT_FLOAT, u"P"));
  // The position is (value - minimum) / (maximum - minimum), so equal bounds divide by zero. With
  // both at 3, a value of 4 gives 1 / 0, infinity, which is limited to 1.
  p->SetMinimum(3.0f);
  p->SetMaximum(3.0f);
  p->SetValue(-1, 4.0f);
  EXPECT_EQ(p->GetNormalized(), 1.0f);
  p->SetValue(-1, 3.0f);
  EXPECT_EQ(p->GetNormalized(), 0.0f);
  // Below the bounds the quotient is -1 / 0, negative infinity, which is limited to 0.
  p->SetValue(-1, 2.0f);
  EXPECT_EQ(p->GetNormalized(), 0.0f);

  // Six decimals here, unlike GetValueText above, which gives 3 as "3.00".
  EXPECT_EQ(RawValueToText(DT_FLOAT, Bytes().F32(1.5f).bytes.data(), 4), u"1.500000");
  EXPECT_EQ(RawValueToText(DT_INT, Bytes().I32(7).bytes.data(), 4), u"??UNT??");
}

// Field 13 (Default), the metadata fields and the field types of the typed members.
TEST(PatchParameterTest, DefaultAndMetadataFields) {
  PanelFixture f;
  CUG* m = f.AddModule(u"M");
  auto* e =
      f.Create<PatchParameterEnum>(m, wvtest::Describe(2, DT_ENUM, u"Mode", u"1", u"Sine=0,Saw=1"));
  auto* fl = f.Create<PatchParameterFloat>(m, wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
  auto* t = f.Create<PatchParameterText>(m, wvtest::Describe(1, DT_TEXT, u"File", u"", u"wav"));
  ASSERT_TRUE(e && fl && t);
  EXPECT_EQ(e->GetValue(), 1) << "filled with the default";
  EXPECT_EQ(wvtest::Raw(e->GetFieldRaw(FT_ENUM_LIST, 0, -1)), Utf16(u"Sine=0,Saw=1"));
  EXPECT_EQ(wvtest::Raw(t->GetFieldRaw(FT_FILE_EXTENSION, 0, -1)), Utf16(u"wav"));
  EXPECT_EQ(wvtest::Raw(fl->GetFieldRaw(FT_RANGE_HI, 0, -1)), Bytes().F32(10.0f).bytes);
  // A typed member answers a metadata field it doesn't have with no bytes and a size of 0. That
  // differs from field 17 in the protocol table, whose size is -1.
  EXPECT_EQ(wvtest::Raw(fl->GetFieldRaw(FT_ENUM_LIST, 0, -1)), "<none>");
  EXPECT_EQ(fl->GetFieldSize(FT_ENUM_LIST, 0, -1), 0);
  EXPECT_EQ(wvtest::Raw(fl->GetFieldRaw(FT_DEFAULT, 0, -1)), Bytes().F32(5.0f).bytes);

  // Starts at a value none of the checks expect, so a call that returns 0 without writing the type
  // would show up.
  int type = -5;
  EXPECT_EQ(e->GetFieldType(FT_VALUE, &type), 0);
  EXPECT_EQ(type, DT_INT) << "the enum member's value is an int";
  EXPECT_EQ(fl->GetFieldType(FT_RANGE_LO, &type), 0);
  EXPECT_EQ(type, DT_FLOAT);
  EXPECT_EQ(e->GetFieldType(FT_RANGE_LO, &type), -1) << "the enum list has no range";
  EXPECT_EQ(t->GetFieldType(FT_FILE_EXTENSION, &type), 0);
  EXPECT_EQ(type, DT_TEXT);

  // A changed enum list reaches the DSP twin; a range of the wrong size is refused.
  f.root.running = true;
  const std::string list = Utf16(u"A=0,B=1,C=2");
  e->SetFieldRaw(FT_ENUM_LIST, 0, list.data(), static_cast<int>(list.size()));
  ASSERT_EQ(f.root.Sent("meta").size(), 1u);
  // The payload starts with the length in characters, not bytes: "A=0,B=1,C=2" is 11 characters
  // and 22 bytes.
  EXPECT_EQ(f.root.Sent("meta")[0].payload, Bytes().I32(11).bytes + list);
  const float low = -4.0f;
  fl->SetFieldRaw(FT_RANGE_LO, 0, &low, 4);
  // Two bytes aren't a float. The write must leave the upper bound at 10 and not read past what
  // the caller offered.
  fl->SetFieldRaw(FT_RANGE_HI, 0, &low, 2);
  EXPECT_EQ(fl->GetMinimum(), -4.0f);
  EXPECT_EQ(fl->GetMaximum(), 10.0f);
  const float d = 2.0f;
  fl->SetFieldRaw(FT_DEFAULT, 0, &d, 4);
  fl->SetFieldRaw(FT_DEFAULT, 0, &d, 3);
  EXPECT_EQ(fl->GetDefault(), 2.0f);
}

TEST(PatchParameterTest, IgnoringProgramChangesHoldsOneProgram) {
  PanelFixture f;
  // Its flag is true from the start, so the parameter already finds an ignoring container above it
  // when it is created.
  auto scope = std::make_unique<wvtest::ScopeContainer>();
  scope->SetParent(&f.root);
  CUG* m = f.AddModule(u"M", scope.get());
  auto* p = f.Create<PatchParameterFloat>(m, wvtest::Describe(0, DT_FLOAT, u"P", u"1"));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->IgnoresPatchChange()) << "its container ignores program changes";
  // The manager moves to program 5 but the parameter's effective program stays 0. Program -1 is
  // resolved through the effective one, so the write below lands in program 0.
  f.manager.SetPatch(5);
  EXPECT_EQ(p->GetEffectivePatch(), 0);
  p->SetValue(-1, 3.0f);
  EXPECT_EQ(p->GetValue(0), 3.0f) << "patch -1 writes patch 0";
  p->CopyPatch(5, 0, 127);
  // The 0.0 is neither the default 1 nor the 3 just written, so it shows that no value was copied
  // to program 9.
  EXPECT_EQ(p->GetValue(9), 0.0f) << "CopyPatch does nothing";
  // `scope` is declared after `f` and so is destroyed before it. The module has `scope` as its
  // parent and must go first, while that parent still exists.
  f.modules.clear();
}

// The stored record: each file version holds what its gates let through; counts from the design
// never write past the parameter's own stores; a byte count larger than what remains fails.
TEST(PatchParameterTest, StoredRecordFollowsTheFileVersion) {
  wv::ClassRegistry classes;
  RegisterDocumentClasses(classes);
  RegisterPatchClasses(classes);
  RegisterPatchParameterTypes();
  // Writes the record as the given version, then reads it back with that version in force; the
  // scope must be set before Serialize runs. The result is the number of unread bytes, so 0 means
  // the reader took exactly the fields that were written. One field too many or too few would
  // shift everything after it.
  auto read = [&](int version, const wvtools::PatchParameterRecord& record,
                  std::unique_ptr<PatchParameterFloat>& out) {
    wvtools::DesignWriter writer;
    wvtools::WritePatchParameter(writer, version, record);
    const auto bytes = writer.TakeBytes();
    FileVersionScope scope(version);
    wv::Archive archive(bytes, classes);
    out = std::make_unique<PatchParameterFloat>();
    out->Serialize(archive);
    return archive.Remaining();
  };
  wvtools::PatchParameterRecord r;
  r.handle = 77;
  r.name = u"Cutoff";
  r.ignore_patch_change = false;
  r.automation_id = 0x02000007;
  r.sysex = u"F0 v F7";
  r.is_private = true;
  r.legacy_kind = 1;
  r.host_control = u"";
  r.legacy_id = 12;
  r.parameter_id = 3;
  // Two voices of three programs make six values, stored voice by voice: 1, 2, 3 for the first and
  // 4, 5, 6 for the second. The parameter keeps one voice, so 4 to 6 must be read to stay in step
  // with the data and then dropped, which is why GetValue(2) is 3.
  r.voice_count = 2;  // one more voice than a parameter that is not polyphonic has
  r.patch_count = 3;
  for (int i = 0; i < 6; ++i) {
    const std::string b = Bytes().F32(static_cast<float>(i + 1)).bytes;
    r.values.emplace_back(b.begin(), b.end());
  }
  r.minimum = -2;
  r.maximum = 2;

  std::unique_ptr<PatchParameterFloat> p;
  EXPECT_EQ(read(95400, r, p), 0u);
  EXPECT_EQ(p->GetHandle(), 77);
  EXPECT_EQ(p->GetLegacyId(), 77) << "before 111000 the handle is the legacy id";
  EXPECT_EQ(p->GetName(), u"Cutoff");
  EXPECT_EQ(p->GetAutomationId(), -1) << "95400 holds only handle, plug and name";

  EXPECT_EQ(read(95600, r, p), 0u);
  EXPECT_EQ(p->GetAutomationId(), 0x02000007);
  EXPECT_EQ(p->GetSysex(), u"") << "the SysEx text is stored from 111000";
  // The record says private, but this version doesn't store it, so the new object keeps its own
  // default.
  EXPECT_FALSE(p->IsPrivate());

  EXPECT_EQ(read(111000, r, p), 0u);
  EXPECT_EQ(p->GetLegacyKind(), 0) << "the legacy kind is stored from 111360";
  EXPECT_EQ(p->GetMinimum(), -2.0f);

  EXPECT_EQ(read(111360, r, p), 0u);
  EXPECT_EQ(p->GetSysex(), u"F0 v F7");
  EXPECT_TRUE(p->IsPrivate());
  EXPECT_EQ(p->GetLegacyKind(), 1);
  EXPECT_EQ(p->GetLegacyId(), 12);
  EXPECT_EQ(p->GetParameterId(), 3);
  EXPECT_EQ(p->GetVoiceCount(), 1);
  EXPECT_EQ(p->GetStoredPatchCount(), 3);
  EXPECT_EQ(p->GetValue(0), 1.0f);
  EXPECT_EQ(p->GetValue(2), 3.0f);
  EXPECT_EQ(p->GetMaximum(), 2.0f);

  // A value whose byte count runs past the end of the data.
  wvtools::PatchParameterRecord big = r;
  big.voice_count = 1;
  big.patch_count = 1;
  // One value of four zero bytes puts the byte count at a known distance from the end. After the
  // count only 12 bytes are left, 4 of value and 8 of range, and the changed byte makes the count
  // claim more than that.
  big.values = {std::vector<std::uint8_t>(4)};
  wvtools::DesignWriter writer;
  wvtools::WritePatchParameter(writer, 111360, big);
  auto bytes = writer.TakeBytes();
  // The byte count of the only value sits 4 + 4 + 8 bytes before the end (count, value, range).
  bytes[bytes.size() - 16] = 0xFF;
  // The scope inside `read` ended when it returned, so this direct Serialize call needs its own.
  FileVersionScope scope(111360);
  wv::Archive archive(bytes, classes);
  PatchParameterFloat q;
  // Reaching the line after Serialize is itself the failure. The cause is checked too, so an
  // archive error for another reason doesn't pass.
  try {
    q.Serialize(archive);
    ADD_FAILURE() << "no error";
  } catch (const wv::ArchiveError& e) {
    EXPECT_EQ(e.cause(), wv::kArchiveEndOfFile);
  }
}

// The older-SDK mapper hooks: value and range pins call their mapper; when the value pin loses
// what it watched, the mapper (which owns the pin) is handed back once and no later delegate is
// asked.
TEST(PatchParameterTest, Sdk2MapperHooks) {
  // The delegate built with `true` leads to OnRangePinUpdate, the one without it to
  // OnValuePinUpdate. Deleting the mapper also destroys the value pin whose disconnection is being
  // handled, so the pin must not touch its own members or delegates after that call.
  struct Mapper final : ISdk2ControlMapper {
    explicit Mapper(int& deleted) : deleted_(deleted) {
      value.AddUpdateDelegate(new Sdk2PinUpdateDelegate(*this));
      value.AddUpdateDelegate(
          MakeMapperDisconnectDelegate(this, [](ISdk2ControlMapper* held) { delete held; }));
      range.AddUpdateDelegate(new Sdk2PinUpdateDelegate(*this, true));
    }
    ~Mapper() override { ++deleted_; }
    void OnValuePinUpdate() override { ++values; }
    void OnRangePinUpdate() override { ++ranges; }
    GuiPinOut<int> value;
    GuiPinOut<float> range;
    int values = 0;
    int ranges = 0;
    int& deleted_;
  };
  // Lives outside the mapper, because the count is read after the mapper and its members are gone.
  int deleted = 0;
  // A bare pointer on purpose: the disconnect delegate deletes the mapper, and an owner here would
  // delete it a second time.
  auto* mapper = new Mapper(deleted);
  mapper->value.SetValue(3, nullptr);
  mapper->range.SetValue(2.0f, nullptr);
  EXPECT_EQ(mapper->values, 1);
  EXPECT_EQ(mapper->ranges, 1);
  // `mapper` is invalid after this call, so the update counts have to be checked before it.
  mapper->value.NotifyDisconnected();
  EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace patch_parameter_test
