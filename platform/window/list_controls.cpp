// The list box and the drop-down list, with the drop-down's open list.
//
// The open list is a popup of the field's top-level (a menu level's kind of window: override-
// redirect on X11), drawn here into an image. While it is open it takes the top-level's pointer
// input (Core routes moves, buttons and the wheel here, in screen points; on X11 under an active
// pointer grab, so presses outside our windows reach it too) and the field keeps the keyboard
// focus, so its keys drive the list. One list is open at a time, process-wide, under the UI lock.
#include <algorithm>

#include "platform/gfx/system_tables.h"
#include "platform/window/controls.h"
#include "platform/window/core.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace list_controls_cpp {
namespace {

constexpr int kWheelRows = 3;
// The least height of the open list's thumb in pixels, so that a long list still leaves something
// to grab; a shorter track limits it further.
constexpr int kMinThumb = 8;

bool ListKeyHeld(int key) { return GetKeyState(key) < 0; }

// Folds ASCII letters only, 'a' (0x61) to 'A' (0x41); any other character must match exactly.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Text height plus 4 px, and never below 1, because the callers divide by it.
int RowHeightOf(const gfx::Font& font) {
  gfx::DeviceContext measure;
  measure.SelectObject(font);
  return std::max(1, measure.GetTextMetrics().height + 4);
}

// One row: the highlight band when lit, the text 3 px in, centred in the row's height.
void DrawRow(gfx::DeviceContext& dc, const RECT& row, const std::u16string& text, bool lit,
             bool enabled) {
  const ControlColours& c = GetControlColours();
  if (lit) dc.FillRect(row, gfx::Brush(c.selection));
  dc.SetTextColor(lit ? c.selection_text : enabled ? c.text : c.disabled_text);
  // The height comes from the font selected in dc, so the caller selects the font before drawing
  // rows.
  const int h = dc.GetTextMetrics().height;
  dc.ExtTextOut(row.left + 3, row.top + (row.Height() - h) / 2, gfx::ETO_CLIPPED, &row, text);
}

}  // namespace
}  // namespace list_controls_cpp

// Searches the rows after `from`, wraps at the end and tries `from` itself last, so typing a
// letter again steps through the rows that share it. Answers -1 when nothing matches.
int FindByFirstLetter(const std::vector<ListItem>& items, int from, char16_t ch) {
  const int n = static_cast<int>(items.size());
  if (n == 0) return -1;
  const char16_t want = list_controls_cpp::Fold(ch);
  for (int step = 1; step <= n; ++step) {
    // With 5 items and from = 3 the steps visit 4, 0, 1, 2, 3; with from = -1 (no selection) they
    // start at 0.
    const int i = ((std::max(from, -1) + step) % n + n) % n;
    const std::u16string& text = items[static_cast<std::size_t>(i)].text;
    if (!text.empty() && list_controls_cpp::Fold(text[0]) == want) return i;
  }
  return -1;
}

// ----- ItemListControl -----

bool ItemListControl::SetItemData(int index, std::intptr_t data) {
  UiLock lock;
  if (index < 0 || index >= GetCount()) return false;
  items_[static_cast<std::size_t>(index)].data = data;
  return true;
}

// A bad index answers LB_ERR, which a caller cannot tell from an item whose data has that same
// value.
std::intptr_t ItemListControl::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return LB_ERR;
  return items_[static_cast<std::size_t>(index)].data;
}

std::u16string ItemListControl::ItemText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return items_[static_cast<std::size_t>(index)].text;
}

int ItemListControl::GetItemHeight() const { return list_controls_cpp::RowHeightOf(font_); }

// ----- ListBox -----

int ListBox::AddString(std::u16string_view text) {
  UiLock lock;
  items_.push_back({std::u16string(text), 0});
  UpdateBar();
  InvalidateRect(nullptr, false);
  return GetCount() - 1;
}

void ListBox::ResetContent() {
  UiLock lock;
  items_.clear();
  selection_ = -1;
  top_ = 0;
  // Forgets the last click as well, or a quick click on the new content's row of the same number
  // would count as a double click.
  last_click_row_ = -1;
  UpdateBar();
  InvalidateRect(nullptr, false);
}

// Selection set by code: unlike Select it sends no LBN_SELCHANGE, and an index out of range clears
// the selection instead of being clamped.
int ListBox::SetCurSel(int index) {
  UiLock lock;
  if (index < 0 || index >= GetCount()) {
    if (selection_ != -1) InvalidateRect(nullptr, false);
    selection_ = -1;
    return LB_ERR;
  }
  selection_ = index;
  EnsureVisible(index);
  InvalidateRect(nullptr, false);
  return index;
}

