// The track bar and the up-down control.
#include <algorithm>
#include <string>

#include "platform/text/numbers.h"
#include "platform/window/controls.h"
#include "platform/window/core.h"
#include "platform/window/input.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace range_controls_cpp {
namespace {

// Odd, so that half of it (5) leaves five rows on either side of a centre row; Span and
// GetThumbRect both count from that centre.
constexpr int kThumbHeight = 11;
constexpr int kChannelMargin = 4;  // beyond the thumb's half at each end of the span
constexpr std::uintptr_t kRepeatTimer = 1;

}  // namespace
}  // namespace range_controls_cpp

// ----- TrackBar -----

void TrackBar::SetRange(int minimum, int maximum, bool redraw) {
  // The two ends may come in either order; the smaller becomes min_, which the clamps here and in
  // Move rely on. The position is pulled into the new range without a notification.
  UiLock lock;
  min_ = std::min(minimum, maximum);
  max_ = std::max(minimum, maximum);
  pos_ = std::clamp(pos_, min_, max_);
  if (redraw) InvalidateRect(nullptr, false);
}

// Sends no scroll notification, unlike Move, so an owner may call it from its own scroll handler
// without being called back.
void TrackBar::SetPos(int position) {
  UiLock lock;
  const int p = std::clamp(position, min_, max_);
  if (p == pos_) return;
  pos_ = p;
  InvalidateRect(nullptr, false);
}

void TrackBar::SetTicFreq(int frequency) {
  UiLock lock;
  // OnPaint divides the range by this, so it must not fall below 1.
  tic_ = std::max(1, frequency);
  InvalidateRect(nullptr, false);
}

// Gives the rows of the thumb's centre at min_ and at max_. A client 100 px high gives 9 and 90;
// one too short for the margins gives the same row twice, which PositionAt has to check for.
void TrackBar::Span(int* top, int* bottom) const {
  const RECT client = GetClientRect();
  *top = range_controls_cpp::kThumbHeight / 2 + range_controls_cpp::kChannelMargin;
  *bottom = std::max(*top, client.bottom - 1 - range_controls_cpp::kThumbHeight / 2 -
                               range_controls_cpp::kChannelMargin);
}

RECT TrackBar::GetThumbRect() const {
  int top = 0;
  int bottom = 0;
  Span(&top, &bottom);
  // Taken in 64 bits because the difference of two ints can overflow an int.
  const std::int64_t range = std::int64_t{max_} - min_;
  // Doubling, adding 1 and halving rounds to the nearest row. With a range of 0 to 10, position 5
  // and a span of 9 to 90, this is (5 * 81 * 2 / 10 + 1) / 2 = 41, so y is 50. An empty range puts
  // the thumb at the top.
  const int y =
      range > 0
          ? top + static_cast<int>((std::int64_t{pos_} - min_) * (bottom - top) * 2 / range + 1) / 2
          : top;
  const RECT client = GetClientRect();
  const int width = std::max(8, client.Width() - 8);
  const int left = (client.Width() - width) / 2;
  return RECT{left, y - range_controls_cpp::kThumbHeight / 2, left + width,
              y - range_controls_cpp::kThumbHeight / 2 + range_controls_cpp::kThumbHeight};
}

int TrackBar::PositionAt(int y) const {
  int top = 0;
  int bottom = 0;
  Span(&top, &bottom);
  // Without any travel there is nothing to divide by, so the minimum stands for each row.
  if (bottom <= top) return min_;
  const std::int64_t range = std::int64_t{max_} - min_;
  const std::int64_t at = std::clamp(y, top, bottom) - top;
  // The inverse of GetThumbRect, rounded to the nearest position: row 50 on a span of 9 to 90 with
  // a range of 0 to 10 gives (41 * 10 * 2 + 81) / 162 = 5.
  return static_cast<int>(min_ + (at * range * 2 + (bottom - top)) / (2 * (bottom - top)));
}

// The way in for mouse, wheel and key moves. The position is 64-bit so that callers can add a page
// or line to pos_ near the int limits before it is clamped. A move that changes nothing sends
// nothing, and pos_ is stored before the owner is told, so its handler reads the new value.
void TrackBar::Move(std::int64_t position, int code) {
  const auto p = static_cast<int>(std::clamp<std::int64_t>(position, min_, max_));
  if (p == pos_) return;
  pos_ = p;
  InvalidateRect(nullptr, false);
  NotifyVScroll(code, pos_);
}

