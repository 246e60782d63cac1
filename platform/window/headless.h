// The headless backend: a screen in memory on which top-levels and popups lie, with input
// injected at screen points.
//
// Injected input is dispatched at once, as the X11 backend dispatches a native event from its
// pump, with the same rules: a button pressed in a top-level keeps its moves and release there
// until every button is up (the implicit grab); an open menu takes all input; keys go to the
// top-level that took the keyboard last (a click on a window that takes typed input, a dialog,
// Activate), and to the host (HostKeys) once it gave it back or the desktop was clicked, or when
// the top-level passes them on. Pump()
// runs every top-level's pump (timers, posted commands, painting).
//
// Threads: each call takes the UI lock. The screen must outlive its top-levels.
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"
#include "platform/window/window.h"

namespace wv::win {

using gfx::POINT;
using gfx::RECT;
using gfx::SIZE;

class TopLevel;
namespace detail {
class Core;
class HeadlessBackend;
class HeadlessPopup;
}  // namespace detail

enum class MouseButton { kLeft, kMiddle, kRight };

class HeadlessScreen {
 public:
  explicit HeadlessScreen(SIZE size);
  ~HeadlessScreen();
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;

  SIZE Size() const { return size_; }

  // Pointer input at screen points.
  void MoveTo(POINT screen);
  void Press(MouseButton button, POINT screen);
  void Release(MouseButton button, POINT screen);
  // A press and a release at the point.
  void Click(MouseButton button, POINT screen);
  // `notches` turns of the wheel at the point: positive away from the user.
  void Wheel(int notches, POINT screen);

  // Keys, to the top-level that has the keyboard. A key pressed again before its release is an
  // auto-repeat. `ch` is the character the key types (0: none), delivered after the key-down.
  void KeyDown(int virtual_key, char16_t ch = 0);
  void KeyUp(int virtual_key);
  // A key-down and key-up.
  void Key(int virtual_key, char16_t ch = 0);

  // The keys the host's window heard, in order: those pressed and released while none of our
  // top-levels had the keyboard, and those a top-level passed on to the host (a key no window of
  // it used, KeyboardPolicy::kTypingOnly). ClearHostKeys forgets them.
  struct HostKey {
    int virtual_key = 0;
    bool down = false;
    bool operator==(const HostKey&) const = default;
  };
  const std::vector<HostKey>& HostKeys() const { return host_keys_; }
  void ClearHostKeys();

  // The host takes the keyboard elsewhere: the focused top-level loses it.
  void Deactivate();

  // Pumps every top-level on the screen.
  void Pump();

  // The pointer's shape as the last move over a top-level set it.
  Cursor CurrentCursor() const { return cursor_; }

  // The screen as it looks: its background, the top-levels in the order they were opened, then
  // the popups (menus and tooltips) in the order they appeared.
  gfx::Surface Snapshot() const;

 private:
  friend class detail::HeadlessBackend;
  friend class detail::HeadlessPopup;

  detail::Core* CoreAt(POINT screen) const;
  detail::Core* PointerTarget(POINT screen) const;
  void FinishFocusChange();

  SIZE size_;
  std::vector<detail::HeadlessBackend*> tops_;  // in the order they were opened
  std::vector<detail::HeadlessPopup*> popups_;  // shown ones, in the order they appeared
  detail::Core* grab_ = nullptr;                // the top-level holding the implicit grab
  unsigned buttons_ = 0;                        // buttons down, one bit each
  detail::Core* focused_ = nullptr;             // the top-level that has the keyboard
  detail::Core* pending_focus_ = nullptr;       // asked for during the event being dispatched
  bool focus_asked_ = false;
  detail::Core* release_asked_ = nullptr;  // gives the keyboard back after the event
  detail::Core* under_pointer_ = nullptr;  // for leave notifications
  Cursor cursor_ = Cursor::kArrow;
  std::vector<HostKey> host_keys_;
};

}  // namespace wv::win