// Counts whole rows only: 100 px with a border leaves 98, which at 18 px a row gives 5. The answer
// is at least 1 even in a box too low for a row, so paging and scrolling still move.
int ListBox::VisibleRows() const {
  const int inner = GetClientRect().Height() - ((GetStyle() & WS_BORDER) != 0 ? 2 : 0);
  return std::max(1, inner / GetItemHeight());
}

// The one place where scrolling is clamped, so the wheel, key and scroll-bar code may pass values
// beyond either end. Answers false when the top row did not change.
bool ListBox::SetTopIndex(int index) {
  UiLock lock;
  const int limit = std::max(0, GetCount() - VisibleRows());
  const int top = std::clamp(index, 0, limit);
  if (top == top_) return false;
  top_ = top;
  if (IsWindow()) SetScrollPos(SB_VERT, top_);
  InvalidateRect(nullptr, false);
  return true;
}

// Scrolls by the least that shows the row: with 5 visible rows and top 0, row 7 makes the top 7 -
// 5 + 1 = 3, and rows 3 to 7 show.
void ListBox::EnsureVisible(int index) {
  if (index < top_) {
    SetTopIndex(index);
  } else if (index >= top_ + VisibleRows()) {
    SetTopIndex(index - VisibleRows() + 1);
  }
}

// Brings the scroll bar in line with the item count; AddString and ResetContent call it after
// changing items_. Before the window exists it does nothing, and OnControlCreated catches up.
void ListBox::UpdateBar() {
  if (!IsWindow()) return;
  const bool needed = GetCount() > VisibleRows();
  ShowScrollBar(SB_VERT, needed);
  if (!needed) {
    top_ = 0;
    return;
  }
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = GetCount() - 1;
  info.nPage = static_cast<unsigned>(VisibleRows());
  info.nPos = top_;
  SetScrollInfo(SB_VERT, info);
  // The subtraction cannot go negative, since this point is reached only with more rows than fit.
  // With 20 rows and 5 visible the top is at most 15, the same limit as in SetTopIndex.
  top_ = std::clamp(top_, 0, GetCount() - VisibleRows());
}

void ListBox::OnControlCreated() { UpdateBar(); }

// Selection made by the user: clamps the index, scrolls to it even if it is already selected, and
// notifies only on a change. The notification comes last because its handler may destroy the
// window; callers that go on afterwards check IsWindow.
void ListBox::Select(int index) {
  if (GetCount() == 0) return;
  index = std::clamp(index, 0, GetCount() - 1);
  EnsureVisible(index);
  if (index == selection_) return;
  selection_ = index;
  InvalidateRect(nullptr, false);
  Notify(LBN_SELCHANGE);
}

void ListBox::OnPaint(gfx::DeviceContext& dc) {
  const ControlColours& c = GetControlColours();
  const RECT inner = DrawFrame(dc, IsWindowEnabled() ? c.edit_face : c.edit_readonly_face,
                               (GetStyle() & WS_BORDER) != 0);
  dc.IntersectClipRect(inner);
  dc.SelectObject(font_);
  dc.SetBkMode(gfx::TRANSPARENT);
  dc.SetTextAlign(gfx::TA_LEFT);
  const int rh = GetItemHeight();
  for (int i = top_; i < GetCount(); ++i) {
    const int y = inner.top + (i - top_) * rh;
    // A row that starts inside the frame is still drawn when its lower part does not fit; the clip
    // rectangle cuts it.
    if (y >= inner.bottom) break;
    list_controls_cpp::DrawRow(dc, RECT{inner.left, y, inner.right, y + rh},
                               items_[static_cast<std::size_t>(i)].text, i == selection_,
                               IsWindowEnabled());
  }
}

void ListBox::OnLButtonDown(unsigned, POINT point) {
  if (!IsWindowEnabled()) return;
  if (!HasFocus()) SetFocus();
  // Taking the focus can run other windows' handlers, so the window is checked again before it is
  // used.
  if (!IsWindow()) return;
  const int border = (GetStyle() & WS_BORDER) != 0 ? 1 : 0;
  // Needed because integer division rounds toward zero: a point at y = 0 with a border would give
  // (0 - 1) / 18 = 0 and so hit the top row.
  if (point.y < border) return;
  const int row = top_ + (point.y - border) / GetItemHeight();
  if (row < 0 || row >= GetCount()) return;
  const std::uint32_t now = timeGetTime();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x00000010 is 32
  // ms. The time is read before Select, so time spent in its handler does not count.
  const bool twice = row == last_click_row_ && now - last_click_time_ < kDoubleClickMs;
  Select(row);
  if (!IsWindow()) return;
  if (twice) {
    // Forgets the click, so a third quick click starts a new pair rather than making a second
    // double click.
    last_click_row_ = -1;
    Notify(LBN_DBLCLK);
  } else {
    last_click_row_ = row;
    last_click_time_ = now;
  }
}

