/*
 * Turns a value into a picture cut from a skin image, and mouse, wheel and key input back into a
 * value. The free functions hold the stateless part: measuring drags and painting from an offset.
 * The control keeps the position, and ComputeFrameOffset turns it into the offset that Paint hands
 * to PaintImage. User input ends in SetPosition, which, while the control is shown, passes the
 * value to the mapper; the picture follows when the mapper answers through SetAnimationPosition.
 * Until measuring or showing has loaded the image, input changes nothing and nothing is painted.
 */
#include "controls/bmp_ctrl.h"

#include <algorithm>
#include <cmath>

#include "controls/control_mapper.h"
#include "panel/skin.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace bmp_image {

namespace bmp_ctrl_cpp {
namespace {

using Blit = void (CSkinBitmap::*)(wv::gfx::DeviceContext&, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t, std::int32_t, std::int32_t) const;

// Draws through `blit` when the rectangle and its source lie in the 32-bit plane. Sums of
// descriptor values can put them beyond it (a frame, a handle or a padding at the ends of the
// range): such a part draws nothing.
void Blend(const CAnimBitmap& image, Blit blit, wv::gfx::DeviceContext& dc, std::int64_t x,
           std::int64_t y, std::int64_t width, std::int64_t height, std::int64_t source_x,
           std::int64_t source_y) {
  // Checks the 64-bit values before the casts below, which would otherwise wrap a large sum round
  // to a place inside the image.
  for (const std::int64_t v : {x, y, width, height, source_x, source_y})
    if (v != Clamp32(v)) return;
  (image.*blit)(dc, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                static_cast<std::int32_t>(source_x), static_cast<std::int32_t>(source_y));
}

}  // namespace
}  // namespace bmp_ctrl_cpp

// Compares the directions of the two points as seen from the centre. For a 40 x 40 control dragged
// from (40, 20) to (40, 22), the angle is about 0.1 and the nearness (20 + 2) * 2 / 80 = 0.55, so
// the turn is about 1.1; the weight is 0, being 20 px off the centre column, and the vertical move
// is 2.
RotaryTerms MeasureRotary(int w, int h, int x, int y, int px, int py) {
  constexpr float kPi = 3.14159265358979f;
  const int cx = w / 2;
  const int cy = h / 2;
  const float dx = static_cast<float>(x - cx);
  const float dy = static_cast<float>(y - cy);
  const float pdx = static_cast<float>(px - cx);
  const float pdy = static_cast<float>(py - cy);
  // Nearness: 0 at the centre, 1 at the rim and beyond.
  const float nearness = w + std::int64_t{h} > 0
                             ? std::min(1.0f, (std::fabs(dx) + std::fabs(dy)) * 2.0f /
                                                  (static_cast<float>(w) + static_cast<float>(h)))
                             : 0.0f;
  float angle = std::atan2(dy, dx) - std::atan2(pdy, pdx);
  // The difference of two atan2 results jumps by a full turn where the drag crosses the left side.
  // From 3.1 to -3.1 it is -6.2, which becomes about 0.08, the short way round.
  if (angle > kPi) {
    angle -= 2.0f * kPi;
  } else if (angle < -kPi) {
    angle += 2.0f * kPi;
  }
  // Falls off linearly from the centre column: 5 px beside it the weight is 0.5.
  const float weight = std::max(0.0f, 1.0f - std::min(std::fabs(dx), 10.0f) / 10.0f);
  return {angle * nearness * 20.0f, weight, static_cast<float>(y - py)};
}

