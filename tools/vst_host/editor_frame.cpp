/*
 * Keeps a top-level X11 window on its own connection and hosts a plug-in's editor inside it.
 * OpenEditorInFrame sizes the window, opens the editor as its child, then alternates editor idle
 * calls with draining the frame's events and following size requests. Changes to the window end in
 * XSync, so the server has carried them out before the plug-in's connection relies on them.
 * Requests naming a window that may be gone run under ErrorTrap, whose state is global and holds
 * one trap at a time. Once window_ is 0, methods that need the frame's window answer false or
 * empty.
 */
#include "tools/vst_host/editor_frame.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "tools/vst_host/vst_host.h"

namespace wv::vsthost {
namespace editor_frame_cpp {
namespace {

constexpr int kMaxSide = 16384;

// The header holds the connection as void*, so its users need no Xlib include; the cast back
// happens here.
Display* D(void* display) { return static_cast<Display*>(display); }

// A request about a window of another connection (the plug-in's) fails when that window has
// gone. Such requests run under a temporary handler that keeps the errors of the frame's
// connection and passes all others to the handler it replaced (the process's, or the plug-in's).
Display* g_trap_display = nullptr;
XErrorHandler g_trap_previous = nullptr;
int g_trap_errors = 0;

// Xlib's default handler ends the process on a protocol error. Counting the error and returning
// lets the caller report a plain failure instead.
int TrapHandler(Display* display, XErrorEvent* event) {
  if (display == g_trap_display) {
    ++g_trap_errors;
    return 0;
  }
  return g_trap_previous != nullptr ? g_trap_previous(display, event) : 0;
}

// Must not be nested: an inner trap would save TrapHandler itself as the previous handler and
// reset the count of the outer one.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    // Errors of requests sent earlier arrive during this sync and go to the old handler, so they
    // are not counted against the trapped request.
    XSync(display_, False);
    g_trap_display = display_;
    g_trap_errors = 0;
    g_trap_previous = XSetErrorHandler(TrapHandler);
  }
  ~ErrorTrap() {
    // Late errors of the trapped requests must arrive while TrapHandler is still installed; after
    // the next line they would reach the process's handler.
    XSync(display_, False);
    XSetErrorHandler(g_trap_previous);
    g_trap_display = nullptr;
  }
  bool Failed() {
    // Xlib reports errors asynchronously. Without this round trip a request could still be in the
    // output buffer and the count would read 0.
    XSync(display_, False);
    return g_trap_errors > 0;
  }

 private:
  Display* display_;
};

// X answers a zero width or height with a BadValue error, so sizes are checked before a request is
// made.
bool SizeOk(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace
}  // namespace editor_frame_cpp

std::unique_ptr<EditorFrame> EditorFrame::Open(const char* display, int x, int y, int width,
                                               int height, std::string* error) {
  if (!editor_frame_cpp::SizeOk(width, height)) {
    if (error) *error = "editor frame size out of range";
    return nullptr;
  }
  Display* d = XOpenDisplay(display);
  if (d == nullptr) {
    if (error) *error = std::string("cannot open display ") + (display ? display : "$DISPLAY");
    return nullptr;
  }
  std::unique_ptr<EditorFrame> frame(new EditorFrame());
  // Stored before anything else is done with the connection, so the destructor closes it from here
  // on.
  frame->display_ = d;
  const int screen = DefaultScreen(d);
  frame->window_ =
      XCreateSimpleWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(d, screen), 0x404040);
  XSelectInput(d, frame->window_, StructureNotifyMask);
  XMapWindow(d, frame->window_);
  // The plug-in uses this window id from another connection, so the server must know the window
  // before the id is handed out.
  XSync(d, False);
  return frame;
}

EditorFrame::~EditorFrame() {
  if (display_ == nullptr) return;
  // The window goes first because its requests need the open connection; after an earlier Destroy
  // this does nothing.
  Destroy();
  XCloseDisplay(editor_frame_cpp::D(display_));
}

