// The drop-down list controls, the list entry and the controller maps: CMyCombobox on the
// bench's enum parameter (choices reach the DSP value and the host, the host selects), filling
// and selecting by item value as one table (CMyComboBox3), the list entry's painting and its
// temporary CMyComboBox2 (instance counter under AddressSanitizer), ParamMsgMap's facets.
#include "controls/drop_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/control_fonts.h"
#include "controls/list_entry.h"
#include "controls/param_msg_map.h"
#include "engine/shared_values.h"
#include "panel/scroll_decorator.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "values/variable.h"

namespace wvtest {
namespace drop_lists_test {
namespace {

using namespace wv::win;

// The pins of the "Combobox3" control are bound to these globals, so their values outlive a bench
// and carry over from one test or table row to the next. A test therefore sets the ones it depends
// on before it opens its bench.
variable<int, MetaData_none> g_value;
variable<std::u16string, MetaData_none> g_list;
variable<std::u16string, MetaData_none> g_style;
// Bound to the list entry instead of a combo. Its enum list travels with the value as metadata, so
// the tests change the list through SetEnumList and the value through SetValue.
variable<short, MetaData_enum> g_choice;

// A list entry that counts its paints.
class CountingEntry : public CMyListEntry {
 public:
  // Counts first and then paints as the base does, so the control under test still behaves as an
  // ordinary list entry.
  void Paint(wv::gfx::DeviceContext& dc) override {
    ++paints;
    CMyListEntry::Paint(dc);
  }
  int paints = 0;
};

// A design parameter whose enum list changes (code 37) and whose value is its decimal text.
class ListedParameter final : public generic_parameter {
 public:
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return true; }
  std::u16string GetValueText() override { return value; }
  // Takes the text as it is, without looking it up in the list, and stores it before notifying, so
  // that a listener reading back at once gets the new value.
  void SetValueFromText(const std::u16string& text) override {
    value = text;
    NotifyValueChanged();
  }
  std::u16string GetName() override { return u"Listed"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return DT_ENUM; }
  std::u16string GetEnumList() override { return list; }
  std::u16string GetHint() override { return {}; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }
  // Replaces the list before notifying, so a box that reads GetEnumList in answer sees the new
  // one. The value is left alone, even when the new list no longer holds it.
  void SetList(std::u16string text) {
    list = std::move(text);
    NotifyRangeChanged();
  }

  std::u16string list = u"A=1,B=2,C=3";
  std::u16string value = u"2";
};
// One object for the whole process: it outlives every bench, and what a test leaves in it is still
// there for the next run.
ListedParameter g_listed;

// Every test that opens a bench calls this first, so the same names are registered again when
// several tests run in one process. The names must match the `.control` text the benches ask for.
void RegisterDropLists() {
  RegisterBenchControl(u"Listed Combobox", [](generic_parameter*) {
    // Ignores the bench's own parameter and binds the global one, whose list the test can change
    // while the window is shown.
    auto* box = new CMyCombobox();
    box->SetParameter(&g_listed);
    return box;
  });
  RegisterBenchControl(u"Combobox", [](generic_parameter* p) {
    auto* box = new CMyCombobox();
    box->SetParameter(p);
    return box;
  });
  RegisterBenchControl(u"Combobox3", [](generic_parameter*) {
    // All three pins are connected before the box is handed over, so the list, value and style are
    // already in place when it is shown.
    auto* box = new CMyComboBox3();
    box->ValuePin().ConnectTo(&g_value);
    box->ListPin().ConnectTo(&g_list);
    box->StylePin().ConnectTo(&g_style);
    return box;
  });
  RegisterBenchControl(u"List Entry", [](generic_parameter*) {
    auto* entry = new CountingEntry();
    entry->ListControl().ConnectTo(&g_choice);
    return entry;
  });
}

// Gives the focus to the first scrolling window of the editor's view. If there is none the focus
// stays where it was, and the caller's check that the temporary combo has gone would fail.
void FocusElsewhere(ControlBench& bench) {
  bench.Locked([&] {
    const auto scrolls = panel_designs::Find<ScrollDecorator>(&bench.effect->Editor()->View());
    if (!scrolls.empty()) scrolls[0]->TakeFocus();
  });
}

TEST(MyCombobox, ChoosesOnAnEnumParameterAndTheHostSelects) {
  RegisterDropLists();
  ControlBench bench({.datatype = BenchDatatype::kEnum, .control = u"Combobox", .initial = u"0"});
  ASSERT_TRUE(bench.Ok());
  auto* box = bench.ControlAs<CMyCombobox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetCount(), 3);
  EXPECT_EQ(box->GetLBText(2), u"High");
  EXPECT_EQ(box->GetCurSel(), 0);