// Works from the difference between two mouse points and holds no state but the caller's vote,
// which must persist from one move to the next. The result can lie outside the control's range, so
// the caller limits it.
std::optional<float> DragPosition(const CAnimBitmap& image, const DragPace& pace, int width,
                                  int height, wv::gfx::POINT last, int x, int y, unsigned flags,
                                  float position, float& rotary) {
  const bool ctrl = (flags & wv::win::MK_CONTROL) != 0;
  const bool fine = (flags & wv::win::MK_SHIFT) != 0;
  switch (image.response_mode) {
    case kClick:
    case kStep:
      return std::nullopt;
    case kRotary: {
      const RotaryTerms r = MeasureRotary(width, height, x, y, last.x, last.y);
      // With a keep of 0.75 and a step of 0.25 the vote stays between -1 and 1. After a long turn
      // it is near 1, and vertical moves take it to 0.5, 0.125 and -0.16, so the third one
      // switches the drag over; a single stray move does not.
      rotary = std::fabs(r.vertical * r.weight) < std::fabs(r.turn)
                   ? rotary * pace.vote_keep + pace.vote_step
                   : rotary * pace.vote_keep - pace.vote_step;
      const bool turning = rotary > 0.0f;
      float move = turning ? r.turn : -r.vertical;
      // Shift and Ctrl together still slow the move once, to a tenth and not a hundredth.
      if (fine || (ctrl && (pace.ctrl_slows_turn || !turning))) move *= 0.1f;
      return position + move * pace.rotary_unit;
    }
    default: {
      // Shift is tested first, so it wins over Ctrl. Window y grows downwards, hence the minus for
      // vertical drags: moving up raises the position.
      const float step = fine ? pace.fine_pixel : ctrl ? pace.ctrl_pixel : pace.pixel;
      return image.response_mode == kVertical ? position - step * static_cast<float>(y - last.y)
                                              : position + step * static_cast<float>(x - last.x);
    }
  }
}

namespace bmp_ctrl_cpp {
namespace {

// The frames lie one above the other in the image, so the offset is simply the source row at which
// the frame starts.
void PaintFrame(wv::gfx::DeviceContext& dc, const CAnimBitmap& image, int x0, int y0, int offset,
                bool linear) {
  const Blit blit = linear ? &CSkinBitmap::BlendToLinear : &CSkinBitmap::BlendTo;
  (image.*blit)(dc, x0, y0, image.frame_width, image.frame_height, 0, offset);
}

// Fills from the bottom with two blits that meet at the same row. With a height of 100 and 30 lit,
// rows 70 to 99 of frame 0 go to the bottom 30 rows, and the first 70 rows of frame 1, which
// starts at source row 100, go above them.
void PaintBarGraph(wv::gfx::DeviceContext& dc, const CAnimBitmap& image, int x0, int y0, int lit,
                   bool linear) {
  const std::int64_t h = image.frame_height;
  // A frame without height shows nothing.
  if (h <= 0) return;
  // The lit length may pass the frame either way: the blits clip what lies outside the image.
  const std::int64_t e = std::clamp<std::int64_t>(lit, -h, 2 * h);
  const Blit blit = linear ? &CSkinBitmap::BlendToLinear : &CSkinBitmap::BlendTo;
  Blend(image, blit, dc, x0, y0 + h - e, image.frame_width, e, 0, h - e);
  Blend(image, blit, dc, x0, y0, image.frame_width, h - e, 0, h);
}

// The background goes first, since the handle is blended over it.
void PaintSlider(wv::gfx::DeviceContext& dc, const CAnimBitmap& image, int x0, int y0, int offset) {
  image.BlendTo(dc, x0, y0, image.frame_width, image.frame_height, 0, 0);
  const wv::gfx::RECT& handle = image.handle_rect;
  const std::int64_t g = offset;
  // A negative offset cuts the handle at the near edge instead of moving it outside. With an
  // offset of -5, a width of 20 and a left edge of 100, the handle is drawn at x0, 15 wide, from
  // source column 105. A positive offset moves the whole handle.
  const std::int64_t g_plus = std::max<std::int64_t>(g, 0);
  const std::int64_t g_minus = std::min<std::int64_t>(g, 0);
  const std::int64_t width = std::int64_t{handle.right} - handle.left;
  const std::int64_t height = std::int64_t{handle.bottom} - handle.top;
  if (image.response_mode != kVertical) {
    Blend(image, &CSkinBitmap::BlendTo, dc, x0 + g_plus, std::int64_t{y0} + handle.top,
          width + g_minus, height, handle.left - g_minus, handle.top);
  } else {
    Blend(image, &CSkinBitmap::BlendTo, dc, std::int64_t{x0} + handle.left, y0 + g_plus, width,
          height + g_minus, handle.left, handle.top - g_minus);
  }
}

}  // namespace
}  // namespace bmp_ctrl_cpp

