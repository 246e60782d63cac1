// The design objects of the small display modules:
// - Ctl_LED ("LED Indicator") and Ctl_PeakMeter ("Peak Meter"): one read-only skinned image
//   ("led", "bar_graph1") whose animation position is bound to the normalised value of the
//   module's patch parameter (field 15), which the run-time module (ug_led, ug_peak_meter) sets.
//   The value (the GUI value of the GUI-side "patchValue" plug, pin 6) is one for all programs;
//   the peak meter reads it x 0.01.
// - Ctl_PushButton: the design object of an older button module, kept so that designs storing it
//   load; it puts nothing on the panel.
// - Ctl_VoltMeter ("Volt Meter"): a label on black showing the reading (pin 6's GUI value) as
//   CControl writes a float: "%.3f" below 1, "%.2f" below 100, else "%.1f"; one for all programs.
//
// Stored form of all four: CControl's (the CUG part, then the panel rectangle).
//
// GUI thread only.
#pragma once

#include "document/control.h"
#include "values/metadata_ranged.h"
#include "values/variable.h"

// What the LED and the peak meter share: the image and the reading's GUI value.
class MeterImageControl : public CControl {
 public:
  // The GUI-side "patchValue" plug.
  static constexpr int kReadingPin = 6;

  explicit MeterImageControl(Module_Info* type);
  void CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>* pin_owners) override;
  void OnFeatureChanged(generic_feature* feature) override;

 protected:
  // The reading as stored (0 without the plug).
  float Reading();
  virtual const char16_t* ImageName() const = 0;
};

class Ctl_LED : public MeterImageControl {
 public:
  Ctl_LED() : Ctl_LED(nullptr) {}
  explicit Ctl_LED(Module_Info* type) : MeterImageControl(type) {}
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  float GetFloatValue(int) override { return Reading(); }

 protected:
  const char16_t* ImageName() const override { return u"led"; }
};

class Ctl_PeakMeter : public MeterImageControl {
 public:
  Ctl_PeakMeter() : Ctl_PeakMeter(nullptr) {}
  explicit Ctl_PeakMeter(Module_Info* type) : MeterImageControl(type) {}
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  float GetFloatValue(int) override { return Reading() * 0.01f; }

 protected:
  const char16_t* ImageName() const override { return u"bar_graph1"; }
};

class Ctl_PushButton : public CControl {
 public:
  Ctl_PushButton() : Ctl_PushButton(nullptr) {}
  explicit Ctl_PushButton(Module_Info* type) : CControl(type) {}
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};

class Ctl_VoltMeter : public CControl {
 public:
  static constexpr int kReadingPin = 6;

  Ctl_VoltMeter() : Ctl_VoltMeter(nullptr) {}
  explicit Ctl_VoltMeter(Module_Info* type);
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  void CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>* pin_owners) override;
  float GetFloatValue(int patch) override;
  void OnFeatureChanged(generic_feature* feature) override;
};
