// The skinned image controls on typed values: CMyBmpCtrl3 (GUI pins; the panel object of
// "Image2"), its variants CMyBmpCtrl3Joystick ("ImageJoystick": the image moves as a 2-D
// position) and CMyBmpCtrl3Tinted ("ImageTinted": a grey coverage image painted in a colour
// from hue, saturation and brightness), and CMyBmpCtrl2 (the same control on observers and
// features; nothing in the system makes one, but it is complete).
//
// They behave as CMyBmpCtrl (controls/bmp_ctrl.h) with a position from 0 to 1, and differ from it
// where their arithmetic does: frames are computed in single precision and rounded (a bar graph's
// segments are not truncated first, except in CMyBmpCtrl2), drags move 0.005 a pixel (0.001 with
// Ctrl, 0.0005 with Shift: a tenth), the rotary smoothing is 0.9 / 0.1 (a rotary move a tenth
// with Ctrl or Shift), and a press in click mode sets 1 from 0 and 0 from anything else. Over a
// knob or slider (vertical, horizontal and rotary modes) a wheel notch moves the position as far
// as an arrow key, 0.01, up away from the user; each notch that changes it is one edit of its
// own, grabbed before and let go after (ReportGrab), unless a drag holds the grab. A press reports
// "Mouse Down" true and its release false (after a springing button's return to 0), also on a
// read-only control (which otherwise ignores the mouse and keys). Without an image (an empty file
// name, one the skin lacks) a control draws a grey outline and a small placeholder image, measures
// 20 x 20, reports 0 frames, takes no clicks and is hit everywhere.
//
// Under the UI lock, like every panel object.
#pragma once

#include <string>

#include "controls/bmp_ctrl.h"
#include "panel/control_kit.h"
#include "values/control.h"
#include "values/feature.h"
#include "values/gui_pin_typed.h"

// What the typed image controls share; the value channels are the subclasses'.
class CSkinnedImage : public CPaintObject {
 public:
  static constexpr int kFirstMenuId = 41301;
  static constexpr int kLastMenuId = 41799;

  CSkinnedImage();
  ~CSkinnedImage() override;

  // The frame offset of `image` at position p (0..1).
  int ComputeFrameOffset(const CAnimBitmap& image, float p) const;
  // Recomputes the frame offset; repaints when it changed.
  void UpdateFrame();

  bool AcceptsFocus() override { return true; }
  bool ContainsPoint(const wv::gfx::POINT& point) override;
  void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnMouseMove(unsigned flags, int x, int y) override;
  // Knobs and sliders take it (see the top of this file); other modes, an image without one and
  // a read-only control leave it to the parent.
  bool MouseWheel(unsigned flags, int delta, int x, int y) override;

  // A wheel notch's move, and the share of a drag's move that Shift leaves.
  static constexpr float kWheelStep = 0.01f;
  static constexpr float kFineDrag = 0.1f;

  // The kind of image asked of the skin (0 colour, 1 grey) and where its frame is drawn.
  virtual int GetImageKind() { return 0; }
  virtual wv::gfx::POINT GetImageOrigin();

  // A user change: limited to 0..1; a new value is stored and, while shown, written into the
  // animation-position value, whose change redraws the frame.
  void SetPosition(float x);

  bool latching = false;  // click mode: a release leaves the position (owner setting)

  float Position() const { return position_; }
  int FrameOffset() const { return frame_offset_; }
  CAnimBitmap* Image() const { return image_.get(); }

  // The placeholder drawn without an image: 14 x 16 pixels, ours.
  static const wv::gfx::Surface& Placeholder();

 protected:
  // The value channels.
  virtual std::u16string ImageName() = 0;
  virtual float ReadAnimationPosition() = 0;
  virtual void WriteAnimationPosition(float x) = 0;
  virtual void ReportMouseDown(bool down) = 0;
  // Takes hold of the value (the host hears an edit begin) or lets it go, without a press.
  virtual void ReportGrab(bool grabbed) {}
  virtual void ReportFrameCount(int count) = 0;
  // The typed-pin form: a load resizes the control, sliders draw, bar graphs are not truncated.
  virtual bool PinForm() const { return true; }

