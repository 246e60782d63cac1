// The inside of the window system, shared by its source files and its two backends. Not a public
// header: nothing outside platform/window includes it.
//
// Every function here expects the UI lock to be held.
//
// Liveness. A window is a Node owned by its parent Node; each top-level (Core) has one desktop
// Node at the root, which has no Window object. While any handler runs (Globals::depth > 0) no
// Node is freed: DestroyWindow marks the Node dying and queues it, and the queue is worked off when
// the outermost handler returns. So code that calls handlers one after another may keep Node
// pointers across the calls, asking Alive() before each.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/native_child.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

namespace wv::win {
class TopLevel;
}

namespace wv::win::detail {

class Core;

// The thickness of a scroll bar and the size of its arrow boxes.
inline constexpr int kBarSize = 17;

struct ScrollBar {
  bool shown = false;
  int min = 0;
  int max = 0;
  unsigned page = 0;
  int pos = 0;
  bool tracking = false;  // the thumb is being dragged
  int track_pos = 0;

  // The largest position: max - (page - 1), max when the page is 0, never below min.
  int Limit() const;
};

struct Node {
  Window* window = nullptr;  // null for the desktop, and once the object is gone
  Core* core = nullptr;
  Node* parent = nullptr;                       // null only for the desktop
  std::vector<std::unique_ptr<Node>> children;  // bottom to top
  RECT rect;                                    // in the parent's client coordinates
  bool visible = false;
  bool withdrawing = false;  // DestroyWindow was called on this node
  bool dying = false;        // and it has withdrawn: gone for every purpose but its handlers
  gfx::Brush background = gfx::Brush::Hollow();
  std::array<ScrollBar, 2> bars;  // SB_HORZ, SB_VERT
  RECT update;                    // client coordinates; empty when nothing is pending
  bool erase = false;
  bool frame_dirty = false;  // the scroll bars need drawing
};

// Whether the node exists as a window: neither it nor an ancestor is dying.
bool Alive(const Node* node);
// Whether `node` is `root` or lies below it.
bool InSubtree(const Node* node, const Node* root);
// The client rectangle: the window less its shown bars.
RECT ClientRect(const Node* node);

// A popup window on the screen (a menu level or a tooltip): override-redirect on X11.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;
  // Shows `image` with its top-left at the screen rectangle's; later calls redraw or move it.
  virtual void Show(const gfx::Surface& image, const RECT& screen) = 0;
};

// The native side of one top-level.
class Backend {
 public:
  virtual ~Backend() = default;
  // Where the top-level's (0, 0) lies on the screen, and the screen's bounds.
  virtual POINT ScreenOrigin() = 0;
  virtual RECT ScreenBounds() = 0;
  // Copies `area` (top-level coordinates) of the core's image to the screen.
  virtual void Present(const RECT& area) = 0;
  virtual void Resize(SIZE size) = 0;
  // Delivers the native events that are waiting (X11); nothing on the headless backend.
  virtual void DrainEvents() = 0;
  // Sends what is buffered (end of a pump).
  virtual void Flush() = 0;
  virtual std::unique_ptr<PopupWindow> CreatePopup() = 0;
  // An active pointer grab for an open menu; false when refused.
  virtual bool GrabPointer() = 0;
  virtual void UngrabPointer() = 0;
  // Takes the keyboard focus for the top-level (on a click), remembering who had it.
  virtual void TakeInputFocus() = 0;
  // Gives the keyboard back, when the top-level holds it, to whoever had it before the
  // top-level took it (the host's window; on X11 the host's parent window when that is unknown
  // or gone). Nothing when the top-level does not hold it.
  virtual void ReleaseInputFocus() = 0;
  virtual std::uint64_t NativeWindow() const = 0;
  virtual bool NativeAlive() const = 0;
  // The pointer's shape over the top-level.
  virtual void SetCursor(Cursor cursor) = 0;
  // Native child windows (native_child.h): a frame holding the window foreign code gets, made
  // unmapped. Place puts the frame at `visible` and the inner window at `full` (both in top-level
  // coordinates), mapping the frame when `shown` and `visible` is not empty, and returns once the
  // display has done it. Destroy ends both.
  virtual bool CreateNativeChild(std::uint64_t* frame, std::uint64_t* inner) = 0;
  virtual void PlaceNativeChild(std::uint64_t frame, std::uint64_t inner, const RECT& full,
                                const RECT& visible, bool shown) = 0;
  virtual void DestroyNativeChild(std::uint64_t frame, std::uint64_t inner) = 0;
  // The process's clipboard text (Globals::clipboard) is now the display's clipboard.
  virtual void TakeClipboard() = 0;
  // Asks the display for the clipboard's text when another client holds it: true when an answer
  // will come (Core::ClipboardArrived); false when the text is the process's own.
  virtual bool FetchClipboard() = 0;
  // A dialog: raises it and gives it the keyboard.
  virtual void Activate() {}
  // The top-level's keyboard policy (top_level.h) changed.
  virtual void SetKeyboardPolicy(KeyboardPolicy policy) {}
};

