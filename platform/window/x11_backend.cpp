// The X11 backend: one connection per top-level, our window a child of the host's window.
//
// Xlib's error handler belongs to the host, and it is process-wide. We check every size,
// position and id before sending it; the requests that can still fail because of the host (the
// parent at open, our window once the host has destroyed its own, at close and while painting)
// run under a temporary handler that takes the errors of our connection only, restored after an
// XSync. Everything here runs under the UI lock, so XInitThreads stays the host's call.
//
// Our image is copied with XPutImage into 24- or 32-bit TrueColor windows whose channel masks
// are the image's own (0x00RRGGBB); on another visual the editor stays blank and that is reported
// once. Popups (menu levels, tooltips) are override-redirect windows on the same connection, in
// the screen's default visual. The pump drains the events without waiting; with none it costs an
// XPending.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/window/core.h"
#include "platform/window/top_level.h"
#include "platform/window/ui_lock.h"

// Xlib last: its macros (None, Bool, KeyPress, ...) must not reach our own declarations.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace wv::win {

namespace detail {

namespace x11_backend_cpp {
namespace {

// The events our windows select: the keys apart, as an editor may leave them to the host.
constexpr long kWindowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | FocusChangeMask | StructureNotifyMask |
                               EnterWindowMask | LeaveWindowMask;
constexpr long kKeyEvents = KeyPressMask | KeyReleaseMask;

// ----- Errors -----

// The temporary error handler: errors of `display` are recorded, all others go to the handler
// that was installed before (the host's). Xlib calls the handler on whichever thread reads an
// error, the host's threads among them, while the trap opens and closes under the UI lock on ours:
// what the handler reads is atomic, and the host's handler, once learnt, is kept, so an error of
// the host's connection that meets the handler as a trap closes still reaches the host.
struct ErrorTrap {
  std::atomic<Display*> display{nullptr};
  std::atomic<XErrorHandler> host_handler{nullptr};
  int error = 0;  // written by the handler only on the trapping thread
  int depth = 0;
};
ErrorTrap g_trap;

int TrapHandler(Display* display, XErrorEvent* event) {
  if (display == g_trap.display.load(std::memory_order_acquire)) {
    if (g_trap.error == 0) g_trap.error = event->error_code;
    return 0;
  }
  // Null only while the process's first trap opens: the trapping thread stores it next.
  XErrorHandler host = g_trap.host_handler.load(std::memory_order_acquire);
  while (host == nullptr) {
    std::this_thread::yield();
    host = g_trap.host_handler.load(std::memory_order_acquire);
  }
  return host(display, event);
}

// Runs the requests of its lifetime under the temporary handler; End() (or the destructor) syncs
// and restores the previous handler, answering the first error (0: none). A trap opened inside
// another (same connection) shares it.
class Trap {
 public:
  explicit Trap(Display* display) : display_(display) {
    if (g_trap.depth++ > 0) return;
    g_trap.error = 0;
    g_trap.display.store(display, std::memory_order_release);
    const XErrorHandler previous = XSetErrorHandler(TrapHandler);
    if (previous != TrapHandler) g_trap.host_handler.store(previous, std::memory_order_release);
  }
  ~Trap() { End(); }
  int End() {
    if (!active_) return error_;
    active_ = false;
    XSync(display_, False);
    error_ = g_trap.error;
    if (--g_trap.depth > 0) return error_;
    XSetErrorHandler(g_trap.host_handler.load(std::memory_order_acquire));
    g_trap.display.store(nullptr, std::memory_order_release);
    g_trap.error = 0;
    return error_;
  }

 private:
  Display* display_;
  bool active_ = true;
  int error_ = 0;
};

// X ids are 29 bits.
bool ValidId(std::uint64_t id) { return id != 0 && id <= 0x1FFFFFFFu; }
bool ValidSize(SIZE size) {
  return size.cx >= 1 && size.cy >= 1 && size.cx <= 16384 && size.cy <= 16384;
}

// Whether a visual takes our pixels as they are: TrueColor, 24 or 32 bits deep, 32 bits a
// pixel, red, green and blue where 0x00RRGGBB has them.
bool PixelsFit(Display* display, Visual* visual, int depth) {
  if (visual == nullptr || (depth != 24 && depth != 32)) return false;
  if (visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
    return false;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool fits = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) fits = formats[i].bits_per_pixel == 32;
  if (formats != nullptr) XFree(formats);
  return fits;
}

void ReportVisualOnce() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  ShowMessage(u"The display's colour format is not supported: the editor stays blank.",
              kMbIconWarning);
}

// Copies `area` of `image` to `drawable` at the same place through an XImage that wraps the
// pixels (24 bits) or a copy with opaque alpha (32 bits).
void PutImage(Display* display, Drawable drawable, GC gc, Visual* visual, int depth,
              const gfx::Surface& image, const RECT& area) {
  const RECT r = gfx::Intersect(area, image.Bounds());
  if (r.IsEmpty()) return;
  std::vector<gfx::Pixel> copy;
  char* data = nullptr;
  int stride = image.Stride();
  int src_x = r.left;
  int src_y = r.top;
  if (depth == 32) {
    copy.resize(static_cast<std::size_t>(r.Width()) * r.Height());
    for (int y = 0; y < r.Height(); ++y) {
      const gfx::Pixel* row = image.Row(r.top + y) + r.left;
      gfx::Pixel* out = copy.data() + static_cast<std::size_t>(y) * r.Width();
      for (int x = 0; x < r.Width(); ++x) out[x] = row[x] | 0xFF000000u;
    }
    data = reinterpret_cast<char*>(copy.data());
    stride = r.Width();
    src_x = 0;
    src_y = 0;
  } else {
    data = reinterpret_cast<char*>(const_cast<gfx::Pixel*>(image.Row(0)));
  }
  const int rows = depth == 32 ? r.Height() : image.Height();
  const int columns = depth == 32 ? r.Width() : image.Width();
  XImage* ximage =
      XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                   static_cast<unsigned>(columns), static_cast<unsigned>(rows), 32, stride * 4);
  if (ximage == nullptr) return;
  ximage->byte_order = LSBFirst;  // our pixels in memory; Xlib swaps for a big-endian server
  XPutImage(display, drawable, gc, ximage, src_x, src_y, r.left, r.top,
            static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()));
  ximage->data = nullptr;  // not Xlib's to free
  XDestroyImage(ximage);
}