void ListBox::OnKeyDown(unsigned key, unsigned, unsigned) {
  if (!IsWindowEnabled() || GetCount() == 0) return;
  // One row less than a full page, so that a row of the old page stays in sight.
  const int page = std::max(1, VisibleRows() - 1);
  // These keys count as used even when the selection is already at the end, so an arrow held at
  // the last row does not start going to the host.
  if (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT || key == VK_HOME ||
      key == VK_END)
    MarkKeyUsed();
  switch (key) {
    case VK_UP:
      // With no selection (-1) Up picks the first row. Down needs no such case, as -1 + 1 is 0
      // already.
      Select(selection_ < 0 ? 0 : selection_ - 1);
      return;
    case VK_DOWN:
      Select(selection_ + 1);
      return;
    case VK_PRIOR:
      Select(std::max(0, selection_) - page);
      return;
    case VK_NEXT:
      Select(std::max(0, selection_) + page);
      return;
    case VK_HOME:
      Select(0);
      return;
    case VK_END:
      Select(GetCount() - 1);
      return;
    default:
      return;
  }
}

void ListBox::OnChar(unsigned ch, unsigned, unsigned) {
  // Codes below 0x21 are control characters and the space, which stay unused; those above 0xFFFF
  // do not fit a char16_t.
  if (!IsWindowEnabled() || ch < 0x21 || ch > 0xFFFF) return;
  MarkKeyUsed();  // a letter finds a row
  const int found = FindByFirstLetter(items_, selection_, static_cast<char16_t>(ch));
  if (found >= 0) Select(found);
}

bool ListBox::OnMouseWheel(unsigned, int delta, POINT) {
  // A positive delta, a turn away from the user, lowers the top row: one notch from top 10 gives
  // 7.
  SetTopIndex(top_ - delta / WHEEL_DELTA * list_controls_cpp::kWheelRows);
  return true;
}

void ListBox::OnVScroll(int code, int position) {
  const int page = VisibleRows();
  switch (code) {
    case SB_LINEUP:
      SetTopIndex(top_ - 1);
      break;
    case SB_LINEDOWN:
      SetTopIndex(top_ + 1);
      break;
    case SB_PAGEUP:
      SetTopIndex(top_ - page);
      break;
    case SB_PAGEDOWN:
      SetTopIndex(top_ + page);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      SetTopIndex(position);
      break;
    case SB_TOP:
      SetTopIndex(0);
      break;
    case SB_BOTTOM:
      // One past the last row on purpose; SetTopIndex clamps it to the last full page.
      SetTopIndex(GetCount());
      break;
    default:
      break;
  }
}

// ----- The open list -----

namespace detail {

// The open list of one ComboBox, which owns it through drop_: while the object exists the list is
// open, and destroying it closes the popup and gives back the pointer grab. The highlight is its
// own and reaches the box's selection only through ComboBox::Choose. Pointer positions arrive in
// screen points and are turned into popup pixels, where a 1 px border surrounds the rows and the
// bar.
class DropList {
 public:
  DropList(ComboBox& box, Core& core) : box_(box), core_(core) {}
  static DropList* Of(ComboBox* box) { return box != nullptr ? box->drop_.get() : nullptr; }

