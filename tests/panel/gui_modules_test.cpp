// The design-side GUI modules (panel/gui_modules.h) and the panel-side converters
// (panel/gui_converters.h): registrations, the kit's pieces, and each module's rules driven
// through the GUI values of its plugs, as panel objects and other modules reach them.
#include "panel/gui_modules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "document/line.h"
#include "document/plug.h"
#include "engine/conversions.h"
#include "engine/module_registry.h"
#include "panel/gui_converter_modules.h"
#include "panel/gui_converters.h"
#include "panel/gui_param_modules.h"
#include "panel/gui_scaler_modules.h"
#include "panel/non_visual_ob.h"
#include "platform/archive/class_record.h"
#include "platform/text/wide_string.h"

namespace gui_modules_test {
namespace {

using Ranged = MetaData_ranged<float>;

// The registrations run once, on the first call, as the initialiser of a static: the comma
// expression registers and then yields true. The tests that call this share the one registry, so a
// test that adds its own types should use a separate database.
ModuleDatabase& Registry() {
  static ModuleDatabase registry;
  static const bool done = (RegisterGuiSideModules(registry), true);
  (void)done;
  return registry;
}

// A module of `id`, its plugs initialised as new.
template <typename T>
std::unique_ptr<T> Make(const char16_t* id, bool loaded = false) {
  // T must be the design class that the record of `id` stands for, because the object is built
  // directly and not through the registry's factory. The plugs answer with their GUI values and
  // observers only after Initialise.
  auto module = std::make_unique<T>(Registry().FindModule(id));
  module->Initialise(loaded);
  return module;
}

// For a plug of direction 1 in the table below, which holds a value itself. The cast gives null if
// the plug has no GUI value or one of another type or metadata, so both template arguments must
// match the plug.
template <typename T, typename M>
variable_base<T, M>* ValueOf(CUG& module, int plug) {
  return dynamic_cast<variable_base<T, M>*>(module.GetPlug(plug)->GetGuiValue());
}
// For a plug of direction 0, which holds no value but an observer. The test connects it to a
// variable of its own, and the module reads and writes that variable through it.
template <typename T, typename M>
control_std<T, M>* ObserverOf(CUG& module, int plug) {
  return dynamic_cast<control_std<T, M>*>(module.GetPlug(plug)->GetGuiFeature());
}

// Shorthands for the two lookups above: Obs for plugs that watch, Val for plugs that publish. The
// metadata type is part of each match, and list values are short, not int, which is why some tests
// below see numbers cut to 16 bits.
auto* FloatObs(CUG& m, int p) { return ObserverOf<float, Ranged>(m, p); }
auto* FloatVal(CUG& m, int p) { return ValueOf<float, Ranged>(m, p); }
auto* EnumObs(CUG& m, int p) { return ObserverOf<short, MetaData_enum>(m, p); }
auto* EnumVal(CUG& m, int p) { return ValueOf<short, MetaData_enum>(m, p); }
auto* BoolObs(CUG& m, int p) { return ObserverOf<bool, MetaData_none>(m, p); }
auto* BoolVal(CUG& m, int p) { return ValueOf<bool, MetaData_none>(m, p); }
auto* IntObs(CUG& m, int p) { return ObserverOf<int, MetaData_none>(m, p); }
auto* IntVal(CUG& m, int p) { return ValueOf<int, MetaData_none>(m, p); }
auto* TextObs(CUG& m, int p) { return ObserverOf<std::u16string, MetaData_filename>(m, p); }
auto* TextVal(CUG& m, int p) { return ValueOf<std::u16string, MetaData_filename>(m, p); }

// Twelve static records: flags 0x100, GUI pins marked older-SDK, no DSP factory, a design
// object of the class the record names; ui_control2 brings its class record alone.
TEST(GuiModules, RegistrationsOfTheTable) {
  // The three vectors run in parallel, one entry for each plug, in plug order.
  struct Case {
    const char16_t* id;
    std::vector<std::u16string> names;
    std::vector<int> directions;
    std::vector<int> datatypes;
  };
  const Case cases[] = {
      {u"UiAnimationScaleDb", {u"Animation Position", u"Db"}, {1, 0}, {DT_FLOAT, DT_FLOAT}},
      {u"Bool Splitter", {u"In", u"Spare"}, {1, 0}, {DT_BOOL, DT_BOOL}},
      {u"Bools to List", {u"Value", u"Spare"}, {0, 1}, {DT_ENUM, DT_BOOL}},
      {u"Sdk2 Enum To IntText",
       {u"Value (List)", u"Choice", u"Item List"},
       {0, 1, 1},
       {DT_ENUM, DT_INT, DT_TEXT}},
      {u"Sdk2 IntText to Enum",
       {u"Choice", u"Item List", u"Value (List)"},
       {0, 0, 1},
       {DT_INT, DT_TEXT, DT_ENUM}},
      {u"List To Bools", {u"Value", u"Spare"}, {1, 0}, {DT_ENUM, DT_BOOL}},
      {u"UiFloatScaler",
       {u"Value Out", u"Multiply by", u"Add", u"Value In"},
       {1, 1, 1, 0},
       {DT_FLOAT, DT_FLOAT, DT_FLOAT, DT_FLOAT}},
      {u"Increment",
       {u"Value", u"Increment", u"Decrement", u"Wrap"},
       {0, 0, 0, 1},
       {DT_ENUM, DT_BOOL, DT_BOOL, DT_BOOL}},
      {u"Increment2",
       {u"Value", u"Increment", u"Decrement", u"Wrap"},
       {0, 1, 1, 1},
       {DT_ENUM, DT_BOOL, DT_BOOL, DT_BOOL}},
      {u"PatchMemListIn_B",
       {u"Name", u"Value", u"List Out"},
       {1, 1, 0},
       {DT_TEXT, DT_ENUM, DT_ENUM}},
      {u"System Command2",
       {u"Trigger", u"Command", u"Filename"},
       {1, 1, 1},
       {DT_BOOL, DT_ENUM, DT_TEXT}},
      {u"Text To Float",
       {u"Value", u"Text", u"Decimal Places"},
       {0, 1, 1},
       {DT_FLOAT, DT_TEXT, DT_ENUM}},
  };
  wv::ClassRegistry classes;
  RegisterGuiSideClasses(classes);
  // One more than the cases, for ui_control2: it is in the list of types with its class but has no
  // module id to look up here. A new module type needs a new case, or this count fails.
  ASSERT_EQ(GuiSideModuleTypes().size(), std::size(cases) + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsiString(c.id));
    const Module_Info* info = Registry().FindModule(c.id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFlags(), CF_STRUCTURE_VIEW);
    EXPECT_EQ(info->GetDspFactory(), nullptr);
    EXPECT_FALSE(info->GetName().empty());
    EXPECT_FALSE(info->GetGroupName().empty());
    // This has to stop the test on a mismatch, since the loop below uses the same index for the
    // pins and for the expected vectors.
    ASSERT_EQ(info->dsp_pins().size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const InterfaceObject* pin = info->FindPin(static_cast<int>(i));
      EXPECT_EQ(pin->GetNameRef(), c.names[i]);
      EXPECT_EQ(pin->GetDirection(), c.directions[i]);
      EXPECT_EQ(pin->GetDatatype(), c.datatypes[i]);
      // Masking with both flags and comparing with both demands that the two are set together, and
      // leaves the pin's other flags open.
      EXPECT_EQ(pin->GetFlags() & (IO_UI_COMMUNICATION | IO_OLD_STYLE_SDK),
                IO_UI_COMMUNICATION | IO_OLD_STYLE_SDK);
    }
    // CreateDesignObject returns a raw pointer that the caller owns.
    std::unique_ptr<CUG> design(Registry().CreateDesignObject(c.id));
    ASSERT_NE(design, nullptr);
    // The class is looked up by the name the object itself reports, which ties each module record
    // to an entry of the class registry.
    EXPECT_NE(classes.Find(design->GetRuntimeClass().name), nullptr);
  }
  EXPECT_NE(classes.Find("ui_control2"), nullptr);
  // "Value" of "PatchMemListIn_B" is the module's parameter; "Name" its short name.
  const Module_Info* list_in = Registry().FindModule(u"PatchMemListIn_B");
  ASSERT_NE(list_in->FindParameter(0), nullptr);
  EXPECT_EQ(list_in->FindParameter(0)->datatype, DT_ENUM);
  EXPECT_EQ(list_in->FindPin(0)->GetParameterFieldId(), FT_SHORT_NAME);
}

// A panel-side title is split at its first '/': group before, name after; no '/' is all name.
TEST(GuiModules, TitlesSplitAtTheFirstSlash) {
  struct Case {
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*info)(GuiModuleInfo*);
    const char16_t* id;
    const char16_t* group;
    const char16_t* name;
  };
  const Case cases[] = {
      {[](GuiModuleInfo* i) {
         *i = {"T1", u"Sub-Controls/List Entry3", 0x180};
       },
       u"T1", u"Sub-Controls", u"List Entry3"},
      {[](GuiModuleInfo* i) {
         *i = {"T2", u"Lonely", 0x180};
       },
       u"T2", u"", u"Lonely"},
      {[](GuiModuleInfo* i) {
         *i = {"T3", u"A/B/C", 0x180};
       },
       u"T3", u"A", u"B/C"},
  };
  // A database of its own keeps the made-up ids T1 to T3 out of the shared registry, whose
  // contents other tests check.
  ModuleDatabase registry;
  for (const Case& c : cases) {
    registry.RegisterGuiModule(c.info, nullptr, nullptr);
    const Module_Info* info = registry.FindModule(c.id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetGroupName(), c.group);
    EXPECT_EQ(info->GetName(), c.name);
    EXPECT_TRUE(info->gui_pins().empty());  // answered false for index 0: no GUI pins
  }
}

