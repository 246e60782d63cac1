// Design-time plugs and their description layers, built in memory.
#include "document/plug.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/connection_rules.h"
#include "document/line.h"
#include "document/plug_layers.h"
#include "engine/message_stream.h"
#include "tests/document/design_fixture.h"

namespace plug_test {
namespace {

using wvtest::TestContainer;
using wvtest::Types;

// Lists the priorities of a plug's description layers from the first one inward. The tests expect
// ascending numbers that end in 100, the complete description.
std::vector<int> Priorities(CPlug4& plug) {
  std::vector<int> out;
  for (IPlugDescriptionDecorator* l = plug.FirstLayer(); l != nullptr; l = l->GetNext()) {
    out.push_back(l->GetPriority());
  }
  return out;
}

// Setting a name or a value that differs from the pin's own adds a layer, 20 for the name and 40
// for the value; setting the value back to its default takes that layer away again.
TEST(PlugLayers, NameValueAndIdLayersComeAndGoInPriorityOrder) {
  TestContainer root;
  CUG* osc = root.Add(std::make_unique<CUG>(Types().osc));
  auto* pitch = dynamic_cast<CPlug4*>(osc->FindPlugByName(u"Pitch"));
  ASSERT_NE(pitch, nullptr);
  EXPECT_EQ(Priorities(*pitch), (std::vector<int>{100}));

  pitch->SetName(u"Pitch");  // equal to the pin's name: no layer
  EXPECT_EQ(Priorities(*pitch), (std::vector<int>{100}));
  // The value layer is added before the name layer, yet the name layer ends up in front: the place
  // in the chain follows the priority, not the order of the calls.
  pitch->SetValueText(u"7");
  pitch->SetName(u"Freq");
  EXPECT_EQ(pitch->GetName(), u"Freq");
  EXPECT_EQ(pitch->GetDefaultValue(), u"7");
  EXPECT_EQ(Priorities(*pitch), (std::vector<int>{20, 40, 100}));
  // These two take the places 30 and 50, again between layers that already exist. The id 9 given
  // to the autoduplicate layer becomes the answer of GetId for the whole plug.
  pitch->AddDecorator(std::make_unique<Plug_decorator_autoduplicate>(9));
  pitch->AddDecorator(std::make_unique<Plug_decorator_sdk2>());
  EXPECT_EQ(Priorities(*pitch), (std::vector<int>{20, 30, 40, 50, 100}));
  EXPECT_EQ(pitch->GetId(), 9);

  // Back at the default: the default layer removes itself, and only it.
  pitch->SetValueText(u"5");
  EXPECT_EQ(Priorities(*pitch), (std::vector<int>{20, 30, 50, 100}));
  EXPECT_EQ(pitch->GetDefaultValue(), u"5");

  // The complete description is never removed.
  CUG* other = root.Add(std::make_unique<CUG>(Types().osc));
  auto* bare = dynamic_cast<CPlug4*>(other->FindPlugByName(u"Pitch"));
  bare->RemoveDecorator(bare->FirstLayer());
  EXPECT_EQ(Priorities(*bare), (std::vector<int>{100}));
}

// Covers what a plug answers from its complete description alone, without added layers: units,
// default value, enum list and range.
TEST(PlugLayers, AnswersOfTheCompleteDescriptions) {
  TestContainer root;
  CUG* osc = root.Add(std::make_unique<CUG>(Types().osc));
  EXPECT_EQ(osc->FindPlugByName(u"Audio Out")->GetUnits(), u"Volts");
  EXPECT_EQ(osc->FindPlugByName(u"Pitch")->GetUnits(), u"");
  // A plain output takes no value text.
  IPlug* audio = osc->FindPlugByName(u"Audio Out");
  audio->SetValueText(u"3");
  EXPECT_EQ(audio->GetDefaultValue(), u"");

  CUG* lists = root.Add(std::make_unique<CUG>(Types().lists));
  EXPECT_TRUE(lists->FindPlugByName(u"Auto")->IsAutoEnum());
  EXPECT_FALSE(lists->FindPlugByName(u"Auto2")->IsAutoEnum());
  EXPECT_EQ(lists->FindPlugByName(u"Auto")->GetEnumList(), u"<none>");

  // This plug carries its own description instead of pointing at a pin of the module type. Though
  // it is an output, it keeps a value text, unlike "Audio Out" above.
  CPlug4 dynamic(
      osc, std::make_unique<PlugDescriptionSelfContained>(4, u"Dyn", DT_FLOAT, DR_OUT, false));
  EXPECT_EQ(dynamic.GetName(), u"Dyn");
  EXPECT_TRUE(dynamic.IsGuiPlug());
  EXPECT_EQ(dynamic.GetRange(), (PinRange{{10, 0, 10, 0}}));
  dynamic.SetValueText(u"1.5");
  EXPECT_EQ(dynamic.GetDefaultValue(), u"1.5");
}

// Commas and blanks both separate, also mixed in one text. A count other than four gives up the
// whole text: "1,2,3" does not keep its three numbers but yields the defaults.
TEST(PinRange, FourItemsOrTheDefaults) {
  PinRange range;
  ParsePinRange(range, u"1, 2 3,4");
  EXPECT_EQ(range, (PinRange{{1, 2, 3, 4}}));
  PinRange defaults;
  ParsePinRange(defaults, u"1,2,3");
  EXPECT_EQ(defaults, PinRange{});
  ParsePinRange(defaults, u"1,2,3,4,5");
  EXPECT_EQ(defaults, PinRange{});
}

// The pieces of a range text: a trailing comma adds none, two commas make an empty piece (0),
// and a leading blank or comma starts with an empty piece.
TEST(PinRange, EmptyPiecesAndSeparators) {
  struct Case {
    std::u16string_view text;
    PinRange expected;
  };
  // A comma followed by a blank counts as one separator, so "100, 0, 10, 0" has four pieces.
  // ",2,3,4" splits into an empty piece, 2, 3 and 4, which makes four and reads as 0, 2, 3, 4;
  // ",1,2,3,4" has five pieces and falls back to the defaults, as does " 1 2 3 4".
  const Case cases[] = {
      {u"100, 0, 10, 0", PinRange{{100, 0, 10, 0}}},
      {u"5 -5 5 -5", PinRange{{5, -5, 5, -5}}},
      {u"-100, 0, 0, -10", PinRange{{-100, 0, 0, -10}}},
      {u"1,2,3,4,", PinRange{{1, 2, 3, 4}}},
      {u"1,,3,4", PinRange{{1, 0, 3, 4}}},
      {u",2,3,4", PinRange{{0, 2, 3, 4}}},
      {u" 1 2 3 4", PinRange{}},
      {u",1,2,3,4", PinRange{}},
      {u"1 2 3", PinRange{}},
      {u"", PinRange{}},
  };
  for (const Case& c : cases) {
    PinRange range;
    ParsePinRange(range, c.text);
    EXPECT_EQ(range, c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

// Both types have pins of the same names; only the order differs. Normally the GUI pins come
// before the DSP pins, and a type that declares its own pins gets the DSP pins first. "IO" stays
// last in both.
TEST(Plugs, PlugOrderGuiFirstUnlessTheTypeDeclaresItsOwnPins) {
  auto names = [](CUG& module) {
    std::vector<std::u16string> out;
    for (int i = 0; i < module.GetPlugCount(); ++i) out.push_back(module.GetPlug(i)->GetName());
    return out;
  };
  CUG order(Types().order);
  EXPECT_EQ(names(order), (std::vector<std::u16string>{u"GUI2", u"GUI5", u"DSP0", u"DSP1", u"IO"}));
  // Sorting a list that is already in order must leave it unchanged.
  order.ResortPlugs();
  EXPECT_EQ(names(order), (std::vector<std::u16string>{u"GUI2", u"GUI5", u"DSP0", u"DSP1", u"IO"}));
  CUG own(Types().order_own);
  EXPECT_EQ(names(own), (std::vector<std::u16string>{u"DSP0", u"DSP1", u"GUI2", u"GUI5", u"IO"}));
  // With five plugs the valid indexes are 0 to 4; one step outside at either end gives null.
  EXPECT_EQ(own.GetPlug(-1), nullptr);
  EXPECT_EQ(own.GetPlug(5), nullptr);
}

// Wiring the spare input turns that same plug object into a real one and puts a fresh spare behind
// it, so the count goes from 2 to 3. Deleting the line brings it back to 2 with a spare in front.
TEST(Plugs, SparePlugDuplicatesWhenWiredAndGoesWhenUnwired) {
  TestContainer root;
  CUG* osc = root.Add(std::make_unique<CUG>(Types().osc));
  CUG* adder = root.Add(std::make_unique<CUG>(Types().adder));
  ASSERT_EQ(adder->GetPlugCount(), 2);
  IPlug* spare = adder->FindPlugByName(u"Input");
  CLine2* line = root.Connect(spare, osc->FindPlugByName(u"Audio Out"));
  EXPECT_EQ(line->GetFrom(), osc->FindPlugByName(u"Audio Out"));  // input given first
  EXPECT_EQ(adder->GetPlugCount(), 3);
  EXPECT_EQ(spare->GetName(), u"Audio Out");  // auto-rename
  // The wired plug keeps its address and its place; the new spare is the one at index 1.
  EXPECT_EQ(adder->GetPlug(0), spare);
  EXPECT_TRUE(adder->GetPlug(1)->IsSpare());
  line->Delete();
  // Only the count and the spare state are checked from here on, not the old pointer, because one
  // of the plugs has just been removed.
  EXPECT_EQ(adder->GetPlugCount(), 2);
  EXPECT_TRUE(adder->GetPlug(0)->IsSpare());
}

// An output whose value can be edited takes its value from the first input it is wired to; later
// connections do not change it.
TEST(Plugs, EditableOutputCopiesTheFirstInputsValue) {
  TestContainer root;
  CUG* a = root.Add(std::make_unique<CUG>(Types().osc));
  CUG* b = root.Add(std::make_unique<CUG>(Types().osc));
  CUG* c = root.Add(std::make_unique<CUG>(Types().osc));
  // Set to 8 so that a copy from the second connection would show; the first target keeps the
  // default 5.
  c->FindPlugByName(u"Pitch")->SetValueText(u"8");
  IPlug* value_out = a->FindPlugByName(u"Value Out");
  root.Connect(value_out, b->FindPlugByName(u"Pitch"));
  EXPECT_EQ(value_out->GetDefaultValue(), u"5");
  root.Connect(value_out, c->FindPlugByName(u"Pitch"));
  EXPECT_EQ(value_out->GetDefaultValue(), u"5");
}

// Wiring the container's spare plug creates two partners, one on the container and one on the IO
// module inside it. They have opposite directions, an input outside and an output inside, and
// share the name taken from the source.
TEST(Plugs, PairedIoPlugsAcrossAContainerBoundary) {
  TestContainer root;
  CUG* osc = root.Add(std::make_unique<CUG>(Types().osc));
  auto* inner = root.Add(std::make_unique<TestContainer>(Types().container));
  auto* outside = dynamic_cast<CPlugIO4*>(inner->FindSpareIoPlug());
  ASSERT_NE(outside, nullptr);
  root.Connect(osc->FindPlugByName(u"Audio Out"), outside);

  CUG* io_mod = inner->GetIoModule(false);
  ASSERT_NE(io_mod, nullptr);
  CPlugIO4* inside = outside->GetIoPartner();
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->GetIoPartner(), outside);
  EXPECT_EQ(outside->GetDirection(), DR_IN);
  EXPECT_EQ(outside->GetDatatype(), DT_AUDIO);
  EXPECT_EQ(outside->GetName(), u"Audio Out");
  EXPECT_EQ(inside->GetDirection(), DR_OUT);
  EXPECT_EQ(inside->GetName(), u"Audio Out");
  // Two on each side: the wired plug plus a new spare.
  EXPECT_EQ(inner->GetPlugCount(), 2);
  EXPECT_EQ(io_mod->GetPlugCount(), 2);

  // Inside, the pair feeds two adders: the walk from the oscillator reaches both inputs.
  CUG* a1 = inner->Add(std::make_unique<CUG>(Types().adder));
  CUG* a2 = inner->Add(std::make_unique<CUG>(Types().adder));
  IPlug* in1 = a1->GetPlug(0);
  IPlug* in2 = a2->GetPlug(0);
  CLine2* w1 = inner->Connect(inside, in1);
  CLine2* w2 = inner->Connect(inside, in2);
  std::vector<IPlug*> reached;
  // The iterator passes through the partner plugs and reports only the real inputs behind them, in
  // the order in which they were connected. The container's own plug does not appear.
  it_plug_destinations it(osc->FindPlugByName(u"Audio Out"));
  for (it.First(); !it.IsDone(); it.Next()) reached.push_back(it.CurrentItem());
  EXPECT_EQ(reached, (std::vector<IPlug*>{in1, in2}));

  // Each container before its contents, depth first.
  std::vector<CDocOb*> walked;
  it_doc_ob_recursive walk(&root);
  for (walk.First(); !walk.IsDone(); walk.Next()) walked.push_back(walk.CurrentItem());
  // Within a container the modules come newest first and the lines follow in the order they were
  // made: the second adder before the first, then the IO module, then both wires. The root itself
  // is not part of the walk, and its single line comes last.
  const std::vector<CDocOb*> expected = {inner, a2, a1,  io_mod,
                                         w1,    w2, osc, root.GetChildList().back()};
  EXPECT_EQ(walked, expected);
}

// Checks the answer and the exact message for each pair. The lines made first matter: they occupy
// the "Pitch" of the second oscillator and the "Mode" of the first, and they give the outputs used
// below a first connection.
TEST(Plugs, ConnectionRulesTable) {
  TestContainer root;
  CUG* o1 = root.Add(std::make_unique<CUG>(Types().osc));
  CUG* o2 = root.Add(std::make_unique<CUG>(Types().osc));
  CUG* o3 = root.Add(std::make_unique<CUG>(Types().osc));
  CUG* adder = root.Add(std::make_unique<CUG>(Types().adder));
  CUG* gui = root.Add(std::make_unique<CUG>(Types().gui));
  CUG* lists = root.Add(std::make_unique<CUG>(Types().lists));
  auto* inner = root.Add(std::make_unique<TestContainer>(Types().container));
  auto p = [](CUG* m, const char16_t* name) { return m->FindPlugByName(name); };
  root.Connect(p(o1, u"Value Out"), p(o2, u"Pitch"));
  root.Connect(p(o1, u"Audio Out"), adder->GetPlug(0));
  root.Connect(p(o3, u"Mode Out"), p(o1, u"Mode"));

  struct Case {
    IPlug* a;
    IPlug* b;
    bool allowed;
    std::u16string message;
  };
  // A plug paired with itself is refused without a message. For an occupied "Pitch" the wording
  // depends on which plug is given first: "only one output" when it is the input, "only one input"
  // when it is the output. The first adder input takes a second source, but not the same one
  // twice. "Speed" refuses the "Mode Out" that already has a line and accepts the one without.
  const Case cases[] = {
      {p(o1, u"Pitch"), p(o1, u"Pitch"), false, u""},
      {p(o1, u"Pitch"), adder->GetPlug(1), false,
       u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = "
       u"Outputs"},
      {p(o1, u"Pitch"), p(o2, u"Mode"), false,
       u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = "
       u"Outputs"},
      {p(o1, u"Audio Out"), p(o3, u"Pitch"), false,
       u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)"},
      {p(gui, u"Gui Out"), p(o3, u"Pitch"), false,
       u"Can't connect different plug types (GUI->DSP)"},
      {p(o2, u"Pitch"), p(o3, u"Value Out"), false, u"This type of plug accepts only one output"},
      {p(o3, u"Value Out"), p(o2, u"Pitch"), false, u"This type of plug accepts only one input"},
      {p(o2, u"Audio Out"), adder->GetPlug(0), true, u""},
      {p(o3, u"Mode Out"), p(lists, u"Speed"), false, u"These plug's lists are not compatible"},
      {p(o3, u"Mode Out"), p(lists, u"Speed Free"), true, u""},
      {p(o2, u"Mode Out"), p(lists, u"Speed"), true, u""},  // no line yet on the output
      {p(o1, u"Audio Out"), adder->GetPlug(0), false, u"These two plugs are already connected"},
      {inner->FindSpareIoPlug(), p(o3, u"Pitch"), true, u""},
      {p(gui, u"Gui Enum Out"), p(o3, u"Mode"), false,
       u"Can't connect different plug types (GUI->DSP)"},
  };
  int row = 0;
  for (const Case& c : cases) {
    // Starts non-empty so that a row with an empty expected message proves that CanConnect clears
    // the text.
    std::u16string message = u"stale";
    EXPECT_EQ(CanConnect(c.a, c.b, message), c.allowed) << "row " << row;
    EXPECT_EQ(message, c.message) << "row " << row;
    ++row;
  }
}

// Records the program messages that pass the checks in OnMessage. Both lists grow together, so
// equal indexes belong to the same message; nullopt means that no stamp was sent.
class ProgramProbe : public CUG2 {
 public:
  using CUG2::CUG2;
  std::vector<int> programs;
  std::vector<std::optional<std::uint32_t>> stamps;

 protected:
  void OnProgramMessage(int program, std::optional<std::uint32_t> stamp) override {
    programs.push_back(program);
    stamps.push_back(stamp);
  }
};

class SdkObserver : public Notifiable {
 public:
  void OnNotify(Notifier*, int code, void* data) override {
    // The type behind data depends on the code, so the cast below is valid only for this one.
    if (code != kDocObSdkMessage) return;
    auto* message = static_cast<SdkMessage*>(data);
    counts.push_back(message->byte_count);
  }
  std::vector<int> counts;
};

TEST(Modules, SdkAndProgramMessagesAreChecked) {
  ProgramProbe module(Types().osc);
  SdkObserver observer;
  module.Attach(&observer);
  // Builds a message body from 32-bit words plus some filler bytes and hands it to OnMessage
  // through a stream of exactly that length, so a declared count can be set against what is really
  // there.
  auto send = [&module](int id, std::vector<std::int32_t> words, int extra_bytes) {
    my_string_output_stream out;
    for (std::int32_t w : words) out << w;
    for (int i = 0; i < extra_bytes; ++i) out << true;
    my_memory_input_stream in(out.bytes().data(), static_cast<int>(out.bytes().size()));
    module.OnMessage(id, in);
  };
  // The second word is a byte count. The 0 and the 3 are backed by enough bytes and get through;
  // -1, 100 with only four bytes behind it, and a body without a count are dropped without a
  // notification.
  send(kMsgSdk, {7, 0}, 0);
  send(kMsgSdk, {7, 3}, 3);
  send(kMsgSdk, {7, -1}, 0);
  send(kMsgSdk, {7, 100}, 4);
  send(kMsgSdk, {7}, 0);
  EXPECT_EQ(observer.counts, (std::vector<int>{0, 3}));
  // Programs run from 0 to 127, so 128 and -3 are dropped, as is an empty body. A second word is
  // optional and arrives as the stamp: {6, 9} gives program 6 with stamp 9.
  send(kMsgProgram, {5}, 0);
  send(kMsgProgram, {128}, 0);
  send(kMsgProgram, {-3}, 0);
  send(kMsgProgram, {}, 0);
  send(kMsgProgram, {6, 9}, 0);
  EXPECT_EQ(module.programs, (std::vector<int>{5, 6}));
  EXPECT_EQ(module.stamps, (std::vector<std::optional<std::uint32_t>>{std::nullopt, 9u}));
  module.Detach(&observer);
}

// Records what BuildDsp asks for and owns the modules handed to it. The -1 start values tell
// "never called" from a clamped 0.
class Target : public IDspBuildTarget {
 public:
  void AddModule(std::unique_ptr<ug_base> module) override { modules.push_back(std::move(module)); }
  void SetPolyphonyReserve(int voices) override { reserve = voices; }
  void SetPolyphony(int voices) override { polyphony = voices; }
  void SetUpFromDesign(ug_base* module, CUG* design, IDspBuildTarget* patch) override {
    set_up.push_back(design);
  }
  std::vector<std::unique_ptr<ug_base>> modules;
  int reserve = -1;
  int polyphony = -1;
  std::vector<CUG*> set_up;
};

TEST(Modules, BuildDspMakesTheModuleAndClampsPolyphony) {
  Module_Info* type =
      wvtest::RegisterTestType(u"T8 Poly Source", CF_NOTESOURCE,
                               {wvtest::MakePin(0, u"Polyphony", DR_IN, DT_INT, u"6"),
                                wvtest::MakePin(1, u"Polyphony Reserve", DR_IN, DT_INT, u"2")},
                               {}, []() -> ug_base* { return new ug_base(); });
  TestContainer root;
  CUG* source = root.Add(std::make_unique<CUG>(type));
  // One value above the range and one below: 200 is clamped to 128 voices, and a reserve of -4
  // becomes 0.
  source->FindPlugByName(u"Polyphony")->SetValueText(u"200");
  source->FindPlugByName(u"Polyphony Reserve")->SetValueText(u"-4");
  Target target;
  source->BuildDsp(&target, &target);
  ASSERT_EQ(target.modules.size(), 1u);
  EXPECT_EQ(target.polyphony, 128);
  EXPECT_EQ(target.reserve, 0);
  EXPECT_EQ(target.set_up, (std::vector<CUG*>{source}));
  // The run-time module points back to the design module it was built from.
  EXPECT_EQ(target.modules[0]->designObject->GetTitle(), source->GetTitle());

  // The run-time label: polyphonic mark, sort order, voice, then the title.
  class LabelObserver : public Notifiable {
   public:
    void OnNotify(Notifier*, int code, void* data) override {
      if (code == kDocObTitleChanged) label = *static_cast<std::u16string*>(data);
    }
    std::u16string label;
  } observer;
  source->SetTitle(u"Poly");
  // Attached after SetTitle, so the label seen below comes from UpdateDspInfoLabel and not from
  // the title change.
  source->Attach(&observer);
  ug_base* m = source->GetDspObject();
  // With these three values the label is "+" for polyphonic, 12 for the sort order, "v3" for the
  // voice, then a space and the title.
  m->SetPolyphonic(true);
  m->sortorder = 12;
  m->voiceNumber = 3;
  source->UpdateDspInfoLabel();
  EXPECT_EQ(observer.label, u"+12v3 Poly");
  m->SetPolyphonic(false);
  // A sort order of -1 shows as "?", and a voice of -1 leaves out the voice part together with the
  // space before the title.
  m->sortorder = -1;
  m->voiceNumber = -1;
  source->UpdateDspInfoLabel();
  EXPECT_EQ(observer.label, u"?Poly");
  source->Detach(&observer);

  // An excluded module makes none.
  Target none;
  source->ToggleExcluded();
  source->BuildDsp(&none, &none);
  EXPECT_TRUE(none.modules.empty());
  // The target owns the run-time module and, declared after root, is destroyed before it. Clearing
  // the pointer here keeps the design module from holding on to a destroyed object while root is
  // torn down.
  source->ClearDspObject();
}

}  // namespace

}  // namespace plug_test