// The offset means something different for each type, so it must come from ComputeFrameOffset for
// the same image.
void PaintImage(wv::gfx::DeviceContext& dc, const CAnimBitmap& image, int x0, int y0, int offset,
                bool linear) {
  switch (image.type) {
    case CAnimBitmap::kKnob:
      bmp_ctrl_cpp::PaintFrame(dc, image, x0, y0, offset, linear);
      break;
    case CAnimBitmap::kBarGraph:
      bmp_ctrl_cpp::PaintBarGraph(dc, image, x0, y0, offset, linear);
      break;
    case CAnimBitmap::kSlider:
      bmp_ctrl_cpp::PaintSlider(dc, image, x0, y0, offset);
      break;
    default:
      break;
  }
}

}  // namespace bmp_image

// The raw pointer is owned from here on and deleted with the control, so a mapper must not be
// shared between controls or deleted by the caller.
CMyBmpCtrl::CMyBmpCtrl(std::u16string image_name, control_mapper_bmc* mapper)
    : image_name_(std::move(image_name)), mapper_(mapper) {
  SetFlags(VO_HINT_FROM_PARENT | VO_HAS_TOOLTIP | VO_MENU_TO_PARENT | VO_CENTER_H | 0x8000, true);
  if (mapper_ != nullptr) mapper_->control = this;
}

CMyBmpCtrl::~CMyBmpCtrl() {
  // The mapper stops watching its parameter before the control goes.
  if (mapper_ != nullptr) mapper_->control = nullptr;
  // Destroyed here, after its pointer back has been cleared, so that nothing the mapper does while
  // it goes can reach a half-destroyed control through that pointer.
  mapper_.reset();
}

// Asks the mapper rather than position_, since a rotary switch picks its step from the mapper's
// own value. Without a mapper a position of 45 gives 0.45.
float CMyBmpCtrl::MapperValue() const {
  return mapper_ != nullptr ? bmp_image::Finite(mapper_->GetPosition()) : position_ * 0.01f;
}

