// The groups that show a container's controls on the panel of the container around it:
//
// - control_group: a CMyView_base owned by its parent, with the group focus rule.
// - control_group_auto_size: the GUI object of the "Container" module type (panel/'s control
//   table adds its factory; the record and its four pins are registered by the design layer).
//   It sizes itself to the bounding box of the controls inside it less the 8-px margins of their
//   frames (that box's top-left is its scroll offset), keeps its origin at the place stored for
//   it in the enclosing view while that box changes, and shows or hides its contents by its GUI
//   pins: 0 "Controls on Parent" (out, the container's auto-size option), 1 "Controls on Module",
//   2 "Controls on Parent", 3 "Ignore Program Change" (in). Hidden contents are not drawn, not
//   hit, and their windows are moved 10000 px away.
//
// Under the UI lock, like every panel object; GUI thread.
#pragma once

#include "panel/control_kit.h"
#include "panel/my_view.h"
#include "values/gui_pin_typed.h"

class control_group : public CMyView_base {
 public:
  // CMyView_base(container) with VO_OWNED.
  explicit control_group(CDocOb* container);

  // The child with the lowest tab index takes the focus (the highest with Shift held); without
  // one the group takes it.
  void TakeFocus() override;
  // The largest child left + minimum width and child top + minimum height.
  wv::gfx::SIZE GetMinimumSize() override;
};

class control_group_auto_size : public control_group, public HasGuiPins {
 public:
  enum PinId {
    kControlsOnParentOut = 0,
    kControlsOnModule = 1,
    kControlsOnParent = 2,
    kIgnoreProgramChange = 3,
  };
  // Where the group's origin sits in the enclosing view is not known yet.
  static constexpr int kNotPlaced = -99999;
  // How far hidden contents are moved.
  static constexpr int kAway = 10000;
  static const kit::ControlType kType;

  // Pins built, stored position (x, y), shown; flags VO_SIZE_TO_CHILD and VO_NO_HIT_TEST added.
  control_group_auto_size(CDocOb* container, int x, int y);
  ~control_group_auto_size() override;
  // The registry's factory: no container, position (0, 0).
  static CVisualOb* Create(Module_Info*) { return new control_group_auto_size(nullptr, 0, 0); }

  wv::gfx::POINT GetScrollOffset() override { return content_origin_; }
  // Always the panel view.
  int GetViewFlags() override;
  // Only while shown.
  CVisualOb* HitTest(int x, int y, bool* hit) override;
  void KeepChildInside(CVisualOb* child) override {}
  // The children, at their content coordinates, while shown.
  void Draw(wv::gfx::DeviceContext& dc) override;
  void InvalidateArea(const wv::gfx::RECT& area) override;
  // Every child measured with 20000 x 20000; the size of the union of their rects (top-left
  // plus measured size) less 8 on every side, whose top-left becomes the content origin.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // Laid out and shown; hidden contents are then moved away.
  void Show() override;
  void RemoveChild(CVisualOb* child) override;
  void OnChildRectChanged(CVisualOb* child) override { RecalcLayout(); }

  // Follows the children's rects (see the .cpp); only while visible.
  void RecalcLayout();

  bool IsShown() const { return shown_; }
  wv::gfx::POINT GetStoredPosition() const { return stored_; }
  GuiPinOut<bool>& AutoSizePin() { return controls_on_parent_out_; }
  GuiPinIn<bool>& ControlsOnParentPin() { return controls_on_parent_; }
  GuiPinIn<bool>& ControlsOnModulePin() { return controls_on_module_; }
  GuiPinIn<bool>& IgnoreProgramChangePin() { return ignore_program_change_; }

 private:
  // Whether the contents are to be shown now (stored in `shown_`).
  bool ComputeShown();
  void UpdateShown();
  void OnAutoSizePinChanged();

  GuiPinOut<bool> controls_on_parent_out_;
  GuiPinIn<bool> controls_on_parent_;
  GuiPinIn<bool> controls_on_module_;
  GuiPinIn<bool> ignore_program_change_;
  wv::gfx::POINT content_origin_;
  wv::gfx::POINT stored_;
  bool shown_ = true;
};