bool EditorFrame::Resize(int width, int height) {
  if (window_ == 0 || !editor_frame_cpp::SizeOk(width, height)) return false;
  XResizeWindow(editor_frame_cpp::D(display_), window_, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XSync(editor_frame_cpp::D(display_), False);
  return true;
}

void EditorFrame::Drain() {
  if (display_ == nullptr) return;
  // XNextEvent blocks on an empty queue, so it is called only while XPending counts an event.
  while (XPending(editor_frame_cpp::D(display_)) > 0) {
    XEvent event;
    XNextEvent(editor_frame_cpp::D(display_), &event);
  }
}

void EditorFrame::Destroy() {
  if (window_ == 0) return;
  // The server destroys child windows along with their parent, so an editor still open in the
  // frame loses its windows here.
  XDestroyWindow(editor_frame_cpp::D(display_), window_);
  XSync(editor_frame_cpp::D(display_), False);
  window_ = 0;
  Drain();
}

bool EditorFrame::TakeFocus(std::uint64_t window) {
  if (window_ == 0) return false;
  // Window 0 stands for the frame itself.
  const std::uint64_t to = window != 0 ? window : window_;
  editor_frame_cpp::ErrorTrap trap(editor_frame_cpp::D(display_));
  // X refuses the focus to a window that is gone or not viewable; the trap turns that error into
  // false. The comparison below also catches a focus that ended up elsewhere.
  XSetInputFocus(editor_frame_cpp::D(display_), to, RevertToParent, CurrentTime);
  if (trap.Failed()) return false;
  return FocusWindow() == to;
}

std::uint64_t EditorFrame::FocusWindow() const {
  if (display_ == nullptr) return 0;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(editor_frame_cpp::D(display_), &focus, &revert);
  return focus;
}

std::vector<std::uint64_t> EditorFrame::Children() const {
  std::vector<std::uint64_t> out;
  if (window_ == 0) return out;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(editor_frame_cpp::D(display_), window_, &root, &parent, &children, &count) == 0)
    return out;
  for (unsigned i = 0; i < count; ++i) out.push_back(children[i]);
  // Xlib allocates the list and the caller frees it; a window without children gives a null
  // pointer.
  if (children != nullptr) XFree(children);
  return out;
}

bool EditorFrame::WindowSize(std::uint64_t window, int* width, int* height) const {
  if (display_ == nullptr || window == 0) return false;
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned w = 0;
  unsigned h = 0;
  unsigned border = 0;
  unsigned depth = 0;
  editor_frame_cpp::ErrorTrap trap(editor_frame_cpp::D(display_));
  // Width and height are written only on success, so a caller's values survive a failed query.
  if (XGetGeometry(editor_frame_cpp::D(display_), window, &root, &x, &y, &w, &h, &border, &depth) ==
          0 ||
      trap.Failed()) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

gfx::Surface EditorFrame::Grab() const {
  int width = 0;
  int height = 0;
  if (!WindowSize(window_, &width, &height)) return {};
  Display* d = editor_frame_cpp::D(display_);
  const ::Window root = DefaultRootWindow(d);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, window_, root, 0, 0, &x, &y, &child);
  // The root's image of the frame's area: what a person sees, whatever visual the plug-in's own
  // windows use. Cut to the screen.
  const int right = std::min(x + width, DisplayWidth(d, DefaultScreen(d)));
  const int bottom = std::min(y + height, DisplayHeight(d, DefaultScreen(d)));
  // The far edges were taken from the unclamped origin, so only the visible part remains: a frame
  // 800 wide at x = -50 gives right = 750, then x = 0, a picture 750 wide.
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (right <= x || bottom <= y) return {};
  gfx::Surface surface(right - x, bottom - y);
  // XGetImage fails when the area reaches outside the root window, which is why the rectangle was
  // cut first.
  XImage* image = XGetImage(d, root, x, y, static_cast<unsigned>(right - x),
                            static_cast<unsigned>(bottom - y), AllPlanes, ZPixmap);
  if (image == nullptr) return surface;
  for (int row = 0; row < surface.Height(); ++row) {
    gfx::Pixel* out = surface.Row(row);
    // Pixel values are taken as they stand, so the result is 0x00RRGGBB where the root's visual
    // orders its masks that way; the mask clears the top byte.
    for (int col = 0; col < surface.Width(); ++col)
      out[col] = static_cast<gfx::Pixel>(XGetPixel(image, col, row) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return surface;
}

bool OpenEditorInFrame(HostedPlugin& plugin, EditorFrame& frame, int idle_calls,
                       std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!plugin.HasEditor()) return fail("the plug-in has no editor");
  // Some editors know their size only once open: then the frame keeps its size for the opening
  // and takes the rectangle asked afterwards.
  vst2::ERect rect{};
  const bool known_before = plugin.EditorRect(&rect);
  if (known_before && !frame.Resize(rect.right - rect.left, rect.bottom - rect.top)) {
    return fail("unusable editor rectangle " + std::to_string(rect.right - rect.left) + " x " +
                std::to_string(rect.bottom - rect.top));
  }
  if (!plugin.OpenEditor(frame.Window())) return fail("the plug-in refused to open its editor");
  if (!known_before) {
    if (!plugin.EditorRect(&rect)) return fail("the plug-in hands out no editor rectangle");
    frame.Resize(rect.right - rect.left, rect.bottom - rect.top);
  }
  for (int i = 0; i < idle_calls; ++i) {
    plugin.EditorIdle();
    frame.Drain();
    const HostedPlugin::EditorSize asked = plugin.requested_editor_size();
    // A width of 0 or less counts as no request. The request is read on each pass, and comparing
    // it with the real size avoids a resize when nothing changed.
    if (asked.width > 0) {
      int w = 0;
      int h = 0;
      if (frame.WindowSize(frame.Window(), &w, &h) && (w != asked.width || h != asked.height))
        frame.Resize(asked.width, asked.height);
    }
  }
  return true;
}

}  // namespace wv::vsthost
