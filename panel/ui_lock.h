// The process-wide UI lock: skins, fonts and the other state that every plug-in instance in the
// process shares on the panel side sit behind it. It is recursive, and is always taken after an
// instance's GUI lock, never before.
//
// Until the window system supplies the lock, panel/ keeps it here; UiMutex is the one place that
// names the mutex, so joining the window system's lock changes only ui_lock.cpp.
#pragma once

#include <mutex>

namespace wv::panel {

std::recursive_mutex& UiMutex();

// Holds the UI lock for its scope. Any thread; blocks until the lock is free.
class UiLock {
 public:
  UiLock() : lock_(UiMutex()) {}
  UiLock(const UiLock&) = delete;
  UiLock& operator=(const UiLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace wv::panel
