// Window controls: the push button, the owner-drawn and bitmap buttons, the static text and the
// edit window, as windows of our window system.
//
// A control is a child window with a control id, a style word, a text, a font (given by its
// owner, WM_SETFONT's part), an enabled state, a hover state, the focus look and a tool text.
// What happens to it goes out as a notification (BN_CLICKED, EN_CHANGE, ...): first to the
// control itself (OnReflectedNotify: the notification reflected, so that a control class handles
// its own), then, when the control does not take it, to its parent (Window::OnControlNotify).
//
// The look is ours and flat: one colour table on the 2-D layer's system colours (ControlColours),
// with hover and pressed faces and a 1-px focus ring; edits are white, grey when read-only or
// disabled; the caret blinks every 530 ms (window timer 1); the pointer is the text beam over an
// edit. A disabled control takes no mouse or key input and does not take the focus by a click.
//
// Keys of the edit window: characters are typed over the selection; Left and Right move by a
// character (a surrogate pair is one), with Ctrl by a word; Up and Down by a line (multi-line);
// Home and End to the line's ends, with Ctrl to the text's; Shift with any of these extends the
// selection; Backspace and Delete remove the selection or the character before or after the
// caret (with Ctrl the word); Ctrl+A selects all, Ctrl+C copies, Ctrl+X cuts, Ctrl+V pastes
// through the clipboard (Window::SetClipboardText, RequestClipboardText); Ctrl+Z undoes the last
// change (typing in a row is one change) and a second Ctrl+Z redoes it. Enter types a line feed
// in a multi-line edit with ES_WANTRETURN. A read-only edit moves, selects and copies only. The
// mouse places the caret, a drag selects, Shift+click extends, a double click selects the word
// under the pointer (WordAt: a number whole), so typing replaces it. The keys an edit acts on
// are marked used (MarkKeyUsed); others go on to the host in a host's editor. Text has no
// length limit; lines
// are never wrapped (the edit scrolls to the caret instead). Programmatic SetWindowText sends no
// EN_CHANGE; every change the user makes sends one.
//
// Threads: as every window, under the UI lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/window/window.h"

namespace wv::win {

// Window styles of controls (the low word is the control's own).
inline constexpr unsigned WS_CHILD = 0x40000000;
inline constexpr unsigned WS_CLIPSIBLINGS = 0x04000000;
inline constexpr unsigned WS_DISABLED = 0x08000000;
inline constexpr unsigned WS_BORDER = 0x00800000;
inline constexpr unsigned WS_TABSTOP = 0x00010000;

// Button styles.
inline constexpr unsigned BS_PUSHBUTTON = 0x0;
inline constexpr unsigned BS_OWNERDRAW = 0xB;

// Edit styles.
inline constexpr unsigned ES_LEFT = 0x0;
inline constexpr unsigned ES_CENTER = 0x1;
inline constexpr unsigned ES_RIGHT = 0x2;
inline constexpr unsigned ES_MULTILINE = 0x4;
inline constexpr unsigned ES_AUTOVSCROLL = 0x40;
inline constexpr unsigned ES_AUTOHSCROLL = 0x80;
inline constexpr unsigned ES_READONLY = 0x800;
inline constexpr unsigned ES_WANTRETURN = 0x1000;

// Static styles.
inline constexpr unsigned SS_LEFT = 0x0;
inline constexpr unsigned SS_CENTER = 0x1;
inline constexpr unsigned SS_RIGHT = 0x2;

// Combo box, list box, track bar and up-down styles.
inline constexpr unsigned CBS_DROPDOWNLIST = 0x3;
inline constexpr unsigned TBS_AUTOTICKS = 0x1;
inline constexpr unsigned TBS_VERT = 0x2;
inline constexpr unsigned UDS_SETBUDDYINT = 0x2;
inline constexpr unsigned UDS_ARROWKEYS = 0x20;

// What list calls answer for no item.
inline constexpr int CB_ERR = -1;
inline constexpr int LB_ERR = -1;

// Notifications.
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned LBN_SELCHANGE = 1;
inline constexpr unsigned LBN_DBLCLK = 2;
inline constexpr unsigned EN_SETFOCUS = 0x100;
inline constexpr unsigned EN_KILLFOCUS = 0x200;
inline constexpr unsigned EN_CHANGE = 0x300;

// Margins of the edit window (SetMargins).
inline constexpr unsigned EC_LEFTMARGIN = 0x1;
inline constexpr unsigned EC_RIGHTMARGIN = 0x2;

// The controls' colours (COLORREF), taken from the system colours.
struct ControlColours {
  gfx::COLORREF face;          // a button at rest
  gfx::COLORREF face_hover;    // under the pointer
  gfx::COLORREF face_pressed;  // held down
  gfx::COLORREF border;
  gfx::COLORREF focus_ring;  // 1 px inside the border of the focused control
  gfx::COLORREF text;
  gfx::COLORREF disabled_text;
  gfx::COLORREF edit_face;           // an edit that takes input
  gfx::COLORREF edit_readonly_face;  // read-only or disabled
  gfx::COLORREF selection;
  gfx::COLORREF selection_text;
  gfx::COLORREF static_face;
};
const ControlColours& GetControlColours();

// The caret's blink period.
inline constexpr std::uint32_t kCaretBlinkMs = 530;

class Control : public Window {
 public:
  Control() = default;
  // Unlinks the up-down control paired with this one (SetBuddy).
  ~Control() override;

