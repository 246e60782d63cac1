/*
 * Puts a value control and its readout on the panel and converts between the value, its 0..1
 * position and its text. The value lives in the GUI value of one of the module's plugs, which
 * Value() looks up for each call, so the methods allow for its absence. Writes store into that GUI
 * value and then call OnValueChanged for the watchers of this object. Reads go through
 * GetFloatValue, which snaps button appearances to a bound, and GetNormalised builds on that
 * result.
 */
#include "controls/slider_module.h"

#include <cmath>

#include "controls/image_controls.h"
#include "controls/my_button.h"
#include "controls/my_edit.h"
#include "controls/slider_spin.h"
#include "document/plug.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "panel/automation_decorator.h"
#include "panel/groups.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "platform/text/numbers.h"

namespace slider_module_cpp {
namespace {

constexpr int kReadoutWidthChars = 5;

// Must agree with what CreatePanelGui builds: 6 is the CMyButton, and 4, 5, 8 and 9 take the
// button images. 7 is a knob and stays continuous, so a plain range test would not do.
bool IsButtonAppearance(int appearance) {
  return appearance == 4 || appearance == 5 || appearance == 6 || appearance == 8 ||
         appearance == 9;
}

// A plug's value as a number, low 16 bits; `missing` without the plug.
int PlugShort(CUG& module, std::u16string_view name, int missing) {
  IPlug* plug = module.FindPlugByName(name);
  if (plug == nullptr) return missing;
  // The cast keeps the sign of the low 16 bits: -1 stays -1, 65535 becomes -1 and 65540 becomes 4.
  return static_cast<short>(StringToInt(plug->GetDefaultValue(), 10));
}

}  // namespace
}  // namespace slider_module_cpp

// GetNormalised, SetNormalised and GetTextAt test for this datatype; with another one they fall
// back to generic_parameter's versions.
Ctl_Slider::Ctl_Slider(Module_Info* type) : CControl(type) { SetDatatype(DT_DOUBLE); }

const wv::ClassRecord& Ctl_Slider::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Slider", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Slider>};
  return record;
}

// Null when the plug is missing or its GUI value has another type, so callers must test the
// result.
variable_base<float, MetaData_ranged<float>>* Ctl_Slider::Value() {
  IPlug* plug = FindPlugById(kPatchValuePin);
  if (plug == nullptr) return nullptr;
  return dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(plug->GetGuiValue());
}

int Ctl_Slider::Appearance() { return slider_module_cpp::PlugShort(*this, u"Appearance", 0); }

// A button and its toggle form share an image; CreatePanelGui tells them apart by setting latching
// for 5 and 9.
const char16_t* Ctl_Slider::ImageOf(int appearance) {
  switch (appearance) {
    case 1:
      return u"vslider_med";
    case 2:
      return u"hslider_med";
    case 3:
      return u"knob_med";
    case 4:
    case 5:
      return u"button";
    case 7:
      return u"knob_sm";
    case 8:
    case 9:
      return u"button_sm";
    default:
      return u"";
  }
}

void Ctl_Slider::CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>*) {
  if (parent == nullptr) return;
  auto* group = new CGroupStack();
  group->SetSpacing(0, 0);
  group->SetFlags(VO_OWNED | VO_HINT_FROM_PARENT | VO_CENTER_H, true);
  // The group joins the parent before its controls are made, because FindPatchAutomator below
  // starts its search from the group.
  parent->AddChild(group);

  // An appearance of -1 or 10 matches neither branch below, so no control is made, but the readout
  // is still decided on its own.
  const int appearance = Appearance();
  if (appearance == 0 || appearance == 6) {
    CVisualOb* control = nullptr;
    if (appearance == 0) {
      auto* slider = new CMySliderCtrl();
      slider->SetParameter(this);
      control = slider;
    } else {
      auto* button = new CMyButton(u"");
      button->SetParameter(this);
      control = button;
    }
    group->AddOwnedChild(control);
    control->SetTabIndex(1);
  } else if (appearance >= 1 && appearance <= 9) {
    auto* control = new CMyBmpCtrl3();
    control->FilenamePin().SetValueFromText(ImageOf(appearance));
    control->latching = appearance == 5 || appearance == 9;
    // Without a patch memory, a parameter or an automator the control is still added with its
    // image and hint, but its pins stay unconnected.
    CPatchManager* manager = GetPatchManager();
    PatchParameter_base* parameter = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
    GuiPatchAutomator* automator = FindPatchAutomator(group);
    control->HintPin().SetValueFromText(GetHint());
    if (parameter != nullptr && automator != nullptr) {
      const int handle = parameter->UniqueSnowflake::GetHandle();
      automator->ConnectGuiPin(handle, FT_NORMALIZED, &control->AnimationPositionPin(), false);
      automator->ConnectGuiPin(handle, FT_MENU_ITEMS, &control->MenuItemsPin(), false);
      automator->ConnectGuiPin(handle, FT_MENU_SELECTION, &control->MenuSelectionPin(), false);
      // A press grabs the parameter and the release lets it go: the host hears the edit.
      automator->ConnectGuiPin(handle, FT_GRAB, &control->MouseDownIn(), false);
    }
    group->AddOwnedChild(control);
    control->SetTabIndex(1);
  }

  // A missing plug counts as 1, so the readout appears unless the plug holds something else.
  if (slider_module_cpp::PlugShort(*this, u"Show Readout", 1) != 1) return;
  auto* readout = new CMyEdit(DT_DOUBLE);
  readout->SetWidthInChars(slider_module_cpp::kReadoutWidthChars);
  group->AddOwnedChild(readout);
  readout->SetParameter(this);
  readout->SetTabIndex(2);
}