  // Lays the list out under (or over) the field, highlights the selection and shows it.
  void Open() {
    rh_ = box_.GetItemHeight();
    const int n = box_.GetCount();
    const RECT field = box_.GetWindowRect();
    const RECT bounds = core_.backend().ScreenBounds();
    // Below the field, or above it where the screen ends below and more room lies above; rows
    // the chosen side cannot hold are scrolled to.
    const int below = bounds.bottom - field.bottom;
    const int above = field.top - bounds.top;
    // An empty box still opens, with room for one blank row.
    int rows = std::min(ComboBox::kDropRows, std::max(1, n));
    // The 2 is the border. Ten rows of 18 px need 182: with 100 below and 400 above the list opens
    // upward with all ten; with 100 below and 60 above it stays below and shrinks to 98 / 18 = 5
    // rows.
    const bool upward = rows * rh_ + 2 > below && above > below;
    rows = std::max(1, std::min(rows, ((upward ? above : below) - 2) / rh_));
    const int height = rows * rh_ + 2;
    visible_ = rows;
    bar_ = n > visible_;
    POINT at{field.left, upward ? field.top - height : field.bottom};
    // As wide as the field, or as its widest item (of the first kDropMeasured) needs.
    int widest = 0;
    {
      gfx::Surface scratch(1, 1);
      gfx::DeviceContext dc(&scratch);
      dc.SelectObject(box_.GetFont());
      for (int i = 0; i < std::min(n, ComboBox::kDropMeasured); ++i) {
        widest = std::max(widest, dc.GetTextExtentPoint32(box_.GetLBText(i)).cx);
      }
    }
    // The screen's width has the last word over the field, the text and the bar.
    const int width = std::min(
        std::max({field.Width(), widest + 8 + (bar_ ? kBarSize : 0), bar_ ? kBarSize + 8 : 8}),
        std::max(8, bounds.Width()));
    // Shifts a list that would leave the screen back in: on a screen from 0 to 800, a field at 750
    // with a list 120 wide gives 680. The inner max keeps the upper limit from falling below the
    // lower one, which std::clamp does not allow.
    at.x = std::clamp(at.x, bounds.left, std::max(bounds.left, bounds.right - width));
    at.y = std::clamp(at.y, bounds.top, std::max(bounds.top, bounds.bottom - height));
    screen_ = RECT{at.x, at.y, at.x + width, at.y + height};
    // May be -1 when nothing is selected; ShowRow then leaves the top at 0 and no row is lit.
    highlight_ = box_.GetCurSel();
    top_ = 0;
    ShowRow(highlight_);
    Redraw();
    grabbed_ = core_.backend().GrabPointer();
    by_click_ = core_.DeliveringClick();
  }

  ~DropList() {
    // Only a grab that was obtained is released.
    if (grabbed_) core_.backend().UngrabPointer();
  }

  Core& core() { return core_; }
  ComboBox& box() { return box_; }
  const RECT& screen() const { return screen_; }
  int highlight() const { return highlight_; }
  int top() const { return top_; }
  bool by_click() const { return by_click_; }

  // Draws the whole list anew and hands the image to the popup, which is created on the first
  // call. Any change to top_ or highlight_ needs this call to become visible.
  void Redraw() {
    gfx::Surface image(screen_.Width(), screen_.Height());
    Draw(&image);
    if (popup_ == nullptr) popup_ = core_.backend().CreatePopup();
    if (popup_ != nullptr) popup_->Show(image, screen_);
  }

  // Moves the highlight (clamped), scrolled into view.
  void Highlight(int row) {
    const int n = box_.GetCount();
    if (n == 0) return;
    row = std::clamp(row, 0, n - 1);
    if (row == highlight_) return;
    highlight_ = row;
    ShowRow(row);
    Redraw();
  }

  // Moves the rows but not the highlight, which may scroll out of view; the next arrow key goes on
  // from it and brings it back.
  void Scroll(int top) {
    const int limit = std::max(0, box_.GetCount() - visible_);
    top = std::clamp(top, 0, limit);
    if (top == top_) return;
    top_ = top;
    Redraw();
  }

  int visible() const { return visible_; }

  void PointerMove(POINT screen) {
    const POINT p{screen.x - screen_.left, screen.y - screen_.top};
    if (thumb_drag_) {
      const Bar g = BarGeometry();
      const int room = g.track - g.thumb;
      const int limit = box_.GetCount() - visible_;
      // Turns the thumb's offset into a top row, rounded to the nearest: room 100, limit 20 and
      // offset 33 give (33 * 20 * 2 + 100) / 200 = 7, for 6.6. The 64-bit product cannot overflow,
      // and a thumb that fills the track leaves no room to divide by.
      if (room > 0)
        Scroll(static_cast<int>(
            (std::int64_t{p.y - grab_offset_ - g.track_top} * limit * 2 + room) / (2 * room)));
      return;
    }
    const int row = RowAt(p);
    // Off the rows the highlight stays where it was. A row under the pointer is in view already,
    // so no scrolling is needed.
    if (row >= 0 && row != highlight_) {
      highlight_ = row;
      Redraw();
    }
  }