  bench.Click(30, 10);
  ASSERT_TRUE(box->GetDroppedState());
  EXPECT_EQ(box->GetDroppedRect().top, bench.OnScreen().bottom) << "just below the field";
  bench.Key(VK_DOWN);
  // Enter and Escape are sent with their character codes as well, 13 and 27; the arrow keys have
  // none.
  bench.Key(VK_RETURN, 13);
  EXPECT_FALSE(box->GetDroppedState());
  EXPECT_EQ(box->GetCurSel(), 1);
  EXPECT_EQ(Window::GetFocus(), static_cast<Window*>(box)) << "Enter did not move the focus on";
  // The DSP text is read only after blocks have run, since the choice was made on the panel side.
  bench.Blocks();
  EXPECT_EQ(bench.DspValueText(), u"1");
  // The middle one of three items: index 1 of 0 to 2 gives 1 / 2 = 0.5. On the same scale the
  // host's 1.0 further down selects index 2.
  EXPECT_NEAR(bench.HostParameter(), 0.5f, 1e-6f);

  // Counting writes is stricter than comparing values: it would also catch Escape writing the old
  // value back after the highlight had moved.
  const int writes = bench.Parameter().writes;
  bench.Key(VK_F4);
  bench.Key(VK_DOWN);
  bench.Key(VK_ESCAPE, 27);
  EXPECT_EQ(bench.Parameter().writes, writes) << "Escape changes nothing";
  EXPECT_EQ(box->GetCurSel(), 1);

  bench.SetHostParameter(1.0f);
  EXPECT_EQ(box->GetCurSel(), 2);

  // Tooltips: the parameter's hint over the control, no answer outside it.
  bench.Parameter().hint = u"Pick a level";
  EXPECT_TRUE(box->TestFlags(VO_HAS_TOOLTIP));
  bench.MoveTo(30, 10);
  std::u16string inside;
  bench.Locked([&] { inside = box->ToolTipTextAtCursor(); });
  EXPECT_EQ(inside, u"Pick a level");
  bench.MoveTo(400, 200);
  // Starts as "?" so that an empty text can only have come from the call.
  std::u16string outside = u"?";
  bench.Locked([&] { outside = box->ToolTipTextAtCursor(); });
  EXPECT_TRUE(outside.empty());
}

TEST(MyCombobox, KeepsItsValueThroughAListChangeWhileListedElseShowsTheFirst) {
  RegisterDropLists();
  // The shared parameter as it starts (a run before this one in the process changed it).
  g_listed.list = u"A=1,B=2,C=3";
  g_listed.value = u"2";
  ControlBench bench(
      {.datatype = BenchDatatype::kInt, .control = u"Listed Combobox", .initial = {}});
  ASSERT_TRUE(bench.Ok());
  auto* box = bench.ControlAs<CMyCombobox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetCurSel(), 1);
  // Value 2 was at index 1 and is now at index 2, with "Y" in its former place. Expecting index 2
  // proves that the selection follows the value and not the position.
  bench.Locked([&] { g_listed.SetList(u"X=0,Y=7,B=2"); });
  EXPECT_EQ(box->GetCount(), 3);
  EXPECT_EQ(box->GetCurSel(), 2) << "value 2 still listed";
  bench.Locked([&] { g_listed.SetList(u"X=0,Y=5"); });
  EXPECT_EQ(box->GetCurSel(), 0) << "no longer listed: the first";
  EXPECT_EQ(box->GetLBText(box->GetCurSel()), u"X");
  // From "X" at index 0 one step down reaches "Y", so the text written is its value 5 and not its
  // index 1.
  bench.Click(5, 5);
  bench.Key(VK_DOWN);
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(g_listed.value, u"5");
  // Unbinds the box while it still exists, because the global parameter lives on after the bench
  // has gone.
  bench.Locked([&] { box->SetParameter(nullptr); });
}

