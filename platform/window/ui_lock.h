// The process-wide UI lock.
//
// One recursive mutex for the whole process. Every entry into the window system takes it (the
// public calls of Window, TopLevel, HeadlessScreen and the menu calls), and so does code that uses
// process-wide panel state (skins, fonts, shared tiles, menus). Handlers run with it held, so a
// handler may call back into the window system freely.
//
// Order: an instance's GUI lock first, then the UI lock, never the other way round. A thread
// that holds the UI lock must not wait for a GUI lock; `HeldByThisThread` lets the GUI lock's
// owner check that before it waits.
#pragma once

namespace wv::win {

class UiLock {
 public:
  UiLock();
  ~UiLock();
  UiLock(const UiLock&) = delete;
  UiLock& operator=(const UiLock&) = delete;

  // Whether the calling thread holds the UI lock.
  static bool HeldByThisThread();
};

}  // namespace wv::win
