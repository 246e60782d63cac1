/*
 * Supplies a module type with a float parameter, a panel object that paints that value as a bar,
 * and a variant that records typed characters. The panel side holds no copy of the level: Paint
 * reads the pin each time, and a pin update only counts and asks for a redraw. RegisterTestBar or
 * RegisterKeyBar puts the types into the module database.
 */
#include "tests/support/test_bar.h"

#include <algorithm>

#include "document/ug.h"
#include "engine/module_registry.h"
#include "platform/gfx/device_context.h"
#include "values/gui_pin_typed.h"

// The entries stand in the order of PinId, 0 to 3, whose values TestBar passes to FindPin; change
// both together.
void ug_test_bar::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::FloatIn(u"patchValue", &patch_value_, IO_PATCH_STORE).Default(u"0.5"),
                         kit::FloatIn(u"Level", &level_, IO_PATCH_STORE | IO_UI_COMMUNICATION),
                         kit::BoolIn(u"Show Title On Panel", &show_title_).Default(u"1"),
                         kit::FloatOut(u"Drag", nullptr, IO_UI_COMMUNICATION),
                     });
}

void TestBar::OnGuiPinUpdate(int, int) {
  ++updates_;
  InvalidateAll(false);
}

wv::gfx::SIZE TestBar::Measure(int available_width, int available_height) {
  return ClampMeasuredSize(100, 16, available_width, available_height, 0, 0);
}

// The cast gives null both for a missing pin and for one of another type, so either case reads as
// 0.
float TestBar::Level() const {
  auto* pin = dynamic_cast<GuiPinIn<float>*>(FindPin(ug_test_bar::kLevel));
  return pin != nullptr ? pin->GetValue() : 0.0f;
}

void TestBar::SetLevel(float level) {
  if (auto* pin = dynamic_cast<GuiPinIn<float>*>(FindPin(ug_test_bar::kLevel))) {
    pin->SetValue(level);
  }
}

void TestBar::SetDrag(float value) {
  if (auto* pin = dynamic_cast<GuiPinOut<float>*>(FindPin(ug_test_bar::kDrag))) {
    pin->SetValue(value, nullptr);
  }
}

void TestBar::Paint(wv::gfx::DeviceContext& dc) {
  const wv::gfx::RECT area = GetClientArea();
  // Clamping keeps the bar inside the client area whatever the pin holds. The length drops its
  // fraction: a width of 50 at level 0.25 gives 12.
  const float level = std::clamp(Level(), 0.0f, 1.0f);
  const int length = static_cast<int>(static_cast<float>(area.Width()) * level);
  dc.FillRect(wv::gfx::RECT{area.left, area.top, area.left + length, area.bottom},
              wv::gfx::Brush(kColour));
}

const kit::ModuleType ug_test_bar::kType{
    .id = u"Test Bar",
    .class_name = u"ug_test_bar",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .design_factory = &CreateGuiDesignObject,
};

const kit::ControlType TestBar::kType{
    .id = u"Test Bar",
    .display_text = u"Test/Test Bar",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .gui_pins = {},
};

void RegisterTestBar() {
  // The initialiser of a local static runs once, even with concurrent callers, so repeated calls
  // register nothing twice.
  static const bool done = [] {
    kit::RegisterType<ug_test_bar>(GetModuleDatabase());
    kit::RegisterControl(GetModuleDatabase(), kit::FactoryEntryOf<TestBar>());
    return true;
  }();
  (void)done;
}

void KeyBar::KeyChar(unsigned ch, unsigned, unsigned) {
  chars.push_back(static_cast<char16_t>(ch));
  // A space is stored in chars like the rest, but is left unmarked as a key not used here.
  if (ch != u' ') MarkKeyUsed();
}

void RegisterKeyBar() {
  RegisterTestBar();
  // KeyBar inherits TestBar's kType, so it needs a description with an id of its own. It is static
  // because its address goes into the registry entry.
  static const kit::ControlType kKeyBar{
      .id = u"Test Key Bar",
      .display_text = u"Test/Test Key Bar",
      .flags = CF_PANEL_VIEW,
  };
  static const bool done = kit::RegisterControl(
      GetModuleDatabase(),
      {&kKeyBar, [](Module_Info*) -> CVisualOb* { return new KeyBar(); }, false});
  (void)done;
}