// Without a GUI value nothing is stored, yet the watchers are still told.
void Ctl_Slider::SetFloatValue(int, double value) {
  if (auto* v = Value()) v->SetValueAndNotifyAll(static_cast<float>(value));
  OnValueChanged(true);
}

void Ctl_Slider::SetValueFromText(int patch, const std::u16string& text) {
  SetFloatValue(patch, StringToDouble(text));
}

float Ctl_Slider::GetFloatValue(int) {
  auto* v = Value();
  if (v == nullptr) return 0.0f;
  const float value = v->GetValue();
  IPlug* appearance = FindPlugByName(u"Appearance");
  if (appearance == nullptr ||
      !slider_module_cpp::IsButtonAppearance(StringToInt(appearance->GetDefaultValue(), 10)))
    return value;
  const float maximum = v->GetMetaData()->GetMaximum();
  const float minimum = v->GetMetaData()->GetMinimum();
  // With bounds 0 and 10, a value of 4 lies 6 from the maximum and 4 from the minimum and reads as
  // 0, while 5 is equally far from both and reads as 10. Only the answer is snapped; the stored
  // value stays as it is.
  return std::fabs(maximum - value) <= std::fabs(minimum - value) ? maximum : minimum;
}

float Ctl_Slider::GetNormalised() {
  auto* v = Value();
  if (GetDatatype() != DT_DOUBLE || v == nullptr) return generic_parameter::GetNormalised();
  const float value = GetFloatValue(-1);
  const float minimum = v->GetMetaData()->GetMinimum();
  const float maximum = v->GetMetaData()->GetMaximum();
  // Equal bounds: 1 at or above them, 0 below (the quotient's infinities, without dividing).
  if (maximum == minimum) {
    // NaN fails the comparison below and would give 0, so it is caught first to match the answer
    // for unequal bounds.
    if (std::isnan(value)) return 1.0f;
    return value >= minimum ? 1.0f : 0.0f;
  }
  // In a range of -10 to 30, a value of 0 gives 10 / 40 = 0.25, and 50 gives 1.5, which is cut to
  // 1.
  const float p = (value - minimum) / (maximum - minimum);
  if (std::isnan(p)) return 1.0f;
  if (p > 1.0f) return 1.0f;
  if (p < 0.0f) return 0.0f;
  return p;
}

void Ctl_Slider::SetNormalised(float position) {
  auto* v = Value();
  if (GetDatatype() != DT_DOUBLE || v == nullptr) {
    generic_parameter::SetNormalised(position);
    return;
  }
  const float minimum = v->GetMetaData()->GetMinimum();
  const float maximum = v->GetMetaData()->GetMaximum();
  // The inverse of GetNormalised: in a range of -10 to 30, position 0.25 gives -10 + 40 x 0.25 =
  // 0.
  v->SetValueAndNotifyAll(minimum + (maximum - minimum) * position);
  OnValueChanged(true);
}

// Computes the text from the range alone, without reading or changing the current value: in a
// range of 0 to 10, position 0.25 gives "2.500".
std::u16string Ctl_Slider::GetTextAt(float position) {
  auto* v = Value();
  if (GetDatatype() != DT_DOUBLE || v == nullptr) return generic_parameter::GetTextAt(position);
  const float minimum = v->GetMetaData()->GetMinimum();
  const float maximum = v->GetMetaData()->GetMaximum();
  return wv::FormatWide("%.3f", static_cast<double>(minimum + (maximum - minimum) * position));
}

bool Ctl_Slider::GetFeatureInfo(int index, FeatureInfo* info) {
  // The index is tested first, so CUG is asked, and info filled, for index 0 alone.
  if (index != 0 || !CUG::GetFeatureInfo(index, info)) return false;
  info->flags = 0;
  return true;
}

void Ctl_Slider::OnFeatureChanged(generic_feature* feature) {
  // The title's own change (the "Short Name" feature) stays CUG's; the watchers hear of any.
  CUG::OnFeatureChanged(feature);
  OnValueChanged(true);
}