  // Loads the image while there is none and reports the frame count.
  void LoadImage();
  // The animation position's value changed: with an image, the frame follows it.
  void OnAnimationPosition();
  // The file name changed: while shown, the image is loaded afresh.
  void OnFileName();
  void PaintPlaceholder(wv::gfx::DeviceContext& dc);
  bool Ignored() const { return !image_ || TestFlags(VO_READ_ONLY); }
  // The size a load gives: the padded frame size, 20 x 20 without an image.
  wv::gfx::SIZE ImageSize() const;

  AnimBitmapPtr image_;
  int frame_offset_ = 0;
  float rotary_ = 0.0f;
  float position_ = 0.0f;
};

class CMyBmpCtrl3 : public kit::Control<CMyBmpCtrl3, CSkinnedImage>, public HasGuiPins {
 public:
  enum PinId {
    kAnimationPosition = 0,
    kFilename = 1,
    kHint = 2,
    kMenuItems = 3,
    kMenuSelection = 4,
    kMouseDownOut = 5,
    kMouseDownIn = 6,
    kFrameCountIn = 7,
    kFrameCountOut = 8,
  };
  static const kit::ControlType kType;

  CMyBmpCtrl3();
  ~CMyBmpCtrl3() override;

  std::u16string GetHint() override { return hint_.GetValue(); }
  // False without an image or for a bar graph; else true unless the image has no response mode.
  bool WantsMouseClicks() override;
  // The parent's entries, then one per "Menu Items" item with a value 0 to 498 (id 41301 + the
  // value); items outside that range get no entry.
  void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) override;
  // Ids 41301 to 41799 set "Menu Selection" to the item's value and then back to 0.
  void OnContextMenuCommand(int id, int x, int y) override;
  void Show() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;

  GuiPinIn<float>& AnimationPositionPin() { return animation_position_; }
  GuiPinIn<std::u16string>& FilenamePin() { return file_name_; }
  GuiPinIn<std::u16string>& HintPin() { return hint_; }
  GuiPinIn<std::u16string>& MenuItemsPin() { return menu_items_; }
  GuiPinIn<int>& MenuSelectionPin() { return menu_selection_; }
  GuiPinOut<bool>& MouseDownOut() { return mouse_down_out_; }
  GuiPinIn<bool>& MouseDownIn() { return mouse_down_in_; }
  GuiPinOut<int>& FrameCountOut() { return frame_count_out_; }
  GuiPinIn<int>& FrameCountIn() { return frame_count_in_; }

 protected:
  std::u16string ImageName() override { return file_name_.GetValue(); }
  float ReadAnimationPosition() override { return animation_position_.GetValue(); }
  void WriteAnimationPosition(float x) override;
  void ReportMouseDown(bool down) override;
  // The value "Mouse Down" in watches (a slider module binds it to its parameter's grab), not
  // the output: the design hears no press.
  void ReportGrab(bool grabbed) override;
  void ReportFrameCount(int count) override;

 private:
  GuiPinIn<std::u16string> file_name_;
  GuiPinIn<float> animation_position_;
  GuiPinOut<bool> mouse_down_out_;
  GuiPinIn<bool> mouse_down_in_;
  GuiPinOut<int> frame_count_out_;
  GuiPinIn<int> frame_count_in_;
  GuiPinIn<std::u16string> menu_items_;
  GuiPinIn<int> menu_selection_;
  GuiPinIn<std::u16string> hint_;
};

class CMyBmpCtrl3Joystick : public kit::Control<CMyBmpCtrl3Joystick, CMyBmpCtrl3> {
 public:
  enum PinId { kPositionX = 9, kPositionY = 10 };
  static const kit::ControlType kType;

  CMyBmpCtrl3Joystick();
  ~CMyBmpCtrl3Joystick() override;