TEST(GuiModules, NonVisualObjectsTakeNoRoom) {
  ui_conv_bool_int object;  // a GuiObjectNonVisibleBase
  // A real rectangle is offered, so the zeros below show that it was turned down and not merely
  // never set.
  object.SetRect({10, 10, 50, 50});
  const wv::gfx::RECT rect = object.GetRect();
  const wv::gfx::RECT client = object.GetClientArea();
  // Joined with bitwise or, the four sides give 0 only if each of them is 0; a sum could cancel
  // out.
  EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0);
  EXPECT_EQ(client.left | client.top | client.right | client.bottom, 0);
  EXPECT_EQ(object.GetMinimumSize().cx, 0);
  EXPECT_EQ(object.GetMinimumSize().cy, 0);
  EXPECT_EQ(object.GetPinCount(), 2);
}

// Publishing skips the module's own OnFeatureChanged; a watcher's SetValue runs it.
TEST(GuiModules, PublishSkipsTheModulesOwnCallbackSetValueRunsIt) {
  auto scaler = Make<ui_float_scaler>(u"UiFloatScaler");
  variable<float, Ranged> in;
  ASSERT_TRUE(FloatObs(*scaler, 3)->ConnectTo(&in));
  auto* out = FloatVal(*scaler, 0);
  out->SetValueAndNotifyAll(7.0f);
  // The new output 7 would have set the input to 0.7 had the module's callback run. A module
  // publishes this way so that its own output does not come back to it as an edit.
  EXPECT_EQ(in.GetValue(), 0.0f);
  out->SetValue(2.0f, nullptr);
  EXPECT_NEAR(in.GetValue(), 0.2f, 1e-6f);  // "Multiply by" 0.1 of a new module
}

