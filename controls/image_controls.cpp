/*
 * Draws skinned images whose visible frame follows a position from 0 to 1, and turns mouse, wheel
 * and key input into changes of that position. The shared base does the loading, hit testing,
 * input and frame arithmetic, and reaches its values through virtual channels that the subclasses
 * bind to pins or observers. A user change goes out through SetPosition into the watched value;
 * the change handling then reads it back and moves the frame. An image has to be loaded before
 * positions, sizes or clicks mean anything, so showing and measuring load it first. The variants
 * replace the drawing origin or the painting and keep the rest.
 */
#include "controls/image_controls.h"

#include <algorithm>
#include <cmath>

#include "controls/gui_entries.h"
#include "engine/enum_list.h"
#include "engine/interface_object.h"
#include "panel/context_menu.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace image_controls_cpp {
namespace {

// Writes `value` into the value an observer watches, with the observer as sender (so the
// observer itself is not told). An observer that watches nothing is first given a value of its
// own, as an unconnected input pin is given one from its default text.
template <typename T>
void WriteWatched(control_std<T, MetaData_none>& observer, const T& value) {
  // The new value is created already holding the wanted content, so this branch has nothing left
  // to set.
  if (!observer.IsConnected()) {
    // The new value deletes itself when the observer leaves it.
    observer.ConnectTo(new gui_default_variable<T>(value));
    return;
  }
  observer.GetVariable()->SetValue(value, &observer);
}

// The same, then the pin's own change handling runs (its update delegates).
template <typename T>
void WriteWatchedAndNotify(GuiPinIn<T>& pin, const T& value) {
  if (!pin.IsConnected()) {
    pin.ConnectTo(new gui_default_variable<T>(value));  // tells the delegates
    return;
  }
  // SetValue leaves out its sender, so the pin's own handling has to be run by hand afterwards.
  // The branch above returns early because connecting has already run it.
  pin.GetVariable()->SetValue(value, &pin);
  pin.OnValueChanged();
}

// Finite comes first because std::clamp hands a NaN back unchanged.
float Unit(float v) { return std::clamp(bmp_image::Finite(v), 0.0f, 1.0f); }

// The placeholder: a picture frame with a crossed-out picture, one character a pixel ('.'
// transparent: the control's background shows).
constexpr const char* kPlaceholder[16] = {
    "kkkkkkkkkkkkkk", "kwwwwwwwwwwwwk", "kwbbbbbbbbbbwk", "kwbrbbbbbbrbwk",
    "kwbbrbbbbrbbwk", "kwbbbrbbrbbbwk", "kwbbbbrrbbbbwk", "kwggggrrggggwk",
    "kwgggrggrgggwk", "kwggrggggrggwk", "kwgrggggggrgwk", "kwggggggggggwk",
    "kwwwwwwwwwwwwk", "kkkkkkkkkkkkkk", "..............", "..............",
};

}  // namespace
}  // namespace image_controls_cpp

// ----- CSkinnedImage -----

CSkinnedImage::CSkinnedImage() = default;
CSkinnedImage::~CSkinnedImage() = default;

const wv::gfx::Surface& CSkinnedImage::Placeholder() {
  // Built once, on first use, and shared by the controls. A letter without a case of its own, here
  // 'w', keeps the white set before the switch.
  static const wv::gfx::Surface image = [] {
    wv::gfx::Surface s(14, 16);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 14; ++x) {
        wv::gfx::Pixel p = 0x00FFFFFF;
        switch (image_controls_cpp::kPlaceholder[y][x]) {
          case 'k':
            p = 0x00505050;
            break;
          case 'b':
            p = 0x0090C0F0;
            break;
          case 'g':
            p = 0x0060A040;
            break;
          case 'r':
            p = 0x00E02020;
            break;
          case '.':
            // A non-zero top byte marks a transparent pixel; PaintPlaceholder skips those.
            p = 0xFF000000;
            break;
          default:
            break;
        }
        s.Row(y)[x] = p;
      }
    }
    return s;
  }();
  return image;
}

wv::gfx::POINT CSkinnedImage::GetImageOrigin() {
  return image_ ? image_->GetPaddingOrigin() : wv::gfx::POINT{};
}

