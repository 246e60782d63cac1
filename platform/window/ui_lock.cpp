#include "platform/window/ui_lock.h"

#include <mutex>

namespace wv::win {

namespace {

std::recursive_mutex& Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

thread_local int t_depth = 0;

}  // namespace

UiLock::UiLock() {
  Mutex().lock();
  ++t_depth;
}

UiLock::~UiLock() {
  --t_depth;
  Mutex().unlock();
}

bool UiLock::HeldByThisThread() { return t_depth > 0; }

}  // namespace wv::win
