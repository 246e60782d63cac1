// The skinned bitmap controls' common ground and CMyBmpCtrl, the control on a control mapper.
//
// A skin image (CAnimBitmap) shows a value by its type: a knob or animation strip (type 1: one
// frame per step), a slider (type 0: a background frame with a handle cut from the image and
// moved along it), a bar graph (type 3: a lit and an unlit frame shown in proportion) or a
// button image (type 2: drawn by nobody). Its response mode says what the mouse and keys do:
// -1 nothing, 0 vertical and 1 horizontal drags, 2 click (latching or springing back), 3 rotary
// drags, 4 steps through the frames. Image controls have no hover look.
//
// CMyBmpCtrl keeps its position in hundredths (0..100) and reaches its design parameter only
// through its mapper (controls/control_mapper.h): a user change goes to the mapper, and the
// mapper moves the control back (SetAnimationPosition); a press grabs the mapper's parameter
// until its release (SetGrabbed). Drags move half a hundredth a pixel (a fifth of that with Ctrl,
// a tenth with Shift) and rotary drags a tenth of their move with Shift; over a knob or
// slider a wheel notch moves one hundredth, as an arrow key does, and a rotary switch (step count
// 2 or more) one item; each notch an edit grabbed and let go of its own. Without an image (none in
// the skin) it stays hidden, measures 20 x 20, and ignores the clicks it still takes.
//
// bmp_image holds what the image controls share: the frame drawing of each type, the drag of the
// knobs and sliders (the rotary terms, the vote between turning and moving up or down, the pace
// a pixel), and the reading of values that may not be finite.
//
// Under the UI lock, like every panel object.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/float_to_int.h"
#include "panel/anim_bitmap.h"
#include "panel/control_kit.h"

class control_mapper_bmc;

namespace bmp_image {

// Response modes of a skin image.
enum Mode : int { kNone = -1, kVertical = 0, kHorizontal = 1, kClick = 2, kRotary = 3, kStep = 4 };

// A value that is not a finite number (a design's default text "nan", a wired value) reads as 0.
inline float Finite(float v) { return v == v && v - v == 0.0f ? v : 0.0f; }
// A number limited to the 32-bit range (0 for NaN) before it becomes an integer.
inline int ToInt(double v) { return TruncateSaturate32(v); }
// A sum of layout values (which a skin's descriptor may set anywhere in the 32-bit range), taken
// in 64 bits, limited to the 32-bit range.
inline int Clamp32(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The terms of a rotary drag from (px, py) to (x, y) over a control of width w and height h,
// around its centre (w / 2, h / 2): the turn term T (the angle turned, scaled by the nearness to
// the rim, x 20), the vertical weight k (1 at the centre column, 0 from 10 px beside it) and the
// vertical move m (y - py).
struct RotaryTerms {
  float turn;
  float weight;
  float vertical;
};
RotaryTerms MeasureRotary(int w, int h, int x, int y, int px, int py);

// Whether the mode is a knob's or a slider's (vertical, horizontal, rotary): the modes that
// drags, the arrow keys and the wheel move.
inline bool KnobOrSlider(int mode) {
  return mode == kVertical || mode == kHorizontal || mode == kRotary;
}

// How far a drag moves a control, in the control's own units of position.
struct DragPace {
  // A pixel of a vertical or horizontal drag: plain, with Ctrl, with Shift (which wins).
  float pixel;
  float ctrl_pixel;
  float fine_pixel;
  // The rotary vote between turning and moving up or down: each move keeps `vote_keep` of the
  // vote and adds or takes `vote_step`.
  float vote_keep;
  float vote_step;
  // A rotary move (the turn term, or the vertical move negated, a tenth with Shift) in units.
  float rotary_unit;
  // Whether Ctrl slows a turn to a tenth as well, or only a vertical move.
  bool ctrl_slows_turn;
};

// The position a drag from `last` to (x, y), with the modifier keys of `flags`, gives a control
// of `width` x `height` at `position` (not yet limited to the control's range): vertical drags
// count pixels up, horizontal ones to the right; a rotary drag first updates the vote `rotary`
// (towards turning when the turn term outweighs the weighted vertical move) and then turns while
// the vote is above 0, else moves by the vertical move. Click and step images do not drag: none.
// Each move counts from the last point, so a key pressed or let go during a drag changes the
// pace from there on and never the value already reached.
std::optional<float> DragPosition(const CAnimBitmap& image, const DragPace& pace, int width,
                                  int height, wv::gfx::POINT last, int x, int y, unsigned flags,
                                  float position, float& rotary);

// Whether an image takes clicks: one with a response mode that is not a bar graph.
inline bool TakesClicks(const CAnimBitmap& image) {
  return image.type != CAnimBitmap::kBarGraph && image.response_mode != kNone;
}

// Draws `image` by its type at (x0, y0) of the object's coordinates, through BlendTo (or
// BlendToLinear when `linear`): frame rows from `offset` (type 1); the bottom `offset` rows of
// frame 0 under the top rows of frame 1 (type 3); the background and the handle at `offset` along
// the slider (type 0, always through BlendTo). A button image (type 2) draws nothing.
void PaintImage(wv::gfx::DeviceContext& dc, const CAnimBitmap& image, int x0, int y0, int offset,
                bool linear);

}  // namespace bmp_image

class CMyBmpCtrl : public kit::Control<CMyBmpCtrl> {
 public:
  static const kit::ControlType kType;