TEST(DropLists, FillAndSelectByItemValueAndWriteTheChosenValue) {
  RegisterDropLists();
  // `value` is what the variable holds, while `selected` is the index expected in the box. They
  // coincide only where the list happens to start at 0 and run without gaps.
  struct Case {
    const char16_t* list;
    int value;
    int count;
    int selected;
  };
  const Case cases[] = {
      // Items without a value take the previous one plus 1: -1, 0, 1, 2.
      {u"All=-1,1,2,3", 2, 4, 3},             // value 2: the item "3", third of "1,2,3"
      {u"All=-1,1,2,3", 7, 4, 0},             // a value no item carries: the first
      {u"", 1, 0, CB_ERR},                    // an empty list: nothing
      {u"range 0,2000000", 500, 16384, 500},  // millions of values: 16,384 listed
      {u"range 0,2000000", 20000, 16384, 0},  // a value beyond them: item 0
  };
  for (const Case& c : cases) {
    // Narrows the list text one unit at a time, which is enough because the lists in the table are
    // plain ASCII.
    SCOPED_TRACE(std::string(c.list, c.list + std::char_traits<char16_t>::length(c.list)));
    g_list.SetValueSilent(c.list);  // before the window: read at Show
    g_value.SetValueSilent(c.value);
    // A new bench for every row, since the box has to be shown afresh to pick up values that were
    // set silently.
    ControlBench bench({.datatype = BenchDatatype::kInt, .control = u"Combobox3", .initial = {}});
    ASSERT_TRUE(bench.Ok());
    auto* box = bench.ControlAs<CMyComboBox3>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCount(), c.count);
    EXPECT_EQ(box->GetCurSel(), c.selected);
  }

  // Choosing "All" writes -1; a new list with the window shown refills and selects.
  g_list.SetValueSilent(u"All=-1,1,2,3");
  g_value.SetValueSilent(2);
  g_style.SetValueSilent(u"Normal");
  ControlBench bench({.datatype = BenchDatatype::kInt, .control = u"Combobox3", .initial = {}});
  ASSERT_TRUE(bench.Ok());
  auto* box = bench.ControlAs<CMyComboBox3>();
  bench.Click(5, 5);
  ASSERT_TRUE(box->GetDroppedState());
  // Home goes to "All" at index 0. The variable then receives -1, the item's value, which tells it
  // apart from writing the index.
  bench.Key(VK_HOME);
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(g_value.GetValue(), -1);
  // The variable still holds -1, which neither A=5 nor B=6 carries, so the refilled box falls back
  // to index 0. Writing 6 afterwards moves it to index 1.
  bench.Locked([&] { g_list.SetValue(u"A=5,B=6", nullptr); });
  EXPECT_EQ(box->GetCount(), 2);
  EXPECT_EQ(box->GetCurSel(), 0);
  bench.Locked([&] { g_value.SetValue(6, nullptr); });
  EXPECT_EQ(box->GetCurSel(), 1);
  // "Style" is read at Show only.
  const int height = box->GetFont().Description().height;
  bench.Locked([&] { g_style.SetValue(u"Heading 1", nullptr); });
  EXPECT_EQ(box->GetFont().Description().height, height);
}

