/*
 * Puts a module's reading on the panel, as a skinned image or as a text label. The reading is the
 * float GUI value of one plug, and both kinds fetch it through the same helper each time they are
 * asked for their value. The image moves by a binding to the patch parameter's normalised value,
 * while the label is tied to the design object itself. A feature change is passed on as a value
 * change.
 */
#include "controls/meter_modules.h"

#include "controls/image_controls.h"
#include "document/plug.h"
#include "engine/interface_object.h"
#include "panel/automation_decorator.h"
#include "panel/text_label.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"

namespace meter_modules_cpp {
namespace {

// A missing plug, a plug without a GUI value and a value of another type than ranged float all end
// as null in the cast, so each of them reads as 0.
float ReadingOf(CUG& module, int pin) {
  IPlug* plug = module.FindPlugById(pin);
  auto* value =
      plug != nullptr
          ? dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(plug->GetGuiValue())
          : nullptr;
  return value != nullptr ? value->GetValue() : 0.0f;
}

}  // namespace
}  // namespace meter_modules_cpp

// MeterImageControl, Ctl_LED, Ctl_PeakMeter

MeterImageControl::MeterImageControl(Module_Info* type) : CControl(type) {
  SetDatatype(DT_DOUBLE);
  SetPatchCountField(1);
}

// The LED hands this on unchanged and the peak meter scales it, so a stored 50 is 50 for the one
// and 0.5 for the other.
float MeterImageControl::Reading() { return meter_modules_cpp::ReadingOf(*this, kReadingPin); }

void MeterImageControl::CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>*) {
  if (parent == nullptr) return;
  auto* image = new CMyBmpCtrl3();
  image->FilenamePin().SetValueFromText(ImageName());
  CPatchManager* manager = GetPatchManager();
  PatchParameter_base* parameter = manager != nullptr ? manager->FindParameter(this, 0) : nullptr;
  // The search starts at the parent because the image has not been added to it yet. Without an
  // automator or a parameter 0 the image is still added, only unbound.
  if (GuiPatchAutomator* automator = FindPatchAutomator(parent); automator && parameter) {
    automator->ConnectGuiPin(parameter->UniqueSnowflake::GetHandle(), FT_NORMALIZED,
                             &image->AnimationPositionPin(), false);
  }
  parent->AddOwnedChild(image);
  image->SetFlags(VO_READ_ONLY, true);
}

void MeterImageControl::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  OnValueChanged(true);
}

const wv::ClassRecord& Ctl_LED::RuntimeClass() {
  // The record names CControl as the base: MeterImageControl, which lies between, has no record of
  // its own.
  static const wv::ClassRecord record{"Ctl_LED", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_LED>};
  return record;
}

const wv::ClassRecord& Ctl_PeakMeter::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_PeakMeter", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_PeakMeter>};
  return record;
}

// Ctl_PushButton

const wv::ClassRecord& Ctl_PushButton::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_PushButton", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_PushButton>};
  return record;
}

// Ctl_VoltMeter

Ctl_VoltMeter::Ctl_VoltMeter(Module_Info* type) : CControl(type) {
  SetPatchCountField(1);
  SetDatatype(DT_DOUBLE);
}

const wv::ClassRecord& Ctl_VoltMeter::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_VoltMeter", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_VoltMeter>};
  return record;
}

void Ctl_VoltMeter::CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>*) {
  if (parent == nullptr) return;
  auto* label = new CMyTextLabel(u"", wv::gfx::RECT{}, false);
  label->SetFlags(VO_FLEX_WIDTH, true);
  label->SetBackgroundColour(0);
  parent->AddOwnedChild(label);
  // The label starts with no text and an empty rectangle; this link is what gives it a value to
  // show.
  label->SetParameter(this);
}

float Ctl_VoltMeter::GetFloatValue(int) { return meter_modules_cpp::ReadingOf(*this, kReadingPin); }

void Ctl_VoltMeter::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  OnValueChanged(true);
}