// Process-wide state, under the UI lock.
struct Globals {
  Node* capture = nullptr;
  Node* focus = nullptr;
  std::array<bool, 256> key_down{};
  std::array<bool, 256> key_toggled{};
  bool key_used = false;  // the key-down being delivered was used (MarkKeyUsed)
  POINT cursor;
  Clock* clock = nullptr;
  int depth = 0;                // handlers running
  std::vector<Node*> deferred;  // dying nodes waiting for the handlers to return
  bool running_deferred = false;
  std::u16string clipboard;  // the text this process put on the clipboard
  bool has_clipboard = false;
  // Top-levels holding the keyboard they took for a window that types (kTypingOnly): asked once
  // the handlers are done whether one still does (Core::ReturnKeysUnlessTyping).
  std::vector<Core*> typing_tops;
};
Globals& G();

std::uint32_t Now();
// Mouse handler flags from the key state.
unsigned MouseFlags();
void SetKey(int virtual_key, bool down);

// While one exists, no node is freed; the last one to go works off the deferred destructions,
// then gives the keyboard back where no window types any more (Core::ReturnKeysUnlessTyping).
struct Dispatch {
  Dispatch();
  ~Dispatch();
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;

  // Calls `f(window)` when the node is alive and has its object.
  template <typename F>
  static void Call(Node* node, F&& f) {
    if (!Alive(node) || node->window == nullptr) return;
    Dispatch scope;
    f(*node->window);
  }
  // The same for handlers answering whether they took the message (false when not called).
  template <typename F>
  static bool Ask(Node* node, F&& f) {
    if (!Alive(node) || node->window == nullptr) return false;
    Dispatch scope;
    return f(*node->window);
  }
};

// The scroll-bar drag or arrow repeat in progress in one top-level.
struct BarTracking {
  Node* node = nullptr;  // null when none
  int bar = 0;           // SB_HORZ or SB_VERT
  int part = 0;          // an SB_ code: line, page or SB_THUMBTRACK
  int grab_offset = 0;   // pointer minus the thumb's start, along the bar
  std::uint32_t next_repeat = 0;
};

// The tooltip of one top-level.
struct Tooltip {
  Node* owner = nullptr;  // the window whose OnToolHitTest found the tool; null: no tool
  std::intptr_t hit = -1;
  ToolInfo info;
  Node* frame = nullptr;  // the window whose client coordinates info.rect is in
  RECT rect_in_top;       // the tool rectangle in top-level coordinates
  std::uint32_t rest_since = 0;
  bool shown = false;
  bool suppressed = false;  // hidden by a button or a key: not again for this tool
  std::unique_ptr<PopupWindow> popup;
};

class Core {
 public:
  Core(TopLevel* top, SIZE size);
  // Destroys every window, closes this top-level's menu and tooltip, then the backend.
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void SetBackend(std::unique_ptr<Backend> backend) { backend_ = std::move(backend); }
  void SetKeyboardPolicy(KeyboardPolicy policy) {
    keyboard_policy_ = policy;
    give_back_keyboard_ = false;
    passed_on_ = {};
    ForgetTypingKeys();
    backend_->SetKeyboardPolicy(policy);
  }
  KeyboardPolicy keyboard_policy() const { return keyboard_policy_; }
  Backend& backend() { return *backend_; }
  TopLevel* top() const { return top_; }
  Node* desktop() { return &desktop_; }
  const gfx::Surface& image() const { return image_; }
  SIZE size() const { return size_; }
  bool SetSize(SIZE size);

  // The tree.
  Node* CreateNode(Window* window, Node* parent, unsigned style, const RECT& rect,
                   const gfx::Brush& background);
  void Destroy(Node* node);
  // Ends a dying node now: OnDestroy (parents first), unlink, PostNcDestroy (children first).
  static void DestroyNow(Node* node);
  bool Show(Node* node, bool show);
  bool SetPos(Node* node, int insert_after, const RECT& rect, unsigned flags);
  void ScrollChildren(Node* node, std::int32_t dx, std::int32_t dy);

