/*
 * Implements a small set of self-painted controls: a common base, push and bitmap buttons, static
 * text and a text edit. Input handlers change state and invalidate, and painting later reads that
 * state with the colours of GetControlColours. News for the parent goes through Notify or
 * NotifyVScroll, which offer it to the control itself first. In the edit, text_, caret_ and
 * anchor_ are the shared core: user edits run through Replace and Changed, which scrolls to the
 * caret and then sends EN_CHANGE. A notified handler may destroy the window, hence the IsWindow
 * tests after some calls.
 */
#include "platform/window/controls.h"

#include <algorithm>

#include "platform/gfx/system_tables.h"
#include "platform/window/core.h"
#include "platform/window/input.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace controls_cpp {
namespace {

constexpr std::uintptr_t kCaretTimer = 1;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// Word characters: letters, digits, '_' and anything above U+007F that is no blank.
bool IsWordChar(char16_t c) {
  // Both halves of a surrogate pair lie above U+007F and outside the excluded blanks, so a pair
  // falls inside a word run and is not split by it.
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u'_' || (c > 0x7F && c != 0xA0 && c != 0x3000 && !(c >= 0x2000 && c <= 0x200A));
}
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNumberChar(char16_t c) { return IsDigit(c) || c == u'.'; }

// Right and bottom are held at the new left and top, so a rectangle too small for the inset comes
// out empty instead of inverted: a width of 1 from 0 to 1, inset by 1, runs from 1 to 1.
RECT Inset(const RECT& r, int by) {
  return RECT{r.left + by, r.top + by, std::max(r.left + by, r.right - by),
              std::max(r.top + by, r.bottom - by)};
}

}  // namespace
}  // namespace controls_cpp

namespace detail {

void Outline(gfx::DeviceContext& dc, const RECT& r, gfx::COLORREF colour) {
  if (r.IsEmpty()) return;
  dc.SelectObject(gfx::Pen(1, colour));
  // The hollow brush leaves the inside as it is, so callers fill a face first and frame it
  // afterwards.
  dc.SelectObject(gfx::Brush::Hollow());
  dc.Rectangle(r.left, r.top, r.right, r.bottom);
}

// Both directions cover the same box, from cx - 3 to cx + 3 and from cy - 1 to cy + 2. With cy 10
// the down arrow has its base at 9 and its tip at 12, and the up arrow the reverse.
void ArrowTriangle(gfx::DeviceContext& dc, int cx, int cy, bool down, gfx::COLORREF colour) {
  const POINT points[3] = {{cx - 3, down ? cy - 1 : cy + 2},
                           {cx + 3, down ? cy - 1 : cy + 2},
                           {cx, down ? cy + 2 : cy - 1}};
  dc.SelectObject(gfx::Pen(1, colour));
  dc.SelectObject(gfx::Brush(colour));
  dc.Polygon(points);
}

}  // namespace detail

// Returns the half-open span a double-click at `index` selects, trying a number first, then a run
// of word characters, then a run of blanks, then the single character. In "-12 dB" a click on the
// minus or on either digit gives {0, 3}, sign included. An index at or past the end gives the
// empty span {n, n}.
std::pair<std::size_t, std::size_t> WordAt(std::u16string_view text, std::size_t index) {
  const std::size_t n = text.size();
  if (index >= n) return {n, n};
  // Takes the character at `index` as part of the run without testing it, so the caller tests it
  // first.
  const auto run = [&](auto in_run) {
    std::size_t first = index;
    std::size_t last = index + 1;
    while (first > 0 && in_run(text[first - 1])) --first;
    while (last < n && in_run(text[last])) ++last;
    return std::pair<std::size_t, std::size_t>{first, last};
  };
  // A number: digits and points around the character (a sign clicked stands for the number after
  // it), holding a digit, glued to no word on either side.
  std::size_t at = index;
  if ((text[at] == u'-' || text[at] == u'+') && at + 1 < n &&
      controls_cpp::IsNumberChar(text[at + 1]))
    ++at;
  if (controls_cpp::IsNumberChar(text[at])) {
    std::size_t first = at;
    std::size_t last = at + 1;
    while (first > 0 && controls_cpp::IsNumberChar(text[first - 1])) --first;
    while (last < n && controls_cpp::IsNumberChar(text[last])) ++last;
    const auto begin = text.begin();
    // Points alone are no number: in "..." no digit is found and a click selects one point.
    const bool digit =
        std::any_of(begin + static_cast<std::ptrdiff_t>(first),
                    begin + static_cast<std::ptrdiff_t>(last), controls_cpp::IsDigit);
    // An exponent after it: e or E, a sign, digits.
    std::size_t end = last;
    if (end < n && (text[end] == u'e' || text[end] == u'E')) {
      // The exponent counts only if a digit follows: "1.5e-3" clicked on its 1 moves the end from
      // 3 to 6. In "12em" the end stays at 2, and the e then makes the number glued.
      std::size_t e = end + 1;
      if (e < n && (text[e] == u'-' || text[e] == u'+')) ++e;
      if (e < n && controls_cpp::IsDigit(text[e])) {
        while (e < n && controls_cpp::IsDigit(text[e])) ++e;
        end = e;
      }
    }
    // A number that touches a word is part of that word: "2x" fails here and the word run below
    // selects both characters.
    const bool glued = (first > 0 && controls_cpp::IsWordChar(text[first - 1])) ||
                       (end < n && controls_cpp::IsWordChar(text[end]));
    if (digit && !glued) {
      // A sign that stands before it: at the start, or after a blank, a bracket or an operator.
      if (first > 0 && (text[first - 1] == u'-' || text[first - 1] == u'+') &&
          (first == 1 || !(controls_cpp::IsWordChar(text[first - 2]) || text[first - 2] == u')' ||
                           text[first - 2] == u'.'))) {
        --first;
      }
      // A sign clicked that is no number's (the minus of "x-1") is a character of its own.
      if (first <= index) return {first, end};
    }
  }
  if (controls_cpp::IsWordChar(text[index])) return run(controls_cpp::IsWordChar);
  if (controls_cpp::IsBlank(text[index])) return run(controls_cpp::IsBlank);
  return {index, index + 1};
}

