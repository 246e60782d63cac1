// "List Entry": the run-time half of the panel's list control (combo box, LED and button stacks,
// selector, rotary switch, ...). The user's choice is the module's patch parameter, which
// arrives on the "patchValue" input; the module copies each new value to its "Choice" output, an
// enum output whose list is that of the input it is wired to, and sends it there at the sample
// it arrived at. It does no audio work: it sleeps between values, and the voice system never
// puts it to sleep.
//
// "Appearance" and "Show Title On Panel" belong to the panel side; each module binds them to
// members of its own.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "engine/ug_control.h"
#include "kit/module_kit.h"

class ug_combobox : public kit::Module<ug_combobox, ug_control> {
 public:
  enum PinId {
    kChoice = 6,
    kAppearance = 7,
    kShowTitleOnPanel = 8,
    kPatchValue = 9,
    kPatchValueGui = 10,
    kHint = 11,
  };
  static const kit::ModuleType kType;

  ug_combobox();
  void ListInterface(kit::PinList& pins) override;
  // The module runs only when an event arrives.
  int Open() override;
  // Only "patchValue" counts: "Choice" takes the value and sends it at the module's clock.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

 private:
  std::int16_t patch_value_ = 0;
  std::int16_t choice_ = 0;
  std::int16_t appearance_ = 0;
  bool show_title_on_panel_ = true;
};
