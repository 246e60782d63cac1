// Ctl_Combo: the design object of "List Entry". The user picks one item of a list on the panel;
// the list is the enum list of the plug "Choice" is wired to ("<none>" when it is not wired or
// that list is empty). The value is the GUI value of the GUI-side "patchValue" plug (pin 10),
// which the patch memory joins to the module's patch parameter, so a choice reaches the run-time
// module (ug_combobox) and the host through it.
//
// "Appearance" chooses the form: 0 Combo Box (CMyCombobox), 1 LED Stack (a step button beside a
// column of read-only "led" images), 2 Labeled LED Stack (the same with the item texts), 3
// Selector (a step button and a label showing the item), 4 Button Stack (latching "button_sm"
// images with their texts), 5 Rotary Switch (a "switch_rotary" knob with the item texts around
// it, a line to each), 6 Rotary (No Text) (the knob alone), 7 Up/Down Select ("arrow_left" and
// "arrow_right" beside a label); other values an empty group. Image controls reach the value
// through control_mapper_bmc_enum: +1 next, -1 previous, 0 the given item, 3 the 0..1 position.
//
// The stacks and the rotary switch build one image, label and line per item: at most
// kMaxBuiltItems items (a "range" list may declare millions); the combo box lists up to its own
// limit.
//
// A list change announced by the wired plug (code 27) rebuilds the panel unless the form is the
// combo box, which reloads its items instead (notification 37); a value set on that plug (code
// 47) becomes the value. The value's own enum list follows the wired plug's, so the patch
// parameter (and the host) list the same items. Stored form: CControl's (the CUG part, then the
// panel rectangle).
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "document/control.h"
#include "engine/enum_list.h"
#include "platform/gfx/geometry.h"
#include "values/variable.h"

// The rotary switch's layout of n items around a knob: the labels on a circle of radius `radius`
// (35, or more for long lists on two sides), one side (right) or two (right, then left); knob
// angles from `start` by `step` (radians, 0 pointing right, clockwise on the screen).
struct RotaryLayout {
  struct Item {
    float x = 0.0f;  // the label's reference point
    float y = 0.0f;
    std::vector<wv::gfx::POINT> line;  // inner point, outer point, and the bend (x, y) if any
  };
  int k = 0;  // the items on the first side
  int m = 0;  // two sides: the steps of a half turn; one side: 0
  bool two_sides = false;
  float s = 0.0f;     // the label spacing
  float half = 0.0f;  // half the height of the first side's labels
  float radius = 35.0f;
  float start = 0.0f;
  float step = 0.0f;
  std::vector<Item> items;
};

// The layout of `n` items with a label style `style_size` pixels high round a knob `knob_width`
// wide (the lines start at 0.4 of it).
RotaryLayout ComputeRotaryLayout(int n, float style_size, int knob_width);
// The top-left corner of a label (lw x lh) whose reference point is (x, y): centred above or
// below at the top and bottom, beside the point on the right and the left.
wv::gfx::POINT RotaryLabelCorner(float x, float y, int lw, int lh);

class Ctl_Combo : public CControl {
 public:
  // The GUI-side "patchValue" plug.
  static constexpr int kPatchValuePin = 10;
  // The most items the stacks and the rotary switch build.
  static constexpr int kMaxBuiltItems = 128;

  Ctl_Combo() : Ctl_Combo(nullptr) {}
  explicit Ctl_Combo(Module_Info* type);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  // CUG's, then the value's list becomes the wired plug's (see SyncList).
  void Initialise(bool loaded) override;
  void CreatePanelGui(CVisualOb* parent, std::map<int, HasGuiPins*>* pin_owners) override;
  void OnPlugEvent(IPlug* plug, IPlug* source, int code) override;

  // The 16-bit value, sign-extended (patch ignored); SetIntValue tells everyone.
  void SetIntValue(int patch, int value) override;
  int GetIntValue(int patch) override;
  void SetValueFromText(int patch, const std::u16string& text) override;
  std::u16string GetValueText(int patch) override;
  using CControl::GetValueText;
  using CControl::SetValueFromText;

  // The wired plug's list, or "<none>".
  std::u16string GetEnumList() override;
  void OnFeatureChanged(generic_feature* feature) override;

  // "Appearance" read as a number; 0 without the plug or for text that is not one.
  int Appearance();

 private:
  variable_base<short, MetaData_enum>* Value();
  // The value's enum list takes GetEnumList; the patch memory's mapper hands a new list on to the
  // patch parameter, through which the host maps its positions to the items.
  void SyncList();
  // The items the stacks and the rotary switch build: at most kMaxBuiltItems.
  std::vector<enum_entry> BuiltItems();
  void BuildStack(CVisualOb* stack, int appearance);
  void BuildRotary(CVisualOb* stack, bool with_text);
};
