// The design-side scalers and incrementors (kit: panel/gui_module_kit.h): "UiFloatScaler",
// "UiAnimationScaleDb", "Increment" and "Increment2". They compute one panel value from others in
// the change callbacks of their has_features part.
//
// GUI thread only.
#pragma once

#include <string_view>

#include "panel/gui_module_kit.h"

// "UiFloatScaler": Value Out = (Value In - Add) / Multiply by, and back. The arithmetic is done
// in double precision from the single-precision values. A "Multiply by" of exactly 0 moves
// nothing; a NaN one is not 0 and is divided by.
class ui_float_scaler final : public kit::GuiModule<ui_float_scaler> {
 public:
  enum PinId { kValueOut = 0, kMultiplyBy = 1, kAdd = 2, kValueIn = 3 };
  static const kit::GuiModuleType kType;
  explicit ui_float_scaler(Module_Info* type = nullptr);

  void Initialise(bool loaded) override;
  void OnControlValueChanged(generic_control* control) override;
  void OnFeatureChanged(generic_feature* feature) override;

 private:
  using Ranged = MetaData_ranged<float>;
  variable_addin<float, Ranged> value_out_{this};
  variable_addin<float, Ranged> multiply_by_{this};
  variable_addin<float, Ranged> add_{this};
  control_addin<float, Ranged> value_in_{this};
  bool busy_ = false;
};

// "UiAnimationScaleDb": a level in dB mapped to a 0..1 position of an animated image.
class ui_animation_scaler_db final : public kit::GuiModule<ui_animation_scaler_db> {
 public:
  enum PinId { kAnimationPosition = 0, kDb = 1 };
  static const kit::GuiModuleType kType;
  explicit ui_animation_scaler_db(Module_Info* type = nullptr);

  // The position of level `db`: three straight segments that meet at -3 dB (0.4) and -8.75 dB
  // (0.1125), limited to 0..1; NaN gives 0.
  static float PositionOfDb(float db);

  void OnControlValueChanged(generic_control* control) override;

 private:
  using Ranged = MetaData_ranged<float>;
  variable_addin<float, Ranged> position_{this};
  control_addin<float, Ranged> db_{this};
};

// What stepping a choice within an enum list needs: the first and last values, and the values
// before and after the current one (see StepNeighbours).
struct EnumStep {
  bool empty = true;
  int first = 0;
  int last = 0;
  int prev = 0;
  int next = 0;
};
// The neighbours of `current` in `list`: prev is the item before its first occurrence (first
// when it is the first item), next the item after its last occurrence (itself when it is the last
// item); a value not in the list has prev = last and next = first. A "range" list is computed
// from its bounds, never walked; a reversed one ("range 9,1") is empty, as walking it is.
EnumStep StepNeighbours(std::u16string_view list, int current);

// "Increment": steps the watched choice when a watched button is released (goes false).
class ui_incrementor final : public kit::GuiModule<ui_incrementor> {
 public:
  enum PinId { kValue = 0, kIncrement = 1, kDecrement = 2, kWrap = 3 };
  static const kit::GuiModuleType kType;
  explicit ui_incrementor(Module_Info* type = nullptr);

  void OnControlValueChanged(generic_control* control) override;
  void OnControlMetaDataChanged(generic_control* control) override;

 private:
  control_addin<short, MetaData_enum> value_{this};
  control_addin<bool, MetaData_none> increment_{this};
  control_addin<bool, MetaData_none> decrement_{this};
  variable<bool, MetaData_none> wrap_;
  // A button's observer tells its metadata and then its value when it connects: that value is
  // no release.
  bool increment_connecting_ = false;
  bool decrement_connecting_ = false;
};

// "Increment2": the same with the buttons as its own values, released when a watcher writes
// false into them.
class ui_incrementor2 final : public kit::GuiModule<ui_incrementor2> {
 public:
  enum PinId { kValue = 0, kIncrement = 1, kDecrement = 2, kWrap = 3 };
  static const kit::GuiModuleType kType;
  explicit ui_incrementor2(Module_Info* type = nullptr);

  void OnFeatureChanged(generic_feature* feature) override;

 private:
  control_addin<short, MetaData_enum> value_{this};
  variable_addin<bool, MetaData_none> increment_{this};
  variable_addin<bool, MetaData_none> decrement_{this};
  variable<bool, MetaData_none> wrap_;
};