wv::gfx::SIZE CSkinnedImage::ImageSize() const {
  return image_ ? image_->GetPaddedFrameSize() : wv::gfx::SIZE{20, 20};
}

// The result is a pixel offset, not a frame number. Sliders and bar graphs derive it from the
// descriptor's range, knobs from the frame height. The position is limited here as well, since
// callers may pass any float.
int CSkinnedImage::ComputeFrameOffset(const CAnimBitmap& image, float p) const {
  p = image_controls_cpp::Unit(p);
  const float first = static_cast<float>(image.range_first);
  const float second = static_cast<float>(image.range_second);
  switch (image.type) {
    case CAnimBitmap::kSlider:
      if (!PinForm()) return 0;
      // A vertical slider runs backwards through its range because window y grows downwards. With
      // a range of 10 to 110 and p = 0.25, vertical gives 110 - 25 = 85 and horizontal gives 10 +
      // 25 = 35.
      if (image.response_mode == bmp_image::kVertical)
        return bmp_image::ToInt(second - (second - first) * p + 0.5f);
      return bmp_image::ToInt(first + (second - first) * p + 0.5f);
    case CAnimBitmap::kKnob: {
      // Rounds to the nearest whole frame before multiplying, so the offset falls on a frame
      // boundary. With last_frame 30, p = 0.5 and frames 40 high, floor(15.5) = 15 gives offset
      // 600.
      const float frame = std::floor(static_cast<float>(std::max(image.last_frame, 0)) * p + 0.5f);
      return bmp_image::ToInt(static_cast<double>(frame) * image.frame_height + 0.5);
    }
    case CAnimBitmap::kBarGraph: {
      const float segments = static_cast<float>(image.segment_count) + 1.0f;
      // The observer form moves in whole segments, the pin form continuously. With 9 segments (so
      // 10 steps), a range of 4 and 8, and p = 0.25, the observer form takes 2 steps: 2 * 8 + 4 -
      // 1 = 19. The pin form keeps 2.5 steps: 20 + 4 - 1 + 0.5 = 23.5, which becomes 23.
      if (!PinForm())
        return bmp_image::ToInt(static_cast<double>(bmp_image::ToInt(segments * p)) *
                                    image.range_second +
                                image.range_first - 1);
      return bmp_image::ToInt(segments * p * second + first - 1.0f + 0.5f);
    }
    default:
      return 0;
  }
}

// Small position changes often land on the same frame; comparing offsets avoids a repaint for
// those. A change that alters the picture without altering the offset needs its own InvalidateAll.
void CSkinnedImage::UpdateFrame() {
  if (!image_) return;
  const int offset = ComputeFrameOffset(*image_, position_);
  if (offset == frame_offset_) return;
  frame_offset_ = offset;
  InvalidateAll(false);
}

// Does not repaint by itself. While visible, the write leads back to OnAnimationPosition, which
// updates the frame. The comparison comes after limiting, so pushing past an end, such as 1.0 +
// 0.01, writes nothing and watchers hear no change.
void CSkinnedImage::SetPosition(float x) {
  x = image_controls_cpp::Unit(x);
  if (x == position_) return;
  position_ = x;
  if (IsVisible()) WriteAnimationPosition(x);
}

// Does nothing while an image is held, so it can be called from both measuring and showing. After
// a failed lookup the next call tries again and reports 0 frames again.
void CSkinnedImage::LoadImage() {
  if (image_) return;
  const std::u16string name = ImageName();
  if (!name.empty()) {
    if (SkinInfo* skin = GetSkin()) image_ = skin->GetBitmap(name, GetImageKind());
  }
  // last_frame is an index: 30 means 31 frames. A negative one still counts as a single frame.
  const int count = image_ ? std::max(image_->last_frame, 0) + 1 : 0;
  if (PinForm()) {
    const wv::gfx::SIZE size = ImageSize();
    // The top left corner stays and only the extent follows the image. The sums are made in 64
    // bits and limited, since padded sizes may be very large.
    SetRect({rect_.left, rect_.top, bmp_image::Clamp32(std::int64_t{rect_.left} + size.cx),
             bmp_image::Clamp32(std::int64_t{rect_.top} + size.cy)});
  }
  ReportFrameCount(count);
}