const ControlColours& GetControlColours() {
  // The colours are read from the system table once, at the first call, and every later call
  // returns the same values.
  static const ControlColours colours{
      .face = gfx::GetSysColor(gfx::COLOR_BTNFACE),
      .face_hover = gfx::GetSysColor(gfx::COLOR_GRADIENTINACTIVECAPTION),
      .face_pressed = gfx::GetSysColor(gfx::COLOR_GRADIENTACTIVECAPTION),
      .border = gfx::GetSysColor(gfx::COLOR_BTNSHADOW),
      .focus_ring = gfx::GetSysColor(gfx::COLOR_HIGHLIGHT),
      .text = gfx::GetSysColor(gfx::COLOR_BTNTEXT),
      .disabled_text = gfx::GetSysColor(gfx::COLOR_GRAYTEXT),
      .edit_face = gfx::GetSysColor(gfx::COLOR_WINDOW),
      .edit_readonly_face = gfx::GetSysColor(gfx::COLOR_BTNFACE),
      .selection = gfx::GetSysColor(gfx::COLOR_HIGHLIGHT),
      .selection_text = gfx::GetSysColor(gfx::COLOR_HIGHLIGHTTEXT),
      .static_face = gfx::GetSysColor(gfx::COLOR_BTNFACE),
  };
  return colours;
}

// ----- Control -----

bool Control::Create(Window& parent, unsigned style, const RECT& rect, int id,
                     std::u16string_view text) {
  UiLock lock;
  // A control whose window is alive refuses a second Create before any of its fields change.
  if (IsWindow()) return false;
  style_ = style;
  id_ = id;
  text_.assign(text);
  enabled_ = (style & WS_DISABLED) == 0;
  hovered_ = false;
  // A font given through SetFont, even before Create, is kept; otherwise the menu font is taken
  // afresh at each Create.
  if (!font_set_) font_ = detail::MenuFont();
  // Only visibility and the scroll bars concern the base window. The control's own bits, such as
  // alignment or ES_READONLY, stay in style_ for the control to read.
  if (!Window::Create(parent, style & (WS_VISIBLE | WS_HSCROLL | WS_VSCROLL), rect)) return false;
  OnControlCreated();
  return true;
}

void Control::SetFont(const gfx::Font& font) {
  UiLock lock;
  font_ = font;
  font_set_ = true;
  InvalidateRect(nullptr, false);
}

// Answers whether the control was disabled before the call, not whether the call succeeded. An
// unchanged state returns early without a repaint.
bool Control::EnableWindow(bool enable) {
  UiLock lock;
  const bool was_disabled = !enabled_;
  if (enabled_ == enable) return was_disabled;
  enabled_ = enable;
  // A disabled control must not keep the keyboard or the mouse, so focus goes to the parent and
  // the capture is released. enabled_ is already false here, so code run by the focus change sees
  // the new state.
  if (!enable && HasFocus()) {
    if (Window* parent = GetParent()) parent->SetFocus();
  }
  if (!enable && GetCapture() == this) ReleaseCapture();
  InvalidateRect(nullptr, false);
  return was_disabled;
}

void Control::SetWindowText(std::u16string_view text) {
  UiLock lock;
  text_.assign(text);
  InvalidateRect(nullptr, false);
}

Control::~Control() {
  UiLock lock;
  // The link runs both ways. Clearing the partner's side keeps it from following a pointer to a
  // destroyed control, as Edit::OnKeyDown would when it looks for its up-down.
  if (buddy_link_ != nullptr) buddy_link_->buddy_link_ = nullptr;
  buddy_link_ = nullptr;
}

void Control::NotifyVScroll(int code, int position) {
  UiLock lock;
  detail::Dispatch scope;
  // The control itself sees the scroll first and can end it here by answering true; otherwise it
  // goes to the parent.
  if (OnReflectedVScroll(code, position)) return;
  if (!IsWindow()) return;
  if (Window* parent = GetParent()) parent->OnControlVScroll(this, id_, code, position);
}

void Control::Notify(unsigned code) {
  UiLock lock;
  detail::Dispatch scope;  // nothing is freed until the notification is through
  if (OnReflectedNotify(code)) return;
  // The reflected handler may have destroyed the window, and then there is no parent to tell.
  if (!IsWindow()) return;
  if (Window* parent = GetParent()) parent->OnControlNotify(this, id_, code);
}