TEST(MyListEntry, PaintsTheItemTextAndRepaintsOnValueChangesOnly) {
  RegisterDropLists();
  g_choice.SetEnumList(u"All=-1,1,2,3");
  // The list holds the values -1, 0, 1 and 2, so 9 matches no item.
  g_choice.SetValueSilent(9);
  ControlBench bench({.datatype = BenchDatatype::kInt, .control = u"List Entry", .initial = {}});
  ASSERT_TRUE(bench.Ok());
  auto* entry = bench.ControlAs<CountingEntry>();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->ShownText().empty()) << "a value outside the list paints empty";
  // An idle pass before the count is taken lets paints that are still due happen first; otherwise
  // they could be mistaken for a repaint caused by the list change.
  bench.Idle();
  const int paints = entry->paints;
  bench.Locked([&] { g_choice.SetEnumList(u"range 0,100"); });
  bench.Idle();
  EXPECT_EQ(entry->paints, paints) << "a list change alone does not repaint";
  // The text is worked out from the current list when asked for, so it can already be "9" although
  // the entry has not been painted again.
  EXPECT_EQ(entry->ShownText(), u"9") << "a range list shows the number";
  bench.Locked([&] { g_choice.SetValue(42, nullptr); });
  bench.Idle();
  EXPECT_GT(entry->paints, paints);
  EXPECT_EQ(entry->ShownText(), u"42");
}

TEST(MyListEntry, EditingOpensATemporaryComboWhoseChoiceSetsTheValueAndWhichGoesWithTheFocus) {
  RegisterDropLists();
  g_choice.SetEnumList(u"All=-1,1,2,3");  // values -1, 0, 1, 2
  g_choice.SetValueSilent(0);
  ControlBench bench({.datatype = BenchDatatype::kInt, .control = u"List Entry", .initial = {}});
  ASSERT_TRUE(bench.Ok());
  auto* entry = bench.ControlAs<CountingEntry>();
  // Value 0 belongs to the item labelled "1", because "All" is -1 and the next item counts on from
  // it. Labels and values differ by one throughout this test.
  EXPECT_EQ(entry->ShownText(), u"1");
  EXPECT_EQ(CMyComboBox2::InstanceCount(), 0);

  bench.Click(5, 5);
  ASSERT_EQ(CMyComboBox2::InstanceCount(), 1);
  // The temporary combo is reached through the focus, which it takes when it opens; the entry is
  // not asked for it.
  auto* combo = dynamic_cast<CMyComboBox2*>(Window::GetFocus());
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->GetDroppedState()) << "its list open";
  EXPECT_EQ(combo->GetWindowRect(), bench.OnScreen()) << "over the entry";
  EXPECT_EQ(combo->GetCurSel(), 1);

  // Down, Down, Enter: two items on. The editor stays while it writes.
  bench.Key(VK_DOWN);
  bench.Key(VK_DOWN);
  // From index 1 two steps down lead to index 3, the item "3", whose value is 2.
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(g_choice.GetValue(), 2);
  EXPECT_EQ(entry->ShownText(), u"3");
  EXPECT_EQ(CMyComboBox2::InstanceCount(), 1);
  EXPECT_EQ(Window::GetFocus(), static_cast<Window*>(combo));

  // A second click goes to the combo (it covers the entry): its list opens, no second editor.
  bench.Click(5, 5);
  EXPECT_TRUE(combo->GetDroppedState());
  EXPECT_EQ(CMyComboBox2::InstanceCount(), 1);
  bench.Key(VK_ESCAPE, 27);
  EXPECT_EQ(g_choice.GetValue(), 2);

  // The focus elsewhere: the editor goes.
  FocusElsewhere(bench);
  // The count is checked after an idle pass, not directly after the focus has moved. Once it is 0
  // the `combo` pointer is dangling and must not be used again.
  bench.Idle();
  EXPECT_EQ(CMyComboBox2::InstanceCount(), 0);
  EXPECT_EQ(g_choice.GetValue(), 2);
  // Another edit, ended by a click elsewhere with the list open.
  bench.Click(5, 5);
  ASSERT_EQ(CMyComboBox2::InstanceCount(), 1);
  bench.Click(400, 200);
  bench.Idle();
  EXPECT_EQ(CMyComboBox2::InstanceCount(), 0);
}

// ----- The controller maps -----