// ----- Keys -----

int VirtualKeyOf(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>(sym);
  if (sym >= XK_F1 && sym <= XK_F12) return VK_F1 + static_cast<int>(sym - XK_F1);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(sym - XK_KP_0);
  switch (sym) {
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
      return VK_MENU;
    case XK_Pause:
      return VK_PAUSE;
    case XK_Caps_Lock:
      return VK_CAPITAL;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_space:
      return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior:
      return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next:
      return VK_NEXT;
    case XK_End:
    case XK_KP_End:
      return VK_END;
    case XK_Home:
    case XK_KP_Home:
      return VK_HOME;
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    case XK_Insert:
    case XK_KP_Insert:
      return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    case XK_KP_Multiply:
      return VK_MULTIPLY;
    case XK_KP_Add:
      return VK_ADD;
    case XK_KP_Subtract:
      return VK_SUBTRACT;
    case XK_KP_Decimal:
      return VK_DECIMAL;
    case XK_KP_Divide:
      return VK_DIVIDE;
    case XK_Num_Lock:
      return VK_NUMLOCK;
    case XK_Scroll_Lock:
      return VK_SCROLL;
    case XK_semicolon:
      return VK_OEM_1;
    case XK_equal:
      return VK_OEM_PLUS;
    case XK_comma:
      return VK_OEM_COMMA;
    case XK_minus:
      return VK_OEM_MINUS;
    case XK_period:
      return VK_OEM_PERIOD;
    case XK_slash:
      return VK_OEM_2;
    case XK_grave:
      return VK_OEM_3;
    case XK_bracketleft:
      return VK_OEM_4;
    case XK_backslash:
      return VK_OEM_5;
    case XK_bracketright:
      return VK_OEM_6;
    case XK_apostrophe:
      return VK_OEM_7;
    default:
      return 0;
  }
}

// The character a key types: a UTF-16 unit, 0 for none. Keys typed with Control give the
// control characters 1..26 for letters.
char16_t CharacterOf(KeySym sym, unsigned state) {
  char16_t ch = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    ch = static_cast<char16_t>(sym);
  else if (sym >= 0x01000100 && sym <= 0x0100FFFF && (sym < 0x0100D800 || sym > 0x0100DFFF))
    ch = static_cast<char16_t>(sym - 0x01000000);
  else if (sym >= XK_KP_0 && sym <= XK_KP_9)
    ch = static_cast<char16_t>(u'0' + (sym - XK_KP_0));
  else if (sym == XK_Return || sym == XK_KP_Enter)
    ch = 13;
  else if (sym == XK_Tab || sym == XK_ISO_Left_Tab)
    ch = 9;
  else if (sym == XK_BackSpace)
    ch = 8;
  else if (sym == XK_Escape)
    ch = 27;
  if ((state & ControlMask) != 0) {
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'))
      return static_cast<char16_t>(ch & 0x1F);
    if (ch >= 0x20) return 0;
  }
  return ch;
}

void TakeModifiers(unsigned state) {
  SetKey(VK_SHIFT, (state & ShiftMask) != 0);
  SetKey(VK_CONTROL, (state & ControlMask) != 0);
}

class X11Backend;

class X11Popup : public PopupWindow {
 public:
  explicit X11Popup(X11Backend& backend) : backend_(backend) {}
  ~X11Popup() override;
  void Show(const gfx::Surface& image, const RECT& screen) override;
  void Redraw(const RECT& area);
  ::Window id() const { return window_; }

 private:
  X11Backend& backend_;
  ::Window window_ = 0;
  RECT rect_;
  gfx::Surface image_;
};