TEST(GuiModules, PanelSideConverters) {
  struct AutomationCase {
    int id;
    const char16_t* text;
  };
  // The upper byte of the id picks the kind of text and the rest is its number: (3 << 24) + 101
  // reads as kind 3, number 101. Kinds without a text, such as 1 and 8, show an error with the
  // kind in it, while -1 and the waiting id are matched as whole values.
  for (const AutomationCase& c :
       {AutomationCase{static_cast<int>(0xFE000000u), u"<waiting...>"},
        AutomationCase{-1, u"<none>"}, AutomationCase{(3 << 24) + 101, u"RPN 101"},
        AutomationCase{(4 << 24) + 7, u"NRPN 7"}, AutomationCase{8 << 24, u"ERROR: CT8"},
        AutomationCase{1 << 24, u"ERROR: CT1"}, AutomationCase{(2 << 24) + 7, u"7 - Volume"},
        AutomationCase{27 << 24, u"Poly Virtual VoiceId"}}) {
    ui_conv_automation_text converter;
    GuiPinOut<int> id;
    GuiPinIn<std::u16string> shown;
    ASSERT_TRUE(shown.ConnectTo(&converter.TextOut()));
    ASSERT_TRUE(converter.IdIn().ConnectTo(&id));
    id.SetValue(c.id, nullptr);
    EXPECT_EQ(shown.GetValue(), c.text) << c.id;
  }

  ui_conv_float_text float_text;
  GuiPinOut<float> value;
  GuiPinOut<int> decimals;
  // Both values are set before anything is connected, so the text checked below can come only from
  // what the converter picks up on connecting.
  decimals.SetValue(2, nullptr);
  value.SetValue(1.23456f, nullptr);
  ASSERT_TRUE(float_text.DecimalsIn().ConnectTo(&decimals));
  ASSERT_TRUE(float_text.ValueIn().ConnectTo(&value));
  GuiPinIn<std::u16string> text;
  ASSERT_TRUE(text.ConnectTo(&float_text.TextOut()));
  EXPECT_EQ(text.GetValue(), u"1.23");
  text = std::u16string(u"1.230");  // reads back as the value shown: the float stays
  // The text parses to 1.23, which is what two decimals already show for 1.23456. Writing it back
  // would lose the hidden digits just because a field was left unchanged.
  EXPECT_EQ(value.GetValue(), 1.23456f);
  text = std::u16string(u"1.5");
  EXPECT_EQ(value.GetValue(), 1.5f);
  EXPECT_EQ(text.GetValue(), u"1.5");  // written back: the converter is not told again

  ui_conv_bool_int bool_int;
  GuiPinOut<bool> flag;
  GuiPinIn<int> number;
  ASSERT_TRUE(bool_int.BoolIn().ConnectTo(&flag));
  ASSERT_TRUE(number.ConnectTo(&bool_int.IntOut()));
  flag.SetValue(true, nullptr);
  EXPECT_EQ(number.GetValue(), 1);
  // Assigning to the input pin writes back through the connection, so the converter runs from int
  // to bool as well.
  number = 0;
  EXPECT_FALSE(flag.GetValue());

  ui_conv_int_text int_text;
  GuiPinOut<int> count;
  GuiPinIn<std::u16string> count_text;
  ASSERT_TRUE(int_text.IntIn().ConnectTo(&count));
  ASSERT_TRUE(count_text.ConnectTo(&int_text.TextOut()));
  count.SetValue(-42, nullptr);
  EXPECT_EQ(count_text.GetValue(), u"-42");
  count_text = std::u16string(u"17 apples");
  // Reading stops at the first character that does not belong to the number; what follows is
  // dropped without an error.
  EXPECT_EQ(count.GetValue(), 17);
  // A text that no number starts changes nothing.
  count_text = std::u16string(u"apples");
  EXPECT_EQ(count.GetValue(), 17);
  // Back to the float converter, whose value is still 1.5 from above. An empty text and "nan" must
  // both leave it alone, although the C library's own number parsing would accept the second.
  text = std::u16string(u"");
  EXPECT_EQ(value.GetValue(), 1.5f);
  text = std::u16string(u"nan");
  EXPECT_EQ(value.GetValue(), 1.5f);
  // A number beyond a float's range is held to its largest: the float stays finite.
  text = std::u16string(u"-1e39");
  EXPECT_EQ(value.GetValue(), -std::numeric_limits<float>::max());
}