// Without an image the value is not read; the Show methods call this after their load to pick it
// up.
void CSkinnedImage::OnAnimationPosition() {
  if (!image_) return;
  position_ = image_controls_cpp::Unit(ReadAnimationPosition());
  UpdateFrame();
}

void CSkinnedImage::OnFileName() {
  if (!IsVisible()) return;
  // Has to go before LoadImage, which returns at once while an image is held. The old offset is
  // dropped too, because it belongs to the old image's layout.
  image_.Release();
  frame_offset_ = 0;
  LoadImage();
  // Assigned directly instead of through UpdateFrame: the new image needs a repaint even when its
  // offset equals the old one.
  if (image_) frame_offset_ = ComputeFrameOffset(*image_, position_);
  InvalidateAll(false);
}

// Cheap tests come first: the control's rectangle, then the frame, then the single pixel. The
// origin comes from the virtual GetImageOrigin, so a variant that moves its image is hit where the
// image is drawn.
bool CSkinnedImage::ContainsPoint(const wv::gfx::POINT& point) {
  if (!CPaintObject::ContainsPoint(point)) return false;
  if (!image_) return true;
  const wv::gfx::POINT origin = GetImageOrigin();
  // In 64 bits: a descriptor's padding may lie anywhere in the 32-bit range.
  const std::int64_t dx = std::int64_t{point.x} - origin.x;
  const std::int64_t dy = std::int64_t{point.y} - origin.y;
  if (dx < 0 || dx >= image_->frame_width || dy < 0 || dy >= image_->frame_height) return false;
  // The descriptor's frame may pass the image: a pixel outside it is not hit.
  auto inside = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < image_->Width() && y < image_->Height();
  };
  const int ix = static_cast<int>(dx);
  switch (image_->type) {
    case CAnimBitmap::kSlider:
      return PinForm();
    case CAnimBitmap::kKnob: {
      // Frames are stacked vertically, so the offset picks the row of the frame now shown. With an
      // offset of 120, a point 5 rows into the frame tests image row 125.
      const std::int64_t y = dy + frame_offset_;
      if (!inside(dx, y)) return false;
      const int iy = static_cast<int>(y);
      if (image_->GetKind() == 1) return image_->MaskAt(ix, iy) > 0;
      // In a colour image a top byte of 255 means transparent; such a pixel lets the click pass.
      return (image_->PixelAt(ix, iy) >> 24) != 255;
    }
    case CAnimBitmap::kBarGraph: {
      if (!inside(dx, dy)) return false;
      const int iy = static_cast<int>(dy);
      return image_->GetKind() == 1 ? image_->MaskAt(ix, iy) != 0 : image_->PixelAt(ix, iy) != 0;
    }
    default:
      return false;
  }
}

void CSkinnedImage::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  // Ignored() is true without an image, so testing it first also guards the access to image_.
  if (!Ignored() && image_->response_mode == bmp_image::kClick && nChar == wv::win::VK_SPACE) {
    // The focused control uses the space: it does not go on to the host.
    MarkKeyUsed();
    // A latching button toggles. Otherwise the key sets 1, repeats of a held key change nothing,
    // and OnKeyUp returns it to 0.
    SetPosition(latching && position_ != 0.0f ? 0.0f : 1.0f);
    return;
  }
  CPaintObject::OnKeyDown(nChar, nRepCnt, nFlags);
  if (Ignored() || !bmp_image::KnobOrSlider(image_->response_mode)) return;
  if (nChar == wv::win::VK_UP || nChar == wv::win::VK_RIGHT) {
    MarkKeyUsed();
    // SetPosition limits the result, so at either end the key is still marked as used but no value
    // is written.
    SetPosition(position_ + 0.01f);
  }
  if (nChar == wv::win::VK_DOWN || nChar == wv::win::VK_LEFT) {
    MarkKeyUsed();
    SetPosition(position_ - 0.01f);
  }
}

void CSkinnedImage::OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (!Ignored() && image_->response_mode == bmp_image::kClick && nChar == wv::win::VK_SPACE) {
    if (!latching) SetPosition(0.0f);
    return;
  }
  CPaintObject::OnKeyUp(nChar, nRepCnt, nFlags);
}