// Knobs without a sweep, bar graphs and sliders read position_; mapper_value matters only for a
// knob with a sweep. Intermediate results are taken in 64 bits or double and limited at the end,
// because the image's layout numbers may be anywhere in the 32-bit range.
int CMyBmpCtrl::ComputeFrameOffset(const CAnimBitmap& image, float mapper_value) const {
  const float position = bmp_image::Finite(position_);
  const int pct = std::clamp(bmp_image::ToInt(position + 0.5f), 0, 100);
  const float norm = std::clamp(position * 0.01f, 0.0f, 1.0f);
  const std::int64_t last = std::max(image.last_frame, 0);
  const std::int64_t first = image.range_first;
  const std::int64_t second = image.range_second;
  switch (image.type) {
    case CAnimBitmap::kKnob: {
      std::int64_t frame = 0;
      if (sweep == 0.0f) {
        // Rounds to the nearest frame: with a last frame of 10, 45 hundredths give (450 + 50) /
        // 100 = 5.
        frame = (pct * last + 50) / 100;
      } else {
        const float v = bmp_image::Finite(mapper_value);
        // Splits 0..1 into step_count equal parts and spreads the steps over 0..1. With 4 steps,
        // 0.5 gives floor(1.99) = 1 and so 1/3. The small subtraction makes 1.0 give step 3, the
        // last one, rather than 4. Fewer than 2 steps would divide by zero, so they stay at the
        // start.
        const float t = step_count >= 2
                            ? std::floor((static_cast<float>(step_count) - 0.00001f) * v) /
                                  static_cast<float>(step_count - 1)
                            : 0.0f;
        float r = bmp_image::Finite(sweep * t + start);
        // The sweep may cross the end of the strip: a start of 0.625 and a sweep of 0.75 end at
        // 1.375, which wraps to 0.375. One turn is taken off or added, and the clamp limits what
        // is still outside.
        if (r < 0.0f) r += 1.0f;
        if (r > 1.0f) r -= 1.0f;
        r = std::clamp(r, 0.0f, 1.0f);
        frame = bmp_image::ToInt(r * static_cast<float>(last + 1) + 0.5f);
        // r = 1 shows frame 0: the strip is a full turn.
        if (frame > last) frame = 0;
      }
      return bmp_image::ToInt(static_cast<double>(frame) * image.frame_height);
    }
    case CAnimBitmap::kBarGraph:
      // Here range_second is the number of rows per segment and range_first the offset of the
      // lowest one. With 10 segments, a norm of 0.5 gives 5 whole segments; at 8 rows each and a
      // first of 4 the lit length is 5 * 8 + 4 - 1 = 43.
      return bmp_image::ToInt(
          static_cast<double>(bmp_image::ToInt((image.segment_count + 1.0f) * norm)) * second +
          first - 1);
    case CAnimBitmap::kSlider:
      // Rows count downwards, so a vertical slider runs from range_second at 0 to range_first at
      // 100. With a range of 10 to 90, a position of 25 gives 70 here and 30 on a horizontal
      // slider.
      if (image.response_mode == bmp_image::kVertical)
        return bmp_image::ToInt(static_cast<double>(second) -
                                static_cast<double>(second - first) *
                                    (static_cast<float>(pct) * 0.01f));
      return bmp_image::ToInt(static_cast<double>(first) + static_cast<double>(second - first) *
                                                               (static_cast<float>(pct) * 0.01f));
    default:
      return 0;
  }
}

// The mapper's way in: it stores and redraws but does not call the mapper, as that would send the
// change round in a circle. While hidden the frame is left alone, because Show computes it afresh.
void CMyBmpCtrl::SetAnimationPosition(float x) {
  position_ = bmp_image::Finite(x) * 100.0f;
  if (IsVisible()) UpdateFrame();
}

// Does not limit x, so callers clamp first. A change made while hidden stays in position_ and does
// not reach the mapper; with a mapper and an image, Show then replaces it by the mapper's value.
void CMyBmpCtrl::SetPosition(float x) {
  x = bmp_image::Finite(x);
  if (x == position_) return;
  // Stored before the mapper is called, since the mapper may set position_ again during that call
  // and its value has to stand.
  position_ = x;
  if (!IsVisible()) return;
  if (mapper_ != nullptr) {
    mapper_->SetPosition(x * 0.01f);
  } else {
    UpdateFrame();
  }
}

// Many positions share one frame, so a repaint is asked for only when the offset differs. The step
// click in OnLButtonDown also relies on frame_offset_ to see whether the picture changed.
void CMyBmpCtrl::UpdateFrame() {
  if (!image_) return;
  const int offset = ComputeFrameOffset(*image_, MapperValue());
  if (offset == frame_offset_) return;
  frame_offset_ = offset;
  InvalidateAll(false);
}

std::u16string CMyBmpCtrl::GetHint() {
  return mapper_ != nullptr ? mapper_->GetHint() : std::u16string();
}

bool CMyBmpCtrl::WantsMouseClicks() { return !image_ || bmp_image::TakesClicks(*image_); }

void CMyBmpCtrl::OnContextMenuCommand(int id, int, int) {
  if (mapper_ != nullptr) mapper_->OnContextMenuCommand(GetViewFlags(), id);
}

// Can be called repeatedly: it keeps an image once found and tries again while there is none, so
// measuring and showing may come in either order.
void CMyBmpCtrl::LoadImage() {
  if (image_) return;
  if (SkinInfo* skin = GetSkin()) image_ = skin->GetBitmap(image_name_, 0);
}

