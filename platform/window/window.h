// Windows of our own: a tree of rectangles inside one top-level, each with its own messages.
//
// A `Window` is an object that may own a window: `Create` makes the window (inside a top-level,
// or as a child of another window), `DestroyWindow` ends it, and the object outlives it (as a
// class-library window object outlives its handle). Messages arrive as calls of the virtual
// handlers below, which subclasses override.
//
// Geometry: a window's rectangle is in its parent's client coordinates (a top-level's windows
// in the top-level's coordinates). The client area is the window less its shown scroll bars:
// 17 px at the right for the vertical bar and 17 px at the bottom for the horizontal one.
//
// Painting: invalidated areas collect into one update rectangle per window (the bounding box of
// what was invalidated) with an erase flag. The pump paints every window with a non-empty update
// rectangle, back to front: a parent before its children, a lower sibling before a higher one.
// Whatever a window paints is painted again by every window above it that overlaps it, so a
// parent never covers its children and no region clipping is needed. Each paint gets a device
// context whose origin is the window's client origin and whose clip box is the update rectangle
// (within the visible part of the client area).
//
// Destruction: `DestroyWindow` hides the window at once (the focus passes to its parent, the
// capture is given up, its timers stop) and ends it as soon as no handler is running: called
// from a handler, after that handler returns. `OnDestroy` then runs for the window and its
// descendants, parents first, and `PostNcDestroy` last of all, when the object may delete itself.
//
// Threads: every public call takes the UI lock (ui_lock.h); handlers run with it held. Calls on a
// window that does not exist do nothing and answer false, null or an empty value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/device_context.h"
#include "platform/gfx/geometry.h"

namespace wv::win {

using gfx::POINT;
using gfx::RECT;
using gfx::SIZE;

class TopLevel;
namespace detail {
struct Node;
class Core;
struct Dispatch;
}  // namespace detail

// Styles given to Create.
inline constexpr unsigned WS_VISIBLE = 0x10000000;
inline constexpr unsigned WS_VSCROLL = 0x00200000;  // starts with its vertical bar shown
inline constexpr unsigned WS_HSCROLL = 0x00100000;  // starts with its horizontal bar shown

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// SetWindowPos: where the window goes in its siblings' order, and what to leave alone. The
// window never becomes active (there is no activation inside a top-level).
enum InsertAfter : int { HWND_TOP = 0, HWND_BOTTOM = 1 };
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_NOZORDER = 0x0004;
inline constexpr unsigned SWP_NOACTIVATE = 0x0010;
inline constexpr unsigned SWP_SHOWWINDOW = 0x0040;
inline constexpr unsigned SWP_HIDEWINDOW = 0x0080;

// Mouse handler flags: the buttons and modifier keys down as the event happened.
inline constexpr unsigned MK_LBUTTON = 0x0001;
inline constexpr unsigned MK_RBUTTON = 0x0002;
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;
inline constexpr unsigned MK_MBUTTON = 0x0010;

// One notch of the wheel; positive when it turns away from the user.
inline constexpr int WHEEL_DELTA = 120;

// Key handler flags (the high word of a key message's details): the low byte is the key's scan
// code; KF_REPEAT is set when the key was already down (an auto-repeat); KF_UP on key-up.
inline constexpr unsigned KF_EXTENDED = 0x0100;
inline constexpr unsigned KF_REPEAT = 0x4000;
inline constexpr unsigned KF_UP = 0x8000;

// A double click: the second left press within this many milliseconds of the first, and within
// this many pixels of it each way (Window::OnLButtonDblClk).
inline constexpr std::uint32_t kDoubleClickMs = 500;
inline constexpr int kDoubleClickDistance = 4;

// Scroll bars: which bar, the codes of the scroll handlers, and the fields of SCROLLINFO.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr unsigned SIF_RANGE = 0x0001;
inline constexpr unsigned SIF_PAGE = 0x0002;
inline constexpr unsigned SIF_POS = 0x0004;
inline constexpr unsigned SIF_TRACKPOS = 0x0010;
inline constexpr unsigned SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// A scroll bar's range [nMin, nMax], page and position. The position stays within nMin and the
// scroll limit, nMax - (nPage - 1) (nMax when the page is 0).
struct SCROLLINFO {
  unsigned fMask = 0;
  int nMin = 0;
  int nMax = 0;
  unsigned nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;  // the thumb's position while it is dragged, else the position
};

class Window;
class Control;

// The pointer's shape over a window (OnSetCursor): the arrow, or the text beam over edits.
enum class Cursor { kArrow, kText };

// A tool found by OnToolHitTest: the window whose client coordinates `rect` is in, the rectangle
// in which the tip stays, and an id handed back when the text is asked for.
struct ToolInfo {
  Window* window = nullptr;
  RECT rect;
  std::intptr_t id = 0;
};

class Window {
 public:
  Window();
  // Destroys the window when it still exists. OnDestroy is not called for this object (its
  // subclass is gone by then); it is for its descendants.
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window among the top-level's windows, or as the child of `parent`, with its
  // rectangle in the parent's client coordinates. `background` is the class brush that erases
  // the window (hollow: the window is never erased). Visible from the start with WS_VISIBLE.
  // False when this object already has a window, or the parent has none.
  bool Create(TopLevel& top, unsigned style, const RECT& rect,
              const gfx::Brush& background = gfx::Brush::Hollow());
  bool Create(Window& parent, unsigned style, const RECT& rect,
              const gfx::Brush& background = gfx::Brush::Hollow());
  bool DestroyWindow();
  // Whether this object has a window (false from DestroyWindow on).
  bool IsWindow() const;
  // Whether PostNcDestroy is still to come: the window exists, or it was destroyed and the window
  // system ends it once no handler runs.
  bool IsWindowOrEnding() const;