void CSkinnedImage::PaintPlaceholder(wv::gfx::DeviceContext& dc) {
  const wv::gfx::RECT area = GetClientArea();
  const wv::gfx::Pen old = dc.SelectObject(wv::gfx::Pen(1, 0x7D7D7D));
  const wv::gfx::Brush old_brush = dc.SelectObject(wv::gfx::Brush::Hollow());
  dc.Rectangle(0, 0, area.right, area.bottom);
  // The previous pen and brush go back before the picture is drawn, so the caller's context keeps
  // its own.
  dc.SelectObject(old);
  dc.SelectObject(old_brush);
  const wv::gfx::Surface& image = Placeholder();
  // Both loops stop at the client area as well as at the picture's edge, so a control smaller than
  // 14 x 16 shows only the part that fits.
  for (int y = 0; y < image.Height() && y < area.bottom; ++y) {
    for (int x = 0; x < image.Width() && x < area.right; ++x) {
      const wv::gfx::Pixel p = image.At(x, y);
      if ((p >> 24) != 0) continue;
      dc.FillRect({x, y, x + 1, y + 1}, wv::gfx::Brush(wv::gfx::ToColorRef(p)));
    }
  }
}

void CSkinnedImage::Paint(wv::gfx::DeviceContext& dc) {
  if (!image_) {
    PaintPlaceholder(dc);
    return;
  }
  // Sliders draw only in the pin form, matching ComputeFrameOffset and ContainsPoint, which also
  // turn them away in the other form.
  if (image_->type == CAnimBitmap::kSlider && !PinForm()) return;
  const wv::gfx::POINT origin = GetImageOrigin();
  bmp_image::PaintImage(dc, *image_, origin.x, origin.y, frame_offset_, true);
}

void CSkinnedImage::OnLButtonDown(unsigned flags, int x, int y) {
  // Reported before any position change, so that a parameter grabbed through this value is already
  // held when the new position is written.
  ReportMouseDown(true);
  // The capture pairs the press with its release (and its "Mouse Down" report), also on a
  // control that ignores the press.
  SetMouseCapture();
  if (!Ignored()) {
    switch (image_->response_mode) {
      case bmp_image::kClick:
        SetPosition(position_ == 0.0f ? 1.0f : 0.0f);
        break;
      case bmp_image::kStep: {
        // A one-frame image has nowhere to step to: the click changes nothing.
        const int last = image_->last_frame;
        if (last < 1) break;
        const int before = frame_offset_;
        // Steps on until the visible frame changes, and at most last + 1 times, so it ends even if
        // no step alters the offset. With last = 3 and position 1/3, the current frame is 1, next
        // is 2 and the position becomes 2/3; from frame 3 it wraps to 0. The test works because
        // SetPosition updates frame_offset_ through the written value before it returns.
        for (int n = 0; n <= last; ++n) {
          int next = bmp_image::ToInt(position_ * static_cast<float>(last) + 0.5f) + 1;
          if (next > last) next = 0;
          SetPosition(static_cast<float>(next) / static_cast<float>(last));
          if (frame_offset_ != before) break;
        }
        break;
      }
      default:
        // The other modes drag: the first move is measured from this point, and the rotary
        // smoothing starts without traces of an earlier drag.
        s_lastMousePoint = {x, y};
        rotary_ = 0.0f;
        break;
    }
  }
  DoLButtonDown(flags, x, y);
}

void CSkinnedImage::OnLButtonUp(unsigned, int, int) {
  // Without the capture there was no press here to pair with, so nothing is released or reported.
  if (s_mouseCapture != this) return;
  ReleaseMouseCapture();
  // A button springs back before "Mouse Down" goes false: the return to 0 belongs to the press
  // (a parameter grabbed through "Mouse Down" reports it inside the host's edit).
  if (!Ignored() && image_->response_mode == bmp_image::kClick && !latching) SetPosition(0.0f);
  ReportMouseDown(false);
}