  // Geometry, in top-level coordinates.
  static POINT OriginInTop(const Node* node);
  // The part of the client area that can be seen (inside every ancestor's client area).
  RECT VisibleClientInTop(const Node* node) const;
  RECT VisibleWindowInTop(const Node* node) const;
  POINT ScreenOrigin() { return backend_->ScreenOrigin(); }
  // The front-most visible window under a top-level point; `in_client` tells whether the point is
  // in its client area (else on its scroll bars). Null when none (the desktop does not count).
  Node* HitTest(POINT point, bool* in_client);

  // Painting.
  void Invalidate(Node* node, const RECT* rect, bool erase);
  void InvalidateFrame(Node* node);
  void Paint();

  // Timers and posted commands.
  bool SetTimer(Node* node, std::uintptr_t id, std::uint32_t period);
  bool KillTimer(Node* node, std::uintptr_t id);
  void Post(Node* node, unsigned id) { posted_.push_back({node, id}); }

  // The node of a window object (null when it has none).
  static Node* NodeOf(const Window* window) { return window != nullptr ? window->node_ : nullptr; }

  // The keyboard focus, process-wide: kill, then set. False when refused (a hidden window).
  static bool SetFocus(Node* node);

  // Input from the backend, at screen points.
  void PointerMove(POINT screen);
  void Button(MouseButton button, bool down, POINT screen);
  void Wheel(int delta, POINT screen);
  // A key from the backend: answers true when it goes on to the host's window instead (the
  // backend sends it there as the host's own). Under KeyboardPolicy::kTypingOnly that is a
  // key-down no window used (MarkKeyUsed), one that finds no focus window, a key without a
  // virtual key (0), and the release of a key whose press went on; never otherwise.
  bool Key(int virtual_key, bool down, unsigned scan, char16_t ch);
  // Losing the keyboard also forgets the keys held: their key-ups go elsewhere, and a key pressed
  // again once the keyboard is back is a new press, not an auto-repeat.
  void FocusChange(bool focused);
  void PointerLeft();
  // Whether a mouse button's press or release is being delivered in this top-level now (a drop
  // list opened then was opened by the mouse).
  bool DeliveringClick() const { return delivering_click_; }
  // Under KeyboardPolicy::kTypingOnly the keyboard this top-level took for a window that types
  // goes back to the host as soon as none types: the focus window (an edit that Return, Tab or
  // Escape ended, a panel window whose typing ended) answers OnTakesTypedInput false, and no
  // menu, open list or held mouse button (whose release decides) is in the way. Run once the
  // handlers of an event are done (the outermost Dispatch), so every road that ends a typing
  // ends here.
  void ReturnKeysUnlessTyping();

  // The clipboard: the text becomes the clipboard's; a window asks for the clipboard's text
  // (answered at once from the process, or later through ClipboardArrived).
  void SetClipboard(std::u16string_view text);
  void RequestClipboard(Node* requester);
  void ClipboardArrived(const std::u16string* text);

  // Delivers, runs the timers, paints, and brings the native children to their hosts.
  void Pump();

  // The native children in this top-level (native_child.h); they are told when it closes.
  void AddNativeChild(NativeChild* child) { native_children_.push_back(child); }
  void RemoveNativeChild(NativeChild* child) { std::erase(native_children_, child); }
  // The window manager's close of a dialog (WM_DELETE_WINDOW): the handler runs as a handler.
  void SetCloseHandler(std::function<void()> handler) { close_handler_ = std::move(handler); }
  void CloseRequested();

  // Scroll bars (scroll_bar.cpp).
  void DrawBars(Node* node, gfx::DeviceContext& dc);
  // The bar part under a window point; false when the point is on no bar.
  bool BarHit(const Node* node, POINT window_point, int* bar, int* part) const;
  void StartBarTracking(Node* node, int bar, int part, POINT window_point);
  void BarPointerMove(POINT local);
  void EndBarTracking();
  void BarRepeat(std::uint32_t now);
  BarTracking& bar_tracking() { return tracking_; }

  // Tooltips (tooltip.cpp).
  void TooltipPointer(POINT local);
  void TooltipHide(bool suppress);
  void TooltipTick(std::uint32_t now);

 private:
  struct Timer {
    Node* node;
    std::uintptr_t id;
    std::uint32_t period;
    std::uint32_t due;
    std::uint64_t serial;
  };
  struct Posted {
    Node* node;
    unsigned id;
  };

  // The keyboard for a window that types, from the host; and back to the host.
  void TakeKeysForTyping();
  void GiveKeysBack();
  void ForgetTypingKeys();

