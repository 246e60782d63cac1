// The slider and spin controls: thin wrappers binding window controls to a design parameter.
//
// - CMySliderCtrl: a vertical track bar (positions 0..100, a tick every 10, the parameter's
//   maximum at the top: position = 100 - 100 x p, rounded half up). Each reflected scroll action
//   (arrows, page keys, drag, wheel, a press on the channel) sets the parameter's normalised
//   value to (range maximum - position) / 100, so the value follows the thumb while it moves.
// - CMySpinButtonCtrl: an up-down control stepping the integer shown in a buddy CMyEdit and
//   committing it to the parameter through that edit. Range and position are 32-bit (a range
//   beyond -32768..32767 is stepped whole); without a parameter it counts 1..128 from 1. Show
//   leaves the position until the next OnParameterChanged (the buddy shows the value meanwhile).
//
// Under the UI lock, like every panel object.
#pragma once

#include "controls/my_edit.h"
#include "panel/control_kit.h"
#include "panel/param_watcher.h"
#include "panel/window_control.h"

class CMySliderCtrl : public kit::Control<CMySliderCtrl, WndControl<wv::win::TrackBar>>,
                      public ParamWatcher {
 public:
  static const kit::ControlType kType;

  // VO_CENTER_H and VO_FOCUSABLE.
  CMySliderCtrl();

  void Show() override;
  // 30 x 56.
  wv::gfx::SIZE GetMinimumSize() override { return {30, 56}; }
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // With a window: the thumb at 100 - 100 x p (rounded half up).
  void OnParameterChanged() override;
  // A thumb drag ends as its release ends it (a program change in the middle of it).
  void OnMouseCaptureCancelled() override;

 protected:
  bool OnReflectedVScroll(int code, int position) override;
  void OnSetFocus(wv::win::Window* old_focus) override;
  // The parameter is grabbed for a press: a press on the channel (one page) lets it go at once,
  // a thumb drag at the release or when the drag ends with the focus.
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override;
  void OnKillFocus(wv::win::Window* new_focus) override;
  // A notch steps the track bar one position (a hundredth) as its own edit: the parameter is
  // grabbed around it, unless a drag holds it already.
  bool OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) override;

 private:
  void LetGo();
  bool grabbed_ = false;
};

class CMySpinButtonCtrl : public kit::Control<CMySpinButtonCtrl, WndControl<wv::win::UpDown>>,
                          public ParamWatcher {
 public:
  static const kit::ControlType kType;

  CMySpinButtonCtrl() = default;

  // The buddy edit (not owned); its window must exist when the spin control is shown.
  void SetBuddyEdit(CMyEdit* buddy) { buddy_ = buddy; }
  CMyEdit* GetBuddyEdit() const;

  void Show() override;
  // The character size of "control_edit", at least 18 x 20.
  wv::gfx::SIZE GetMinimumSize() override;
  // With a window: the parameter's value text, read as a decimal integer, is the position.
  void OnParameterChanged() override;
  // With a window: enabled exactly when the parameter's value is editable.
  void OnParameterNotify38() override;

 protected:
  // The buddy commits its text to the parameter.
  bool OnReflectedVScroll(int code, int position) override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;

 private:
  CMyEdit* buddy_ = nullptr;
};
