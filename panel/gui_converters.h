// The panel-side converters: invisible panel objects with GUI pins (GuiObjectNonVisibleBase) that
// translate one panel value into another. They are no module types: the hosted plug-in's
// parameter table makes them and joins their pins. Each reacts to its pins' update delegates:
// *publish* sets its own output pin (its watchers hear it), *write back* sets the value an input
// pin watches (the source and its other watchers hear it).
//
// - ui_conv_bool_int: bool in (0) <-> int out (1).
// - ui_conv_int_text: int in (0) <-> text out (1), "%d" and the leading number of a text.
// - ui_conv_float_text: float in (0), text out (1), decimals in (2). A text that reads back as the
//   value last shown never moves the float (1.23 typed over a shown 1.23 keeps 1.23456).
// A text that no number starts (TypedFloat, TypedInteger) leaves the value as it was.
// - ui_conv_automation_text: an automation id (kind in the top byte, number in the low 16 bits)
//   in (0) shown as its controller's name on a text pin that its creator joins directly.
//
// GUI thread only.
#pragma once

#include <string>

#include "panel/non_visual_ob.h"
#include "values/gui_pin_typed.h"

class ui_conv_bool_int final : public GuiObjectNonVisibleBase {
 public:
  ui_conv_bool_int();
  GuiPinIn<bool>& BoolIn() { return in_; }
  GuiPinOut<int>& IntOut() { return out_; }

 private:
  GuiPinIn<bool> in_;
  GuiPinOut<int> out_;
};

class ui_conv_int_text final : public GuiObjectNonVisibleBase {
 public:
  ui_conv_int_text();
  GuiPinIn<int>& IntIn() { return in_; }
  GuiPinOut<std::u16string>& TextOut() { return out_; }

 private:
  GuiPinIn<int> in_;
  GuiPinOut<std::u16string> out_;
};

class ui_conv_float_text final : public GuiObjectNonVisibleBase {
 public:
  ui_conv_float_text();
  GuiPinIn<float>& ValueIn() { return value_; }
  GuiPinOut<std::u16string>& TextOut() { return text_; }
  GuiPinIn<int>& DecimalsIn() { return decimals_; }

 private:
  void ShowValue();
  void OnTextChanged();

  GuiPinIn<float> value_;
  GuiPinOut<std::u16string> text_;
  GuiPinIn<int> decimals_;
  float last_parsed_ = 0.0f;
};

class ui_conv_automation_text final : public GuiObjectNonVisibleBase {
 public:
  ui_conv_automation_text();
  GuiPinIn<int>& IdIn() { return id_; }
  // Not in the pin table: the creator joins it directly.
  GuiPinOut<std::u16string>& TextOut() { return text_; }

  // The text of an automation id.
  static std::u16string TextOf(int automation_id);

 private:
  GuiPinIn<int> id_;
  GuiPinOut<std::u16string> text_;
};