// "Text To Float" formats at its decimal places, re-formats when they change, reads typed texts
// the same way under a decimal-comma locale, and takes no text that no number starts.
TEST(GuiModules, TextToFloat) {
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    // The name is copied into a string because a later setlocale call may overwrite the buffer
    // behind the returned pointer.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;  // not installed here
    SCOPED_TRACE(locale);
    auto module = Make<ui_text_to_float>(u"Text To Float");
    variable<float, Ranged> value;
    ASSERT_TRUE(FloatObs(*module, 0)->ConnectTo(&value));
    auto* text = TextVal(*module, 1);
    auto* places = EnumVal(*module, 2);
    // A new module starts with -1 decimal places, so the test sets a count before it checks any
    // formatting.
    EXPECT_EQ(places->GetValue(), -1);
    places->SetValue(3, nullptr);
    value.SetValue(0.5f, nullptr);
    // Three places pad 0.5 to "0.500", and the separator must be a point in both rounds, also
    // where the C locale would print a comma.
    EXPECT_EQ(text->GetValue(), u"0.500");
    places->SetValue(1, nullptr);
    EXPECT_EQ(text->GetValue(), u"0.5");
    text->SetValue(u"2.25", nullptr);
    // The value takes all the typed digits although only one decimal is shown; rounding concerns
    // the display alone.
    EXPECT_EQ(value.GetValue(), 2.25f);
    // A text that no number starts (a word, an emptied field) leaves the value, and the text
    // shows it again.
    for (const char16_t* typed : {u"abc", u"", u"inf"}) {
      text->SetValue(typed, nullptr);
      EXPECT_EQ(value.GetValue(), 2.25f);
      // This is the value 2.25 formatted afresh at one place. It is exact in binary, so it lies
      // midway between 2.2 and 2.3, and the tie goes to the even digit. The rejected text is
      // replaced and does not stay in the field.
      EXPECT_EQ(text->GetValue(), u"2.2");
    }
    // The locale belongs to the whole process, so it has to be put back for the tests that follow.
    std::setlocale(LC_ALL, old.c_str());
  }
}