void Control::OnMouseMove(unsigned, POINT point) {
  // Moves under the capture come from anywhere: only those over the control hover.
  const bool over = GetClientRect().Contains(point.x, point.y);
  if (hovered_ == over) return;
  hovered_ = over;
  InvalidateRect(nullptr, false);
}

void Control::OnMouseLeave() {
  hovered_ = false;
  InvalidateRect(nullptr, false);
}

void Control::OnSetFocus(Window*) { InvalidateRect(nullptr, false); }

void Control::OnKillFocus(Window*) { InvalidateRect(nullptr, false); }

// The whole client area is one tool with id 1. Without a tip text the answer is -1, meaning no
// tool; `info` may be null when only the hit matters.
std::intptr_t Control::OnToolHitTest(POINT, ToolInfo* info) {
  if (tool_text_.empty()) return -1;
  if (info != nullptr) {
    info->window = this;
    info->rect = GetClientRect();
    info->id = 1;
  }
  return 1;
}

std::u16string Control::OnToolTipText(const ToolInfo&) { return tool_text_; }

// Fills the face and returns the rectangle left for content: the whole client area, or that area
// less one pixel on each side when a border is drawn. Focus shows only as a change of the border
// colour, so it never moves the content.
RECT Control::DrawFrame(gfx::DeviceContext& dc, gfx::COLORREF face, bool border) {
  const RECT client = GetClientRect();
  dc.FillRect(client, gfx::Brush(face));
  if (!border) return client;
  detail::Outline(dc, client,
                  HasFocus() ? GetControlColours().focus_ring : GetControlColours().border);
  return controls_cpp::Inset(client, 1);
}

// ----- Button -----

Button::DrawState Button::GetDrawState() const {
  // Painting works from this snapshot, so a DrawItem replacement such as the one in BitmapButton
  // needs no access to the press and hover flags.
  return DrawState{.pressed = pressed_,
                   .hovered = IsHovered(),
                   .focused = HasFocus(),
                   .disabled = !IsWindowEnabled()};
}

void Button::SetPressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  InvalidateRect(nullptr, false);
}

void Button::OnPaint(gfx::DeviceContext& dc) { DrawItem(dc, GetDrawState()); }

void Button::DrawItem(gfx::DeviceContext& dc, const DrawState& state) {
  const ControlColours& c = GetControlColours();
  // Order decides the look: disabled beats pressed, and pressed beats hovered, so a disabled
  // button under the pointer keeps the plain face.
  const gfx::COLORREF face = state.disabled  ? c.face
                             : state.pressed ? c.face_pressed
                             : state.hovered ? c.face_hover
                                             : c.face;
  const RECT client = GetClientRect();
  dc.FillRect(client, gfx::Brush(face));
  detail::Outline(dc, client, c.border);
  if (state.focused) detail::Outline(dc, controls_cpp::Inset(client, 1), c.focus_ring);
  dc.SelectObject(font_);
  dc.SetBkMode(gfx::TRANSPARENT);
  dc.SetTextColor(state.disabled ? c.disabled_text : c.text);
  const SIZE extent = dc.GetTextExtentPoint32(text_);
  const int shift = state.pressed ? 1 : 0;
  dc.SetTextAlign(gfx::TA_LEFT);
  // The border takes pixel 0 and the focus ring pixel 1, so text is clipped from pixel 2 inwards
  // and a long caption cannot overwrite either.
  const RECT inner = controls_cpp::Inset(client, 2);
  // The horizontal halves are rounded separately: a client width of 80 and a text width of 31 give
  // 40 - 15 = 25, where halving the difference would give 24.
  dc.ExtTextOut(client.Width() / 2 - extent.cx / 2 + shift,
                (client.Height() - extent.cy) / 2 + shift, gfx::ETO_CLIPPED, &inner, text_);
}

void Button::OnLButtonDown(unsigned, POINT) {
  if (!IsWindowEnabled()) return;
  if (!HasFocus()) SetFocus();
  // The capture brings the release here even when the pointer has left the button; without it
  // mouse_down_ could stay set.
  SetCapture();
  mouse_down_ = true;
  SetPressed(true);
}

void Button::OnMouseMove(unsigned flags, POINT point) {
  Control::OnMouseMove(flags, point);
  // mouse_down_ lasts for the whole press, while pressed_ follows the pointer: dragging off lifts
  // the button and dragging back presses it again.
  if (mouse_down_) SetPressed(GetClientRect().Contains(point.x, point.y));
}

void Button::OnLButtonUp(unsigned, POINT point) {
  if (!mouse_down_) return;
  mouse_down_ = false;
  if (GetCapture() == this) ReleaseCapture();
  // The click is decided before SetPressed(false), which would clear the flag it depends on. A
  // release outside the button is no click.
  const bool click = pressed_ && IsWindowEnabled() && GetClientRect().Contains(point.x, point.y);
  // While the space bar is still held the pressed look belongs to it, and OnKeyUp clears it.
  if (!space_down_) SetPressed(false);
  // Notify comes last because its handler may destroy the window; nothing here touches the button
  // afterwards.
  if (click) Notify(BN_CLICKED);
}

void Button::OnKeyDown(unsigned key, unsigned, unsigned) {
  // A space press during a mouse press is ignored, so the two do not mix. Auto-repeat does no
  // harm, as SetPressed returns at once when nothing changes.
  if (key != VK_SPACE || !IsWindowEnabled() || mouse_down_) return;
  MarkKeyUsed();
  space_down_ = true;
  SetPressed(true);
}

