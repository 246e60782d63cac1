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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.h"

namespace wv::win {

using gfx::POINT;
using gfx::RECT;
using gfx::SIZE;

class HeadlessScreen;
namespace detail {
class Core;
}

// When a click gives the top-level the keyboard: every click (a window of its own, a dialog), or
// only a left click on a window that takes typed input (Window::OnTakesTypedInput), any other
// left click giving the keyboard back to whoever had it before (an editor inside a host's window,
// whose transport keeps the keys it does not need). Right and middle clicks leave the keyboard
// where it is then; an open menu hears its keys by its grab.
enum class KeyboardPolicy { kEveryClick, kTypingOnly };

class TopLevel {
 public:
  // A top-level of `size` at `origin` on the in-memory screen.
  static std::unique_ptr<TopLevel> OpenHeadless(HeadlessScreen& screen, POINT origin, SIZE size);

  // A top-level of `size` as a child of the X11 window `parent`, on a connection of its own to
  // `display` (null: $DISPLAY). Null with the reason in `error` when the display cannot be
  // opened, the parent does not exist, or the size is not 1..16384 in each direction.
  static std::unique_ptr<TopLevel> OpenX11(const char* display, std::uint64_t parent, SIZE size,
                                           std::string* error);

  // A dialog top-level of `size` over this one (its owner), titled `title`: on X11 a managed
  // window of its own on the owner's connection, of dialog type, transient for the host's
  // top-level window that holds the editor, placed over the editor; on the headless backend a
  // rectangle of the same screen centred over the owner. Owned by this top-level: pumped with it
  // (Pump), closed by CloseDialog or with it. Null when it cannot be made (an owner that is itself
  // a dialog, a size out of 1..16384, the X11 window refused).
  TopLevel* OpenDialog(SIZE size, std::u16string_view title);
  // Closes a dialog of this top-level after the pump that runs now (at once when none runs), so
  // that a handler of the dialog's own windows may ask for it. Unknown pointers are ignored.
  void CloseDialog(TopLevel* dialog);
  // The dialogs open now, in the order they were opened (those asked to close included until the
  // pump ends).
  std::vector<TopLevel*> Dialogs() const;
  // kEveryClick when opened; a dialog keeps it.
  void SetKeyboardPolicy(KeyboardPolicy policy);
  KeyboardPolicy GetKeyboardPolicy() const;

  // The owner of a dialog; null for an editor's top-level.
  TopLevel* Owner() const { return owner_; }
  // Raises the dialog above other windows and gives it the keyboard (X11: once it is mapped).
  void Activate();
  // Called when the window manager's close asks the dialog to go (WM_DELETE_WINDOW), from the
  // pump; RequestClose does the same for tests.
  void SetCloseHandler(std::function<void()> handler);
  void RequestClose();

  // Closes: its dialogs first, then every window still in it is destroyed, then its popups, the
  // native window and the connection (a dialog leaves the connection to its owner). Works after
  // the host has destroyed its own window.
  ~TopLevel();
  TopLevel(const TopLevel&) = delete;
  TopLevel& operator=(const TopLevel&) = delete;

  // Delivers what is pending: native events (X11), posted commands, due timers, tooltip and
  // scroll-bar repeats; then paints and copies the painted area to the screen; then pumps its
  // dialogs and closes those asked to close. With nothing pending it costs next to nothing.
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
  TopLevel* owner_ = nullptr;
  std::vector<std::unique_ptr<TopLevel>> dialogs_;
  std::vector<TopLevel*> closing_;
  int pumping_ = 0;
};

}  // namespace wv::win
