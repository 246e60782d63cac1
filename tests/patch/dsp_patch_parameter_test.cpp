// DSP-side patch parameters on their own (no engine): conversions of the typed family, the
// panel's messages, DSP-only set-up and the "ppc" report's bytes.
#include "patch/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "patch/automation_ids.h"
#include "tests/patch/patch_engine.h"

namespace dsp_patch_parameter_test {
namespace {

using wvtest::Bytes;

// Sizes the storage without calling Init, so the parameter keeps the range it was constructed
// with, such as 0..10 for the int. Storage has to be sized before a value is set.
template <typename P>
std::unique_ptr<P> Make(int patches = 1, int voices = 1) {
  auto p = std::make_unique<P>();
  p->SetStorageSize(patches, voices);
  return p;
}

// The payload goes in without handle or length in front and with its exact size, so a truncated
// message runs out of bytes in the middle of a read.
void Deliver(dsp_patch_parameter_base& p, const char* id, const std::string& payload) {
  my_memory_input_stream in(payload.data(), static_cast<int>(payload.size()));
  p.ReceiveUiMessage(MessageId(id), in);
}

TEST(DspPatchParameterTest, AutomationConvertsByType) {
  // The threshold is 0.5 inclusive: 0.49 is false, 0.5 is true, and true reads back as 1.0.
  auto b = Make<DspParameterBool>();
  b->SetFromAutomation(0, 0, 0.49f);
  EXPECT_FALSE(b->GetTypedValue(0));
  b->SetFromAutomation(0, 0, 0.5f);
  EXPECT_TRUE(b->GetTypedValue(0));
  EXPECT_EQ(b->GetNormalized(), 1.0f);

  auto i = Make<DspParameterInt>();  // range 0..10
  i->SetFromAutomation(0, 0, 0.99f);
  EXPECT_EQ(i->GetTypedValue(0), 9) << "truncated toward zero";
  i->SetFromAutomation(0, 0, 0.5f);
  EXPECT_EQ(i->GetNormalized(), 0.5f);
  // "meta" carries the minimum, then the maximum. With -5..5, 0.25 gives -5 + 0.25 * 10 = -2.5,
  // which truncates to -2; rounding down would give -3.
  Deliver(*i, "meta", Bytes().I32(-5).I32(5).bytes);
  i->SetFromAutomation(0, 0, 0.25f);
  EXPECT_EQ(i->GetTypedValue(0), -2);

  auto f = Make<DspParameterFloat>();
  f->SetFromAutomation(0, 0, 0.25f);
  EXPECT_EQ(f->GetTypedValue(0), 2.5f);
  // The new range replaces 0..10, so 0.5 now means 100 + 0.5 * 100 = 150.
  Deliver(*f, "meta", Bytes().F32(100.0f).F32(200.0f).bytes);
  f->SetNormalized(0.5f);
  EXPECT_EQ(f->GetTypedValue(0), 150.0f);
  EXPECT_EQ(f->GetNormalized(), 0.5f);

  auto e = Make<DspParameterEnum>();
  const std::u16string list = u"Off=0,Low=5,High=9";
  Bytes meta;
  // An enum's "meta" counts 16-bit characters, not bytes: 18 here, followed by 36 bytes.
  meta.I32(static_cast<std::int32_t>(list.size())).Raw(list.data(), list.size() * 2);
  Deliver(*e, "meta", meta.bytes);
  // The position selects an entry by its place in the list, not by its value: 0.5 gives the middle
  // entry, 5, not something near 4.5. Positions outside 0..1 are held to the first and last
  // entries.
  const struct {
    float x;
    int value;
  } enum_cases[] = {{0.0f, 0}, {0.4f, 5}, {0.5f, 5}, {1.0f, 9}, {-3.0f, 0}, {2.0f, 9}};
  for (const auto& c : enum_cases) {
    e->SetFromAutomation(0, 0, c.x);
    EXPECT_EQ(e->GetTypedValue(0), c.value) << c.x;
  }
  e->SetFromAutomation(0, 0, 0.5f);
  EXPECT_EQ(e->GetNormalized(), 0.5f);

  auto t = Make<DspParameterText>();
  t->SetAllFromText(u"song.wav");
  t->SetFromAutomation(0, 0, 0.7f);
  EXPECT_EQ(t->GetTypedValue(0), u"") << "automation gives an empty text";
  // The text is filled again because automation has just emptied it; otherwise an untouched text
  // could not be told from a cleared one.
  t->SetAllFromText(u"x");
  t->SetNormalized(0.7f);
  EXPECT_EQ(t->GetTypedValue(0), u"x") << "no normalised form";
  EXPECT_EQ(t->GetNormalized(), 0.0f);
}

// The DSP side converts enum positions without parsing; its answers are those of the shared
// enum functions.
TEST(DspPatchParameterTest, EnumPositionsAgreeWithTheSharedEnumFunctions) {
  // Besides plain lists these cover no entries, a single entry (no width to divide by), a reversed
  // range, repeated values and empty entries. The last range has two billion values, far too many
  // to expand one by one.
  const std::u16string lists[] = {
      u"",        u"One",  u"A,B,C,D", u"Off=0,Low=5,High=9", u"range 3,7", u"range 7,3",
      u"a=4,b=4", u",x,y", u"a,b,",    u"range 0,2000000000"};
  // Includes both sides of a quarter (0.2499 and 0.25), where a list of four may change entry, and
  // positions outside 0..1.
  const float xs[] = {-1.0f, 0.0f, 0.1f, 0.2499f, 0.25f, 0.5f, 0.74f, 0.999f, 1.0f, 1.5f};
  for (const auto& list : lists) {
    EnumPositions positions;
    positions.Build(list);
    for (float x : xs) {
      EXPECT_EQ(positions.ToValue(x), NormalizedToEnumValue(list, x))
          << std::string(list.begin(), list.end()) << " x " << x;
    }
    // Many of these values are missing from a given list, such as 9 in "A,B,C,D", so the answer
    // for an unknown value has to agree as well.
    for (int v : {-1, 0, 1, 3, 4, 5, 7, 9, 1000000000}) {
      EXPECT_EQ(positions.ToNormalized(v), EnumValueToNormalized(list, v))
          << std::string(list.begin(), list.end()) << " v " << v;
    }
  }
}

// A value is held to its list: kept when the list has it, else the nearest entry (the first of two
// as near), a range's nearest end; a list with no entries holds nothing.
TEST(DspPatchParameterTest, EnumPositionsHoldAValueToTheList) {
  constexpr int kLow = std::numeric_limits<int>::min();
  constexpr int kHigh = std::numeric_limits<int>::max();
  struct Case {
    const char16_t* list;
    int value;
    int held;
  };
  // In the first list 3 goes to 5 (distance 2 against 3), while 7 lies 2 from both 5 and 9 and
  // takes 5, the earlier one. The int limits catch distances computed in int: 0 - kLow does not
  // fit. A reversed range counts as having no entries, so 100 stays 100.
  const Case cases[] = {
      {u"Off=0,Low=5,High=9", 5, 5},
      {u"Off=0,Low=5,High=9", -3, 0},
      {u"Off=0,Low=5,High=9", 3, 5},
      {u"Off=0,Low=5,High=9", 7, 5},
      {u"Off=0,Low=5,High=9", 8, 9},
      {u"Off=0,Low=5,High=9", kHigh, 9},
      {u"A,B,C,D", kLow, 0},
      {u"A,B,C,D", 4, 3},
      {u"a=4,b=4", 0, 4},
      {u"range 3,7", 0, 3},
      {u"range 3,7", 5, 5},
      {u"range 3,7", kHigh, 7},
      {u"range 7,3", 100, 100},
      {u"", 42, 42},
  };
  for (const Case& c : cases) {
    const std::u16string list(c.list);
    EnumPositions positions;
    positions.Build(list);
    EXPECT_EQ(positions.Held(c.value), c.held)
        << std::string(list.begin(), list.end()) << " v " << c.value;
  }
}

TEST(DspPatchParameterTest, PanelMessagesStoreValuesAndRefuseShortOnes) {
  auto f = Make<DspParameterFloat>(128);
  // After the flag byte comes the patch, then the value. GetTypedValue takes a voice, so patch 3
  // is read straight from the storage.
  Deliver(*f, "ppc", Bytes().U8(0).I32(3).F32(4.5f).bytes);
  EXPECT_EQ(*static_cast<const float*>(static_cast<const void*>(f->GetStorage(0)->GetData(3))),
            4.5f);
  Deliver(*f, "ppc", Bytes().U8(0).I32(4).Raw("\1\2", 2).bytes);  // short value
  // Patches run from 0 to 127, so 128 and -1 lie just outside at either end.
  Deliver(*f, "ppc", Bytes().U8(0).I32(128).F32(1.0f).bytes);     // no such patch
  Deliver(*f, "ppc", Bytes().U8(0).I32(-1).F32(1.0f).bytes);
  float zero = 0.0f;
  // Patch 4 must still hold four zero bytes: a value cut after two bytes may not be stored in
  // part.
  EXPECT_EQ(std::memcmp(f->GetStorage(0)->GetData(4), &zero, 4), 0);

  auto poly = Make<DspParameterInt>(1, 128);
  poly->SetPolyphonic(true, false);
  // A polyphonic parameter has the voice between patch and value: patch 0, voice 60, value 7.
  Deliver(*poly, "ppc", Bytes().U8(1).I32(0).I32(60).I32(7).bytes);
  EXPECT_EQ(poly->GetTypedValue(60), 7);
  Deliver(*poly, "ppc", Bytes().U8(1).I32(0).I32(128).I32(7).bytes);  // no such voice

  auto text = Make<DspParameterText>(2);
  const std::u16string name = u"kick.wav";
  // A text value is preceded by its size in bytes, 16 for the eight characters of the name.
  Deliver(*text, "ppc", Bytes().U8(0).I32(1).I32(16).Raw(name.data(), 16).bytes);
  EXPECT_EQ(text->GetStorage(0)->GetSize(1), 16);
  // Patch 0 is offered a size of 1000 with 16 bytes present, then a negative size; neither may
  // leave a value there.
  Deliver(*text, "ppc", Bytes().U8(0).I32(0).I32(1000).Raw(name.data(), 16).bytes);
  Deliver(*text, "ppc", Bytes().U8(0).I32(0).I32(-4).bytes);
  EXPECT_FALSE(static_cast<const PatchStorageVariableSize*>(text->GetStorage(0))->HasValue(0));

  // Unlike "ppc", "CCSX" counts characters: 2 stands for four bytes, so the 50 below would need
  // 100.
  Deliver(*text, "CCSX", Bytes().I32(2).Raw(u"F0", 4).bytes);
  EXPECT_EQ(text->GetSysex(), u"F0");
  Deliver(*text, "CCSX", Bytes().I32(50).Raw(u"F7", 4).bytes);
  EXPECT_EQ(text->GetSysex(), u"F0") << "a count beyond the message changes nothing";
  Deliver(*text, "CCID", Bytes().I32(0x02000007).bytes);
  EXPECT_EQ(text->GetAutomationId(), 0x02000007);
  // One byte of a four-byte id must leave the earlier id in place.
  Deliver(*text, "CCID", Bytes().Raw("\1", 1).bytes);
  EXPECT_EQ(text->GetAutomationId(), 0x02000007);

  auto i = Make<DspParameterInt>();
  // Both limits have to be read before either is applied; otherwise the minimum would already be
  // -5 here.
  Deliver(*i, "meta", Bytes().I32(-5).bytes);  // the maximum is missing
  EXPECT_EQ(i->GetMinimum(), 0);
  EXPECT_EQ(i->GetMaximum(), 10);
}

TEST(DspPatchParameterTest, DspOnlyParametersTakeTheirDescriptions) {
  parameter_description description;
  description.automation = -1;
  description.default_text = u"7.5";
  description.flags = IO_IGNORE_PATCH_CHANGE;
  InterfaceObject pin(nullptr, VariableType::Float, u"Level", DR_IN, DT_FLOAT, u"");
  DspParameterFloat f;
  // The handle is set before Init to show that Init replaces it with -1 for a parameter that
  // exists on the DSP side alone.
  f.SetModuleHandle(55);
  f.Init(description, pin, nullptr);
  EXPECT_EQ(f.GetModuleHandle(), -1) << "not reported to the panel";
  EXPECT_EQ(f.GetVoiceCount(), 1);
  // IO_IGNORE_PATCH_CHANGE reduces the storage to one patch; the gate below, without that flag,
  // gets 128.
  EXPECT_EQ(f.GetStorage(0)->GetPatchCount(), 1);
  EXPECT_EQ(f.GetTypedValue(0), 7.5f);

  description.flags = 0;
  description.default_text = u"1";
  InterfaceObject gate(nullptr, VariableType::Bool, u"Gate", DR_IN, DT_BOOL, u"", u"",
                       IO_POLYPHONIC | IO_POLYPHONIC_GATE);
  DspParameterBool b;
  b.Init(description, gate, nullptr);
  EXPECT_TRUE(b.IsPolyphonic());
  EXPECT_TRUE(b.IsPolyphonicGate());
  EXPECT_EQ(b.GetVoiceCount(), 128);
  EXPECT_EQ(b.GetStorage(127)->GetPatchCount(), 128);
  // The default text "1" has to reach the last voice too, not just voice 0.
  EXPECT_TRUE(b.GetTypedValue(127));

  // Each voice starts with its own number here. The default text is still "1" from above, so voice
  // 0 reading 0 shows that the default is not used.
  description.automation = automation::kVoiceVirtualId;
  InterfaceObject id_pin(nullptr, VariableType::Int, u"Voice/VirtualVoiceId", DR_IN, DT_INT, u"",
                         u"", IO_POLYPHONIC | IO_HOST_CONTROL);
  DspParameterInt ids;
  ids.Init(description, id_pin, nullptr);
  for (int v : {0, 1, 64, 127}) EXPECT_EQ(ids.GetTypedValue(v), v);
}

// The report: flag, then each dirty {voice, patch, value} from the highest patch down, then -1;
// the length counts every byte of it.
TEST(DspPatchParameterTest, ReportBytesOfATextParameter) {
  auto t = Make<DspParameterText>(128);
  // No engine registers this parameter, so the test sets the handle that must open the message.
  t->handle = 321;
  const std::u16string a = u"ab";
  const std::u16string b = u"xyz";
  // The arguments after the data are size in bytes, patch and voice: two characters make 4 bytes
  // for patch 2.
  t->SetStoredValue(a.data(), 4, 2, 0);
  t->SetStoredValue(b.data(), 6, 9, 0);
  // Dirty bits are what NotifyGui sets; set them as it would for patches 2 and 9.
  const_cast<PatchStorageBase*>(t->GetStorage(0))->SetPatchDirty(2, true);
  // Patch 9 is marked after patch 2 yet must be reported first, so the order comes from the patch
  // numbers.
  const_cast<PatchStorageBase*>(t->GetStorage(0))->SetPatchDirty(9, true);
  my_string_output_stream out;
  t->QueWrite(out);
  // The length is 1 + 18 + 16 + 4 = 39: the flag, two entries of voice, patch, size and text, and
  // the closing -1, which stands where a voice would. Handle, id and the length itself are not
  // counted.
  const std::string expected = Bytes()
                                   .I32(321)
                                   .Id("ppc")
                                   .I32(1 + (8 + 4 + 6) + (8 + 4 + 4) + 4)
                                   .U8(1)  // no change of the DSP's own: the host is not told
                                   .I32(0)
                                   .I32(9)
                                   .I32(6)
                                   .Raw(b.data(), 6)
                                   .I32(0)
                                   .I32(2)
                                   .I32(4)
                                   .Raw(a.data(), 4)
                                   .I32(-1)
                                   .bytes;
  EXPECT_EQ(out.bytes(), expected);
  // Writing the report clears the dirty bits, so the next one does not repeat these values.
  EXPECT_FALSE(t->GetStorage(0)->AnyDirty());
}

}  // namespace

}  // namespace dsp_patch_parameter_test