  // Answers whether the list took the button.
  bool Button(bool down, POINT screen) {
    const POINT p{screen.x - screen_.left, screen.y - screen_.top};
    const bool inside = screen_.Contains(screen.x, screen.y);
    if (down) {
      if (!inside) {
        // Read before closing, because ShowDropDown(false) destroys this object; after it only the
        // local may be used.
        const bool on_field = box_.GetWindowRect().Contains(screen.x, screen.y);
        box_.ShowDropDown(false);
        return on_field;  // a press on the field only closes; elsewhere it goes on
      }
      if (bar_ && p.x >= BarLeft()) {
        PressBar(p);
        return true;
      }
      const int row = RowAt(p);
      if (row >= 0 && row != highlight_) {
        highlight_ = row;
        Redraw();
      }
      return true;
    }
    if (thumb_drag_) {
      // A release ends a thumb drag wherever the pointer is, and picks no row.
      thumb_drag_ = false;
      return true;
    }
    // A release outside or on the bar is taken without choosing, so the release of the very click
    // on the field that opened the list leaves it open.
    if (!inside || (bar_ && p.x >= BarLeft())) return true;
    const int row = RowAt(p);
    // Choose destroys this object before it notifies, so no member may be touched after it.
    if (row >= 0) box_.Choose(row);  // closes this list
    return true;
  }

 private:
  // The scroll bar's vertical measures in popup pixels: an arrow at each end, the track between
  // them and the thumb within the track.
  struct Bar {
    int track_top = 0;
    int track = 0;
    int thumb_top = 0;
    int thumb = 0;
    int arrow = 0;
  };

  int BarLeft() const { return screen_.Width() - 1 - kBarSize; }

  // Worked out afresh from top_ and the item count at each use. For a popup 182 high with 16 px
  // arrows the track is 148 from y = 17; with 10 of 40 rows visible the thumb is 37 high, and at
  // top 15 of 30 it starts at 17 + 111 * 15 / 30 = 72.
  Bar BarGeometry() const {
    Bar g;
    const int length = screen_.Height() - 2;
    // Arrows take at most half the length each, so the track never becomes negative in a very low
    // list.
    g.arrow = std::min(kBarSize, length / 2);
    g.track_top = 1 + g.arrow;
    g.track = length - 2 * g.arrow;
    const int n = std::max(1, box_.GetCount());
    g.thumb = std::min(g.track,
                       std::max(::wv::win::list_controls_cpp::kMinThumb, g.track * visible_ / n));
    // At least 1, as it is a divisor.
    const int limit = std::max(1, box_.GetCount() - visible_);
    g.thumb_top = g.track_top + (g.track - g.thumb) * top_ / limit;
    return g;
  }

  // A press beyond the track scrolls one row, a press on the track beside the thumb scrolls one
  // page, and a press on the thumb starts a drag.
  void PressBar(POINT p) {
    const Bar g = BarGeometry();
    if (p.y < g.track_top) {
      Scroll(top_ - 1);
    } else if (p.y >= g.track_top + g.track) {
      Scroll(top_ + 1);
    } else if (p.y < g.thumb_top) {
      Scroll(top_ - visible_);
    } else if (p.y >= g.thumb_top + g.thumb) {
      Scroll(top_ + visible_);
    } else {
      thumb_drag_ = true;
      // Where the thumb was gripped; PointerMove subtracts it, so the thumb does not jump to put
      // its top edge under the pointer.
      grab_offset_ = p.y - g.thumb_top;
    }
  }

  // The row at a popup point, or -1 on the border, on the bar or below the last item. With top 3
  // and 18 px rows, y = 40 gives 3 + 39 / 18 = 5.
  int RowAt(POINT p) const {
    const int right = bar_ ? BarLeft() : screen_.Width() - 1;
    if (p.x < 1 || p.x >= right || p.y < 1 || p.y >= screen_.Height() - 1) return -1;
    const int row = top_ + (p.y - 1) / rh_;
    return row < box_.GetCount() ? row : -1;
  }

  // Changes top_ only; the caller redraws.
  void ShowRow(int row) {
    if (row < 0) return;
    if (row < top_) top_ = row;
    if (row >= top_ + visible_) top_ = row - visible_ + 1;
  }