  Window* GetParent() const;
  TopLevel* GetTopLevel() const;

  // Shows or hides the window (SW_SHOW, SW_HIDE); answers whether it was visible before.
  bool ShowWindow(int command);
  // Whether the window and all its ancestors are shown.
  bool IsWindowVisible() const;

  // Moves and sizes the window in its parent's client coordinates and puts it at the top or the
  // bottom of its siblings, as `flags` allow. Answers false without a window.
  bool SetWindowPos(int insert_after, std::int32_t x, std::int32_t y, std::int32_t cx,
                    std::int32_t cy, unsigned flags);
  bool MoveWindow(const RECT& rect);

  // The window's rectangle on the screen; the client rectangle (origin 0, 0); mapping of points
  // between client and screen coordinates.
  RECT GetWindowRect() const;
  // The window's rectangle in its parent's client coordinates (the top-level's coordinates for a
  // window of the top-level), as Create and SetWindowPos take it.
  RECT GetRectInParent() const;
  RECT GetClientRect() const;
  POINT ClientToScreen(POINT point) const;
  POINT ScreenToClient(POINT point) const;

  // Adds `rect` (client coordinates; null: the whole client area) to the update rectangle;
  // `erase` asks for OnEraseBkgnd before the next OnPaint.
  void InvalidateRect(const RECT* rect, bool erase = true);
  // Paints what is pending in this window's top-level now rather than at the next pump.
  void UpdateWindow();
  // Moves the child windows by (dx, dy) and repaints the client area, as scrolling the contents.
  void ScrollWindow(std::int32_t dx, std::int32_t dy);

  // Mouse capture: moves and button releases go to the holder wherever the pointer is (outside
  // the top-level while a button is held, the X server's implicit grab). One holder at a time.
  Window* SetCapture();  // answers the previous holder
  static bool ReleaseCapture();
  static Window* GetCapture();

  // Keyboard focus: the old holder gets OnKillFocus, then the new one OnSetFocus. A hidden window
  // does not take it. Answers the previous holder (null also when the call failed).
  Window* SetFocus();
  static Window* GetFocus();

  // Timers: OnTimer(id) every `milliseconds` (at least 1) of the clock, fired by the pump. A timer
  // set again with the same id starts over; all go with the window.
  bool SetTimer(std::uintptr_t id, std::uint32_t milliseconds);
  bool KillTimer(std::uintptr_t id);

  // Posts a command: OnCommand(id) arrives from the pump, unless the window is gone by then.
  bool PostCommand(unsigned id);

  // The window's own scroll bars (SB_HORZ, SB_VERT). Setting values never shows or hides a bar.
  int SetScrollInfo(int bar, const SCROLLINFO& info, bool redraw = true);  // answers the position
  bool GetScrollInfo(int bar, SCROLLINFO* info) const;
  int SetScrollPos(int bar, int position, bool redraw = true);  // answers the previous position
  int GetScrollPos(int bar) const;
  bool SetScrollRange(int bar, int min, int max, bool redraw = true);
  int GetScrollLimit(int bar) const;
  bool ShowScrollBar(int bar, bool show);  // SB_HORZ, SB_VERT or SB_BOTH

  // The clipboard (the display's CLIPBOARD selection on X11; one text of the process on the
  // headless backend). SetClipboardText makes the text the clipboard's, owned by this window's
  // top-level. RequestClipboardText asks for the clipboard's text: it arrives later, from the
  // pump, as OnClipboardText (at once when the text is in this process), unless the window is
  // gone by then or the clipboard holds no text. False without a window.
  bool SetClipboardText(std::u16string_view text);
  bool RequestClipboardText();