// A mapped parameter with a name, a display text, controller and NRPN numbers.
class MappedParameter final : public generic_parameter {
 public:
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return name_editable; }
  bool IsValueEditable() override { return true; }
  // Differs from the display text "50 %" on purpose of the checks below: kind 31 must answer with
  // the display text, not with this one.
  std::u16string GetValueText() override { return u"0.5"; }
  std::u16string GetDisplayText() override { return u"50 %"; }
  void SetValueFromText(const std::u16string&) override {}
  std::u16string GetName() override { return name; }
  void SetName(const std::u16string& text) override { name = text; }
  int GetDatatype() override { return DT_FLOAT; }
  std::u16string GetEnumList() override { return {}; }
  std::u16string GetHint() override { return u"Cutoff hint"; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }
  int GetControllerNumber() override { return controller; }
  int GetNrpnNumber() override { return nrpn; }
  // Like SetName and SetNrpnNumber, this stores without notifying, so a test that wants a change
  // reported calls Notify itself.
  void SetControllerNumber(int n) override { controller = n; }
  void SetNrpnNumber(int n) override { nrpn = n; }

  std::u16string name = u"Cutoff";
  bool name_editable = true;
  int controller = 7;
  int nrpn = 300;
};

class Watcher final : public Notifiable {
 public:
  // Keeps the codes in order of arrival. At the going-away code it detaches itself from the
  // sender, so that sender reaches it no more.
  void OnNotify(Notifier* sender, int code, void*) override {
    codes.push_back(code);
    if (code == kParameterGoingAway) sender->Detach(this);
  }
  std::vector<int> codes;
};

TEST(ParamMsgMap, TheControllerListHasItsValues) {
  // The controller list does not depend on a mapped parameter, so the map is made with none.
  ParamMsgMap map(nullptr, ParamMsgMap::kController);
  it_enum_list it(map.GetEnumList());
  auto value_of = [&](std::u16string_view text) {
    for (it.First(); !it.IsDone(); it.Next())
      if (it.CurrentItem()->text == text) return it.CurrentItem()->value;
    return -1000;
  };
  EXPECT_EQ(value_of(u"102"), 102);
  EXPECT_EQ(value_of(u"98/99 - NRPN"), 99);
  EXPECT_EQ(value_of(u"<none>"), -1);
  EXPECT_EQ(value_of(u"127 - Polyphonic"), 127);
  EXPECT_EQ(it.GetCount(), 129);
}

