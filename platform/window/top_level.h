// A top-level: the one native window of an editor, inside which all our windows live.
//
// On X11 the top-level is a child of the host's window, with its own connection to the display,
// opened with it and closed with it. On the headless backend it is a rectangle of an in-memory
// screen (headless.h). Either way it keeps one image of its windows, which its pump paints and
// copies to the screen; popup menus and tooltips are separate popups on the same screen.
//
// Threads: each call takes the UI lock. A top-level is used by one thread at a time (its
// editor's, under the instance's GUI lock). It must not be closed from inside one of its own
// windows' handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/geometry.h"

namespace wv::win {

using gfx::POINT;
using gfx::RECT;
using gfx::SIZE;

class HeadlessScreen;
namespace detail {
class Core;
}

class TopLevel {
 public:
  // A top-level of `size` at `origin` on the in-memory screen.
  static std::unique_ptr<TopLevel> OpenHeadless(HeadlessScreen& screen, POINT origin, SIZE size);

  // A top-level of `size` as a child of the X11 window `parent`, on a connection of its own to
  // `display` (null: $DISPLAY). Null with the reason in `error` when the display cannot be
  // opened, the parent does not exist, or the size is not 1..16384 in each direction.
  static std::unique_ptr<TopLevel> OpenX11(const char* display, std::uint64_t parent, SIZE size,
                                           std::string* error);

  // Closes: every window still in it is destroyed, then its popups, the native window and the
  // connection. Works after the host has destroyed its own window.
  ~TopLevel();
  TopLevel(const TopLevel&) = delete;
  TopLevel& operator=(const TopLevel&) = delete;

  // Delivers what is pending: native events (X11), posted commands, due timers, tooltip and
  // scroll-bar repeats; then paints and copies the painted area to the screen. With nothing
  // pending it costs next to nothing.
  void Pump();

  SIZE GetSize() const;
  // Resizes the top-level (1..16384 each way); its image is painted again.
  bool SetSize(SIZE size);

  // The native window: the X11 window id, 0 on the headless backend.
  std::uint64_t NativeWindow() const;
  // False once the host destroyed the native window (X11); windows inside stay usable.
  bool IsNativeAlive() const;

  detail::Core& core() { return *core_; }

 private:
  TopLevel();
  std::unique_ptr<detail::Core> core_;
};

}  // namespace wv::win