void TrackBar::OnPaint(gfx::DeviceContext& dc) {
  const ControlColours& c = GetControlColours();
  const RECT client = GetClientRect();
  dc.FillRect(client, gfx::Brush(c.face));
  if (HasFocus()) detail::Outline(dc, client, c.focus_ring);
  int top = 0;
  int bottom = 0;
  Span(&top, &bottom);
  const int cx = client.Width() / 2;
  const bool enabled = IsWindowEnabled();
  // The channel: a sunken band 4 px wide.
  dc.FillRect(RECT{cx - 2, top - 2, cx + 2, bottom + 2}, gfx::Brush(c.edit_face));
  detail::Outline(dc, RECT{cx - 2, top - 2, cx + 2, bottom + 2}, c.border);
  if ((GetStyle() & TBS_AUTOTICKS) != 0 && max_ > min_) {
    const gfx::Brush ink(enabled ? c.text : c.disabled_text);
    const std::int64_t range = std::int64_t{max_} - min_;
    // A range of 0 to 10 with a tick every 3 gives 3 here, so ticks stand at 0, 3, 6 and 9 and
    // none at the maximum.
    const std::int64_t ticks = range / tic_;  // after the one at the minimum
    // Rounds as GetThumbRect does, so a tick lines up with the thumb's centre at the same
    // position.
    const auto y_of = [&](std::int64_t steps) {
      return top + static_cast<int>((steps * tic_ * (bottom - top) * 2 / range + 1) / 2);
    };
    if (ticks > bottom - top) {
      // Less than a pixel apart, the ticks cover every row from the first to the last: one
      // band each side, however large the range.
      const int last = y_of(ticks);
      dc.FillRect(RECT{1, top, 4, last + 1}, ink);
      dc.FillRect(RECT{client.right - 4, top, client.right - 1, last + 1}, ink);
    } else {
      for (std::int64_t i = 0; i <= ticks; ++i) {
        const int y = y_of(i);
        dc.FillRect(RECT{1, y, 4, y + 1}, ink);
        dc.FillRect(RECT{client.right - 4, y, client.right - 1, y + 1}, ink);
      }
    }
  }
  const RECT thumb = GetThumbRect();
  // Dragging is tested before hovering, because thumb_hover_ is not updated during a drag.
  const gfx::COLORREF face = !enabled       ? c.face
                             : dragging_    ? c.face_pressed
                             : thumb_hover_ ? c.face_hover
                                            : c.face;
  dc.FillRect(thumb, gfx::Brush(face));
  detail::Outline(dc, thumb, enabled ? c.border : c.disabled_text);
  dc.FillRect(RECT{thumb.left + 2, (thumb.top + thumb.bottom) / 2, thumb.right - 2,
                   (thumb.top + thumb.bottom) / 2 + 1},
              gfx::Brush(enabled ? c.text : c.disabled_text));
}

void TrackBar::OnLButtonDown(unsigned, POINT point) {
  if (!IsWindowEnabled()) return;
  if (!HasFocus()) SetFocus();
  // Taking the focus can run handlers that destroy the window, so it is checked before the press
  // goes on.
  if (!IsWindow()) return;
  const RECT thumb = GetThumbRect();
  if (thumb.Contains(point.x, point.y)) {
    dragging_ = true;
    // Kept from the thumb's centre, so the thumb does not jump to the pointer: a press at row 48
    // on a thumb centred at 50 stores -2, and a later move to row 60 asks for the position at row
    // 62.
    grab_offset_ = point.y - (thumb.top + range_controls_cpp::kThumbHeight / 2);
    SetCapture();
    InvalidateRect(nullptr, false);
    return;
  }
  // A press on the channel pages towards it.
  if (point.y < thumb.top)
    Move(std::int64_t{pos_} - page_, SB_PAGEUP);
  else if (point.y >= thumb.bottom)
    Move(std::int64_t{pos_} + page_, SB_PAGEDOWN);
}

void TrackBar::OnMouseMove(unsigned flags, POINT point) {
  Control::OnMouseMove(flags, point);
  if (dragging_) {
    Move(PositionAt(point.y - grab_offset_), SB_THUMBTRACK);
    return;
  }
  const bool over = IsHovered() && GetThumbRect().Contains(point.x, point.y);
  if (over != thumb_hover_) {
    thumb_hover_ = over;
    InvalidateRect(nullptr, false);
  }
}