class X11Backend : public Backend {
 public:
  X11Backend(Core& core, Display* display, ::Window window, Visual* visual, int depth)
      : core_(core), display_(display), window_(window), visual_(visual), depth_(depth) {
    screen_ = DefaultScreen(display);
    root_ = RootWindow(display, screen_);
    gc_ = XCreateGC(display, window, 0, nullptr);
    fits_ = PixelsFit(display, visual, depth);
    popup_visual_ = DefaultVisual(display, screen_);
    popup_depth_ = DefaultDepth(display, screen_);
    popup_fits_ = PixelsFit(display, popup_visual_, popup_depth_);
    if (!fits_) ReportVisualOnce();
    clipboard_ = XInternAtom(display, "CLIPBOARD", False);
    utf8_ = XInternAtom(display, "UTF8_STRING", False);
    targets_ = XInternAtom(display, "TARGETS", False);
    paste_property_ = XInternAtom(display, "WAVORIC_PASTE", False);
  }

  // A dialog's backend: a managed window on the owner's connection, whose events the owner's
  // drain hands over.
  X11Backend(Core& core, X11Backend& owner, ::Window window, Visual* visual, int depth)
      : X11Backend(core, owner.display_, window, visual, depth) {
    owner_ = &owner;
    owner.dialogs_.push_back(this);
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  }

  ~X11Backend() override {
    {
      Trap trap(display_);
      if (grabbed_) XUngrabPointer(display_, CurrentTime);
      if (keyboard_grabbed_) XUngrabKeyboard(display_, CurrentTime);
      if (text_cursor_ != 0) XFreeCursor(display_, text_cursor_);
      XFreeGC(display_, gc_);
      if (alive_) XDestroyWindow(display_, window_);
    }
    if (owner_ != nullptr) {
      std::erase(owner_->dialogs_, this);
      XFlush(display_);
      return;
    }
    XCloseDisplay(display_);
  }

  // Raises the dialog and gives it the keyboard; before it is mapped, once it is.
  void Activate() override {
    if (!alive_) return;
    Trap trap(display_);
    XRaiseWindow(display_, window_);
    if (mapped_) {
      XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    } else {
      focus_on_map_ = true;
    }
  }