  // Makes the control's window as a child of `parent` (WS_VISIBLE to show it at once;
  // WS_DISABLED to start disabled). False as Window::Create.
  bool Create(Window& parent, unsigned style, const RECT& rect, int id,
              std::u16string_view text = {});

  int GetDlgCtrlID() const { return id_; }
  unsigned GetStyle() const { return style_; }

  // The owner's font; the control repaints. Until one is given, the 12-px sans-serif face of
  // menus.
  void SetFont(const gfx::Font& font);
  const gfx::Font& GetFont() const { return font_; }

  // Answers whether the control was disabled before. Disabling gives up the focus.
  bool EnableWindow(bool enable);
  bool IsWindowEnabled() const { return enabled_; }

  virtual void SetWindowText(std::u16string_view text);
  const std::u16string& GetWindowText() const { return text_; }
  int GetWindowTextLength() const { return static_cast<int>(text_.size()); }

  // The tooltip's text over the whole control; empty: no tooltip of its own.
  void SetToolText(std::u16string text) { tool_text_ = std::move(text); }

  bool IsHovered() const { return hovered_; }
  bool HasFocus() const { return GetFocus() == this; }

 protected:
  // The notification to the control (reflected), then to the parent when the control answers
  // false.
  void Notify(unsigned code);
  virtual bool OnReflectedNotify(unsigned code) { return false; }
  // A vertical scroll action of the control (track bar, up-down): reflected to the control, then
  // to the parent (Window::OnControlVScroll) when the control answers false.
  void NotifyVScroll(int code, int position);
  virtual bool OnReflectedVScroll(int code, int position) { return false; }
  // Called by Create once the window exists.
  virtual void OnControlCreated() {}

  void OnMouseMove(unsigned flags, POINT point) override;
  void OnMouseLeave() override;
  void OnSetFocus(Window* old_focus) override;
  void OnKillFocus(Window* new_focus) override;
  std::intptr_t OnToolHitTest(POINT point, ToolInfo* info) override;
  std::u16string OnToolTipText(const ToolInfo& info) override;

  // The control's client area with its 1-px border drawn, and the focus ring inside it when the
  // control has the focus; answers the area inside the border.
  RECT DrawFrame(gfx::DeviceContext& dc, gfx::COLORREF face, bool border);

  std::u16string text_;
  gfx::Font font_;
  // The up-down control whose buddy this control is, or the buddy of this up-down control: each
  // side clears the other's link when it goes.
  Control* buddy_link_ = nullptr;

 private:
  friend class UpDown;
  int id_ = 0;
  unsigned style_ = 0;
  bool enabled_ = true;
  bool hovered_ = false;
  bool font_set_ = false;  // else the controls' own 12-px face
  std::u16string tool_text_;
};

// The push button: pressed by the left button or the space bar, clicked (BN_CLICKED) when the
// button is released over it or the space bar is released. With BS_OWNERDRAW the button draws
// itself in DrawItem.
class Button : public Control {
 public:
  struct DrawState {
    bool pressed = false;
    bool hovered = false;
    bool focused = false;
    bool disabled = false;
  };

  bool IsPressed() const { return pressed_; }
  DrawState GetDrawState() const;

 protected:
  void OnPaint(gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, POINT point) override;
  void OnLButtonUp(unsigned flags, POINT point) override;
  void OnMouseMove(unsigned flags, POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) override;
  void OnKillFocus(Window* new_focus) override;
  // The owner-drawn face; the base draws the plain button.
  virtual void DrawItem(gfx::DeviceContext& dc, const DrawState& state);

 private:
  void SetPressed(bool pressed);