void CSkinnedImage::OnMouseMove(unsigned flags, int x, int y) {
  if (s_mouseCapture != this || Ignored()) return;
  // In 0..1: 0.005 a pixel; a rotary move is a hundredth of the turn term, and Ctrl slows turns
  // too.
  static constexpr bmp_image::DragPace kPace{.pixel = 0.005f,
                                             .ctrl_pixel = 0.001f,
                                             .fine_pixel = 0.005f * kFineDrag,
                                             .vote_keep = 0.9f,
                                             .vote_step = 0.1f,
                                             .rotary_unit = 0.01f,
                                             .ctrl_slows_turn = true};
  const wv::gfx::POINT last = s_lastMousePoint;
  // Moves on even when DragPosition yields no position, so the next move counts only its own
  // distance.
  s_lastMousePoint = {x, y};
  const std::optional<float> moved = bmp_image::DragPosition(
      *image_, kPace, rect_.Width(), rect_.Height(), last, x, y, flags, position_, rotary_);
  if (moved) SetPosition(*moved);
}

bool CSkinnedImage::MouseWheel(unsigned, int delta, int, int) {
  if (Ignored() || !bmp_image::KnobOrSlider(image_->response_mode)) return false;
  // The division is in whole notches: a delta of 240 is 2 notches and moves 0.02, and a delta
  // below 120 counts as none.
  const float next = image_controls_cpp::Unit(
      position_ + kWheelStep * static_cast<float>(delta / wv::win::WHEEL_DELTA));
  // At an end of the range the wheel is still taken, so it does not reach the parent, and no empty
  // edit is opened.
  if (next == position_) return true;
  // A drag in progress holds the grab already and lets go at its release.
  const bool edit = s_mouseCapture != this;
  if (edit) ReportGrab(true);
  SetPosition(next);
  if (edit) ReportGrab(false);
  return true;
}

// ----- CMyBmpCtrl3 -----

CMyBmpCtrl3::CMyBmpCtrl3() {
  SetFlags(VO_HINT_FROM_PARENT | VO_HAS_TOOLTIP | VO_REDRAW_ON_SELECT | VO_CENTER_H | 0x8000, true);
  animation_position_.Attach(this, kAnimationPosition,
                             new GuiPinUpdateDelegate_A([this] { OnAnimationPosition(); }));
  file_name_.Attach(this, kFilename, new GuiPinUpdateDelegate_A([this] { OnFileName(); }));
  // This pin and those below have no delegate: they are read or written when needed, and a change
  // from outside triggers nothing here.
  hint_.Attach(this, kHint, nullptr);
  menu_items_.Attach(this, kMenuItems, nullptr);
  menu_selection_.Attach(this, kMenuSelection, nullptr);
  mouse_down_out_.Attach(this, kMouseDownOut, nullptr);
  mouse_down_in_.Attach(this, kMouseDownIn, nullptr);
  frame_count_in_.Attach(this, kFrameCountIn, nullptr);
  frame_count_out_.Attach(this, kFrameCountOut, nullptr);
}

CMyBmpCtrl3::~CMyBmpCtrl3() = default;

bool CMyBmpCtrl3::WantsMouseClicks() { return image_ && bmp_image::TakesClicks(*image_); }

void CMyBmpCtrl3::AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  // As the text entries' menus: an id outside the control's range would run an unrelated command
  // of the owner, and no more items are walked than the ids can carry.
  gui_entries::AddMenuItemEntries(*this, builder, menu_items_.GetValue(),
                                  kLastMenuId - kFirstMenuId);
}

void CMyBmpCtrl3::OnContextMenuCommand(int id, int x, int y) {
  // Inside the range the distance from the first id is the item's value: id 41305 writes 4, then
  // 0.
  if (id < kFirstMenuId || id > kLastMenuId) {
    CPaintObject::OnContextMenuCommand(id, x, y);
    return;
  }
  // Set and cleared, so that choosing the same entry again still reaches the watchers.
  image_controls_cpp::WriteWatched(menu_selection_, id - kFirstMenuId);
  image_controls_cpp::WriteWatched(menu_selection_, 0);
}

void CMyBmpCtrl3::Show() {
  LoadImage();
  // Has to follow the load, since WantsMouseClicks depends on the image's type and response mode.
  // Without an image the flag stays as it was.
  if (image_) SetFlags(VO_NO_HIT_TEST, !WantsMouseClicks());
  CPaintObject::Show();
  OnAnimationPosition();
}

