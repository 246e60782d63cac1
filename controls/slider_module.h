// Ctl_Slider: the design object of "Slider". It puts one value control on the panel, chosen by
// the "Appearance" plug, and a text readout below it when "Show Readout" is on:
//
//   -1 None (no control), 0 Plain Slider (CMySliderCtrl), 1 Vert Slider "vslider_med",
//   2 Horiz Slider "hslider_med", 3 Knob "knob_med", 4 Button "button", 5 Button (toggle)
//   "button" latching, 6 Plain Button (CMyButton), 7 Small Knob "knob_sm", 8 Small Button
//   "button_sm", 9 Small Button (Toggle) "button_sm" latching; 10 and above as None.
//
// The value is not kept here: it is the GUI value of the module's GUI-side "patchValue" plug (pin
// 13), which the patch memory joins to the module's patch parameter (id 0), so a change reaches
// the run-time module (ug_slider) and the host through that parameter. The skinned controls are
// bound straight to the parameter's fields (15 normalised, 3 menu items, 4 menu selection, and
// 14 grab through their "Mouse Down" input, so a press and its release are the host's edit)
// through the panel's GuiPatchAutomator; the plain slider, the plain button and the readout watch
// this object's parameter part (the slider and the button grab it while pressed).
//
// The button appearances (4, 5, 6, 8, 9) read back the nearer bound of the range (a tie gives the
// maximum). Stored form: CControl's (the CUG part, then the panel rectangle).
//
// GUI thread only.
#pragma once

#include <string>

#include "document/control.h"
#include "values/metadata_ranged.h"
#include "values/variable.h"

class Ctl_Slider : public CControl {
 public:
  // The GUI-side "patchValue" plug.
  static constexpr int kPatchValuePin = 13;

  Ctl_Slider() : Ctl_Slider(nullptr) {}
  explicit Ctl_Slider(Module_Info* type);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  void CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>* pin_owners) override;
  bool IsPanelControl() override { return true; }
  bool ReservedQuery1() override { return true; }

  // The value of the "patchValue" GUI value (patch ignored); SetFloatValue tells everyone.
  void SetFloatValue(int patch, double value) override;
  void SetValueFromText(int patch, const std::u16string& text) override;
  float GetFloatValue(int patch) override;
  using CControl::SetValueFromText;

  // The 0..1 position over the GUI value's range.
  float GetNormalised() override;
  void SetNormalised(float position) override;
  std::u16string GetTextAt(float position) override;

  // Index 0: "Short Name" bound to the title, flags 0.
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  void OnFeatureChanged(generic_feature* feature) override;

  // The appearance as built: "Appearance" read as a number, low 16 bits; 0 without the plug.
  int Appearance();
  // The skin image of a skinned appearance; empty for the others.
  static const char16_t* ImageOf(int appearance);

 private:
  variable_base<float, MetaData_ranged<float>>* Value();
};
