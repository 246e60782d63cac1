// Control mappers: the link between a skinned bitmap control (CMyBmpCtrl) and a design parameter.
// The control hands its position (0..1) to the mapper when the user changes it and asks the
// mapper for the position to show; the mapper writes the parameter and, watching it, moves the
// control when the parameter changes.
//
// control_mapper_bmc_enum turns an enumeration parameter into:
// - mode 3: a selector image over the whole list (the position is the value's index, normalised;
//   any position sets the parameter through SetNormalised);
// - mode 1 / any other mode: "next" / "previous" buttons (a press steps the value through the
//   list, wrapping); with an item text, a switch for that one item instead (it shows 1.0 exactly
//   while the value text equals the item text, and a press sets that text).
// A "range" list is stepped from its bounds, never walked value by value.
//
// GUI thread only, under the UI lock like every panel object.
#pragma once

#include <string>

#include "panel/param_watcher.h"

class CMyBmpCtrl;

class control_mapper {
 public:
  virtual ~control_mapper() = default;
};

class control_mapper_bmc : public control_mapper {
 public:
  // The user moved the control to `position` (0..1).
  virtual void SetPosition(float position) = 0;
  // The position the control shows (0..1).
  virtual float GetPosition() { return 0.0f; }
  virtual void OnContextMenuCommand(int view_kind, int id) {}
  virtual std::u16string GetHint() { return {}; }
  // The user pressed the control (`grabbed`) or released it.
  virtual void SetGrabbed(bool grabbed) {}

  // The control this mapper drives; its constructor stores itself here.
  CMyBmpCtrl* control = nullptr;
};

class control_mapper_bmc_enum : public control_mapper_bmc, public ParamWatcher {
 public:
  static constexpr int kSelector = 3;
  static constexpr int kNext = 1;
  static constexpr int kPrevious = -1;

  // Watches `parameter` (may be null) at once.
  control_mapper_bmc_enum(generic_parameter* parameter, int mode, std::u16string item_text);
  ~control_mapper_bmc_enum() override;

  void SetPosition(float position) override;
  float GetPosition() override;
  std::u16string GetHint() override;
  // The parameter's SetGrabbed.
  void SetGrabbed(bool grabbed) override;
  void OnParameterChanged() override;

  int Mode() const { return mode_; }

 private:
  // The value after (forward) or before the current one in the list, wrapping; false when the
  // list has no entries.
  bool StepValue(bool forward, int current, int* out) const;

  int mode_;
  std::u16string item_text_;
  float cached_position_ = -1.0f;  // mode 3: the position being set, -1 when none
};
