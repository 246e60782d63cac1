// The process-wide UI lock as panel code takes it: the window system's lock (platform/window/
// ui_lock.h), so that skins, fonts, the shared tile, the menu builder and the panel objects'
// process-wide statics sit behind the same recursive mutex as the windows. It is always taken
// after an instance's GUI lock, never before.
#pragma once

#include "platform/window/ui_lock.h"

namespace wv::panel {

// Holds the UI lock for its scope. Any thread; blocks until the lock is free; recursive.
class UiLock {
 public:
  UiLock() = default;
  UiLock(const UiLock&) = delete;
  UiLock& operator=(const UiLock&) = delete;

  static bool HeldByThisThread() { return wv::win::UiLock::HeldByThisThread(); }

 private:
  wv::win::UiLock lock_;
};

}  // namespace wv::panel