TEST(GuiModules, EnumIntTextConverters) {
  auto to_enum = Make<ui_conv_int_text_enum>(u"Sdk2 IntText to Enum");
  variable<int, MetaData_none> choice;
  variable<std::u16string, MetaData_filename> items;
  ASSERT_TRUE(IntObs(*to_enum, 0)->ConnectTo(&choice));
  ASSERT_TRUE(TextObs(*to_enum, 1)->ConnectTo(&items));
  auto* list_value = EnumVal(*to_enum, 2);
  choice.SetValue(70000, nullptr);
  // The int is cut to the 16 bits of a list value: 70000 - 65536 = 4464.
  EXPECT_EQ(list_value->GetValue(), 4464);
  items.SetValue(u"A,B,C", nullptr);
  // The item text does not touch the number; it becomes the list in the metadata of the output,
  // which a panel list reads.
  EXPECT_EQ(list_value->GetMetaData()->GetEnumList(), u"A,B,C");
  list_value->SetValue(-1, nullptr);
  // Back from short to int the sign is kept: -1 stays -1 and does not turn into 65535.
  EXPECT_EQ(choice.GetValue(), -1);

  // A loaded "Sdk2 Enum To IntText" shows the choice and list of what it watches at once.
  variable<short, MetaData_enum> source;
  source.SetEnumList(u"Low,Mid,High");
  source.SetValueSilent(2);
  // Built by hand and not with Make, because Make would initialise the plugs and the next check
  // needs them before that.
  auto to_text =
      std::make_unique<ui_conv_enum_int_text>(Registry().FindModule(u"Sdk2 Enum To "
                                                                    u"IntText"));
  auto* observer =
      dynamic_cast<control_std<short, MetaData_enum>*>(to_text->GetPlug(0)->GetGuiFeature());
  EXPECT_EQ(observer, nullptr);  // not answered before the plugs are initialised
  to_text->Initialise(true);
  EnumObs(*to_text, 0)->ConnectTo(&source);
  // Both outputs are set to wrong contents without telling anyone, so only the second Initialise
  // can bring back the source's choice and list.
  IntVal(*to_text, 1)->SetValueSilent(0);
  TextVal(*to_text, 2)->SetValueSilent(u"");
  to_text->Initialise(true);
  EXPECT_EQ(IntVal(*to_text, 1)->GetValue(), 2);
  EXPECT_EQ(TextVal(*to_text, 2)->GetValue(), u"Low,Mid,High");
  IntVal(*to_text, 1)->SetValue(65536 + 1, nullptr);
  // Writing to the output goes back to the source, cut to 16 bits: 65537 - 65536 = 1.
  EXPECT_EQ(source.GetValue(), 1);
}

// The bool outputs of "Bools to List" after plug 0.
std::vector<bool> Outputs(CUG& module) {
  std::vector<bool> values;
  // Starts at 1 because plug 0 watches the list value. A plug without a bool value counts as false
  // and does not end the test.
  for (int i = 1; i < module.GetPlugCount(); ++i) {
    auto* v = BoolVal(module, i);
    values.push_back(v != nullptr && v->GetValue());
  }
  return values;
}

TEST(GuiModules, BoolsToList) {
  auto module = Make<ui_bools_to_enum>(u"Bools to List");
  variable<short, MetaData_enum> value;
  // The item values differ from their positions, so a mix-up of the two would show: 5 has to
  // switch on the second output, not a fifth.
  value.SetEnumList(u"Three=3,Five=5,Seven=7");
  value.SetValueSilent(5);
  ASSERT_TRUE(EnumObs(*module, 0)->ConnectTo(&value));
  // Connecting alone builds the plugs: plug 0 and one for each of the three items, named after
  // them.
  ASSERT_EQ(module->GetPlugCount(), 4);
  EXPECT_EQ(module->GetPlug(1)->GetName(), u"Three");
  EXPECT_EQ(module->GetPlug(3)->GetName(), u"Seven");
  EXPECT_EQ(Outputs(*module), (std::vector<bool>{false, true, false}));
  BoolVal(*module, 3)->SetValue(true, nullptr);
  EXPECT_EQ(value.GetValue(), 7);
  // One choice at a time: switching on "Seven" writes 7 to the watched value, and that in turn
  // switches "Five" off.
  EXPECT_EQ(Outputs(*module), (std::vector<bool>{false, false, true}));
  BoolVal(*module, 3)->SetValue(false, nullptr);
  EXPECT_EQ(value.GetValue(), 7);  // false chooses nothing

  // Shrinking to one item keeps two plugs: the match renamed, the next with its old name.
  value.SetEnumList(u"Only=5");
  ASSERT_EQ(module->GetPlugCount(), 3);
  EXPECT_EQ(module->GetPlug(1)->GetName(), u"Only");
  EXPECT_EQ(module->GetPlug(2)->GetName(), u"Five");

  // Growing adds plugs and tells code 7 once; a range list makes at most 128 item plugs.
  struct Counter final : Notifiable {
    // The comparison adds 1 for the one code of interest and 0 for the others, so other
    // notifications do not disturb the count.
    void OnNotify(Notifier*, int code, void*) override { count += code == kDocObChildChanged; }
    int count = 0;
  } counter;
  module->Attach(&counter);
  value.SetEnumList(u"A,B,C,D,E");
  EXPECT_EQ(module->GetPlugCount(), 6);
  // Three plugs were added, from two item plugs to five, but the module reports the change once
  // after the lot.
  EXPECT_EQ(counter.count, 1);
  value.SetEnumList(u"range 0,16383");
  // The range has 16384 items; the cap keeps the module at plug 0 and 128 item plugs. Items start
  // at 0, so plug 128 carries "127".
  EXPECT_EQ(module->GetPlugCount(), 1 + ui_bools_to_enum::kMaxItemPlugs);
  EXPECT_EQ(module->GetPlug(128)->GetName(), u"127");
  // The counter was declared after the module and is destroyed first. Still attached, it would
  // leave the module with a dangling pointer.
  module->Detach(&counter);
}

