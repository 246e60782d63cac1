// "Text Entry": the run-time half of a panel text field. The field sets the module's text patch
// parameter, which arrives on the "patchValue" input; the module copies each new text and sends
// it on "Text Out" to every input wired there, timed at the sample it arrived at. Between texts
// it sleeps. "Show Title On Panel" belongs to the panel side; each module binds it to a member of
// its own.
//
// Audio thread once open. Copying a text allocates when it is longer than any before, as text
// values of the patch memory do.
#pragma once

#include <string>

#include "engine/ug_control.h"
#include "kit/module_kit.h"

class ug_text_entry : public kit::Module<ug_text_entry, ug_control> {
 public:
  enum PinId {
    kTextOut = 6,
    kShowTitleOnPanel = 7,
    kPatchValue = 8,
    kPatchValueGui = 9,
    kHint = 10,
  };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Only "patchValue" counts: the text is copied and sent at the module's clock.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

 private:
  std::u16string patch_value_;
  std::u16string text_;
  bool show_title_on_panel_ = true;
};