  void Draw(gfx::Surface* image) const {
    const ControlColours& c = GetControlColours();
    gfx::DeviceContext dc(image);
    const RECT all{0, 0, screen_.Width(), screen_.Height()};
    dc.FillRect(all, gfx::Brush(c.edit_face));
    detail::Outline(dc, all, c.border);
    const RECT rows{1, 1, bar_ ? BarLeft() : all.right - 1, all.bottom - 1};
    {
      // The clip to the rows must be undone before the bar is drawn, since the bar lies outside
      // it.
      const int saved = dc.SaveDC();
      dc.IntersectClipRect(rows);
      dc.SelectObject(box_.GetFont());
      dc.SetBkMode(gfx::TRANSPARENT);
      dc.SetTextAlign(gfx::TA_LEFT);
      for (int i = top_; i < box_.GetCount(); ++i) {
        const int y = rows.top + (i - top_) * rh_;
        if (y >= rows.bottom) break;
        ::wv::win::list_controls_cpp::DrawRow(dc, RECT{rows.left, y, rows.right, y + rh_},
                                              box_.GetLBText(i), i == highlight_, true);
      }
      dc.RestoreDC(saved);
    }
    if (!bar_) return;
    const Bar g = BarGeometry();
    const int left = BarLeft();
    dc.FillRect(RECT{left, 1, all.right - 1, all.bottom - 1}, gfx::Brush(c.face));
    const gfx::COLORREF glyph = gfx::GetSysColor(gfx::COLOR_3DDKSHADOW);
    const int cx = left + kBarSize / 2;
    detail::ArrowTriangle(dc, cx, 1 + g.arrow / 2, false, glyph);
    detail::ArrowTriangle(dc, cx, all.bottom - 1 - g.arrow / 2, true, glyph);
    dc.FillRect(RECT{left + 2, g.thumb_top, all.right - 3, g.thumb_top + g.thumb},
                gfx::Brush(thumb_drag_ ? c.face_pressed : c.border));
  }

  ComboBox& box_;
  Core& core_;
  std::unique_ptr<PopupWindow> popup_;
  RECT screen_;
  int rh_ = 1;
  int visible_ = 1;
  bool bar_ = false;
  int top_ = 0;
  // The lit row, or -1 for none; not the box's selection until it is chosen.
  int highlight_ = -1;
  bool grabbed_ = false;
  bool by_click_ = false;  // opened while the mouse's press or release was delivered
  bool thumb_drag_ = false;
  int grab_offset_ = 0;
};

namespace list_controls_cpp {
namespace {
// The process-wide slot for the box whose list is open, returned by reference so that callers can
// set it. ShowDropDown fills and empties it, and the destructor empties it, so it does not outlast
// its box.
ComboBox*& OpenBox() {
  static ComboBox* open = nullptr;
  return open;
}
DropList* OpenList() { return DropList::Of(OpenBox()); }
}  // namespace
}  // namespace list_controls_cpp

bool DropListOpenIn(const Core* core) {
  return list_controls_cpp::OpenList() != nullptr && &list_controls_cpp::OpenList()->core() == core;
}

Core* DropListCore() {
  return list_controls_cpp::OpenList() != nullptr ? &list_controls_cpp::OpenList()->core()
                                                  : nullptr;
}

void DropListPointerMove(POINT screen) {
  if (DropList* list = list_controls_cpp::OpenList()) list->PointerMove(screen);
}

// Answers whether the list took the button. The middle and right buttons do nothing inside the
// list; pressed outside, they close it and the press goes on to whatever lies there.
bool DropListButton(MouseButton button, bool down, POINT screen) {
  DropList* list = list_controls_cpp::OpenList();
  if (list == nullptr) return false;
  if (button != MouseButton::kLeft) {
    if (!down) return list->screen().Contains(screen.x, screen.y);
    if (list->screen().Contains(screen.x, screen.y)) return true;
    list->box().ShowDropDown(false);
    return false;
  }
  Dispatch scope;
  return list->Button(down, screen);
}

bool DropListOpenedByClick() {
  return list_controls_cpp::OpenList() != nullptr && list_controls_cpp::OpenList()->by_click();
}

// The position is ignored: while the list is open the wheel scrolls it wherever the pointer is.
void DropListWheel(int delta, POINT) {
  if (DropList* list = list_controls_cpp::OpenList())
    list->Scroll(list->top() - delta / WHEEL_DELTA * ::wv::win::list_controls_cpp::kWheelRows);
}

// Closes the list only if its field lies in the tree under `root`; a list of another part of the
// window stays open.
void CloseDropListOwnedBy(const Node* root) {
  if (list_controls_cpp::OpenBox() != nullptr &&
      InSubtree(Core::NodeOf(list_controls_cpp::OpenBox()), root))
    list_controls_cpp::OpenBox()->ShowDropDown(false);
}

void CloseDropListOf(const Core* core) {
  if (DropListOpenIn(core)) list_controls_cpp::OpenBox()->ShowDropDown(false);
}

// A menu comes before a list. ShowDropDown ends any menu before it opens a list.
Core* PointerGrabCore() {
  if (Core* menu = MenuCore()) return menu;
  return DropListCore();
}

}  // namespace detail