void TrackBar::OnLButtonUp(unsigned, POINT) {
  // Ends only a drag; a press that paged has nothing to undo. The last SB_THUMBTRACK already gave
  // the final position, so no message follows.
  if (!dragging_) return;
  dragging_ = false;
  if (GetCapture() == this) ReleaseCapture();
  InvalidateRect(nullptr, false);
}

// Losing the focus ends a drag where it stands; the position is not put back.
void TrackBar::OnKillFocus(Window* new_focus) {
  Control::OnKillFocus(new_focus);
  if (dragging_) {
    dragging_ = false;
    if (GetCapture() == this) ReleaseCapture();
  }
}

void TrackBar::OnKeyDown(unsigned key, unsigned, unsigned) {
  if (!IsWindowEnabled()) return;
  // These keys count as used even when the position is already at its limit and Move does nothing.
  if (key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT || key == VK_PRIOR ||
      key == VK_NEXT || key == VK_HOME || key == VK_END)
    MarkKeyUsed();
  switch (key) {
    case VK_UP:
    case VK_LEFT:
      Move(std::int64_t{pos_} - line_, SB_LINEUP);
      return;
    case VK_DOWN:
    case VK_RIGHT:
      Move(std::int64_t{pos_} + line_, SB_LINEDOWN);
      return;
    case VK_PRIOR:
      Move(std::int64_t{pos_} - page_, SB_PAGEUP);
      return;
    case VK_NEXT:
      Move(std::int64_t{pos_} + page_, SB_PAGEDOWN);
      return;
    case VK_HOME:
      Move(min_, SB_TOP);
      return;
    case VK_END:
      Move(max_, SB_BOTTOM);
      return;
    default:
      return;
  }
}

bool TrackBar::OnMouseWheel(unsigned, int delta, POINT) {
  if (!IsWindowEnabled()) return true;
  // Whole notches only: a smaller delta gives 0 and moves nothing. A positive delta lowers the
  // position, so two notches up from 10 with a line of 1 give 8.
  const int notches = delta / WHEEL_DELTA;
  if (notches != 0)
    Move(pos_ - std::int64_t{notches} * line_, notches > 0 ? SB_LINEUP : SB_LINEDOWN);
  return true;
}

// ----- UpDown -----

UpDown::~UpDown() = default;

void UpDown::OnControlCreated() {
  lower_ = 0;
  upper_ = 100;
  pos_ = 0;
  held_ = 0;
  hover_ = 0;
}

void UpDown::SetRange32(int lower, int upper) {
  UiLock lock;
  lower_ = lower;
  upper_ = upper;
  // The limits may be reversed and are kept as given, since their order sets the direction of
  // Step; std::clamp needs them sorted.
  pos_ = std::clamp(pos_, std::min(lower, upper), std::max(lower, upper));
  InvalidateRect(nullptr, false);
}

void UpDown::GetRange32(int* lower, int* upper) const {
  if (lower != nullptr) *lower = lower_;
  if (upper != nullptr) *upper = upper_;
}

// Updates the buddy's text but sends no notification, unlike Step.
int UpDown::SetPos32(int position) {
  UiLock lock;
  const int previous = pos_;
  pos_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
  WriteBuddy();
  InvalidateRect(nullptr, false);
  return previous;
}

Control* UpDown::SetBuddy(Control* buddy) {
  UiLock lock;
  Control* previous = buddy_link_;
  // Links run both ways, and a control has one partner at most. Both old partners are let go
  // before the new link is made, so no control keeps a pointer to one that has moved on. Null, or
  // the control itself, only unlinks.
  if (buddy_link_ != nullptr) buddy_link_->buddy_link_ = nullptr;
  buddy_link_ = nullptr;
  if (buddy != nullptr && buddy != this) {
    if (buddy->buddy_link_ != nullptr) buddy->buddy_link_->buddy_link_ = nullptr;
    buddy->buddy_link_ = this;
    buddy_link_ = buddy;
  }
  return previous;
}

bool UpDown::CanStep(bool up) const { return pos_ != (up ? upper_ : lower_); }

