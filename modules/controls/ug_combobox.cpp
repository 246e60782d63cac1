/*
 * Copies the stored patch value to the "Choice" output whenever it changes. ListInterface binds
 * the input to patch_value_ and the output to choice_, so OnPlugStateChange only has to copy one
 * member to the other and send the pin. Open leaves SleepProcess as the process, so everything
 * after it is driven by events.
 */
#include "modules/controls/ug_combobox.h"

#include "engine/module_registry.h"
#include "engine/uplug.h"

ug_combobox::ug_combobox() { flags |= UGF_NEVER_SLEEP; }

// Pins: the six of ug_control, then the list entry's own from plug 6.
void ug_combobox::ListInterface(kit::PinList& pins) {
  // The base pins go first because PinId counts on them: "Choice" is 6, and the "patchValue"
  // input, fourth in the list below, is 6 + 3 = 9. Moving a pin means changing PinId too.
  ug_control::ListInterface(pins);
  kit::Declare(
      pins,
      {
          kit::EnumOut(u"Choice", &choice_, u"", IO_AUTOCONFIGURE_PARAMETER)
              .Notes(u"Connect this to any input needing a list of values"),
          kit::EnumIn(u"Appearance", &appearance_,
                      u"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary "
                      u"Switch, Rotary (No Text), Up/Down Select",
                      IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Sets the appearance of the control"),
          kit::BoolIn(u"Show Title On Panel", &show_title_on_panel_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Leaves control's title blank on Control Panel"),
          kit::EnumIn(u"patchValue", &patch_value_, u"", IO_PATCH_STORE | IO_PRIVATE).Default(u"0"),
          kit::EnumOut(u"patchValue", nullptr, u"",
                       IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE),
          kit::TextOut(u"Hint", nullptr, IO_MINIMISED | IO_UI_COMMUNICATION),
      });
}

// State.
int ug_combobox::Open() {
  ug_base::Open();
  SetProcess(&ug_base::SleepProcess);
  return 0;
}

// Events.
void ug_combobox::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  // Two pins are named "patchValue", so the test goes by id: 9 is the input, 10 the output.
  if (wire == nullptr || wire->to != FindPlugById(kPatchValue)) return;
  choice_ = patch_value_;
  if (UPlug* out = FindPlugById(kChoice)) SendPinValue(clock, out);
}

// Registration, last. The panel layer's registration gives the type its design object; until
// then it has the plain one.
const kit::ModuleType ug_combobox::kType{
    .id = u"List Entry",
    .class_name = u"ug_combobox",
    .name_string_id = 407,
    .group_string_id = 32828,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