// ----- ComboBox -----

ComboBox::ComboBox() = default;

ComboBox::~ComboBox() {
  UiLock lock;
  // The slot may belong to another box, whose list must stay open.
  if (detail::list_controls_cpp::OpenBox() == this) detail::list_controls_cpp::OpenBox() = nullptr;
  drop_.reset();  // its popup and the pointer grab go under the lock
}

int ComboBox::AddString(std::u16string_view text) {
  UiLock lock;
  items_.push_back({std::u16string(text), 0});
  return GetCount() - 1;
}

void ComboBox::ResetContent() {
  UiLock lock;
  // Closed first, because the open list reads the items by row number. No notification is sent.
  ShowDropDown(false);
  items_.clear();
  selection_ = -1;
  InvalidateRect(nullptr, false);
}

// Selection set by code, without CBN_SELCHANGE. An invalid index clears it and answers CB_ERR,
// while an open list keeps its highlight.
int ComboBox::SetCurSel(int index) {
  UiLock lock;
  const int previous = selection_;
  selection_ = index >= 0 && index < GetCount() ? index : -1;
  if (selection_ != previous) InvalidateRect(nullptr, false);
  // An open list shows the new selection (a value set from outside while the user looks at it).
  if (drop_ != nullptr && selection_ >= 0) drop_->Highlight(selection_);
  return selection_ >= 0 ? selection_ : CB_ERR;
}

// Opens or closes the list; asking for the state it is already in succeeds. Opening fails for a
// box that has no window or is hidden or disabled. Closing destroys the DropList, so code running
// inside that object must return without touching its members.
bool ComboBox::ShowDropDown(bool show) {
  UiLock lock;
  if (show == (drop_ != nullptr)) return true;
  if (!show) {
    drop_.reset();
    if (detail::list_controls_cpp::OpenBox() == this)
      detail::list_controls_cpp::OpenBox() = nullptr;
    InvalidateRect(nullptr, false);
    return true;
  }
  detail::Node* node = detail::Core::NodeOf(this);
  if (node == nullptr || !IsWindowVisible() || !IsWindowEnabled()) return false;
  EndMenu();
  // Closes the other box's list before this one takes the slot, which keeps one list open at a
  // time.
  if (ComboBox* other = detail::list_controls_cpp::OpenBox()) other->ShowDropDown(false);
  node->core->TooltipHide(true);
  // The list is stored in drop_ and in the slot before Open runs, so anything that asks during
  // opening already finds it.
  drop_ = std::make_unique<detail::DropList>(*this, *node->core);
  detail::list_controls_cpp::OpenBox() = this;
  drop_->Open();
  InvalidateRect(nullptr, false);
  return true;
}

bool ComboBox::GetDroppedState() const { return drop_ != nullptr; }

RECT ComboBox::GetDroppedRect() const { return drop_ != nullptr ? drop_->screen() : RECT{}; }

int ComboBox::GetHighlight() const { return drop_ != nullptr ? drop_->highlight() : -1; }

int ComboBox::GetDroppedTopIndex() const { return drop_ != nullptr ? drop_->top() : -1; }

// The user's choice from either the open list or the keys. The list is closed before the
// notification, so the handler sees the box closed with its new selection. An invalid index or the
// current one only closes it.
void ComboBox::Choose(int index) {
  UiLock lock;
  ShowDropDown(false);
  if (index < 0 || index >= GetCount() || index == selection_) return;
  selection_ = index;
  InvalidateRect(nullptr, false);
  Notify(CBN_SELCHANGE);
}

void ComboBox::OnPaint(gfx::DeviceContext& dc) {
  const ControlColours& c = GetControlColours();
  const bool enabled = IsWindowEnabled();
  const gfx::COLORREF face = !enabled      ? c.face
                             : drop_       ? c.face_pressed
                             : IsHovered() ? c.face_hover
                                           : c.face;
  const RECT inner = DrawFrame(dc, face, true);
  const int arrow = std::min(detail::kBarSize, inner.Width() / 2);
  const RECT text_area{inner.left, inner.top, inner.right - arrow, inner.bottom};
  dc.SelectObject(font_);
  dc.SetBkMode(gfx::TRANSPARENT);
  dc.SetTextAlign(gfx::TA_LEFT);
  const int h = dc.GetTextMetrics().height;
  dc.SetTextColor(enabled ? c.text : c.disabled_text);
  dc.ExtTextOut(text_area.left + 2, text_area.top + (text_area.Height() - h) / 2, gfx::ETO_CLIPPED,
                &text_area, GetLBText(selection_));
  dc.SelectObject(gfx::Pen(1, c.border));
  dc.MoveTo(text_area.right, inner.top);
  dc.LineTo(text_area.right, inner.bottom);
  detail::ArrowTriangle(dc, text_area.right + arrow / 2, (inner.top + inner.bottom) / 2, true,
                        enabled ? c.text : c.disabled_text);
}

