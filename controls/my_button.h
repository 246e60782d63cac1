// CMyButton: a momentary push button on the panel, a window control (wv::win::Button) that drives
// a watched design parameter, an optional listener and its observed "Position" value to 1.0 while
// it is held (left button or space bar) and to 0.0 when released. It shows nothing of the
// parameter: a trigger, not a toggle. The slider's "button" look builds it with an empty caption.
//
// Under the UI lock, like every panel object.
#pragma once

#include <memory>
#include <string>

#include "panel/control_kit.h"
#include "panel/param_watcher.h"
#include "panel/window_control.h"
#include "values/control.h"
#include "values/feature.h"
#include "values/metadata_ranged.h"

// Hears the button's position (1.0 pressed, 0.0 released).
class IButtonPositionListener {
 public:
  virtual ~IButtonPositionListener() = default;
  virtual void OnPosition(float position) = 0;
};

class CMyButton : public kit::Control<CMyButton, WndControl<wv::win::Button>>,
                  public ParamWatcher,
                  public control_std<float, MetaData_ranged<float>>,
                  public has_features {
 public:
  static const kit::ControlType kType;

  // Flags VO_CENTER_H, VO_MENU_TO_PARENT, VO_HAS_TOOLTIP, VO_FOCUSABLE, VO_HINT_FROM_PARENT
  // (0x96004); the window is made when the object is shown.
  explicit CMyButton(std::u16string caption = {}, const wv::gfx::RECT& rect = {},
                     std::unique_ptr<IButtonPositionListener> listener = nullptr);
  ~CMyButton() override;

  // The window (a plain push button, id 1) under the nearest window ancestor, in the skin font
  // "control_edit"; then the object's show.
  void Show() override;
  // 20 x 15 without a caption, else the caption's extent in "control_edit" plus 8 x 4.
  wv::gfx::SIZE GetMinimumSize() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // A change of the parameter does not change the button.
  void OnParameterChanged() override {}
  // Index 0: "Position", a float, observed by the button's own value.
  bool GetFeatureInfo(int index, FeatureInfo* info) override;

  // The parameter (SetNormalised), the listener, then the position value: 1.0 / 0.0. The
  // parameter is grabbed from the press to the release.
  void Press();
  void Release();

 protected:
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override;
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
  // Tab and Enter move the panel focus.
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  // The panel focus follows the window's.
  void OnSetFocus(wv::win::Window* old_focus) override;

 private:
  void Drive(float position);

  std::u16string caption_;
  std::unique_ptr<IButtonPositionListener> listener_;
  bool held_ = false;  // grabbed the parameter at the press
};
