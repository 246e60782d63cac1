// Drop-down list controls: an enum list shown in a drop-down list (wv::win::ComboBox), the chosen
// item's value written back. Items are the entries of an enum-list text (engine/enum_list.h):
// the text shown, the value kept as the item's data; selection and write-back always go by the
// item's value, never by its place. At most kMaxItems items are listed (a "range" list of
// millions of values would freeze the panel); a value beyond them selects item 0, as any value
// that no item carries does. An empty list selects nothing.
//
// - CMyCombobox: bound to a design parameter (ParamWatcher); list and value are the parameter's.
//   A choice writes the item's value as decimal text (SetValueFromText), the parameter grabbed
//   around the write (one edit for the host).
// - CMyComboBox2: observes a value with enum-list metadata (the feature "List") and a text-style
//   index ("Style"); the list entry makes it as a temporary in-place editor.
// - CMyComboBox3: GUI pins "Value" (int), "List of Values" (text) and "Style" (a style name).
//
// The window is the control's own rectangle and its list a popup below it (the window system's
// drop-down list), so the window does not cover, and take the clicks of, the controls below it.
// A wheel notch over the closed field steps the choice one row, as a notch steps a knob: away from
// the user the row above, towards the user the row below, none past an end; each row is a choice
// of its own (CMyCombobox: an edit the host hears).
// A temporary editor (SetDeleteOnFocusLoss) keeps itself while it writes a choice (the flag is set
// aside around the write) and ends with WndControl::DeleteLater when it loses the focus.
//
// Under the UI lock, like every panel object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/enum_list.h"
#include "panel/control_kit.h"
#include "panel/param_watcher.h"
#include "panel/window_control.h"
#include "values/control.h"
#include "values/feature.h"
#include "values/gui_pin_typed.h"

// What the three share: filling, selecting by value, the window, the keys and the focus.
class CMyDropListBase : public WndControl<wv::win::ComboBox> {
 public:
  // The NRPN range: no list shows more items.
  static constexpr int kMaxItems = 16384;

  // Clears the list, then lists the entries of `enum_list` (at most kMaxItems).
  void FillFromEnumList(std::u16string_view enum_list);
  // Selects the first item whose value is `value`; item 0 when none is; nothing in an empty list.
  void SelectByValue(int value);
  // The selected item's value (0 when none is selected).
  int SelectedValue() const;
  void SetWidthInChars(int characters) { width_in_chars_ = characters; }
  // The control ends itself when it loses the keyboard focus.
  void SetDeleteOnFocusLoss(bool on) { delete_on_focus_loss_ = on; }
  bool DeletesOnFocusLoss() const { return delete_on_focus_loss_; }

 protected:
  // Makes the window (a drop-down list of the control's rectangle) in `font`.
  void CreateDropList(const wv::gfx::Font& font);
  // The user chose an item (the reflected CBN_SELCHANGE).
  virtual void OnSelectionChosen() = 0;
  // Writes the chosen value with the delete flag set aside, then gives the window the focus.
  void WriteChoiceKeepingTheEditor(const std::function<void(int)>& write);
  // (widthInChars x character width, character height + 4 x SM_CYEDGE) of `style`.
  wv::gfx::SIZE CharacterBox(const SkinFontInfo& style);

  bool OnReflectedNotify(unsigned code) override;
  void OnKillFocus(wv::win::Window* new_focus) override;
  bool OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) override;

  int width_in_chars_ = 3;
  bool delete_on_focus_loss_ = false;
};

class CMyCombobox : public kit::Control<CMyCombobox, CMyDropListBase>, public ParamWatcher {
 public:
  static const kit::ControlType kType;

  // VO_FOCUSABLE and VO_FLEX_WIDTH.
  CMyCombobox() : CMyCombobox(wv::gfx::RECT{}) {}
  explicit CMyCombobox(const wv::gfx::RECT& rect);

  std::u16string GetHint() override;
  // The window in "control_edit", the parameter's list and value, VO_HAS_TOOLTIP with a
  // parameter, then the object's show.
  void Show() override;
  // Clamped between (SM_CXHSCROLL, h) and (SM_CXHSCROLL + widthInChars x character width, h),
  // h = character height + 4 x SM_CYEDGE, in "control_edit".
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // Selects the parameter's value (its value text read as a decimal integer).
  void OnParameterChanged() override;
  // Refills from the parameter's list, keeping the selected value when it is still listed.
  void OnParameterRangeChanged() override;

 protected:
  void OnSelectionChosen() override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
};

class CMyComboBox2 : public kit::Control<CMyComboBox2, CMyDropListBase>, public has_features {
 public:
  static const kit::ControlType kType;

  // VO_FOCUSABLE and VO_FLEX_HEIGHT.
  CMyComboBox2();
  ~CMyComboBox2() override;

  control_addin<short, MetaData_enum>& ListControl() { return list_control_; }
  control_addin<short, MetaData_enum>& StyleControl() { return style_control_; }

  // The window in the font of the style index, filled from the list value's metadata, its value
  // selected.
  void Show() override;
  wv::gfx::SIZE GetMinimumSize() override;
  // "List" (index 0) and "Style" (index 1).
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  // With a window: the list value selects its item.
  void OnControlValueChanged(generic_control* control) override;
  // With a window: the list value's metadata refills the list.
  void OnControlMetaDataChanged(generic_control* control) override;

  // Live instances, for the tests of the temporary editor's lifetime.
  static int InstanceCount();

 protected:
  void OnSelectionChosen() override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;

 private:
  control_addin<short, MetaData_enum> list_control_{this};
  control_addin<short, MetaData_enum> style_control_{this};
};

class CMyComboBox3 : public kit::Control<CMyComboBox3, CMyDropListBase>, public HasGuiPins {
 public:
  enum PinId { kValue = 0, kListOfValues = 1, kStyle = 2 };
  static const kit::ControlType kType;

  // VO_FOCUSABLE and VO_FLEX_HEIGHT.
  CMyComboBox3();
  ~CMyComboBox3() override;

  GuiPinIn<int>& ValuePin() { return value_; }
  GuiPinIn<std::u16string>& ListPin() { return list_; }
  GuiPinIn<std::u16string>& StylePin() { return style_; }

  // The window in the font named by the "Style" text (lower case), filled from "List of
  // Values", "Value" selected.
  void Show() override;
  wv::gfx::SIZE GetMinimumSize() override;
  // "Value" selects; "List of Values" refills (with a window) and selects; "Style" does nothing.
  void OnGuiPinUpdate(int pin_id, int index) override;

 protected:
  void OnSelectionChosen() override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;

 private:
  std::u16string StyleName();

  GuiPinIn<int> value_;
  GuiPinIn<std::u16string> list_;
  GuiPinIn<std::u16string> style_;
};