wv::gfx::SIZE CMyBmpCtrl3::Measure(int, int) {
  LoadImage();
  measured_ = ImageSize();
  return measured_;
}

void CMyBmpCtrl3::WriteAnimationPosition(float x) {
  // The notifying form is needed: the frame is moved by this pin's own delegate, which a plain
  // write with the pin as sender would not run.
  image_controls_cpp::WriteWatchedAndNotify(animation_position_, x);
}

void CMyBmpCtrl3::ReportMouseDown(bool down) {
  mouse_down_out_.SetValueAndNotifyAll(down);
  image_controls_cpp::WriteWatched(mouse_down_in_, down);
}

void CMyBmpCtrl3::ReportGrab(bool grabbed) {
  image_controls_cpp::WriteWatched(mouse_down_in_, grabbed);
}

void CMyBmpCtrl3::ReportFrameCount(int count) {
  frame_count_out_.SetValueAndNotifyAll(count);
  image_controls_cpp::WriteWatched(frame_count_in_, count);
}

const kit::ControlType CMyBmpCtrl3::kType{
    .id = u"Image2",
    .display_text = u"Sub-Controls/Image2",
    .flags = 0,
    .gui_pins = {},
};

// ----- CMyBmpCtrl3Joystick -----

CMyBmpCtrl3Joystick::CMyBmpCtrl3Joystick() {
  // The base constructor has already attached pins 0 to 8; the two here continue with 9 and 10.
  SetFlags(VO_FLEX_HEIGHT | VO_KEEP_HEIGHT | VO_FLEX_WIDTH | VO_KEEP_WIDTH | 0x80, true);
  position_x_.Attach(this, kPositionX,
                     new GuiPinUpdateDelegate_A([this] { OnPositionPin(kPositionX); }));
  position_y_.Attach(this, kPositionY,
                     new GuiPinUpdateDelegate_A([this] { OnPositionPin(kPositionY); }));
}

CMyBmpCtrl3Joystick::~CMyBmpCtrl3Joystick() = default;

wv::gfx::SIZE CMyBmpCtrl3Joystick::Measure(int available_width, int available_height) {
  LoadImage();
  if (!image_) {
    measured_ = {20, 20};
    return measured_;
  }
  const wv::gfx::SIZE padded = image_->GetPaddedFrameSize();
  // The largest size is passed before the smallest. For a 40 x 30 padded frame the result lies
  // between 40 x 30 and 80 x 60, which leaves the image up to one frame of room to move.
  return ClampMeasuredSize(available_width, available_height,
                           bmp_image::Clamp32(2 * std::int64_t{padded.cx}),
                           bmp_image::Clamp32(2 * std::int64_t{padded.cy}), padded.cx, padded.cy);
}

void CMyBmpCtrl3Joystick::OnMouseMove(unsigned flags, int mx, int my) {
  // Tests only for read-only, not Ignored(), so the two positions can be dragged without an image
  // too.
  if (s_mouseCapture != this || TestFlags(VO_READ_ONLY)) return;
  const wv::gfx::POINT last = s_lastMousePoint;
  const float step = (flags & wv::win::MK_CONTROL) != 0 ? 0.001f : 0.005f;
  const float x = image_controls_cpp::Unit(x_ + static_cast<float>(mx - last.x) * step);
  // Subtracted because window y grows downwards: 20 pixels up add 0.1 to y at the normal step.
  const float y = image_controls_cpp::Unit(y_ - static_cast<float>(my - last.y) * step);
  if (x != x_) {
    x_ = x;
    image_controls_cpp::WriteWatchedAndNotify(position_x_, x);
  }
  if (y != y_) {
    y_ = y;
    image_controls_cpp::WriteWatchedAndNotify(position_y_, y);
  }
  // Follows the mouse even where the position was limited, so after a drag past the edge the image
  // moves as soon as the mouse turns back.
  s_lastMousePoint = {mx, my};
}

void CMyBmpCtrl3Joystick::OnPositionPin(int pin) {
  const float v =
      image_controls_cpp::Unit(pin == kPositionX ? position_x_.GetValue() : position_y_.GetValue());
  (pin == kPositionX ? x_ : y_) = v;
  // The image moves although the frame may not change: the repaint is unconditional.
  frame_offset_ = image_ ? ComputeFrameOffset(*image_, position_) : 0;
  InvalidateAll(false);
}