TEST(ParamMsgMap, EachKindAnswersForItsFacet) {
  struct Case {
    int kind;
    std::u16string hint;
    std::u16string value;
    int datatype;
    bool editable;
    const char16_t* text;  // set as the value text
    std::u16string name;   // the mapped parameter's afterwards
    int controller;
    int nrpn;
  };
  // Kinds 30 to 33 each stand for one facet of the mapped parameter. 29 and 34 lie just outside
  // and show the fallback: the parameter's hint, an empty value, and writes that change nothing.
  // Kind 31 can be read but ignores writes too. In the row for 33, "12x" is stored as 12, so the
  // digits before the first other character count.
  const Case cases[] = {
      {30, u"Parameter Name", u"Cutoff", DT_TEXT, true, u"Freq", u"Freq", 7, 300},
      {31, u"Cutoff hint", u"50 %", DT_TEXT, false, u"Freq", u"Cutoff", 7, 300},
      {32, u"Controller", u"7", DT_ENUM, true, u"74", u"Cutoff", 74, 300},
      {33, u"Non Registered Parameter Number", u"300", DT_ENUM, true, u"12x", u"Cutoff", 7, 12},
      {29, u"Cutoff hint", u"", DT_TEXT, false, u"74", u"Cutoff", 7, 300},
      {34, u"Cutoff hint", u"", DT_TEXT, false, u"Freq", u"Cutoff", 7, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Made anew for each row, because the write below changes its name or numbers.
    MappedParameter mapped;
    ParamMsgMap map(&mapped, c.kind);
    EXPECT_EQ(map.GetHint(), c.hint);
    EXPECT_EQ(map.GetValueText(), c.value);
    EXPECT_EQ(map.GetDatatype(), c.datatype);
    EXPECT_EQ(map.IsValueEditable(), c.editable);
    EXPECT_EQ(map.GetEnumList().empty(), c.kind != 32 && c.kind != 33);
    EXPECT_EQ(map.GetName(), u"err");
    EXPECT_FLOAT_EQ(map.GetNormalised(), 0.0f);
    map.SetValueFromText(c.text);
    EXPECT_EQ(mapped.name, c.name);
    EXPECT_EQ(mapped.controller, c.controller);
    EXPECT_EQ(mapped.nrpn, c.nrpn);
    if (c.kind == 30) {
      mapped.name_editable = false;
      EXPECT_FALSE(map.IsValueEditable()) << "as IsNameEditable says";
    }
    if (c.kind == 33) {
      EXPECT_EQ(map.GetEnumList(), u"range 0,16383");
    }
    // A change of its facet is told on as a value change; other codes are not.
    Watcher watcher;
    // Attached only after the write above, so the codes collected come from the two Notify calls
    // alone.
    map.Attach(&watcher);
    mapped.Notify(c.kind, nullptr);
    // Picks a code that is not this map's own: 33 for the name map, 30 for all the others. Only
    // the first call may come through, translated from the facet's code into a value change.
    mapped.Notify(c.kind == 30 ? 33 : 30, nullptr);
    EXPECT_EQ(watcher.codes, std::vector<int>{kParameterValueChanged});
    // The watcher is declared after the map and so is destroyed before it. Detaching here keeps
    // the map from notifying an object that no longer exists.
    map.Detach(&watcher);
    // The caller owns the entry, if there is one: only the controller kind makes it, the others
    // answer null.
    std::unique_ptr<CVisualOb> entry(map.GetListEntry());
    EXPECT_EQ(entry == nullptr, c.kind != 32);
  }
}

TEST(ParamMsgMap, TheControllerEntryShowsTheNameAndChoosesItsOwnValueOnly) {
  MappedParameter mapped;
  ParamMsgMap map(&mapped, ParamMsgMap::kController);
  EXPECT_EQ(map.ControllerValue().GetValue(), 7);
  EXPECT_EQ(map.StyleValue().GetValue(), 4);
  // Declared after the map, so it is destroyed first, while the map's values it is connected to
  // still exist.
  std::unique_ptr<CVisualOb> entry(map.GetListEntry());
  auto* list_entry = dynamic_cast<CMyListEntry*>(entry.get());
  ASSERT_NE(list_entry, nullptr);
  EXPECT_EQ(list_entry->ShownText(), u"7 - Volume");
  EXPECT_EQ(list_entry->StyleControl().GetValue(), 4);
  // A choice in the entry (its list value written) changes the map's value only.
  list_entry->ListControl().SetValue(74);
  EXPECT_EQ(map.ControllerValue().GetValue(), 74);
  EXPECT_EQ(mapped.controller, 7);
  EXPECT_EQ(list_entry->ShownText(), u"74 - Sound Brightness");
}

TEST(ParamMsgMap, AfterTheMappedParameterGoesNothingCallsIt) {
  // Both are held by pointer so that the mapped parameter can be destroyed first, while the map
  // still refers to it.
  auto mapped = std::make_unique<MappedParameter>();
  auto map = std::make_unique<ParamMsgMap>(mapped.get(), ParamMsgMap::kName);
  Watcher watcher;
  map->Attach(&watcher);
  mapped.reset();  // code 8
  EXPECT_EQ(map->Mapped(), nullptr);
  EXPECT_TRUE(map->GetValueText().empty());
  EXPECT_FALSE(map->IsValueEditable());
  // With nothing mapped any more the write has to be dropped without touching the destroyed
  // parameter.
  map->SetValueFromText(u"Gone");
  map.reset();
  // One code over both destructions: losing the mapped parameter is not reported as a value
  // change.
  EXPECT_EQ(watcher.codes, std::vector<int>{kParameterGoingAway});
}

}  // namespace
}  // namespace drop_lists_test
}  // namespace wvtest