  bool pressed_ = false;
  bool mouse_down_ = false;
  bool space_down_ = false;
};

// The owner-drawn button that shows images: one per state, the normal one for any state without
// its own; drawn centred on the face colour of the state.
class BitmapButton : public Button {
 public:
  void LoadBitmaps(gfx::Surface normal, gfx::Surface pressed = {}, gfx::Surface focused = {},
                   gfx::Surface disabled = {});

 protected:
  void DrawItem(gfx::DeviceContext& dc, const DrawState& state) override;

 private:
  gfx::Surface normal_;
  gfx::Surface pressed_;
  gfx::Surface focused_;
  gfx::Surface disabled_;
};

// The static text: its text in its font, left, centred or right (SS_ styles), broken into lines
// at line feeds and at blanks, from the top, on the static face colour.
class StaticText : public Control {
 protected:
  void OnPaint(gfx::DeviceContext& dc) override;
};

// The word a double click on character `index` of `text` selects, as [first, last): a run of
// letters, digits and '_' (a character above U+007F that is no blank counts as a letter); a
// number as a whole, with its decimal point, its exponent and a sign that stands before it ("-7.9"
// in a readout, "1.5e-3"; not the "2" of "x2", nor the minus of "x-1"); a run of blanks; else
// the one character. An index at or past the end gives an empty range there.
std::pair<std::size_t, std::size_t> WordAt(std::u16string_view text, std::size_t index);

// The edit window (see the header's notes for its keys).
class Edit : public Control {
 public:
  void SetWindowText(std::u16string_view text) override;

  // The selection as [start, end) in code units; SetSel with -1 as the end selects to the end
  // (the caret at the end); start -1 removes the selection, the caret staying.
  void SetSel(int start, int end);
  void GetSel(int* start, int* end) const;
  int GetCaret() const { return static_cast<int>(caret_); }
  // Scrolls so that the caret is in view.
  void ScrollCaret();
  // EM_SETMARGINS: the margins named by `which` (EC_ bits), in pixels.
  void SetMargins(unsigned which, int left, int right);
  // EM_SETREADONLY.
  void SetReadOnly(bool read_only);
  bool IsReadOnly() const { return read_only_; }
  // Replaces the selection as typing would (an undoable change, EN_CHANGE).
  void ReplaceSel(std::u16string_view text);
  bool CanUndo() const { return has_undo_; }
  // The first visible pixel column of the text (single-line), and the first visible line.
  int GetScrollX() const { return scroll_x_; }
  int GetFirstVisibleLine() const { return first_line_; }
  bool IsCaretShown() const { return caret_shown_; }

 protected:
  void OnPaint(gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, POINT point) override;
  // Selects the word under the point, so that typing replaces it (WordAt).
  void OnLButtonDblClk(unsigned flags, POINT point) override;
  void OnLButtonUp(unsigned flags, POINT point) override;
  void OnMouseMove(unsigned flags, POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  void OnSetFocus(Window* old_focus) override;
  void OnKillFocus(Window* new_focus) override;
  // A read-only edit has nothing to type.
  bool OnTakesTypedInput() override { return !read_only_; }
  void OnTimer(std::uintptr_t id) override;
  Cursor OnSetCursor() override { return Cursor::kText; }
  void OnClipboardText(const std::u16string& text) override;
  void OnControlCreated() override;

 private:
  bool Multiline() const { return (GetStyle() & ES_MULTILINE) != 0; }
  // The lines: the index of each line's first code unit.
  std::vector<std::size_t> LineStarts() const;
  std::size_t LineOf(std::size_t index) const;
  std::size_t LineEnd(std::size_t line) const;
  int LineHeight() const;
  // The x of `index` within its line, from the line's start.
  int XOf(std::size_t index) const;
  // The index nearest to a client point.
  std::size_t IndexAt(POINT point) const;
  // The index of the character under a client point: on its line, the last one left of the
  // point (the line's last beyond its end); the line's end on an empty line.
  std::size_t CharAt(POINT point) const;
  RECT TextArea() const;
  int AlignOffset(std::size_t line) const;
  std::size_t PrevStop(std::size_t index, bool word) const;
  std::size_t NextStop(std::size_t index, bool word) const;
  void MoveCaret(std::size_t to, bool extend);
  void Replace(std::size_t from, std::size_t to, std::u16string_view text, bool typing);
  void Undo();
  void RestartBlink();
  void Changed();

  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  int scroll_x_ = 0;
  int first_line_ = 0;
  int margin_left_ = 1;
  int margin_right_ = 1;
  bool read_only_ = false;
  bool dragging_ = false;
  bool caret_shown_ = false;
  bool has_undo_ = false;
  bool typing_ = false;  // the last change was typing that ended at the caret
  std::u16string undo_text_;
  std::size_t undo_caret_ = 0;
  std::size_t undo_anchor_ = 0;
};

// The rows of a list box or a drop-down list: a text and a data word each.
struct ListItem {
  std::u16string text;
  std::intptr_t data = 0;
};

// Type-ahead: the first item after `from` (wrapping round, `from` itself last) whose text starts
// with `ch`, letter case ignored; -1 when none does.
int FindByFirstLetter(const std::vector<ListItem>& items, int from, char16_t ch);

// What the list box and the drop-down list share: the rows with their data words, the
// selection (-1: none) and the row height of the control's font.
class ItemListControl : public Control {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  bool SetItemData(int index, std::intptr_t data);
  std::intptr_t GetItemData(int index) const;  // LB_ERR (CB_ERR) for no such item
  int GetCurSel() const { return selection_; }
  int GetItemHeight() const;

