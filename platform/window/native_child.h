// A native window of the display inside one of our windows, for code that draws into a window of
// its own (a hosted plug-in's editor). Our windows are rectangles drawn into the top-level's one
// native window; foreign code needs a real one to make its own windows in.
//
// The native child covers its host window's client area: on X11 a frame window, a subwindow of
// the top-level's native window clipped to the part of the host that can be seen (inside every
// ancestor's client area, so a scrolled panel hides what is scrolled away), holding the window
// whose id foreign code gets, at the host's full size. It is moved, shown and hidden with the
// host: the top-level's pump brings it to the host's place on every pass, and Sync does so at
// once. A host window that goes (its parent was hidden) leaves the native child hidden; Follow
// joins it to the window made again. On the headless backend the id is a stand-in that no
// display knows; placement is recorded all the same.
//
// Create sends the window to the display and waits until the display has made and mapped it, so
// its id can go to foreign code (on a connection of its own) at once. The destructor ends the
// native window and, with it, whatever foreign code left inside: close the foreign editor first.
//
// Threads: each call takes the UI lock. The top-level may close first: the native child is
// then gone (Id stays, IsShown answers false) and the destructor does nothing more.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/geometry.h"

namespace wv::win {

class Window;
namespace detail {
class Core;
}

class NativeChild {
 public:
  // Null when `host` has no window or the display refused.
  static std::unique_ptr<NativeChild> Create(Window& host);
  ~NativeChild();
  NativeChild(const NativeChild&) = delete;
  NativeChild& operator=(const NativeChild&) = delete;

  // The id foreign code makes its windows in (an X11 window id; a stand-in on the headless
  // backend).
  std::uint64_t Id() const { return inner_; }
  // Follows `host` from now on (the host object made its window again). A host in another
  // top-level leaves the native child hidden.
  void Follow(Window& host);
  // Brings the native window to the host's place and visibility now.
  void Sync();

  // As last placed: whether it is shown, the host's client area and the part of it that is seen,
  // both in top-level coordinates.
  bool IsShown() const;
  gfx::RECT RectInTop() const;
  gfx::RECT VisibleInTop() const;

  // Whether a native child with this id exists now (tests).
  static bool IsLive(std::uint64_t id);

 private:
  friend class detail::Core;
  NativeChild() = default;
  // The top-level is closing: its native windows are gone with it.
  void Detach();

  detail::Core* core_ = nullptr;
  Window* host_ = nullptr;
  std::uint64_t frame_ = 0;
  std::uint64_t inner_ = 0;
  bool placed_ = false;
  bool shown_ = false;
  gfx::RECT full_;
  gfx::RECT visible_;
};

}  // namespace wv::win
