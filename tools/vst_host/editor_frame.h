// A host's editor frame on X11, for tests and tools: a top-level window on a connection of its
// own, into which a plug-in's editor opens as a child, and the frame's picture as a surface.
//
// The frame's connection is the host's: the plug-in must open its own. The frame never installs
// an X error handler (that is the process's, and plug-ins set theirs); its own requests are ones
// that cannot fail while the frame's window exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/surface.h"

namespace wv::vsthost {

class HostedPlugin;

class EditorFrame {
 public:
  // Opens `display` (null: $DISPLAY) and maps a top-level of width x height at (x, y) on its
  // root. Null with the reason in `error` when the display cannot be opened or the size is not
  // 1..16384 each way.
  static std::unique_ptr<EditorFrame> Open(const char* display, int x, int y, int width, int height,
                                           std::string* error);
  // Destroys the window (when still there) and closes the connection.
  ~EditorFrame();
  EditorFrame(const EditorFrame&) = delete;
  EditorFrame& operator=(const EditorFrame&) = delete;

  // The frame's window id, 0 once destroyed.
  std::uint64_t Window() const { return window_; }
  // Resizes the frame (1..16384 each way) and waits until the server has done it.
  bool Resize(int width, int height);
  // Reads and drops the frame connection's pending events, so they never pile up.
  void Drain();
  // Destroys the frame's window now, as a host closing its frame before the editor.
  void Destroy();

  // The host gives its own window the keyboard (the input focus), as a host's window has it
  // while the musician works in it, or gives it to `window` (the plug-in's, say); answers whether
  // the window has it once the server has done it.
  bool TakeFocus(std::uint64_t window = 0);
  // The window that has the keyboard now: an id, or 0 (None) or 1 (PointerRoot).
  std::uint64_t FocusWindow() const;

  // The frame's children (the editor's windows), bottom to top.
  std::vector<std::uint64_t> Children() const;
  // A window's size, false when it does not exist.
  bool WindowSize(std::uint64_t window, int* width, int* height) const;

  // What the screen shows in the frame's area (the plug-in's windows included), as 0x00RRGGBB.
  // Empty when the frame is gone.
  gfx::Surface Grab() const;

 private:
  EditorFrame() = default;
  void* display_ = nullptr;  // Display*
  std::uint64_t window_ = 0;
};

// The host's road to an open editor: asks the rectangle, sizes the frame to it, opens the editor
// into the frame (an editor that answers its rectangle only once open is asked again then), and
// calls idle `idle_calls` times, draining the frame and following audioMasterSizeWindow. Answers
// false with the reason in `error` when the plug-in has no editor, hands out no usable rectangle
// or refuses to open. The plug-in opens its own connection, normally to $DISPLAY.
bool OpenEditorInFrame(HostedPlugin& plugin, EditorFrame& frame, int idle_calls,
                       std::string* error);

}  // namespace wv::vsthost