 protected:
  // The text of item `index`; empty for no such item.
  std::u16string ItemText(int index) const;
  // Its keys move the selection and type ahead.
  bool OnTakesTypedInput() override { return true; }

  std::vector<ListItem> items_;
  int selection_ = -1;
};

// The list box: rows with data, one selection (LBN_SELCHANGE on each change the user makes),
// its own vertical scroll bar when the rows do not fit. Keys: Up, Down, PageUp, PageDown, Home,
// End and type-ahead by first letter; the wheel scrolls 3 rows a notch; a second click on the
// same row within kDoubleClickMs (window.h) sends LBN_DBLCLK.
class ListBox : public ItemListControl {
 public:
  int AddString(std::u16string_view text);
  void ResetContent();
  std::u16string GetText(int index) const { return ItemText(index); }
  // -1 clears the selection. Answers the index, or LB_ERR (also for -1). Sends nothing.
  int SetCurSel(int index);
  int GetTopIndex() const { return top_; }
  bool SetTopIndex(int index);
  int VisibleRows() const;

 protected:
  void OnControlCreated() override;
  void OnPaint(gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  bool OnMouseWheel(unsigned flags, int delta, POINT screen) override;
  void OnVScroll(int code, int position) override;

 private:
  void UpdateBar();
  void EnsureVisible(int index);
  void Select(int index);  // by the user: LBN_SELCHANGE when it changed

  int top_ = 0;
  int last_click_row_ = -1;
  std::uint32_t last_click_time_ = 0;
};

namespace detail {
class DropList;
}

// The drop-down list (CBS_DROPDOWNLIST): a closed field with an arrow showing the selected item;
// its list is a popup window (override-redirect on X11) just below the field, as wide as the
// field or as its widest item needs (within the screen), showing up to kDropRows rows (fewer when
// there are fewer), with a scroll bar when the rows do not fit; it opens upward where the screen
// ends below. A click on the field, F4 or Alt+Down
// opens it; a click on a row or Enter on the highlighted row chooses; Escape, a click elsewhere
// (which then goes on to where it was made), the focus leaving or the field's destruction close
// it without a change. While it is open the pointer belongs to it: the highlight follows the
// pointer, the wheel scrolls it 3 rows a notch; Up, Down, PageUp, PageDown, Home, End and
// type-ahead move the highlight. On the closed field Up, Down, Home, End and type-ahead change
// the selection itself. CBN_SELCHANGE follows each change of the selection the user makes.
class ComboBox : public ItemListControl {
 public:
  ComboBox();
  ~ComboBox() override;

  int AddString(std::u16string_view text);
  void ResetContent();
  std::u16string GetLBText(int index) const { return ItemText(index); }
  // -1 clears the selection. Answers the index, or CB_ERR (also for -1). Sends nothing. An open
  // list's highlight moves to the new selection.
  int SetCurSel(int index);

  // CB_SHOWDROPDOWN: opens or closes the list (closing changes nothing).
  bool ShowDropDown(bool show);
  bool GetDroppedState() const;
  // The open list's screen rectangle (empty when closed), its highlighted row and first row.
  RECT GetDroppedRect() const;
  int GetHighlight() const;
  int GetDroppedTopIndex() const;

  // Rows the open list shows at most, and the items it measures for its width.
  static constexpr int kDropRows = 16;
  static constexpr int kDropMeasured = 256;