TEST(GuiModules, ListToBools) {
  auto module = Make<ui_enum_to_bools>(u"List To Bools");
  // Three bool plugs and the trailing spare: plug the spares as a panel would.
  std::vector<std::unique_ptr<variable<bool, MetaData_none>>> bools;
  for (int i = 0; i < 3; ++i) {
    // Each bool is on the heap, so its address holds when the vector grows; the observers are
    // connected to that address.
    bools.push_back(std::make_unique<variable<bool, MetaData_none>>());
    IPlug* spare = module->GetPlug(module->GetPlugCount() - 1);
    std::unique_ptr<IPlug> duplicate = spare->CreateDuplicate();
    ASSERT_NE(duplicate, nullptr);
    // AddPlug takes ownership and returns the plug, which still has to be initialised. The old
    // spare is then the last but one, and that is the plug wired below.
    IPlug* added = module->AddPlug(std::move(duplicate));
    added->Initialise(false);
    // The plug before the new spare stops being spare once wired; watch our bool.
    ASSERT_TRUE(module->GetPlug(module->GetPlugCount() - 2)
                    ->GetGuiFeature()
                    ->ConnectTo(bools.back().get()));
  }
  // The list value, three wired bools and the new trailing spare.
  ASSERT_EQ(module->GetPlugCount(), 5);
  auto* value = EnumVal(*module, 0);
  bools[1]->SetValue(true, nullptr);
  // Set silently, so the module does not notice that two bools are on now. The value stays 1 until
  // the next write sorts both out.
  bools[2]->SetValueSilent(true);
  EXPECT_EQ(value->GetValue(), 1);
  // The value is the position among the bool plugs, counted from 0, so 2 stands for plug 3.
  // Choosing it switches the others off.
  value->SetValue(2, nullptr);
  EXPECT_EQ(bools[1]->GetValue(), false);
  EXPECT_EQ(bools[2]->GetValue(), true);
  // With three wired bools the positions are 0 to 2. The value 3 would be the trailing spare and
  // -1 is no position: neither may switch off the bool that is on.
  for (short ignored : {short{3}, short{-1}}) {
    value->SetValue(ignored, nullptr);
    EXPECT_EQ(bools[2]->GetValue(), true) << ignored;
  }
  value->SetValue(2, nullptr);
  module->RemovePlug(module->GetPlug(3));  // the one switched on
  // With the chosen plug gone its position would point at the spare, so the value falls back to 0.
  EXPECT_EQ(value->GetValue(), 0);
}

TEST(GuiModules, BoolSplitterSetsEveryConnectedSpareNotTheTrailingOne) {
  auto module = Make<ui_bool_splitter>(u"Bool Splitter");
  variable<bool, MetaData_none> a;
  variable<bool, MetaData_none> b;
  for (auto* source : {&a, &b}) {
    IPlug* spare = module->GetPlug(module->GetPlugCount() - 1);
    // The spare is wired first and duplicated afterwards, so a fresh unwired spare stands at the
    // end after each round.
    ASSERT_TRUE(spare->GetGuiFeature()->ConnectTo(source));
    module->AddPlug(spare->CreateDuplicate())->Initialise(false);
  }
  variable<bool, MetaData_none> trailing;
  // The trailing spare's observer watches `trailing` too: it must not be written.
  ASSERT_TRUE(module->GetPlug(module->GetPlugCount() - 1)->GetGuiFeature()->ConnectTo(&trailing));
  BoolVal(*module, 0)->SetValue(true, nullptr);
  EXPECT_TRUE(a.GetValue());
  EXPECT_TRUE(b.GetValue());
  EXPECT_FALSE(trailing.GetValue());
  a.SetValue(false, nullptr);
  // A change at one spare travels to the output only. Passing it on to the other spares would make
  // the last one to change overrule them all.
  EXPECT_FALSE(BoolVal(*module, 0)->GetValue());
  EXPECT_TRUE(b.GetValue());  // the other spares are not told
}