  POINT ScreenOrigin() override {
    if (!origin_known_ && alive_) {
      int x = 0;
      int y = 0;
      ::Window child = 0;
      Trap trap(display_);
      const Bool same = XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child);
      if (trap.End() == 0 && same) {
        origin_ = POINT{x, y};
        origin_known_ = true;
      }
    }
    return origin_;
  }

  RECT ScreenBounds() override {
    return RECT{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
  }

  void Present(const RECT& area) override {
    if (!alive_ || !fits_) return;
    Trap trap(display_);
    PutImage(display_, window_, gc_, visual_, depth_, core_.image(), area);
    if (trap.End() != 0) alive_ = false;
  }

  void Resize(SIZE size) override {
    if (!alive_ || !ValidSize(size)) return;
    Trap trap(display_);
    XResizeWindow(display_, window_, static_cast<unsigned>(size.cx),
                  static_cast<unsigned>(size.cy));
    if (trap.End() != 0) alive_ = false;
  }

  // The owner reads the connection for its dialogs too: each event goes to the backend whose
  // window (or popup) it names. A dialog's drain leaves it to the owner.
  void DrainEvents() override {
    if (owner_ != nullptr) return;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      Route(event.xany.window).Handle(event);
    }
    if (!exposed_.IsEmpty()) Present(std::exchange(exposed_, RECT{}));
    for (X11Backend* dialog : std::vector<X11Backend*>(dialogs_)) {
      if (std::find(dialogs_.begin(), dialogs_.end(), dialog) == dialogs_.end()) continue;
      if (!dialog->exposed_.IsEmpty()) dialog->Present(std::exchange(dialog->exposed_, RECT{}));
    }
  }

  void Flush() override { XFlush(display_); }

  std::unique_ptr<PopupWindow> CreatePopup() override { return std::make_unique<X11Popup>(*this); }

  // The frame: a child of our window, no background of its own (what lies under it is the
  // foreign window); the inner window, whose id goes out, a child of the frame. Both are made at
  // 1 x 1 and left unmapped until placed.
  bool CreateNativeChild(std::uint64_t* frame, std::uint64_t* inner) override {
    if (!alive_) return false;
    Trap trap(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = 0;  // None
    const ::Window outer = XCreateWindow(display_, window_, 0, 0, 1, 1, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWBackPixmap, &attributes);
    const ::Window content = XCreateWindow(display_, outer, 0, 0, 1, 1, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWBackPixmap, &attributes);
    XMapWindow(display_, content);
    if (trap.End() != 0 || outer == 0 || content == 0) {
      Trap cleanup(display_);
      if (outer != 0) XDestroyWindow(display_, outer);
      return false;
    }
    *frame = outer;
    *inner = content;
    return true;
  }

  void PlaceNativeChild(std::uint64_t frame, std::uint64_t inner, const RECT& full,
                        const RECT& visible, bool shown) override {
    if (!alive_) return;
    Trap trap(display_);
    const ::Window outer = static_cast<::Window>(frame);
    if (!shown || visible.IsEmpty()) {
      XUnmapWindow(display_, outer);
    } else {
      XMoveResizeWindow(display_, outer, visible.left, visible.top,
                        static_cast<unsigned>(visible.Width()),
                        static_cast<unsigned>(visible.Height()));
      XMoveResizeWindow(display_, static_cast<::Window>(inner), full.left - visible.left,
                        full.top - visible.top, static_cast<unsigned>(std::max(1, full.Width())),
                        static_cast<unsigned>(std::max(1, full.Height())));
      XMapWindow(display_, outer);
    }
    // The trap's end waits for the display: the window is there before its id is used. An error
    // (the host took our window away) leaves the editor to find that out in its own way.
    trap.End();
  }

  void DestroyNativeChild(std::uint64_t frame, std::uint64_t) override {
    if (!alive_) return;
    Trap trap(display_);
    XDestroyWindow(display_, static_cast<::Window>(frame));
  }

  // The keyboard is grabbed with the pointer: an open menu hears its keys (Escape, the arrows)
  // also while the host has the input focus. A keyboard grab refused (another client holds one)
  // leaves the menu to the mouse.
  bool GrabPointer() override {
    if (!alive_) return false;
    Trap trap(display_);
    const int status = XGrabPointer(display_, window_, True,
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    const int keys =
        XGrabKeyboard(display_, window_, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    const bool ok = trap.End() == 0;
    grabbed_ = ok && status == GrabSuccess;
    keyboard_grabbed_ = grabbed_ && keys == GrabSuccess;
    if (!grabbed_ && keys == GrabSuccess) {
      Trap cleanup(display_);
      XUngrabKeyboard(display_, CurrentTime);
    }
    return grabbed_;
  }

  void UngrabPointer() override {
    if (!grabbed_) return;
    grabbed_ = false;
    XUngrabPointer(display_, CurrentTime);
    if (std::exchange(keyboard_grabbed_, false)) XUngrabKeyboard(display_, CurrentTime);
    XFlush(display_);
  }

  // Keys the window does not select go on to its ancestors (the host's windows): a host whose
  // own window above ours has the focus still gets its keys while the pointer is over us (X
  // gives them to the pointer's window below the focus). So with the typing-only policy the
  // window selects keys only while it has the focus.
  void SetKeyboardPolicy(KeyboardPolicy policy) override {
    keys_always_ = policy == KeyboardPolicy::kEveryClick;
    if (!alive_) return;
    ::Window focus = 0;
    int revert = 0;
    Trap trap(display_);
    XGetInputFocus(display_, &focus, &revert);
    SelectKeys(keys_always_ || focus == window_);
  }

  // The window that had the focus before is kept, to give the keyboard back to it.
  void TakeInputFocus() override {
    if (!alive_) return;
    Trap trap(display_);
    SelectKeys(true);
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != window_) {
      previous_focus_ = focus;
      previous_known_ = true;
    }
    XSetInputFocus(display_, window_, RevertToParent, last_time_);
  }

  // To the window that had the focus before we took it (PointerRoot and None included), else
  // (never taken by us, or that window gone) to our parent, the host's window.
  void ReleaseInputFocus() override {
    if (!alive_) return;
    {
      ::Window focus = 0;
      int revert = 0;
      Trap trap(display_);
      XGetInputFocus(display_, &focus, &revert);
      if (trap.End() != 0 || focus != window_) return;
    }
    if (!keys_always_) {
      Trap trap(display_);
      SelectKeys(false);
    }
    if (std::exchange(previous_known_, false)) {
      Trap trap(display_);
      XSetInputFocus(display_, previous_focus_, RevertToParent, last_time_);
      if (trap.End() == 0) return;
    }
    Trap trap(display_);
    if (const ::Window parent = Parent(); parent != 0)
      XSetInputFocus(display_, parent, RevertToParent, last_time_);
  }

  std::uint64_t NativeWindow() const override { return window_; }
  bool NativeAlive() const override { return alive_; }

  // A key no window of ours used goes to the host's window that had the keyboard before we took
  // it (else to our parent), as if that window had it: X delivers a sent key event as it
  // propagates a real one, to the nearest window from there up that selects keys. The host's
  // toolkit reads it as its own key (its transport's space bar, its shortcuts). A window that had
  // the keyboard inside ours (a hosted plug-in's editor) is no host's: sent there, the key would
  // come up to us again, and go on again without end; one that is gone would lose it. Either way
  // the key goes to our parent.
  void PassKeyOn(const XKeyEvent& key) {
    if (!alive_) return;
    Trap trap(display_);
    // None and PointerRoot name no window.
    ::Window to = previous_known_ && previous_focus_ > static_cast<::Window>(PointerRoot) &&
                          OutsideOurs(previous_focus_)
                      ? previous_focus_
                      : Parent();
    if (to == 0) return;
    XKeyEvent event = key;
    event.window = to;
    event.subwindow = 0;
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (XTranslateCoordinates(display_, root_, to, key.x_root, key.y_root, &x, &y, &child)) {
      event.x = x;
      event.y = y;
    }
    XSendEvent(display_, to, True, key.type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
  }

  void SetCursor(Cursor cursor) override {
    if (!alive_) return;
    Trap trap(display_);
    if (cursor == Cursor::kText) {
      if (text_cursor_ == 0) text_cursor_ = XCreateFontCursor(display_, XC_xterm);
      XDefineCursor(display_, window_, text_cursor_);
    } else {
      XUndefineCursor(display_, window_);
    }
  }

  // The selection is ours from the last event's time; SelectionRequest events are answered from
  // the process's clipboard text until another client takes it (SelectionClear).
  void TakeClipboard() override {
    if (!alive_) return;
    Trap trap(display_);
    XSetSelectionOwner(display_, clipboard_, window_, last_time_);
    owns_clipboard_ = trap.End() == 0 && XGetSelectionOwner(display_, clipboard_) == window_;
  }

  bool FetchClipboard() override {
    if (owns_clipboard_ || !alive_) return false;
    Trap trap(display_);
    XDeleteProperty(display_, window_, paste_property_);
    XConvertSelection(display_, clipboard_, utf8_, paste_property_, window_, last_time_);
    return trap.End() == 0;
  }

  Display* display() const { return display_; }
  Core& core() { return core_; }
  ::Window root() const { return root_; }
  GC gc() const { return gc_; }
  Visual* popup_visual() const { return popup_visual_; }
  int popup_depth() const { return popup_depth_; }
  bool popup_fits() const { return popup_fits_; }
  void AddPopup(X11Popup* popup) { popups_.push_back(popup); }
  void RemovePopup(X11Popup* popup) { std::erase(popups_, popup); }

 private:
  // The parent of `window`, 0 when it cannot be asked (gone). Under a trap.
  ::Window ParentOf(::Window window) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parent;
  }
  // Our window's parent (the host's window). Under a trap.
  ::Window Parent() { return ParentOf(window_); }

  // Whether `window` is there and lies outside ours (neither ours nor inside it). Under a trap.
  bool OutsideOurs(::Window window) {
    while (window != root_) {
      if (window == window_) return false;
      window = ParentOf(window);
      if (window == 0) return false;  // gone, or an ancestor gone
    }
    return true;
  }

  // Our window's events, with the keys or without them (see SetKeyboardPolicy).
  void SelectKeys(bool keys) {
    if (keys == keys_selected_ || !alive_ || owner_ != nullptr) return;
    keys_selected_ = keys;
    XSelectInput(display_, window_, kWindowEvents | (keys ? kKeyEvents : 0));
  }

  void LearnOrigin(::Window window, int x, int y, int x_root, int y_root) {
    if (window != window_) return;
    origin_ = POINT{x_root - x, y_root - y};
    origin_known_ = true;
  }

  X11Popup* PopupOf(::Window window) {
    for (X11Popup* popup : popups_)
      if (popup->id() == window) return popup;
    return nullptr;
  }

  X11Backend& Route(::Window window) {
    if (window == window_ || PopupOf(window) != nullptr) return *this;
    for (X11Backend* dialog : dialogs_)
      if (dialog->window_ == window || dialog->PopupOf(window) != nullptr) return *dialog;
    return *this;
  }

  void Handle(XEvent& event) {
    switch (event.type) {
      case Expose: {
        const RECT area{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                        event.xexpose.y + event.xexpose.height};
        if (event.xexpose.window == window_) {
          RECT* exposed = &exposed_;
          *exposed = exposed->IsEmpty() ? area
                                        : RECT{std::min(exposed->left, area.left),
                                               std::min(exposed->top, area.top),
                                               std::max(exposed->right, area.right),
                                               std::max(exposed->bottom, area.bottom)};
        } else if (X11Popup* popup = PopupOf(event.xexpose.window)) {
          popup->Redraw(area);
        }
        return;
      }
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        last_time_ = b.time;
        LearnOrigin(b.window, b.x, b.y, b.x_root, b.y_root);
        TakeModifiers(b.state);
        const POINT screen{b.x_root, b.y_root};
        const bool down = event.type == ButtonPress;
        switch (b.button) {
          case Button1:
            core_.Button(MouseButton::kLeft, down, screen);
            return;
          case Button2:
            core_.Button(MouseButton::kMiddle, down, screen);
            return;
          case Button3:
            core_.Button(MouseButton::kRight, down, screen);
            return;
          case Button4:
            if (down) core_.Wheel(WHEEL_DELTA, screen);
            return;
          case Button5:
            if (down) core_.Wheel(-WHEEL_DELTA, screen);
            return;
          default:
            return;
        }
      }
      case MotionNotify: {
        // Only the latest of a run of moves matters.
        while (XPending(display_) > 0) {
          XEvent next;
          XPeekEvent(display_, &next);
          if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
          XNextEvent(display_, &event);
        }
        const XMotionEvent& m = event.xmotion;
        last_time_ = m.time;
        LearnOrigin(m.window, m.x, m.y, m.x_root, m.y_root);
        TakeModifiers(m.state);
        SetKey(VK_LBUTTON, (m.state & Button1Mask) != 0);
        SetKey(VK_MBUTTON, (m.state & Button2Mask) != 0);
        SetKey(VK_RBUTTON, (m.state & Button3Mask) != 0);
        core_.PointerMove(POINT{m.x_root, m.y_root});
        return;
      }
      case KeyPress:
      case KeyRelease: {
        XKeyEvent& k = event.xkey;
        last_time_ = k.time;
        if (event.type == KeyRelease && XEventsQueued(display_, QueuedAfterReading) > 0) {
          // Auto-repeat: a release and a press of the same key at the same time. The release is
          // dropped, so the press finds the key down and comes as a repeat.
          XEvent next;
          XPeekEvent(display_, &next);
          if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time)
            return;
        }
        TakeModifiers(k.state);
        const KeySym plain = XLookupKeysym(&k, 0);
        KeySym typed = 0;
        char text[16];
        XLookupString(&k, text, sizeof text, &typed, nullptr);
        const int key = VirtualKeyOf(plain);
        const bool down = event.type == KeyPress;
        const char16_t ch = down && key != 0 ? CharacterOf(typed, k.state) : 0;
        if (core_.Key(key, down, (k.keycode - 8) & 0xFF, ch)) PassKeyOn(k);
        return;
      }
      case FocusIn:
      case FocusOut:
        // While our own keyboard grab holds (an open menu), the focus moving (the keyboard
        // given back to the host under it) changes nothing for us until the grab ends.
        if (event.xfocus.window != window_ || event.xfocus.mode == NotifyGrab ||
            event.xfocus.mode == NotifyUngrab || event.xfocus.detail == NotifyPointer ||
            (event.xfocus.mode == NotifyWhileGrabbed && keyboard_grabbed_))
          return;
        if (!keys_always_) SelectKeys(event.type == FocusIn);
        core_.FocusChange(event.type == FocusIn);
        return;
      case EnterNotify:
        LearnOrigin(event.xcrossing.window, event.xcrossing.x, event.xcrossing.y,
                    event.xcrossing.x_root, event.xcrossing.y_root);
        return;
      case LeaveNotify:
        if (event.xcrossing.window == window_ && event.xcrossing.mode == NotifyNormal)
          core_.PointerLeft();
        return;
      case ConfigureNotify:
      case ReparentNotify:
        origin_known_ = false;
        return;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        return;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) owns_clipboard_ = false;
        return;
      case SelectionRequest:
        AnswerSelectionRequest(event.xselectionrequest);
        return;
      case SelectionNotify:
        if (event.xselection.selection == clipboard_) ReadPastedText(event.xselection);
        return;
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) alive_ = false;
        return;
      case MapNotify:
        if (event.xmap.window != window_) return;
        mapped_ = true;
        origin_known_ = false;
        if (focus_on_map_) {
          focus_on_map_ = false;
          Trap trap(display_);
          XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        }
        return;
      case ClientMessage:
        if (owner_ != nullptr && event.xclient.message_type == wm_protocols_ &&
            event.xclient.format == 32 &&
            static_cast<::Atom>(event.xclient.data.l[0]) == wm_delete_)
          core_.CloseRequested();
        return;
      default:
        return;
    }
  }

  // Another client asks for our clipboard text: as UTF8_STRING or STRING (Latin-1, other
  // characters as '?'), or the list of targets. Anything else is refused (property None).
  void AnswerSelectionRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = 0;
    const ::Atom property = request.property != 0 ? request.property : request.target;
    Trap trap(display_);
    if (request.selection == clipboard_ && owns_clipboard_ && G().has_clipboard) {
      if (request.target == targets_) {
        const ::Atom offered[] = {targets_, utf8_, XA_STRING};
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
        reply.property = property;
      } else if (request.target == utf8_ || request.target == XA_STRING) {
        std::string bytes;
        if (request.target == utf8_) {
          bytes = Utf16ToUtf8(G().clipboard);
        } else {
          for (char16_t c : G().clipboard) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        }
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
        reply.property = property;
      }
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  }

  // The owner's answer to our request: the text in our property, read whole (at most 16 MiB;
  // incremental transfers are not taken), or nothing when the owner refused.
  void ReadPastedText(const XSelectionEvent& answer) {
    if (answer.property == 0) {
      core_.ClipboardArrived(nullptr);
      return;
    }
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Trap trap(display_);
    const int status =
        XGetWindowProperty(display_, window_, paste_property_, 0, 4 * 1024 * 1024, True,
                           AnyPropertyType, &type, &format, &count, &after, &data);
    const bool ok = trap.End() == 0 && status == Success && data != nullptr && format == 8 &&
                    (type == utf8_ || type == XA_STRING);
    std::u16string text;
    if (ok) {
      const std::string_view bytes(reinterpret_cast<const char*>(data), count);
      if (type == utf8_) {
        text = Utf8ToUtf16(bytes);
      } else {
        for (unsigned char c : bytes) text.push_back(c);
      }
    }
    if (data != nullptr) XFree(data);
    core_.ClipboardArrived(ok ? &text : nullptr);
  }

  Core& core_;
  Display* display_;
  ::Window window_;
  Visual* visual_;
  int depth_;
  int screen_ = 0;
  ::Window root_ = 0;
  GC gc_ = nullptr;
  bool fits_ = false;
  Visual* popup_visual_ = nullptr;
  int popup_depth_ = 0;
  bool popup_fits_ = false;
  bool alive_ = true;
  bool grabbed_ = false;
  bool keyboard_grabbed_ = false;  // with the pointer, while a menu or a list is open
  bool keys_always_ = true;        // the keyboard policy is kEveryClick
  bool keys_selected_ = true;      // the window selects key events now
  ::Window previous_focus_ = 0;    // who had the focus when we took it
  bool previous_known_ = false;
  bool origin_known_ = false;
  POINT origin_;
  Time last_time_ = CurrentTime;
  std::vector<X11Popup*> popups_;
  ::Cursor text_cursor_ = 0;
  ::Atom clipboard_ = 0;
  ::Atom utf8_ = 0;
  ::Atom targets_ = 0;
  ::Atom paste_property_ = 0;
  bool owns_clipboard_ = false;
  RECT exposed_;                      // exposed since the last drain
  X11Backend* owner_ = nullptr;       // a dialog's owner (whose connection this is)
  std::vector<X11Backend*> dialogs_;  // an owner's dialogs
  bool mapped_ = false;
  bool focus_on_map_ = false;
  ::Atom wm_protocols_ = 0;
  ::Atom wm_delete_ = 0;
};