void Button::OnKeyUp(unsigned key, unsigned, unsigned) {
  if (key != VK_SPACE || !space_down_) return;
  space_down_ = false;
  const bool click = pressed_ && IsWindowEnabled();
  SetPressed(false);
  if (click) Notify(BN_CLICKED);
}

void Button::OnKillFocus(Window* new_focus) {
  Control::OnKillFocus(new_focus);
  // A space press without its release is dropped; a mouse press goes on under the capture.
  if (space_down_) {
    space_down_ = false;
    if (!mouse_down_) SetPressed(false);
  }
}

// ----- BitmapButton -----

void BitmapButton::LoadBitmaps(gfx::Surface normal, gfx::Surface pressed, gfx::Surface focused,
                               gfx::Surface disabled) {
  UiLock lock;
  normal_ = std::move(normal);
  // This pressed_ is a picture and hides the button's flag of the same name; the pressed state
  // reaches DrawItem through its `state` argument.
  pressed_ = std::move(pressed);
  focused_ = std::move(focused);
  disabled_ = std::move(disabled);
  InvalidateRect(nullptr, false);
}

void BitmapButton::DrawItem(gfx::DeviceContext& dc, const DrawState& state) {
  const ControlColours& c = GetControlColours();
  const RECT client = GetClientRect();
  dc.FillRect(client, gfx::Brush(state.pressed                      ? c.face_pressed
                                 : state.hovered && !state.disabled ? c.face_hover
                                                                    : c.face));
  // A picture of width 0 counts as not supplied, and the choice falls through to the next state
  // that applies, ending at the normal picture.
  const gfx::Surface* image = &normal_;
  if (state.disabled && disabled_.Width() > 0) {
    image = &disabled_;
  } else if (state.pressed && pressed_.Width() > 0) {
    image = &pressed_;
  } else if (state.focused && focused_.Width() > 0) {
    image = &focused_;
  }
  if (image->Width() > 0 && image->Height() > 0) {
    // The drawing context takes a non-const surface, but here it serves only as the source of the
    // copy.
    gfx::DeviceContext from(const_cast<gfx::Surface*>(image));
    // Only the normal picture is moved by a pixel to show a press; a picture made for the pressed
    // state is drawn centred as it is.
    const int shift = state.pressed && image == &normal_ ? 1 : 0;
    dc.BitBlt((client.Width() - image->Width()) / 2 + shift,
              (client.Height() - image->Height()) / 2 + shift, image->Width(), image->Height(),
              from, 0, 0);
  }
  if (state.focused) detail::Outline(dc, client, c.focus_ring);
}

// ----- StaticText -----

void StaticText::OnPaint(gfx::DeviceContext& dc) {
  const ControlColours& c = GetControlColours();
  const RECT client = GetClientRect();
  dc.FillRect(client, gfx::Brush(c.static_face));
  dc.SelectObject(font_);
  dc.SetBkMode(gfx::TRANSPARENT);
  dc.SetTextColor(IsWindowEnabled() ? c.text : c.disabled_text);
  // The low two bits hold one alignment value rather than separate flags, so they are masked out
  // and compared as a whole.
  const unsigned align = GetStyle() & 0x3;
  const unsigned format = gfx::DT_WORDBREAK | (align == SS_CENTER  ? gfx::DT_CENTER
                                               : align == SS_RIGHT ? gfx::DT_RIGHT
                                                                   : gfx::DT_LEFT);
  dc.DrawText(text_, client, format);
}

// ----- Edit -----

void Edit::OnControlCreated() {
  read_only_ = (GetStyle() & ES_READONLY) != 0;
  caret_ = anchor_ = 0;
  scroll_x_ = 0;
  first_line_ = 0;
}

// Writes text_ directly instead of going through Replace, so no EN_CHANGE is sent and a change
// handler can call it without re-entering itself. The undo copy belongs to the old text and is
// dropped with it.
void Edit::SetWindowText(std::u16string_view text) {
  UiLock lock;
  text_.assign(text);
  caret_ = anchor_ = 0;
  scroll_x_ = 0;
  first_line_ = 0;
  has_undo_ = false;
  typing_ = false;
  InvalidateRect(nullptr, false);
}

// A negative start drops the selection at the caret, and a negative end means the end of the text:
// SetSel(0, -1) on "hello" puts the anchor at 0 and the caret at 5. Larger values are cut to the
// text length. The view is not scrolled.
void Edit::SetSel(int start, int end) {
  UiLock lock;
  const std::size_t n = text_.size();
  if (start < 0) {
    anchor_ = caret_;
  } else {
    anchor_ = std::min<std::size_t>(static_cast<std::size_t>(start), n);
    caret_ = end < 0 ? n : std::min<std::size_t>(static_cast<std::size_t>(end), n);
  }
  // Ends the current typing run, so the next character typed starts a new undo step.
  typing_ = false;
  InvalidateRect(nullptr, false);
}

// Always reports the lower index first, so the caller cannot tell at which end the caret stands.
void Edit::GetSel(int* start, int* end) const {
  if (start != nullptr) *start = static_cast<int>(std::min(caret_, anchor_));
  if (end != nullptr) *end = static_cast<int>(std::max(caret_, anchor_));
}