 protected:
  void OnPaint(gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;
  void OnKillFocus(Window* new_focus) override;
  // Over the closed field the wheel goes to the parent.
  bool OnMouseWheel(unsigned flags, int delta, POINT screen) override { return false; }
  void OnDestroy() override;
  // Whether the character now arriving belongs to a key the open list used (Enter, Escape,
  // a type-ahead letter): subclasses that pass characters on (to move the panel focus) skip it.
  bool CharTakenByList() const { return char_taken_; }

 private:
  friend class detail::DropList;
  // The user chose `index`: the selection, then CBN_SELCHANGE when it changed.
  void Choose(int index);

  bool char_taken_ = false;
  std::unique_ptr<detail::DropList> drop_;
};

// The vertical track bar (TBS_VERT; TBS_AUTOTICKS draws a tick every tick frequency): the
// position runs from the range's minimum at the top to its maximum at the bottom. Arrows step a
// line (1), PageUp and PageDown a page (20), Home and End go to the ends; a wheel notch steps a
// line (away from the user: up); a press on the channel pages towards the press; the thumb is
// dragged. Each change of the position sends one reflected WM_VSCROLL (NotifyVScroll) with the
// code of the action (SB_LINEUP, SB_PAGEDOWN, SB_TOP, SB_THUMBTRACK, ...) and the position.
class TrackBar : public Control {
 public:
  void SetRange(int minimum, int maximum, bool redraw = true);
  int GetRangeMin() const { return min_; }
  int GetRangeMax() const { return max_; }
  // Clamped to the range. Sends nothing.
  void SetPos(int position);
  int GetPos() const { return pos_; }
  void SetTicFreq(int frequency);
  void SetLineSize(int size) { line_ = size; }
  void SetPageSize(int size) { page_ = size; }
  bool IsDragging() const { return dragging_; }
  // The thumb's rectangle in client coordinates.
  RECT GetThumbRect() const;

 protected:
  void OnPaint(gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, POINT point) override;
  void OnLButtonUp(unsigned flags, POINT point) override;
  void OnMouseMove(unsigned flags, POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  bool OnMouseWheel(unsigned flags, int delta, POINT screen) override;
  void OnKillFocus(Window* new_focus) override;

 private:
  // The channel's usable span in client y: the thumb's centre runs from `top` to `bottom`.
  void Span(int* top, int* bottom) const;
  int PositionAt(int y) const;
  // Clamped to the range (the wide type keeps a step past an end of a 32-bit range exact).
  void Move(std::int64_t position, int code);

  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  int tic_ = 1;
  int line_ = 1;
  int page_ = 20;
  bool dragging_ = false;
  int grab_offset_ = 0;
  bool thumb_hover_ = false;
};

// The up-down control: two arrow buttons (up above, down below) stepping a 32-bit position in a
// 32-bit range, with a buddy control: with UDS_SETBUDDYINT each step writes the position as
// decimal text into the buddy; with UDS_ARROWKEYS Up and Down in a single-line buddy edit step.
// A press steps at once, then again after 400 ms and every 100 ms while held over that arrow.
// Each step that changes the position (none past the ends: an arrow is greyed there) sends one
// reflected WM_VSCROLL (SB_THUMBPOSITION, the position) after the buddy's text.
class UpDown : public Control {
 public:
  ~UpDown() override;
  // Either bound may be the larger: up moves towards `upper`. The position is clamped into it.
  void SetRange32(int lower, int upper);
  void GetRange32(int* lower, int* upper) const;
  // Clamped into the range; writes the buddy's text with UDS_SETBUDDYINT. Sends nothing.
  int SetPos32(int position);
  int GetPos32() const { return pos_; }
  // The buddy (null: none); answers the previous one.
  Control* SetBuddy(Control* buddy);
  Control* GetBuddy() const { return buddy_link_; }
  // One step up (+1 towards the upper bound) or down, as an arrow press makes it.
  void Step(bool up);
  // Which arrow is held: 1 up, -1 down, 0 none.
  int HeldArrow() const { return held_; }
  bool CanStep(bool up) const;

  static constexpr std::uint32_t kFirstRepeatMs = 400;
  static constexpr std::uint32_t kRepeatMs = 100;

 protected:
  // A new window starts at range 0..100, position 0.
  void OnControlCreated() override;
  void OnPaint(gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, POINT point) override;
  void OnLButtonUp(unsigned flags, POINT point) override;
  void OnMouseMove(unsigned flags, POINT point) override;
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
  void OnTimer(std::uintptr_t id) override;

 private:
  friend class Edit;
  int ArrowAt(POINT point) const;  // 1, -1, or 0
  void WriteBuddy();
  // Ends a held arrow: no more repeats, the capture let go.
  void EndHold();

  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
  int held_ = 0;
  int hover_ = 0;
  bool repeating_ = false;
};

}  // namespace wv::win