X11Popup::~X11Popup() {
  backend_.RemovePopup(this);
  if (window_ == 0) return;
  Trap trap(backend_.display());
  XDestroyWindow(backend_.display(), window_);
}

void X11Popup::Show(const gfx::Surface& image, const RECT& screen) {
  Display* display = backend_.display();
  if (image_.Width() != image.Width() || image_.Height() != image.Height())
    image_ = gfx::Surface(image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y)
    std::memcpy(image_.Row(y), image.Row(y), sizeof(gfx::Pixel) * image.Width());
  if (!ValidSize(SIZE{screen.Width(), screen.Height()})) return;
  Trap trap(display);
  if (window_ == 0) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = CopyFromParent;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    window_ = XCreateWindow(
        display, backend_.root(), screen.left, screen.top, static_cast<unsigned>(screen.Width()),
        static_cast<unsigned>(screen.Height()), 0, backend_.popup_depth(), InputOutput,
        backend_.popup_visual(),
        CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XMapRaised(display, window_);
    backend_.AddPopup(this);
  } else if (screen != rect_) {
    XMoveResizeWindow(display, window_, screen.left, screen.top,
                      static_cast<unsigned>(screen.Width()),
                      static_cast<unsigned>(screen.Height()));
  }
  rect_ = screen;
  if (backend_.popup_fits())
    PutImage(display, window_, backend_.gc(), backend_.popup_visual(), backend_.popup_depth(),
             image_, image_.Bounds());
}

