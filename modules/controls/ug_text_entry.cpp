#include "modules/controls/ug_text_entry.h"

#include "engine/module_registry.h"
#include "engine/uplug.h"

// Pins: the six of ug_control, then the text entry's own from plug 6.
void ug_text_entry::ListInterface(kit::PinList& pins) {
  ug_control::ListInterface(pins);
  kit::Declare(
      pins,
      {
          kit::TextOut(u"Text Out", &text_, IO_AUTOCONFIGURE_PARAMETER).Default(u"0"),
          kit::BoolIn(u"Show Title On Panel", &show_title_on_panel_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Leaves control's title blank on Control Panel"),
          kit::TextIn(u"patchValue", &patch_value_, IO_PATCH_STORE | IO_PRIVATE).Default(u"0"),
          kit::TextOut(u"patchValue", nullptr, IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE),
          kit::TextOut(u"Hint", nullptr, IO_MINIMISED | IO_UI_COMMUNICATION),
      });
}

// Events. ug_control's SleepProcess keeps the module off the run list between texts.
void ug_text_entry::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  if (wire == nullptr || wire->to != FindPlugById(kPatchValue)) return;
  text_ = patch_value_;
  if (UPlug* out = FindPlugById(kTextOut)) SendPinValue(clock, out);
}

// Registration, last. The panel layer's registration gives the type its design object; until
// then it has the plain one.
const kit::ModuleType ug_text_entry::kType{
    .id = u"Text Entry",
    .class_name = u"ug_text_entry",
    .name_string_id = 406,
    .group_string_id = 32828,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