void Edit::SetMargins(unsigned which, int left, int right) {
  UiLock lock;
  if ((which & EC_LEFTMARGIN) != 0) margin_left_ = std::max(0, left);
  if ((which & EC_RIGHTMARGIN) != 0) margin_right_ = std::max(0, right);
  InvalidateRect(nullptr, false);
}

void Edit::SetReadOnly(bool read_only) {
  UiLock lock;
  read_only_ = read_only;
  InvalidateRect(nullptr, false);
}

// Takes the same path as a user edit, so it can be undone and sends EN_CHANGE. The read-only flag
// is not consulted here; the key, character and clipboard handlers test it.
void Edit::ReplaceSel(std::u16string_view text) {
  UiLock lock;
  Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), text, false);
}

// Gives the index of each line's first character, {0, 3} for "ab\ncd". There is at least one
// entry, even for empty text, so callers may index the result and subtract 1 from its size. A
// trailing newline adds an empty last line.
std::vector<std::size_t> Edit::LineStarts() const {
  std::vector<std::size_t> starts{0};
  if (!Multiline()) return starts;
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == u'\n') starts.push_back(i + 1);
  return starts;
}

std::size_t Edit::LineOf(std::size_t index) const {
  if (!Multiline()) return 0;
  std::size_t line = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) line += text_[i] == u'\n';
  return line;
}

std::size_t Edit::LineEnd(std::size_t line) const {
  const std::vector<std::size_t> starts = LineStarts();
  if (line + 1 < starts.size()) return starts[line + 1] - 1;
  return text_.size();
}

int Edit::LineHeight() const {
  gfx::DeviceContext measure;
  measure.SelectObject(font_);
  // At least 1, because IndexAt and ScrollCaret divide by this height.
  return std::max(1, measure.GetTextMetrics().height);
}

// Gives the width from the start of the index's line to the index, before scrolling and alignment;
// callers add AlignOffset and subtract scroll_x_ to reach window coordinates.
int Edit::XOf(std::size_t index) const {
  std::size_t start = index;
  while (start > 0 && (!Multiline() || text_[start - 1] != u'\n')) --start;
  if (start == index) return 0;
  gfx::DeviceContext measure;
  measure.SelectObject(font_);
  return measure.GetTextExtentPoint32(std::u16string_view(text_).substr(start, index - start)).cx;
}

RECT Edit::TextArea() const {
  RECT r = GetClientRect();
  if ((GetStyle() & WS_BORDER) != 0) r = controls_cpp::Inset(r, 1);
  r.left += margin_left_;
  // Margins wider than the control leave an empty area instead of a negative width.
  r.right = std::max(r.left, r.right - margin_right_);
  return r;
}

int Edit::AlignOffset(std::size_t line) const {
  const unsigned align = GetStyle() & 0x3;
  if (align != ES_CENTER && align != ES_RIGHT) return 0;
  const int room = TextArea().Width() - XOf(LineEnd(line));
  if (room <= 0) return 0;
  // Right alignment keeps one column free for the caret after the last character. With an area of
  // 100 and a line of 40, centring gives 30 and right alignment 59, which puts the caret at 99,
  // the last column. A line with no room to spare starts at the left and scrolls.
  return align == ES_CENTER ? room / 2 : room - 1;
}

std::size_t Edit::IndexAt(POINT point) const {
  const RECT area = TextArea();
  const std::vector<std::size_t> starts = LineStarts();
  std::size_t line = 0;
  if (Multiline()) {
    // Division would round a point just above the area to row 0, so it is set to -1. Dragging
    // above the text thereby reaches the line before the first visible one, and the caret pulls
    // the view along.
    const int row = point.y < area.top ? -1 : (point.y - area.top) / LineHeight();
    line = static_cast<std::size_t>(std::clamp<std::int64_t>(
        std::int64_t{first_line_} + row, 0, static_cast<std::int64_t>(starts.size()) - 1));
  }
  const int x = point.x - area.left + scroll_x_ - AlignOffset(line);
  const std::size_t end = LineEnd(line);
  gfx::DeviceContext measure;
  measure.SelectObject(font_);
  std::size_t i = starts[line];
  int at = 0;
  while (i < end) {
    // A surrogate pair is measured and stepped over as one, so the result never falls between its
    // halves.
    const std::size_t step = controls_cpp::IsHighSurrogate(text_[i]) && i + 1 < end ? 2 : 1;
    const int w = measure.GetTextExtentPoint32(std::u16string_view(text_).substr(i, step)).cx;
    // The caret goes to the nearer edge: for a character 8 wide at 0, x from 0 to 3 stays before
    // it and 4 or more passes it.
    if (x < at + (w + 1) / 2) break;
    at += w;
    i += step;
  }
  return i;
}

std::size_t Edit::CharAt(POINT point) const {
  const std::size_t index = IndexAt(point);
  const std::vector<std::size_t> starts = LineStarts();
  const std::size_t line = LineOf(index);
  const std::size_t begin = starts[line];
  const std::size_t end = LineEnd(line);
  if (index == begin || begin == end) return index;
  // IndexAt rounds to the nearer edge: the character under the point is the one before that edge
  // when the point lies in its right half.
  const std::size_t before = PrevStop(index, false);
  const RECT area = TextArea();
  const int x = point.x - area.left + scroll_x_ - AlignOffset(line);
  // With two characters 8 wide and x at 6, IndexAt answers 1, but XOf(1) is 8 and lies right of
  // the point, so character 0 was hit. Past the line's end the last character counts.
  return index == end || x < XOf(index) ? before : index;
}