void X11Popup::Redraw(const RECT& area) {
  if (window_ == 0 || !backend_.popup_fits()) return;
  Trap trap(backend_.display());
  PutImage(backend_.display(), window_, backend_.gc(), backend_.popup_visual(),
           backend_.popup_depth(), image_, area);
}

}  // namespace

std::unique_ptr<Backend> MakeX11Backend(Core& core, const char* display_name, std::uint64_t parent,
                                        SIZE size, std::string* error) {
  auto fail = [&](const char* reason) {
    if (error != nullptr) *error = reason;
    return std::unique_ptr<Backend>();
  };
  if (!ValidSize(size)) return fail("the size must be 1..16384 pixels each way");
  if (!ValidId(parent)) return fail("the parent window id is not an X11 window id");
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return fail("the X display cannot be opened");
  XWindowAttributes parent_attributes{};
  ::Window window = 0;
  {
    Trap trap(display);
    const Status known =
        XGetWindowAttributes(display, static_cast<::Window>(parent), &parent_attributes);
    if (trap.End() != 0 || known == 0) {
      XCloseDisplay(display);
      return fail("the parent window does not exist");
    }
  }
  if (parent_attributes.c_class == InputOnly) {
    XCloseDisplay(display);
    return fail("the parent window cannot hold a drawn window");
  }
  {
    Trap trap(display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = kWindowEvents | kKeyEvents;
    attributes.background_pixmap = 0;  // None: no flash of background before we paint
    window =
        XCreateWindow(display, static_cast<::Window>(parent), 0, 0, static_cast<unsigned>(size.cx),
                      static_cast<unsigned>(size.cy), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWEventMask | CWBackPixmap, &attributes);
    XMapWindow(display, window);
    if (trap.End() != 0) {
      Trap cleanup(display);
      XDestroyWindow(display, window);
      cleanup.End();
      XCloseDisplay(display);
      return fail("the window cannot be made inside the parent");
    }
  }
  return std::make_unique<X11Backend>(core, display, window, parent_attributes.visual,
                                      parent_attributes.depth);
}

namespace {

// The host's top-level window that holds `window`: the highest ancestor below the root that a
// window manager manages (WM_STATE), else the ancestor just below the root.
::Window HostTopLevel(Display* display, ::Window window) {
  const ::Atom wm_state = XInternAtom(display, "WM_STATE", False);
  ::Window managed = 0;
  ::Window below_root = window;
  Trap trap(display);
  for (int depth = 0; depth < 64; ++depth) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        type != None)
      managed = window;
    if (data != nullptr) XFree(data);
    if (parent == 0 || parent == root) {
      below_root = window;
      break;
    }
    window = parent;
  }
  return managed != 0 ? managed : below_root;
}

}  // namespace
}  // namespace x11_backend_cpp

