/*
 * Pairs a recursive mutex, made on first use, with a per-thread count of nested locks, so
 * HeldByThisThread can answer without touching the mutex.
 */
#include "platform/window/ui_lock.h"

#include <mutex>

namespace wv::win {

namespace ui_lock_cpp {
namespace {

std::recursive_mutex& Mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

thread_local int t_depth = 0;

}  // namespace
}  // namespace ui_lock_cpp

UiLock::UiLock() {
  ui_lock_cpp::Mutex().lock();
  ++ui_lock_cpp::t_depth;
}

UiLock::~UiLock() {
  --ui_lock_cpp::t_depth;
  ui_lock_cpp::Mutex().unlock();
}

bool UiLock::HeldByThisThread() { return ui_lock_cpp::t_depth > 0; }

}  // namespace wv::win