  // What hiding or destroying `node` does at once.
  void Withdraw(Node* node, bool destroying);
  // Delivers a button to the capture holder or the window under the top-level point `local`
  // (its scroll bars included); answers the window it went to, null when none.
  Node* DeliverButton(MouseButton button, bool down, bool twice, POINT screen, POINT local);
  // Whether a left press at `screen` now is the second of a double click; remembers it.
  bool SecondPress(POINT screen);
  void ForgetSubtree(Node* node);
  static void SendScroll(Node* node, int bar, int code, int position);
  void FireTimers(std::uint32_t now);
  void DeliverPosted();
  void PaintNode(Node* node, const RECT& area_in_top, bool erase);

  TopLevel* top_;
  SIZE size_;
  gfx::Surface image_;
  Node desktop_;
  std::unique_ptr<Backend> backend_;
  bool dirty_ = false;
  std::vector<Timer> timers_;
  std::uint64_t timer_serial_ = 0;
  std::deque<Posted> posted_;
  BarTracking tracking_;
  Tooltip tooltip_;
  Node* key_target_ = nullptr;       // the window of the last key-down, for its character
  Node* hover_ = nullptr;            // the window the pointer moved over last
  Node* paste_requester_ = nullptr;  // waits for the display's clipboard text
  Cursor cursor_ = Cursor::kArrow;
  Node* restore_focus_ = nullptr;  // the focus window when the top-level lost the keyboard
  Node* last_focus_ = nullptr;     // the window of this top-level that had the focus last
  KeyboardPolicy keyboard_policy_ = KeyboardPolicy::kEveryClick;
  bool give_back_keyboard_ = false;    // a left click left no typing window: at its release
  std::array<bool, 256> passed_on_{};  // keys whose press went on to the host (Key)
  // The last left press that may begin a double click (none after a double click).
  bool press_armed_ = false;
  std::uint32_t press_time_ = 0;
  POINT press_point_;              // screen point
  bool delivering_click_ = false;  // inside DeliverButton
  std::vector<NativeChild*> native_children_;
  std::function<void()> close_handler_;
};

// The open menu (menu.cpp).
bool MenuOpenIn(const Core* core);
// The top-level of the open menu's owner, or null.
Core* MenuCore();
void MenuPointerMove(POINT screen);
void MenuButton(MouseButton button, bool down, POINT screen);
void MenuKey(int virtual_key);
// Scrolls the level under the pointer (else the active one) of a menu taller than the screen.
void MenuWheel(int delta, POINT screen);
// Repeats the scroll while the pointer rests on a scroll arrow of the menu open in `core`.
void MenuTick(const Core* core, std::uint32_t now);
// Closes the open menu when its owner is `root` or below it.
void CloseMenuOwnedBy(const Node* root);
void CloseMenuOf(const Core* core);

// The open drop-down list (list_controls.cpp): one at a time, process-wide. While it is open it
// takes the pointer input of its top-level, in screen points.
bool DropListOpenIn(const Core* core);
Core* DropListCore();
void DropListPointerMove(POINT screen);
// Answers whether the press or release was the list's; a press elsewhere closes the list and
// answers false, so that it goes on to where it was made.
bool DropListButton(MouseButton button, bool down, POINT screen);
// Whether the open list was opened by the mouse (a click on its field, or on a control that
// opened it); false for one opened from the keyboard, and when none is open.
bool DropListOpenedByClick();
void DropListWheel(int delta, POINT screen);
// Closes the open list when its field is `root` or below it / in that top-level.
void CloseDropListOwnedBy(const Node* root);
void CloseDropListOf(const Core* core);
// The top-level that takes all pointer input: an open menu's, else an open drop list's; null.
Core* PointerGrabCore();

std::unique_ptr<Backend> MakeHeadlessBackend(HeadlessScreen& screen, Core& core, POINT origin);
// A dialog's backend beside `owner`'s (the same screen or X11 connection), centred over it; null
// when the owner's backend is of the other kind or the window cannot be made.
std::unique_ptr<Backend> MakeHeadlessDialogBackend(Backend& owner, Core& core);
std::unique_ptr<Backend> MakeX11DialogBackend(Backend& owner, Core& core,
                                              std::u16string_view title);

// The 12-px sans-serif face of menus and tooltips (menu.cpp).
gfx::Font MenuFont();

// The controls' drawing pieces (controls.cpp): a 1-px outline of `r` (nothing when it is empty),
// and the 7 px wide, 4 px deep arrow triangle around (cx, cy), pointing down or up.
void Outline(gfx::DeviceContext& dc, const RECT& r, gfx::COLORREF colour);
void ArrowTriangle(gfx::DeviceContext& dc, int cx, int cy, bool down, gfx::COLORREF colour);

}  // namespace wv::win::detail