// Gives the caret stop before `index`. By word it skips blanks and then the word before them: in
// "ab  cd" index 6 goes to 4, and 4 goes to 0. Only blanks part words here, so "a-b" is one stop,
// unlike in WordAt.
std::size_t Edit::PrevStop(std::size_t index, bool word) const {
  if (index == 0) return 0;
  if (!word) {
    if (index >= 2 && controls_cpp::IsLowSurrogate(text_[index - 1]) &&
        controls_cpp::IsHighSurrogate(text_[index - 2]))
      return index - 2;
    return index - 1;
  }
  std::size_t i = index;
  while (i > 0 && controls_cpp::IsBlank(text_[i - 1])) --i;
  while (i > 0 && !controls_cpp::IsBlank(text_[i - 1])) --i;
  return i;
}

std::size_t Edit::NextStop(std::size_t index, bool word) const {
  const std::size_t n = text_.size();
  if (index >= n) return n;
  if (!word) {
    if (index + 1 < n && controls_cpp::IsHighSurrogate(text_[index]) &&
        controls_cpp::IsLowSurrogate(text_[index + 1]))
      return index + 2;
    return index + 1;
  }
  // By word the stop is the start of the next word: in "ab  cd" index 0 goes to 4.
  std::size_t i = index;
  while (i < n && !controls_cpp::IsBlank(text_[i])) ++i;
  while (i < n && controls_cpp::IsBlank(text_[i])) ++i;
  return i;
}

void Edit::ScrollCaret() {
  UiLock lock;
  const RECT area = TextArea();
  const int width = std::max(1, area.Width());
  const std::size_t line = LineOf(caret_);
  const int x = XOf(caret_) + AlignOffset(line);
  if (x - scroll_x_ > width - 1) {
    // Scrolls just far enough to put the caret in the last column: with width 100 and x 130 the
    // offset becomes 31.
    scroll_x_ = x - width + 1;
  } else if (x < scroll_x_) {
    // To the left it goes a quarter width further, so some text before the caret shows: with width
    // 100, x 40 and an offset of 60, the new offset is 15.
    scroll_x_ = std::max(0, x - width / 4);
  }
  if (Multiline()) {
    const int visible = std::max(1, area.Height() / LineHeight());
    if (static_cast<int>(line) < first_line_) first_line_ = static_cast<int>(line);
    if (static_cast<int>(line) >= first_line_ + visible)
      first_line_ = static_cast<int>(line) - visible + 1;
  }
  InvalidateRect(nullptr, false);
}

// Without `extend` the anchor follows the caret and the selection closes; with it the anchor
// stays, so Shift and dragging stretch the selection. Any move also ends the typing run for undo.
void Edit::MoveCaret(std::size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  typing_ = false;
  ScrollCaret();
}

void Edit::Replace(std::size_t from, std::size_t to, std::u16string_view text, bool typing) {
  // Characters typed one after another at the caret share the snapshot taken before the first, so
  // one Undo removes the whole run. Any other change, typing over a selection included, saves a
  // new copy of the full text.
  if (!(typing && typing_ && from == to && from == caret_)) {
    undo_text_ = text_;
    undo_caret_ = caret_;
    undo_anchor_ = anchor_;
    has_undo_ = true;
  }
  text_.replace(from, to - from, text);
  caret_ = anchor_ = from + text.size();
  typing_ = typing;
  Changed();
}

void Edit::Undo() {
  if (!has_undo_) return;
  // Swapping keeps the undone state as the next undo copy, so a second Undo brings the change
  // back. There is just this one level.
  std::swap(text_, undo_text_);
  std::swap(caret_, undo_caret_);
  std::swap(anchor_, undo_anchor_);
  caret_ = std::min(caret_, text_.size());
  anchor_ = std::min(anchor_, text_.size());
  typing_ = false;
  Changed();
}

void Edit::Changed() {
  // ScrollCaret moves only as far as the caret needs, which could leave shortened text partly
  // scrolled out of view; text that fits again goes back to offset 0.
  if (text_.empty() || (!Multiline() && XOf(text_.size()) < TextArea().Width())) scroll_x_ = 0;
  ScrollCaret();
  RestartBlink();
  // Sent last, when text, scroll and caret are settled, since the handler may change the text
  // again or destroy the window.
  Notify(EN_CHANGE);
}

void Edit::RestartBlink() {
  if (!HasFocus()) return;
  caret_shown_ = true;
  SetTimer(controls_cpp::kCaretTimer, kCaretBlinkMs);
}