std::unique_ptr<Backend> MakeX11DialogBackend(Backend& owner_backend, Core& core,
                                              std::u16string_view title) {
  auto* owner = dynamic_cast<x11_backend_cpp::X11Backend*>(&owner_backend);
  if (owner == nullptr || !owner->NativeAlive()) return nullptr;
  Display* display = owner->display();
  const SIZE size = core.size();
  const int screen = DefaultScreen(display);
  // Centred over the editor, kept on the screen.
  const POINT origin = owner->ScreenOrigin();
  const SIZE editor = owner->core().size();
  const int x = std::clamp(origin.x + (editor.cx - size.cx) / 2, 0,
                           std::max(0, DisplayWidth(display, screen) - size.cx));
  const int y = std::clamp(origin.y + (editor.cy - size.cy) / 2, 0,
                           std::max(0, DisplayHeight(display, screen) - size.cy));
  const ::Window host =
      x11_backend_cpp::HostTopLevel(display, static_cast<::Window>(owner->NativeWindow()));
  x11_backend_cpp::Trap trap(display);
  XSetWindowAttributes attributes{};
  attributes.event_mask = x11_backend_cpp::kWindowEvents | x11_backend_cpp::kKeyEvents;
  attributes.background_pixmap = 0;
  const ::Window window =
      XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(size.cx),
                    static_cast<unsigned>(size.cy), 0, DefaultDepth(display, screen), InputOutput,
                    DefaultVisual(display, screen), CWEventMask | CWBackPixmap, &attributes);
  // Fixed size at the place chosen; the window manager's close is asked for, not obeyed.
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = size.cx;
    hints->min_height = hints->max_height = size.cy;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  XWMHints* wm_hints = XAllocWMHints();
  if (wm_hints != nullptr) {
    wm_hints->flags = InputHint | StateHint;
    wm_hints->input = True;
    wm_hints->initial_state = NormalState;
    XSetWMHints(display, window, wm_hints);
    XFree(wm_hints);
  }
  ::Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &wm_delete, 1);
  if (host != 0) XSetTransientForHint(display, window, host);
  const ::Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  const ::Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  const std::string utf8 = wv::Utf16ToUtf8(title);
  const ::Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const int length = static_cast<int>(utf8.size());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8_string, 8,
                  PropModeReplace, bytes, length);
  XChangeProperty(display, window, XA_WM_NAME, utf8_string, 8, PropModeReplace, bytes, length);
  XClassHint* class_hint = XAllocClassHint();
  if (class_hint != nullptr) {
    char name[] = "wavoric-dialog";
    char klass[] = "Wavoric";
    class_hint->res_name = name;
    class_hint->res_class = klass;
    XSetClassHint(display, window, class_hint);
    XFree(class_hint);
  }
  XMapRaised(display, window);
  if (trap.End() != 0) {
    x11_backend_cpp::Trap cleanup(display);
    XDestroyWindow(display, window);
    return nullptr;
  }
  return std::make_unique<x11_backend_cpp::X11Backend>(
      core, *owner, window, DefaultVisual(display, screen), DefaultDepth(display, screen));
}

}  // namespace detail

std::unique_ptr<TopLevel> TopLevel::OpenX11(const char* display, std::uint64_t parent, SIZE size,
                                            std::string* error) {
  UiLock lock;
  std::unique_ptr<TopLevel> top(new TopLevel());
  if (size.cx < 1 || size.cy < 1 || size.cx > 16384 || size.cy > 16384) {
    if (error != nullptr) *error = "the size must be 1..16384 pixels each way";
    return nullptr;
  }
  top->core_ = std::make_unique<detail::Core>(top.get(), size);
  std::unique_ptr<detail::Backend> backend =
      detail::x11_backend_cpp::MakeX11Backend(*top->core_, display, parent, size, error);
  if (backend == nullptr) {
    top->core_.reset();
    return nullptr;
  }
  top->core_->SetBackend(std::move(backend));
  return top;
}

}  // namespace wv::win