void CMyBmpCtrl::Show() {
  LoadImage();
  if (!image_) return;
  if (mapper_ != nullptr) position_ = bmp_image::Finite(mapper_->GetPosition()) * 100.0f;
  CPaintObject::Show();
  // Set directly, without UpdateFrame, so that the offset is right even if nothing changed since
  // the control was last shown.
  frame_offset_ = ComputeFrameOffset(*image_, MapperValue());
}

wv::gfx::SIZE CMyBmpCtrl::GetMinimumSize() {
  LoadImage();
  return image_ ? image_->GetPaddedFrameSize() : wv::gfx::SIZE{20, 20};
}

wv::gfx::SIZE CMyBmpCtrl::Measure(int, int) {
  measured_ = GetMinimumSize();
  return measured_;
}

// Space on a click image ends here, whereas arrow keys are marked as used and still go on to the
// base class. Ignored() is also what guarantees that image_ is not null below.
void CMyBmpCtrl::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (!Ignored()) {
    const int mode = image_->response_mode;
    if (mode == bmp_image::kClick) {
      if (nChar == wv::win::VK_SPACE) {
        // The focused control uses the space: it does not go on to the host.
        MarkKeyUsed();
        // A latching control at a value other than 0 goes to 0, so one standing at 30 switches off
        // first.
        SetPosition(latching && position_ != 0.0f ? 0.0f : 100.0f);
        return;
      }
    } else if (bmp_image::KnobOrSlider(mode)) {
      int delta = 0;
      if (nChar == wv::win::VK_UP || nChar == wv::win::VK_RIGHT) delta = 1;
      if (nChar == wv::win::VK_DOWN || nChar == wv::win::VK_LEFT) delta = -1;
      if (delta != 0) {
        MarkKeyUsed();
        SetPosition(std::clamp(position_ + static_cast<float>(delta), 0.0f, 100.0f));
      }
    }
  }
  CPaintObject::OnKeyDown(nChar, nRepCnt, nFlags);
}

// The release of the space bar is kept from the base class as its press was. A latching control
// has already toggled on the press and does nothing here.
void CMyBmpCtrl::OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (!Ignored() && image_->response_mode == bmp_image::kClick && nChar == wv::win::VK_SPACE) {
    if (!latching) SetPosition(0.0f);
    return;
  }
  CPaintObject::OnKeyUp(nChar, nRepCnt, nFlags);
}

void CMyBmpCtrl::Paint(wv::gfx::DeviceContext& dc) {
  if (!IsVisible() || !image_) return;
  const wv::gfx::POINT origin = image_->GetPaddingOrigin();
  bmp_image::PaintImage(dc, *image_, origin.x, origin.y, frame_offset_, false);
}

void CMyBmpCtrl::OnLButtonDown(unsigned flags, int x, int y) {
  if (!Ignored()) {
    // Capture and grab come before the value changes, so that a click's own change already falls
    // inside the grabbed edit.
    SetMouseCapture();
    // Held from the press to the release (the capture pairs them).
    if (mapper_ != nullptr) mapper_->SetGrabbed(true);
    switch (image_->response_mode) {
      case bmp_image::kClick:
        SetPosition(latching && position_ != 0.0f ? 0.0f : 100.0f);
        break;
      case bmp_image::kStep: {
        // A one-frame image has nowhere to step to: the click changes nothing.
        const int last = image_->last_frame;
        if (last < 1) break;
        const int p0 = bmp_image::ToInt(position_);
        // Steps on until the picture changes or the position is back where it began. A mapper may
        // move the control to another value than the one asked for, and a step may then show the
        // same frame; the count ends the search after last + 1 tries.
        for (int n = 0; n <= last; ++n) {
          const int before = frame_offset_;
          const int i = std::clamp(bmp_image::ToInt(std::max(position_, 0.0f)), 0, 100);
          // Finds the frame now shown, rounded as in ComputeFrameOffset, and takes the next one.
          // With a last frame of 3 the positions run 0, 33, 66, 100 and back to 0; 33 reads as (99
          // + 50) / 100 = 1, so the next frame is 2.
          int frame = (i * last + 50) / 100 + 1;
          if (frame > last) frame = 0;
          SetPosition(static_cast<float>(frame * 100 / last));
          if (bmp_image::ToInt(position_) == p0 || frame_offset_ != before) break;
        }
        break;
      }
      default:
        s_lastMousePoint = {x, y};
        // A new drag starts with no vote, so its first move alone decides between turning and
        // moving vertically.
        rotary_ = 0.0f;
        break;
    }
  }
  DoLButtonDown(flags, x, y);
}

