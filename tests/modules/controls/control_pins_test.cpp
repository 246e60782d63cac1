// The registrations and pin tables of the control modules and switches as stored designs know
// them: ids, string ids and flags of the records, and every pin a module declares, in order, with
// its direction, datatype, default, list, flags and notes (the "patchValue" twins, the panel-only
// pins, the switches' "{AUTO}" choice and its notes text with two blanks).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/ug_base.h"
#include "modules/controls/controls_modules.h"

namespace control_pins_test {
namespace {

// Expected declaration of one pin. The text fields are bare pointers to constant text, so copying
// a row copies no characters. An empty literal is itself an expectation: the pin must report empty
// text there.
struct PinRow {
  const char16_t* name;
  int direction;
  int datatype;
  const char16_t* default_text;
  const char16_t* list;
  int flags;
  const char16_t* notes;
};

// Expected registry record of one module type together with its whole pin table.
struct TypeRow {
  const char16_t* id;
  int name_id;
  int group_id;
  int flags;  // as registered, with the registration's 0x1000
  // The position in this vector is the pin's id, so the order is part of the expectation.
  // Inserting a row in the middle shifts every later pin against what the module declares.
  std::vector<PinRow> pins;
};

// The "Channel" pin's default of -1 is the value this list gives to "All".
const char16_t kChannels[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
const char16_t kTitleNotes[] = u"Leaves control's title blank on Control Panel";
// Both switches share this text and it is compared exactly, so closing up the two blanks would
// fail both types.
const char16_t kChoiceNotes[] =
    u"Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";

// The six pins of the control base, which the three controls declare first.
std::vector<PinRow> ControlPins() {
  // These take ids 0 to 5, so a control's own pins start at 6: "Signal Out", "Text Out" and
  // "Choice" are each pin 6 of their module.
  return {
      {u"Channel", DR_IN, DT_ENUM, u"-1", kChannels, 0x103, u"MIDI Channel"},
      {u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0x100, u""},
      {u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0x100, u""},
      {u"MIDI Controller ID", DR_IN, DT_ENUM, u"-1", kControllerEnumList, 0x101, u""},
      {u"Ignore Program Change", DR_IN, DT_BOOL, u"0", u"", 0x100, u""},
      {u"MIDI NRPN", DR_IN, DT_ENUM, u"0", u"range 0,16255", 0x100, u""},
  };
}

// `first` is taken by value, so the rows are appended to this function's own copy and `own` keeps
// its order behind them.
std::vector<PinRow> With(std::vector<PinRow> first, const std::vector<PinRow>& own) {
  first.insert(first.end(), own.begin(), own.end());
  return first;
}

// "patchValue" stands twice in each control, as an input (0x10100) and an output (0x10500) of the
// same datatype, so only the position tells the twins apart. "Text Out" is the one output here
// whose default is "0" and not empty.
std::vector<TypeRow> Types() {
  return {
      {u"Slider", 405, 32828, 0x1180,
       With(
           ControlPins(),
           {
               {u"Signal Out", DR_OUT, DT_AUDIO, u"", u"", 0x2000000, u""},
               {u"Lo Value", DR_IN, DT_FLOAT, u"0", u"", 0x100, u""},
               {u"Hi Value", DR_IN, DT_FLOAT, u"10", u"", 0x100, u""},
               {u"Appearance", DR_IN, DT_ENUM, u"1",
                u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button "
                u"(toggle),Plain Button, Small Knob, Small Button, Small Button (Toggle)",
                0x40000, u"Sets the appearance of the control"},
               {u"Show Readout", DR_IN, DT_BOOL, u"1", u"", 0x40000, u"Adds text readout of value"},
               {u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x40000, kTitleNotes},
               {u"patchValue", DR_IN, DT_FLOAT, u"0", u"", 0x10100, u""},
               {u"patchValue", DR_OUT, DT_FLOAT, u"", u"", 0x10500, u""},
               {u"Hint", DR_OUT, DT_TEXT, u"", u"", 0x40400, u""},
           })},
      {u"Text Entry", 406, 32828, 0x1180,
       With(ControlPins(),
            {
                {u"Text Out", DR_OUT, DT_TEXT, u"0", u"", 0x2000000, u""},
                {u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x40000, kTitleNotes},
                {u"patchValue", DR_IN, DT_TEXT, u"0", u"", 0x10100, u""},
                {u"patchValue", DR_OUT, DT_TEXT, u"", u"", 0x10500, u""},
                {u"Hint", DR_OUT, DT_TEXT, u"", u"", 0x40400, u""},
            })},
      {u"List Entry", 407, 32828, 0x1180,
       With(ControlPins(),
            {
                {u"Choice", DR_OUT, DT_ENUM, u"", u"", 0x2000000,
                 u"Connect this to any input needing a list of values"},
                {u"Appearance", DR_IN, DT_ENUM, u"0",
                 u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary "
                 u"Switch, Rotary (No Text), Up/Down Select",
                 0x40000, u"Sets the appearance of the control"},
                {u"Show Title On Panel", DR_IN, DT_BOOL, u"1", u"", 0x40000, kTitleNotes},
                {u"patchValue", DR_IN, DT_ENUM, u"0", u"", 0x10100, u""},
                {u"patchValue", DR_OUT, DT_ENUM, u"", u"", 0x10500, u""},
                {u"Hint", DR_OUT, DT_TEXT, u"", u"", 0x40400, u""},
            })},
      {u"Switch (1->Many)",
       438,
       239,
       0x1100,
       {
           {u"Choice", DR_IN, DT_ENUM, u"0", u"{AUTO}", 0x0, kChoiceNotes},
           {u"Input", DR_IN, DT_AUDIO, u"0", u"", 0x200, u""},
           {u"Spare Output", DR_OUT, DT_AUDIO, u"", u"", 0x4C, u""},
       }},
      {u"Switch (Many->1)",
       439,
       239,
       0x1100,
       {
           {u"Choice", DR_IN, DT_ENUM, u"0", u"{AUTO}", 0x0, kChoiceNotes},
           {u"Output", DR_OUT, DT_AUDIO, u"", u"", 0x0, u""},
           {u"Spare Input", DR_IN, DT_AUDIO, u"", u"", 0x24C, u""},
       }},
  };
}

// Each type is checked twice over: first the record found by its id, then the pins that a freshly
// created module lists about itself.
TEST(ControlPinsTest, RecordsAndPinTables) {
  ModuleDatabase registry;
  RegisterControlsModules(registry);
  // The loop keeps the temporary vector alive until it ends, so `type` stays valid throughout.
  for (const TypeRow& type : Types()) {
    // The trace needs narrow text. The id is copied one character at a time, which keeps it
    // readable because these ids are plain ASCII.
    SCOPED_TRACE(std::string(type.id, type.id + std::char_traits<char16_t>::length(type.id)));
    Module_Info* info = registry.FindModule(type.id);
    // A missing type ends the whole test here, since `info` is dereferenced next; the types after
    // it then go unchecked.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetNameStringId(), type.name_id);
    EXPECT_EQ(info->GetGroupStringId(), type.group_id);
    EXPECT_EQ(info->GetFlags(), type.flags);
    // The record keeps its own pin list, apart from the one the module declares below. A wrong
    // count here is reported and the test goes on.
    EXPECT_EQ(info->dsp_pins().size(), type.pins.size());
    // The test owns the module. It is created before `declared`, so it is destroyed after the pin
    // objects.
    std::unique_ptr<ug_base> module(info->CreateDspObject());
    ASSERT_NE(module, nullptr);
    std::vector<std::unique_ptr<InterfaceObject>> declared;
    module->ListInterface(declared);
    // Has to stop the test on a mismatch, because the loop below indexes `declared` by the
    // expected table's size.
    ASSERT_EQ(declared.size(), type.pins.size());
    for (std::size_t id = 0; id < type.pins.size(); ++id) {
      SCOPED_TRACE(id);
      const PinRow& row = type.pins[id];
      const InterfaceObject* pin = declared[id].get();
      EXPECT_EQ(pin->GetNameRef(), row.name);
      EXPECT_EQ(pin->GetDirection(), row.direction);
      EXPECT_EQ(pin->GetDatatype(), row.datatype);
      EXPECT_EQ(pin->GetDefaultRef(), row.default_text);
      EXPECT_EQ(pin->GetMetadataRef(), row.list);
      // The whole flag word must match, so an extra bit fails as surely as a missing one.
      EXPECT_EQ(pin->GetFlags(), row.flags);
      EXPECT_EQ(pin->GetNotes(), row.notes);
    }
  }
}

}  // namespace
}  // namespace control_pins_test
