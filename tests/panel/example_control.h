// The control type of docs/ARCHITECTURE.md, "Adding a control type", compiled and registered by
// control_kit_test.cpp; keep the two copies the same.
#pragma once

#include "engine/module_registry.h"
#include "panel/control_kit.h"
#include "platform/gfx/device_context.h"
#include "values/gui_pin_typed.h"

// "Example Lamp": a lamp that lights while its "On" pin is true.
class ExampleLamp : public kit::Control<ExampleLamp>, public HasGuiPins {
 public:
  enum PinId { kOn = 0, kColour = 1 };  // pin ids: the order of the declarations
  static const kit::ControlType kType;

  ExampleLamp() {
    on_.Attach(this, kOn, new GuiPinUpdateDelegate_A([this] { InvalidateAll(false); }));
    colour_.Attach(this, kColour, new GuiPinUpdateDelegate_A([this] { InvalidateAll(false); }));
  }
  wv::gfx::SIZE Measure(int available_width, int available_height) override {
    return ClampMeasuredSize(16, 16, available_width, available_height, 0, 0);
  }
  void Paint(wv::gfx::DeviceContext& dc) override {
    dc.FillRect(GetClientArea(), wv::gfx::Brush(on_.GetValue() ? colour_.GetValue() : 0));
  }

 private:
  GuiPinIn<bool> on_;
  GuiPinIn<int> colour_;
};

// In the control's .cpp file, last:
inline const kit::ControlType ExampleLamp::kType{
    .id = u"Example Lamp",
    .display_text = u"Sub-Controls/Example Lamp",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .gui_pins = {kit::BoolIn(u"On", nullptr), kit::IntIn(u"Colour", nullptr).Default(u"255")},
};