  bool WantsMouseClicks() override { return true; }
  // The proposed size limited to the padded frame size .. twice it; 20 x 20 without an image.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // Drags move x and y 0.005 a pixel (0.001 with Ctrl), upwards positive, each within 0..1.
  void OnMouseMove(unsigned flags, int x, int y) override;
  // x = 0 puts the image at the left, 1 at the right; y = 0 at the bottom, 1 at the top.
  wv::gfx::POINT GetImageOrigin() override;

  float X() const { return x_; }
  float Y() const { return y_; }
  GuiPinIn<float>& PositionXPin() { return position_x_; }
  GuiPinIn<float>& PositionYPin() { return position_y_; }

 private:
  void OnPositionPin(int pin);

  float x_ = 0.0f;
  float y_ = 0.0f;
  GuiPinIn<float> position_x_;
  GuiPinIn<float> position_y_;
};

class CMyBmpCtrl3Tinted : public kit::Control<CMyBmpCtrl3Tinted, CMyBmpCtrl3> {
 public:
  enum PinId {
    kHueOut = 9,
    kSaturationOut = 10,
    kBrightnessOut = 11,
    kHueIn = 12,
    kSaturationIn = 13,
    kBrightnessIn = 14,
  };
  static const kit::ControlType kType;

  CMyBmpCtrl3Tinted();
  ~CMyBmpCtrl3Tinted() override;

  // A knob or animation image painted through its coverage in the tint colour; other types draw
  // nothing; the placeholder without an image.
  void Paint(wv::gfx::DeviceContext& dc) override;
  int GetImageKind() override { return 1; }

  // The colour (0x00BBGGRR) of hue, saturation and brightness (each limited to 0..1; not finite
  // reads as 0), each channel raised to 1 / 2.2.
  static wv::gfx::COLORREF TintColour(float hue, float saturation, float brightness);
  wv::gfx::COLORREF Tint() const { return tint_; }

  GuiPinOut<float>& HueOut() { return hue_out_; }
  GuiPinOut<float>& SaturationOut() { return saturation_out_; }
  GuiPinOut<float>& BrightnessOut() { return brightness_out_; }
  GuiPinIn<float>& HueIn() { return hue_in_; }
  GuiPinIn<float>& SaturationIn() { return saturation_in_; }
  GuiPinIn<float>& BrightnessIn() { return brightness_in_; }

 private:
  // An output with watchers wins over the input of its name.
  void OnColourPin();

  wv::gfx::COLORREF tint_ = 0;
  GuiPinOut<float> hue_out_;
  GuiPinOut<float> saturation_out_;
  GuiPinOut<float> brightness_out_;
  GuiPinIn<float> hue_in_;
  GuiPinIn<float> saturation_in_;
  GuiPinIn<float> brightness_in_;
};

class CMyBmpCtrl2 : public kit::Control<CMyBmpCtrl2, CSkinnedImage>, public has_features {
 public:
  static const kit::ControlType kType;

  CMyBmpCtrl2();
  ~CMyBmpCtrl2() override;

  // "Animation Position", "Filename" (default text "bmp"), "Mouse Down", "Frame Count".
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  void OnControlValueChanged(generic_control* control) override;

  std::u16string GetHint() override { return {}; }
  // As CMyBmpCtrl: true without an image.
  bool WantsMouseClicks() override;
  void OnContextMenuCommand(int, int, int) override {}
  void Show() override;
  wv::gfx::SIZE GetMinimumSize() override;

 protected:
  std::u16string ImageName() override { return file_name_.GetValue(); }
  float ReadAnimationPosition() override { return animation_position_.GetValue(); }
  void WriteAnimationPosition(float x) override;
  void ReportMouseDown(bool down) override;
  void ReportFrameCount(int count) override;
  bool PinForm() const override { return false; }

 private:
  control_addin<float, MetaData_none> animation_position_{this};
  control_std<int, MetaData_none> frame_count_;
  control_addin<std::u16string, MetaData_none> file_name_{this};
  control_std<bool, MetaData_none> mouse_down_;
};