 protected:
  // Handlers. Points are in client coordinates unless named screen points.
  virtual void OnPaint(gfx::DeviceContext& dc) {}
  // Erases the update rectangle with the class brush; answers whether it erased.
  virtual bool OnEraseBkgnd(gfx::DeviceContext& dc);
  virtual void OnLButtonDown(unsigned flags, POINT point) {}
  // The left button pressed again within kDoubleClickMs and kDoubleClickDistance of the press
  // before in the same top-level, wherever that press went (an editor the first click opened
  // hears the second); the press after a double click is a single one again. By default a press.
  virtual void OnLButtonDblClk(unsigned flags, POINT point) { OnLButtonDown(flags, point); }
  virtual void OnLButtonUp(unsigned flags, POINT point) {}
  virtual void OnRButtonDown(unsigned flags, POINT point) {}
  // The right button's release; OnContextMenu follows it.
  virtual void OnRButtonUp(unsigned flags, POINT point) {}
  virtual void OnMouseMove(unsigned flags, POINT point) {}
  // The pointer left the window (for another window, or out of the top-level) after a move over
  // it, whoever holds the capture.
  virtual void OnMouseLeave() {}
  // The pointer's shape while it is over the client area; a window that answers the arrow leaves
  // the choice to its parent.
  virtual Cursor OnSetCursor() { return Cursor::kArrow; }
  // The wheel under the pointer (or at the capture holder): `delta` is +-120 a notch. A window
  // that answers false passes it to its parent.
  virtual bool OnMouseWheel(unsigned flags, int delta, POINT screen) { return false; }
  // A key-down for `focus` (this window or one below it) before it reaches `focus`: answering
  // true takes it (and its character). Asked of the focus window, then its ancestors.
  virtual bool OnPreTranslateKey(Window* focus, unsigned key) { return false; }
  virtual void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {}
  virtual void OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {}
  // A character (a UTF-16 unit) typed; it follows its key's OnKeyDown to the same window.
  virtual void OnChar(unsigned ch, unsigned repeat, unsigned flags) {}
  virtual void OnSetFocus(Window* old_focus) {}
  virtual void OnKillFocus(Window* new_focus) {}
  // Whether the window takes typed input (text, a list's keys, notes played from the computer
  // keyboard). In a top-level whose keyboard policy is KeyboardPolicy::kTypingOnly (an editor in
  // a host's window) a left click takes the keyboard from the host only when the window clicked,
  // or the one holding the focus after the click, answers true; any other left click gives the
  // keyboard back, so that keys the panel does not need (the space bar of the host's transport)
  // stay the host's.
  virtual bool OnTakesTypedInput() { return false; }
  // A menu was asked for at a screen point (after the right button's release). `source` is the
  // window clicked. A window that answers false passes it to its parent.
  virtual bool OnContextMenu(Window* source, POINT screen) { return false; }
  virtual void OnCommand(unsigned id) {}
  // A child control's notification (BN_CLICKED, EN_CHANGE, ...) that the control did not take
  // itself (Control::OnReflectedNotify). Answers whether it was taken.
  virtual bool OnControlNotify(Window* control, int id, unsigned code) { return false; }
  // A child control's vertical scroll action (track bar, up-down) that the control did not take
  // itself (Control::OnReflectedVScroll). Answers whether it was taken.
  virtual bool OnControlVScroll(Window* control, int id, int code, int position) { return false; }
  // The clipboard's text, asked for with RequestClipboardText.
  virtual void OnClipboardText(const std::u16string& text) {}
  virtual void OnTimer(std::uintptr_t id) {}
  // Scroll-bar actions on the window's own bars: `position` is the thumb's for SB_THUMBTRACK and
  // SB_THUMBPOSITION, else 0.
  virtual void OnHScroll(int code, int position) {}
  virtual void OnVScroll(int code, int position) {}
  // Tooltips: the tool under a client point, or -1 for none (then the parent is asked). The text
  // is asked for when the tip shows, once each time.
  virtual std::intptr_t OnToolHitTest(POINT point, ToolInfo* info) { return -1; }
  virtual std::u16string OnToolTipText(const ToolInfo& info) { return {}; }
  virtual void OnDestroy() {}
  virtual void PostNcDestroy() {}

 private:
  friend class detail::Core;
  friend struct detail::Dispatch;
  friend class Control;
  detail::Node* node_ = nullptr;
};

}  // namespace wv::win
