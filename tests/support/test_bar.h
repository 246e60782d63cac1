// "Test Bar": a test-only module type written with the module and the control kits. Its run-time
// module holds the value of its patch parameter ("patchValue", parameter 0); its design object is
// a CUG2 whose panel object, TestBar, draws a horizontal bar as long as the float GUI input
// "Level" (0..1 of its width), which is a parameter plug of the same parameter: the bar follows
// the parameter and a write into its pin (SetLevel, as a drag would) reaches the parameter. The
// plug "Show Title On Panel" decides whether the panel shows the module's title; the GUI output
// "Drag" carries what the user drags (SetDrag) to whatever is wired to it.
//
// RegisterTestBar registers both sides in the process-wide registry, once.
#pragma once

#include <string>

#include "kit/module_kit.h"
#include "panel/control_kit.h"
#include "platform/gfx/color.h"
#include "values/gui_pin.h"

class ug_test_bar : public kit::Module<ug_test_bar> {
 public:
  enum PinId { kPatchValue = 0, kLevel = 1, kShowTitle = 2, kDrag = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  float PatchValue() const { return patch_value_; }

 private:
  float patch_value_ = 0.0f;
  float level_ = 0.0f;
  bool show_title_ = true;
};

class TestBar : public kit::Control<TestBar>, public HasGuiPins {
 public:
  static const kit::ControlType kType;
  static constexpr wv::gfx::COLORREF kColour = 0x2060E0;

  void OnGuiPinUpdate(int pin_id, int index) override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void Paint(wv::gfx::DeviceContext& dc) override;

  // The value of the "Level" pin (0 without one).
  float Level() const;
  // Writes the pin as the user's drag would.
  void SetLevel(float level);
  // Writes the "Drag" output.
  void SetDrag(float value);
  int Updates() const { return updates_; }

 private:
  int updates_ = 0;
};

void RegisterTestBar();

// "Test Key Bar": a bar whose panel object takes the keyboard focus when clicked and keeps the
// characters it receives; it uses them all but the space (CVisualOb::MarkKeyUsed), as a control
// that types letters. It has no run-time module.
class KeyBar : public TestBar {
 public:
  bool WantsMouseClicks() override { return true; }
  bool AcceptsFocus() override { return true; }
  void KeyChar(unsigned ch, unsigned repeat, unsigned flags) override;
  std::u16string chars;
};

// Registers "Test Key Bar" (and "Test Bar"), once.
void RegisterKeyBar();