wv::gfx::POINT CMyBmpCtrl3Joystick::GetImageOrigin() {
  if (!image_) return {};
  const wv::gfx::SIZE padded = image_->GetPaddedFrameSize();
  const wv::gfx::POINT pad = image_->GetPaddingOrigin();
  // The padded frame and its padding may lie anywhere in the 32-bit range: sums in 64 bits.
  const float free_x = static_cast<float>(std::int64_t{rect_.Width()} - padded.cx);
  // The room left around the frame is shared out by the position. A control 80 high with a 40 high
  // frame has 40 free, and y = 0.25 puts the image 40 * 0.75 = 30 from the top, plus the padding.
  // A control smaller than the frame gives a negative value, which shifts the image out at the
  // left or top.
  const float free_y = static_cast<float>(std::int64_t{rect_.Height()} - padded.cy);
  return {bmp_image::Clamp32(std::int64_t{bmp_image::ToInt(free_x * x_)} + pad.x),
          bmp_image::Clamp32(std::int64_t{bmp_image::ToInt(free_y * (1.0f - y_))} + pad.y)};
}

const kit::ControlType CMyBmpCtrl3Joystick::kType{
    .id = u"ImageJoystick",
    .display_text = u"Sub-Controls/Joystick Image2",
    .flags = 0,
    .gui_pins = {},
};

// ----- CMyBmpCtrl3Tinted -----

CMyBmpCtrl3Tinted::CMyBmpCtrl3Tinted() {
  // All six pins share one handler, because any of them can alter the mixed colour and the handler
  // reads all three channels again.
  auto attach = [this](GuiPin& pin, int id) {
    pin.Attach(this, id, new GuiPinUpdateDelegate_A([this] { OnColourPin(); }));
  };
  attach(hue_out_, kHueOut);
  attach(saturation_out_, kSaturationOut);
  attach(brightness_out_, kBrightnessOut);
  attach(hue_in_, kHueIn);
  attach(saturation_in_, kSaturationIn);
  attach(brightness_in_, kBrightnessIn);
}

CMyBmpCtrl3Tinted::~CMyBmpCtrl3Tinted() = default;

// Converts by hue sextant. For hue 0.25 with saturation and brightness 1, h6 is 1.5, so i = 1 and
// f = 0.5: red 0.5, green 1, blue 0. After the gamma step that is 186, 255, 0.
wv::gfx::COLORREF CMyBmpCtrl3Tinted::TintColour(float hue, float saturation, float brightness) {
  const float h = image_controls_cpp::Unit(hue);
  const float s = image_controls_cpp::Unit(saturation);
  const float v = image_controls_cpp::Unit(brightness);
  float red = v, green = v, blue = v;
  if (s != 0.0f) {
    const float h6 = h * 6.0f;
    // Hue 1 gives h6 = 6. Held to sextant 5, f becomes 1 and blue equals p, the same red as hue 0;
    // with i = 6, f would be 0 and blue would rise to v, giving magenta.
    const int i = std::min(static_cast<int>(std::floor(h6)), 5);
    const float f = h6 - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
      case 0:
        red = v, green = t, blue = p;
        break;
      case 1:
        red = q, green = v, blue = p;
        break;
      case 2:
        red = p, green = v, blue = t;
        break;
      case 3:
        red = p, green = q, blue = v;
        break;
      case 4:
        red = t, green = p, blue = v;
        break;
      default:
        red = v, green = p, blue = q;
        break;
    }
  }
  // Each channel to display gamma (1 / 2.2 in single precision).
  auto byte = [](float c) {
    return static_cast<std::uint8_t>(
        std::clamp(bmp_image::ToInt(std::pow(c, 0.45454543828964233f) * 255.0f + 0.5f), 0, 255));
  };
  return wv::gfx::RGB(byte(red), byte(green), byte(blue));
}