  // The control takes the mapper (may be null) and becomes its control.
  explicit CMyBmpCtrl(std::u16string image_name = {}, control_mapper_bmc* mapper = nullptr);
  ~CMyBmpCtrl() override;

  // The mapper's value x (0..1): position = 100 x; while shown the frame follows.
  void SetAnimationPosition(float x);
  // A user change to x (0..100): stored, and while shown handed to the mapper as x / 100 (or,
  // without one, the frame follows).
  void SetPosition(float x);
  // Recomputes the frame offset; repaints when it changed.
  void UpdateFrame();
  // The frame offset of `image` at `position` (0..100): the frame's first row (type 1), the lit
  // length (type 3), the handle's near edge (type 0), else 0. `mapper_value` (0..1) picks the
  // rotary settings' step.
  int ComputeFrameOffset(const CAnimBitmap& image, float mapper_value) const;

  std::u16string GetHint() override;
  bool AcceptsFocus() override { return true; }
  // True without an image; false for a bar graph and an image without a response mode.
  bool WantsMouseClicks() override;
  void OnContextMenuCommand(int id, int x, int y) override;
  // Fetches the image (staying hidden without one), takes the mapper's position, shows.
  void Show() override;
  // The image's padded frame size, 20 x 20 without one.
  wv::gfx::SIZE GetMinimumSize() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnMouseMove(unsigned flags, int x, int y) override;
  bool MouseWheel(unsigned flags, int delta, int x, int y) override;

  // Owner settings: click mode toggles (latching) or springs back; rotary switch positions.
  bool latching = false;
  int step_count = 0;
  float start = 0.0f;
  float sweep = 0.0f;  // 0: no rotary settings

  float Position() const { return position_; }
  int FrameOffset() const { return frame_offset_; }
  CAnimBitmap* Image() const { return image_.get(); }
  control_mapper_bmc* Mapper() const { return mapper_.get(); }
  const std::u16string& ImageName() const { return image_name_; }

 private:
  void LoadImage();
  float MapperValue() const;
  bool Ignored() const { return !image_ || TestFlags(VO_READ_ONLY); }

  AnimBitmapPtr image_;
  int frame_offset_ = 0;
  float rotary_ = 0.0f;
  std::u16string image_name_;
  float position_ = 0.0f;
  std::unique_ptr<control_mapper_bmc> mapper_;
};