void UpDown::WriteBuddy() {
  if ((GetStyle() & UDS_SETBUDDYINT) != 0 && buddy_link_ != nullptr)
    buddy_link_->SetWindowText(FormatWide("%d", pos_));
}

void UpDown::Step(bool up) {
  UiLock lock;
  if (!CanStep(up)) return;
  const bool rising = upper_ >= lower_;
  // Up always heads for upper_. With limits 0 to 100 it adds 1; with 100 to 0 rising is false, so
  // up subtracts 1. The buddy is written before the owner is notified, so its handler finds the
  // new text there.
  pos_ += up == rising ? 1 : -1;
  WriteBuddy();
  InvalidateRect(nullptr, false);
  NotifyVScroll(SB_THUMBPOSITION, pos_);
}

// Returns 1 for the upper arrow, -1 for the lower and 0 outside; held_ and hover_ use the same
// values. The split matches the one in OnPaint.
int UpDown::ArrowAt(POINT point) const {
  const RECT client = GetClientRect();
  if (!client.Contains(point.x, point.y)) return 0;
  return point.y < client.Height() / 2 ? 1 : -1;
}

void UpDown::OnPaint(gfx::DeviceContext& dc) {
  const ControlColours& c = GetControlColours();
  const RECT client = GetClientRect();
  const int mid = client.Height() / 2;
  const bool enabled = IsWindowEnabled();
  for (const int arrow : {1, -1}) {
    const RECT box =
        arrow == 1 ? RECT{0, 0, client.right, mid} : RECT{0, mid, client.right, client.bottom};
    const bool can = enabled && CanStep(arrow == 1);
    const gfx::COLORREF face = !can                                ? c.face
                               : held_ == arrow && hover_ == arrow ? c.face_pressed
                               : hover_ == arrow                   ? c.face_hover
                                                                   : c.face;
    dc.FillRect(box, gfx::Brush(face));
    detail::Outline(dc, box, c.border);
    detail::ArrowTriangle(dc, box.left + box.Width() / 2, box.top + box.Height() / 2, arrow == -1,
                          can ? c.text : c.disabled_text);
  }
}

void UpDown::OnLButtonDown(unsigned, POINT point) {
  if (!IsWindowEnabled()) return;
  const int arrow = ArrowAt(point);
  if (arrow == 0) return;
  // The hold, capture and timer are set up before the first step, because Step calls the owner's
  // handler.
  held_ = arrow;
  hover_ = arrow;
  SetCapture();
  repeating_ = false;
  SetTimer(range_controls_cpp::kRepeatTimer, kFirstRepeatMs);
  Step(arrow == 1);
}

void UpDown::OnMouseMove(unsigned flags, POINT point) {
  Control::OnMouseMove(flags, point);
  const int arrow = ArrowAt(point);
  if (arrow != hover_) {
    // Leaving the arrow does not end the hold: OnTimer skips its step until the pointer is back on
    // the held arrow.
    hover_ = arrow;
    InvalidateRect(nullptr, false);
  }
}

void UpDown::OnLButtonUp(unsigned, POINT) { EndHold(); }

// Does nothing when no arrow is held, so the release and the timer may both call it.
void UpDown::EndHold() {
  if (held_ == 0) return;
  held_ = 0;
  KillTimer(range_controls_cpp::kRepeatTimer);
  if (GetCapture() == this) ReleaseCapture();
  InvalidateRect(nullptr, false);
}

void UpDown::OnTimer(std::uintptr_t id) {
  if (id != range_controls_cpp::kRepeatTimer || held_ == 0) return;
  // The hold lasts while its press keeps the capture: once the capture went (the control was
  // disabled, another window took it) the release may land elsewhere and never end it.
  if (GetCapture() != this) {
    EndHold();
    return;
  }
  // The first tick after the press changes the timer from the initial delay to the repeat
  // interval.
  if (!repeating_) {
    repeating_ = true;
    SetTimer(range_controls_cpp::kRepeatTimer, kRepeatMs);
  }
  if (hover_ == held_ && IsWindowEnabled()) Step(held_ == 1);
}

void UpDown::OnKeyDown(unsigned key, unsigned, unsigned) {
  if (!IsWindowEnabled() || (GetStyle() & UDS_ARROWKEYS) == 0) return;
  if (key != VK_UP && key != VK_DOWN) return;
  MarkKeyUsed();
  Step(key == VK_UP);
}

}  // namespace wv::win