void CMyBmpCtrl3Tinted::OnColourPin() {
  auto pick = [](GuiPinOut<float>& out, GuiPinIn<float>& in) {
    // Decided for each channel on its own, so hue may come from the output while saturation comes
    // from the input.
    return out.HasSubscribers() ? out.GetValue() : in.GetValue();
  };
  tint_ = TintColour(pick(hue_out_, hue_in_), pick(saturation_out_, saturation_in_),
                     pick(brightness_out_, brightness_in_));
  // The colour changed though the frame may not have: the repaint is unconditional.
  frame_offset_ = image_ ? ComputeFrameOffset(*image_, position_) : 0;
  InvalidateAll(false);
}

void CMyBmpCtrl3Tinted::Paint(wv::gfx::DeviceContext& dc) {
  if (!image_) {
    PaintPlaceholder(dc);
    return;
  }
  if (image_->type != CAnimBitmap::kKnob) return;
  const wv::gfx::POINT origin = image_->GetPaddingOrigin();
  // The mask supplies the shape and tint_ the colour; frame_offset_ selects the frame within the
  // strip.
  image_->DrawTintedMask(dc, origin.x, origin.y, image_->frame_width, image_->frame_height, 0,
                         frame_offset_, tint_);
}

const kit::ControlType CMyBmpCtrl3Tinted::kType{
    .id = u"ImageTinted",
    .display_text = u"Sub-Controls/Tinted Image2",
    .flags = 0,
    .gui_pins = {},
};

// ----- CMyBmpCtrl2 -----

CMyBmpCtrl2::CMyBmpCtrl2() {
  SetFlags(VO_HINT_FROM_PARENT | VO_HAS_TOOLTIP | VO_MENU_TO_PARENT | VO_CENTER_H | 0x8000, true);
}

CMyBmpCtrl2::~CMyBmpCtrl2() = default;

// The table holds addresses of this object's members, so it is built on each call; a static one
// would keep pointing at the first object.
bool CMyBmpCtrl2::GetFeatureInfo(int index, FeatureInfo* info) {
  // clang-format off
  const FeatureRow features[] = {
      {u"Animation Position", DT_FLOAT, {},     &animation_position_, nullptr, 1, 0},
      {u"Filename",           DT_TEXT,  u"bmp", &file_name_,          nullptr, 0, 0},
      {u"Mouse Down",         DT_BOOL,  {},     &mouse_down_,         nullptr, 0, 0},
      {u"Frame Count",        DT_INT,   {},     &frame_count_,        nullptr, 1, 0},
  };
  // clang-format on
  return ReadFeatureTable(features, index, info);
}

void CMyBmpCtrl2::OnControlValueChanged(generic_control* control) {
  if (control == &animation_position_) {
    OnAnimationPosition();
  } else if (control == &file_name_) {
    // OnFileName makes the same test, but it is needed here too: a hidden control loads nothing,
    // so the parent must not be told of a size change.
    if (!IsVisible()) return;
    OnFileName();
    // This form does not resize itself on a load, because PinForm() is false; the parent has to
    // lay it out again for the new image size.
    if (CVisualOb* parent = GetParent()) parent->OnChildRectChanged(this);
  }
}

bool CMyBmpCtrl2::WantsMouseClicks() { return !image_ || bmp_image::TakesClicks(*image_); }

void CMyBmpCtrl2::Show() {
  LoadImage();
  CPaintObject::Show();
  OnAnimationPosition();
}

wv::gfx::SIZE CMyBmpCtrl2::GetMinimumSize() {
  // Loaded first, or a layout that runs before Show would get the 20 x 20 size used without an
  // image.
  LoadImage();
  return ImageSize();
}

// The observer is the sender, so it is not told: the frame follows here.
void CMyBmpCtrl2::WriteAnimationPosition(float x) {
  image_controls_cpp::WriteWatched(animation_position_, x);
  OnAnimationPosition();
}

void CMyBmpCtrl2::ReportMouseDown(bool down) {
  image_controls_cpp::WriteWatched(mouse_down_, down);
}

void CMyBmpCtrl2::ReportFrameCount(int count) {
  image_controls_cpp::WriteWatched(frame_count_, count);
}

const kit::ControlType CMyBmpCtrl2::kType{
    .id = nullptr,
    .display_text = u"Controls/Image Control",
    .flags = 0,
    .gui_pins = {},
};