void ComboBox::OnLButtonDown(unsigned, POINT) {
  if (!IsWindowEnabled()) return;
  if (!HasFocus()) SetFocus();
  // The focus handlers may have destroyed the window or moved the focus on. Without the focus the
  // list would get no keys, so it is not opened.
  if (!IsWindow() || !HasFocus()) return;
  ShowDropDown(drop_ == nullptr);
}

void ComboBox::OnKeyDown(unsigned key, unsigned, unsigned) {
  // Cleared at each key-down, so that it speaks only of the current key; Return, Escape and
  // characters used by an open list set it.
  char_taken_ = false;
  if (!IsWindowEnabled()) return;
  if (key == VK_F4 ||
      ((key == VK_DOWN || key == VK_UP) && list_controls_cpp::ListKeyHeld(VK_MENU))) {
    MarkKeyUsed();
    ShowDropDown(drop_ == nullptr);
    return;
  }
  const int n = GetCount();
  // An open list uses its arrows, pages, Home, End, Return and Escape; a closed one its arrows,
  // Home and End. Other keys (the space bar among them) are left unused.
  const bool moves = key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END;
  if (drop_ != nullptr
          ? moves || key == VK_PRIOR || key == VK_NEXT || key == VK_RETURN || key == VK_ESCAPE
          : moves && n > 0)
    MarkKeyUsed();
  if (drop_ != nullptr) {
    // While the list is open the keys move the highlight alone, and Highlight clamps it; the
    // selection and its notification wait for Return or a click.
    const int at = drop_->highlight();
    const int page = std::max(1, drop_->visible() - 1);
    switch (key) {
      case VK_ESCAPE:
        char_taken_ = true;
        ShowDropDown(false);
        return;
      case VK_RETURN:
        char_taken_ = true;
        if (at >= 0)
          Choose(at);
        else
          ShowDropDown(false);
        return;
      case VK_UP:
        drop_->Highlight(at < 0 ? 0 : at - 1);
        return;
      case VK_DOWN:
        drop_->Highlight(at + 1);
        return;
      case VK_PRIOR:
        drop_->Highlight(std::max(0, at) - page);
        return;
      case VK_NEXT:
        drop_->Highlight(std::max(0, at) + page);
        return;
      case VK_HOME:
        drop_->Highlight(0);
        return;
      case VK_END:
        drop_->Highlight(n - 1);
        return;
      default:
        return;
    }
  }
  if (n == 0) return;
  switch (key) {
    case VK_UP:
      // In a closed box each step is a choice and notifies. With no selection both arrows give row
      // 0: max(0, -2) for Up and min(n - 1, 0) for Down.
      Choose(std::max(0, selection_ - 1));
      return;
    case VK_DOWN:
      Choose(std::min(n - 1, selection_ + 1));
      return;
    case VK_HOME:
      Choose(0);
      return;
    case VK_END:
      Choose(n - 1);
      return;
    default:
      return;
  }
}

void ComboBox::OnChar(unsigned ch, unsigned, unsigned) {
  if (!IsWindowEnabled() || ch < 0x21 || ch > 0xFFFF) return;
  MarkKeyUsed();  // a letter finds a row
  const auto letter = static_cast<char16_t>(ch);
  if (drop_ != nullptr) {
    char_taken_ = true;
    // The search starts from the highlight in an open list and from the selection in a closed one,
    // where a match is chosen at once.
    const int found = FindByFirstLetter(items_, drop_->highlight(), letter);
    if (found >= 0) drop_->Highlight(found);
    return;
  }
  const int found = FindByFirstLetter(items_, selection_, letter);
  if (found >= 0) Choose(found);
}

// Losing the focus closes the list without choosing, so the highlighted row is dropped.
void ComboBox::OnKillFocus(Window* new_focus) {
  ShowDropDown(false);
  Control::OnKillFocus(new_focus);
}

void ComboBox::OnDestroy() { ShowDropDown(false); }

}  // namespace wv::win