TEST(GuiModules, Scalers) {
  struct DbCase {
    float db;
    float position;
  };
  for (const DbCase& c : {DbCase{-3.0f, 0.4f}, DbCase{0.0f, 0.7f}, DbCase{6.0f, 1.0f},
                          DbCase{-8.75f, 0.1125f}, DbCase{-30.0f, 0.0f}, DbCase{-20.0f, 0.0f},
                          DbCase{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    // The scale bends at 0 dB: 3 dB below it cover 0.3 of the way, 6 dB above it also 0.3. At the
    // low end it stops at 0, for -20 as for -30, and NaN gives 0 too and is not passed on.
    EXPECT_NEAR(ui_animation_scaler_db::PositionOfDb(c.db), c.position, 1e-6f) << c.db;
  }
  auto db_module = Make<ui_animation_scaler_db>(u"UiAnimationScaleDb");
  variable<float, Ranged> db;
  ASSERT_TRUE(FloatObs(*db_module, 1)->ConnectTo(&db));
  db.SetValue(-3.0f, nullptr);
  EXPECT_NEAR(FloatVal(*db_module, 0)->GetValue(), 0.4f, 1e-6f);

  auto scaler = Make<ui_float_scaler>(u"UiFloatScaler");
  variable<float, Ranged> in;
  ASSERT_TRUE(FloatObs(*scaler, 3)->ConnectTo(&in));
  auto* out = FloatVal(*scaler, 0);
  in.SetValue(5.0f, nullptr);
  // From "Value In" to "Value Out" the module divides by "Multiply by": 5 / 0.1 = 50. The product
  // is taken on the way back, 2 * 0.1 = 0.2.
  EXPECT_NEAR(out->GetValue(), 50.0f, 1e-4f);
  out->SetValue(2.0f, nullptr);
  EXPECT_NEAR(in.GetValue(), 0.2f, 1e-6f);
  FloatVal(*scaler, 1)->SetValue(0.0f, nullptr);
  in.SetValue(9.0f, nullptr);
  // A factor of 0 would mean a division by zero, so the output keeps the 2 it had and ignores the
  // new input 9.
  EXPECT_EQ(out->GetValue(), 2.0f);  // "Multiply by" 0 moves nothing
  // A NaN "Multiply by" is not 0: it is divided by.
  FloatVal(*scaler, 1)->SetValue(std::numeric_limits<float>::quiet_NaN(), nullptr);
  in.SetValue(4.0f, nullptr);
  // NaN compares unequal to everything, itself included, so an equality check could not confirm
  // it.
  EXPECT_TRUE(std::isnan(out->GetValue()));
}

// A reversed range ("range 9,1") holds no item: stepping changes nothing, as on an empty list.
TEST(GuiModules, IncrementorsStepOnRelease) {
  struct Case {
    const char16_t* list;
    int from;
    bool wrap;
    int increment;
    int decrement;
  };
  // The last two numbers are the results of one step up and one step down. A value that is not in
  // the list, 7 or 12 here, steps up to the first item and down to the last, whatever the wrap
  // flag says. List items step by position, so 1 goes to 5. The range that ends at 2000000000 goes
  // beyond a short and must still step by one.
  const Case cases[] = {
      {u"A=1,B=5,C=9", 9, false, 9, 5},        {u"A=1,B=5,C=9", 9, true, 1, 5},
      {u"A=1,B=5,C=9", 1, true, 5, 9},         {u"A=1,B=5,C=9", 1, false, 5, 1},
      {u"A=1,B=5,C=9", 7, false, 1, 9},        {u"range 1,9", 9, true, 1, 8},
      {u"range 1,9", 1, false, 2, 1},          {u"range 1,9", 12, false, 1, 9},
      {u"range 0,2000000000", 5, false, 6, 4}, {u"range 9,1", 5, false, 5, 5},
      {u"range 9,1", 9, true, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsiString(c.list) + " from " + std::to_string(c.from));
    // Each direction gets a fresh module and value, so the result of the first step cannot become
    // the start of the second.
    for (int direction : {+1, -1}) {
      auto module = Make<ui_incrementor>(u"Increment");
      variable<short, MetaData_enum> value;
      value.SetEnumList(c.list);
      value.SetValueSilent(static_cast<short>(c.from));
      variable<bool, MetaData_none> button;
      ASSERT_TRUE(EnumObs(*module, 0)->ConnectTo(&value));
      ASSERT_TRUE(BoolObs(*module, direction > 0 ? 1 : 2)->ConnectTo(&button));
      EXPECT_EQ(value.GetValue(), c.from);  // connecting is no release
      BoolVal(*module, 3)->SetValue(c.wrap, nullptr);
      button.SetValue(true, nullptr);
      EXPECT_EQ(value.GetValue(), c.from);  // a press steps nothing
      button.SetValue(false, nullptr);
      // The step happens on the change from true to false, and once: the value is compared after a
      // single press and release.
      EXPECT_EQ(value.GetValue(), direction > 0 ? c.increment : c.decrement);

      auto module2 = Make<ui_incrementor2>(u"Increment2");
      // The first module has already stepped the value, so it is put back, silently. That module
      // still watches the same value, but its button stays released from here on and it does not
      // step again.
      value.SetValueSilent(static_cast<short>(c.from));
      ASSERT_TRUE(EnumObs(*module2, 0)->ConnectTo(&value));
      BoolVal(*module2, 3)->SetValue(c.wrap, nullptr);
      // In this variant the buttons are values of the module's own plugs, so the test sets them
      // directly; in the first one the plugs watch an outside button. Both must give the same
      // table.
      auto* button2 = BoolVal(*module2, direction > 0 ? 1 : 2);
      button2->SetValue(true, nullptr);
      EXPECT_EQ(value.GetValue(), c.from);
      button2->SetValue(false, nullptr);
      EXPECT_EQ(value.GetValue(), direction > 0 ? c.increment : c.decrement);
    }
  }
}

// ui_control2 configures itself from the first input its output is wired to.
TEST(GuiModules, Control2TakesItsFirstInputsDefault) {
  static ModuleDatabase types;
  static constexpr PinDescriptionEntry kControl[] = {
      {u"Value Out", DR_OUT, DT_FLOAT, u"0", u"", 0, nullptr},
      {u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0, nullptr},
      {u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0, nullptr},
  };
  static constexpr PinDescriptionEntry kTarget[] = {
      {u"In", DR_IN, DT_FLOAT, u"0.5", u"", 0, nullptr},
      {u"Empty", DR_IN, DT_FLOAT, u"", u"", 0, nullptr},
      {u"Fixed", DR_IN, DT_FLOAT, u"0.25", u"", IO_IGNORE_PATCH_CHANGE, nullptr},
      {u"MIDI In", DR_IN, DT_MIDI, u"0.75", u"", 0, nullptr},
  };
  // The last field is the number of pins and has to follow the array before it: three for the
  // control, four for the target.
  types.RegisterStaticModule({0, "C2 Control", 0, 0, nullptr, nullptr, 0, kControl, 3});
  types.RegisterStaticModule({0, "C2 Target", 0, 0, nullptr, nullptr, 0, kTarget, 4});
  struct Case {
    const char* what;
    // The order counts, because only the first line from the value output configures the control.
    std::vector<std::pair<int, int>> lines;  // control plug -> target plug, in order
    float value;
    int patches;
  };
  // The first target pin decides both numbers: its default becomes the value, and a pin that
  // ignores program changes cuts the patches from 128 to 1. In the fourth case the empty default
  // came first, so the later 0.5 is not taken. A MIDI line does not configure anything, and its
  // 0.75 is ignored.
  const Case cases[] = {
      {"an input of default 0.5", {{0, 0}}, 0.5f, 128},
      {"an empty default", {{0, 1}}, 0.0f, 128},
      {"an input that ignores program changes", {{0, 2}}, 0.25f, 1},
      {"a second line", {{0, 1}, {0, 0}}, 0.0f, 128},
      {"a MIDI line", {{2, 3}}, 0.0f, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_control2 control(types.FindModule(u"C2 Control"));
    CUG target(types.FindModule(u"C2 Target"));
    CUG other(types.FindModule(u"C2 Control"));
    EXPECT_TRUE(control.IsPanelControl());
    std::vector<std::unique_ptr<CLine2>> lines;
    for (auto [from, to] : c.lines) {
      // Creating the line is what connects the two plugs; the vector keeps it alive for the checks
      // below.
      lines.push_back(std::make_unique<CLine2>(control.GetPlug(from), target.GetPlug(to)));
    }
    // Another module's output wired to the same input changes nothing here.
    lines.push_back(std::make_unique<CLine2>(other.GetPlug(0), target.GetPlug(0)));
    EXPECT_EQ(control.GetFloatValue(0), c.value);
    EXPECT_EQ(control.GetPatchCount(), c.patches);
    // The lines join plugs of the three modules, so they are destroyed while those modules still
    // exist.
    lines.clear();
  }
}

}  // namespace
}  // namespace gui_modules_test