void Edit::OnPaint(gfx::DeviceContext& dc) {
  const ControlColours& c = GetControlColours();
  const bool grey = read_only_ || !IsWindowEnabled();
  const RECT inner =
      DrawFrame(dc, grey ? c.edit_readonly_face : c.edit_face, (GetStyle() & WS_BORDER) != 0);
  dc.IntersectClipRect(inner);
  dc.SelectObject(font_);
  dc.SetBkMode(gfx::TRANSPARENT);
  dc.SetTextAlign(gfx::TA_LEFT);
  const RECT area = TextArea();
  const int height = LineHeight();
  const std::vector<std::size_t> starts = LineStarts();
  const std::size_t sel_start = std::min(caret_, anchor_);
  const std::size_t sel_end = std::max(caret_, anchor_);
  // A single line is centred vertically: an area 24 high with a line of 16 starts 4 lower. A line
  // taller than the area starts at its top.
  const int top = Multiline() ? area.top : area.top + std::max(0, (area.Height() - height) / 2);
  const gfx::COLORREF ink = IsWindowEnabled() ? c.text : c.disabled_text;
  for (std::size_t line = static_cast<std::size_t>(std::max(0, first_line_)); line < starts.size();
       ++line) {
    const int y = top + (static_cast<int>(line) - first_line_) * height;
    if (y >= inner.bottom) break;
    const std::size_t begin = starts[line];
    const std::size_t end = LineEnd(line);
    const std::u16string_view content = std::u16string_view(text_).substr(begin, end - begin);
    const int x0 = area.left - scroll_x_ + AlignOffset(line);
    dc.SetTextColor(ink);
    dc.TextOut(x0, y, content);
    const std::size_t s = std::max(sel_start, begin);
    const std::size_t e = std::min(sel_end, end);
    // Lines the selection does not reach fail s < e, and so does an empty line inside it, which
    // therefore shows no band.
    if (sel_start < sel_end && s < e) {
      const RECT band{x0 + XOf(s), y, x0 + XOf(e), y + height};
      const int saved = dc.SaveDC();
      dc.IntersectClipRect(band);
      dc.FillRect(band, gfx::Brush(c.selection));
      dc.SetTextColor(c.selection_text);
      // The whole line is drawn again at the same origin and clipped to the band, so the selected
      // glyphs fall exactly over the plain ones. RestoreDC then removes the band's clip.
      dc.TextOut(x0, y, content);
      dc.RestoreDC(saved);
    }
    if (caret_shown_ && HasFocus() && LineOf(caret_) == line) {
      // Held one pixel inside the right edge, so a caret at the end of a full line is not clipped
      // away.
      const int x = std::min(x0 + XOf(caret_), inner.right - 1);
      dc.FillRect(RECT{x, y, x + 1, y + height}, gfx::Brush(ink));
    }
  }
}

void Edit::OnLButtonDown(unsigned, POINT point) {
  if (!IsWindowEnabled()) return;
  if (!HasFocus()) SetFocus();
  // SetFocus sends notifications, and a handler may have destroyed the window by now.
  if (!IsWindow()) return;
  MoveCaret(IndexAt(point), controls_cpp::KeyHeld(VK_SHIFT));
  dragging_ = true;
  SetCapture();
  RestartBlink();
}

void Edit::OnLButtonDblClk(unsigned, POINT point) {
  if (!IsWindowEnabled()) return;
  if (!HasFocus()) SetFocus();
  if (!IsWindow()) return;
  // CharAt is used rather than IndexAt, which would pick the next character for a click in the
  // right half of one. In "gain -12 dB" a click on the 1 sets the anchor to 5 and the caret to 8.
  const auto [first, last] = WordAt(text_, CharAt(point));
  anchor_ = first;
  MoveCaret(last, true);
  RestartBlink();
}

void Edit::OnMouseMove(unsigned flags, POINT point) {
  Control::OnMouseMove(flags, point);
  if (dragging_) MoveCaret(IndexAt(point), true);
}

void Edit::OnLButtonUp(unsigned, POINT) {
  if (!dragging_) return;
  dragging_ = false;
  if (GetCapture() == this) ReleaseCapture();
}