void CMyBmpCtrl::OnLButtonUp(unsigned, int, int) {
  // Without the capture the press was ignored or the capture has been lost, so there is no release
  // to handle here.
  if (s_mouseCapture != this) return;
  ReleaseMouseCapture();
  // Springs back before the grab ends, so press and return belong to one edit.
  if (image_ && image_->response_mode == bmp_image::kClick && !latching) SetPosition(0.0f);
  if (mapper_ != nullptr) mapper_->SetGrabbed(false);
}

void CMyBmpCtrl::OnMouseMove(unsigned flags, int x, int y) {
  if (s_mouseCapture != this || !image_) return;
  // In hundredths: half a hundredth a pixel; a rotary move is the turn term itself, and Ctrl
  // slows only a vertical move.
  static constexpr bmp_image::DragPace kPace{.pixel = 0.5f,
                                             .ctrl_pixel = 0.1f,
                                             .fine_pixel = 0.05f,
                                             .vote_keep = 0.75f,
                                             .vote_step = 0.25f,
                                             .rotary_unit = 1.0f,
                                             .ctrl_slows_turn = false};
  // Copied before it is overwritten, as the drag is measured between the two points.
  const wv::gfx::POINT last = s_lastMousePoint;
  s_lastMousePoint = {x, y};
  const std::optional<float> moved = bmp_image::DragPosition(
      *image_, kPace, rect_.Width(), rect_.Height(), last, x, y, flags, position_, rotary_);
  // The limited value is what is kept, so overshoot is not saved up: dragging 10 px up from 98
  // stops at 100, and 2 px down then gives 99 at once.
  if (moved) SetPosition(std::clamp(*moved, 0.0f, 100.0f));
}

bool CMyBmpCtrl::MouseWheel(unsigned, int delta, int, int) {
  if (Ignored()) return false;
  if (!bmp_image::KnobOrSlider(image_->response_mode)) return false;
  const int notches = delta / wv::win::WHEEL_DELTA;
  float next = std::clamp(position_ + static_cast<float>(notches), 0.0f, 100.0f);
  // A rotary switch (its owner set its steps) turns an item a notch, as a list steps: a hundredth
  // of a few items' sweep would take many notches to move it at all.
  if (sweep != 0.0f && step_count >= 2) {
    // Snaps to the nearest item before stepping. With 5 steps an item is 25 wide, so a position of
    // 30 counts as item 1 and one notch up goes to 50.
    const float item = 100.0f / static_cast<float>(step_count - 1);
    const float at = std::round(position_ / item);
    next = std::clamp((at + static_cast<float>(notches)) * item, 0.0f, 100.0f);
  }
  // At the end of the range the wheel still counts as used, but no empty edit is opened.
  if (next == position_) return true;
  // A drag in progress holds the grab already.
  const bool edit = s_mouseCapture != this && mapper_ != nullptr;
  if (edit) mapper_->SetGrabbed(true);
  SetPosition(next);
  if (edit) mapper_->SetGrabbed(false);
  return true;
}

const kit::ControlType CMyBmpCtrl::kType{
    .id = nullptr,
    .display_text = u"Controls/Bitmap Control",
    .flags = 0,
    .gui_pins = {},
};