void Edit::OnKeyDown(unsigned key, unsigned, unsigned) {
  if (!IsWindowEnabled()) return;
  // The arrow keys of an up-down control's single-line buddy step the up-down.
  if ((key == VK_UP || key == VK_DOWN) && !Multiline()) {
    if (auto* spin = dynamic_cast<UpDown*>(buddy_link_);
        spin != nullptr && (spin->GetStyle() & UDS_ARROWKEYS) != 0) {
      MarkKeyUsed();
      // A disabled up-down does not step, but the key is still used up and goes no further.
      if (spin->IsWindowEnabled()) spin->Step(key == VK_UP);
      return;
    }
  }
  // The keys an edit acts on are its own; any other (a function key, Page Up, Up and Down in one
  // line) is left unused, for the host in a host's editor.
  const bool ctrl_key = key == 'A' || key == 'C' || key == 'X' || key == 'V' || key == 'Z';
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END ||
      ((key == VK_UP || key == VK_DOWN) && Multiline()) ||
      ((key == VK_BACK || key == VK_DELETE) && !read_only_) ||
      (controls_cpp::KeyHeld(VK_CONTROL) && ctrl_key))
    MarkKeyUsed();
  const bool shift = controls_cpp::KeyHeld(VK_SHIFT);
  const bool ctrl = controls_cpp::KeyHeld(VK_CONTROL);
  const std::size_t sel_start = std::min(caret_, anchor_);
  const std::size_t sel_end = std::max(caret_, anchor_);
  const bool selection = sel_start != sel_end;
  switch (key) {
    case VK_LEFT:
      // With a selection and no Shift, Left and Right only close it at that end; the caret does
      // not go a step beyond.
      MoveCaret(selection && !shift ? sel_start : PrevStop(caret_, ctrl), shift);
      break;
    case VK_RIGHT:
      MoveCaret(selection && !shift ? sel_end : NextStop(caret_, ctrl), shift);
      break;
    case VK_UP:
    case VK_DOWN: {
      if (!Multiline()) break;
      const std::size_t line = LineOf(caret_);
      const std::size_t last = LineStarts().size() - 1;
      if ((key == VK_UP && line == 0) || (key == VK_DOWN && line == last)) break;
      const RECT area = TextArea();
      const int row = static_cast<int>(key == VK_UP ? line - 1 : line + 1) - first_line_;
      // Aims at the middle of the neighbouring row, at the caret's present x, and lets IndexAt
      // find the character. The x is taken from the caret each time, so passing through a short
      // line loses the former column.
      const POINT at{area.left - scroll_x_ + AlignOffset(line) + XOf(caret_),
                     area.top + row * LineHeight() + LineHeight() / 2};
      MoveCaret(IndexAt(at), shift);
      break;
    }
    case VK_HOME: {
      const std::vector<std::size_t> starts = LineStarts();
      MoveCaret(ctrl ? 0 : starts[LineOf(caret_)], shift);
      break;
    }
    case VK_END:
      MoveCaret(ctrl ? text_.size() : LineEnd(LineOf(caret_)), shift);
      break;
    case VK_BACK:
      if (read_only_) break;
      if (selection) {
        Replace(sel_start, sel_end, {}, false);
      } else if (caret_ > 0) {
        // PrevStop removes a surrogate pair as a whole, and with Ctrl everything back to the start
        // of the word.
        Replace(PrevStop(caret_, ctrl), caret_, {}, false);
      }
      break;
    case VK_DELETE:
      if (read_only_) break;
      if (selection) {
        Replace(sel_start, sel_end, {}, false);
      } else if (caret_ < text_.size()) {
        Replace(caret_, NextStop(caret_, ctrl), {}, false);
      }
      break;
    default:
      if (!ctrl) return;
      if (key == 'A') {
        anchor_ = 0;
        MoveCaret(text_.size(), true);
      } else if (key == 'C' || key == 'X') {
        if (!selection) break;
        SetClipboardText(std::u16string_view(text_).substr(sel_start, sel_end - sel_start));
        // In a read-only edit Ctrl+X still copies but removes nothing.
        if (key == 'X' && !read_only_) Replace(sel_start, sel_end, {}, false);
      } else if (key == 'V') {
        // The text is only requested here; the insertion happens in OnClipboardText.
        if (!read_only_) RequestClipboardText();
      } else if (key == 'Z') {
        if (!read_only_) Undo();
      } else {
        return;
      }
      break;
  }
  // A change handler run by Replace may have destroyed the window.
  if (IsWindow()) RestartBlink();
}

void Edit::OnChar(unsigned ch, unsigned, unsigned) {
  if (!IsWindowEnabled() || read_only_) return;
  const std::size_t sel_start = std::min(caret_, anchor_);
  const std::size_t sel_end = std::max(caret_, anchor_);
  if (ch == 13) {
    // Without ES_WANTRETURN, or in a single line, Return is not marked as used and inserts
    // nothing. The line break is passed as no typing, so it is an undo step of its own.
    if (Multiline() && (GetStyle() & ES_WANTRETURN) != 0) {
      MarkKeyUsed();
      Replace(sel_start, sel_end, u"\n", false);
    }
    return;
  }
  // Control characters (Ctrl with a letter among them) were keys, handled at their key-down.
  if (ch < 0x20 || ch == 0x7F || ch > 0xFFFF) return;
  MarkKeyUsed();
  const char16_t unit = static_cast<char16_t>(ch);
  // Each call inserts one UTF-16 unit, so a surrogate pair takes two; the typing flag joins them
  // into one undo step.
  Replace(sel_start, sel_end, std::u16string_view(&unit, 1), true);
}

void Edit::OnClipboardText(const std::u16string& text) {
  // Tested again because the edit may have become read-only or disabled since the text was
  // requested.
  if (read_only_ || !IsWindowEnabled()) return;
  std::u16string pasted = text;
  if (!Multiline()) {
    // One line: the text up to its first line break.
    const std::size_t cut = pasted.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) pasted.resize(cut);
  } else {
    // Lines are split at '\n' alone, so "a\r\nb" is stored as "a\nb".
    std::erase(pasted, u'\r');
  }
  Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), pasted, false);
}

void Edit::OnSetFocus(Window* old_focus) {
  Control::OnSetFocus(old_focus);
  RestartBlink();
  Notify(EN_SETFOCUS);
}

void Edit::OnKillFocus(Window* new_focus) {
  Control::OnKillFocus(new_focus);
  // The timer, caret and drag are ended before EN_KILLFOCUS goes out, so a handler that acts on
  // the finished text finds the edit at rest.
  KillTimer(controls_cpp::kCaretTimer);
  caret_shown_ = false;
  dragging_ = false;
  Notify(EN_KILLFOCUS);
}

void Edit::OnTimer(std::uintptr_t id) {
  if (id != controls_cpp::kCaretTimer) return;
  caret_shown_ = !caret_shown_;
  InvalidateRect(nullptr, false);
}

}  // namespace wv::win
