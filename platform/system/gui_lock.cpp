#include "platform/system/gui_lock.h"

namespace wv {
namespace gui_lock_cpp {
namespace {
thread_local bool t_audio_thread = false;
}  // namespace
}  // namespace gui_lock_cpp

bool IsAudioThread() noexcept { return gui_lock_cpp::t_audio_thread; }

AudioThreadScope::AudioThreadScope() noexcept
    : mark_(&gui_lock_cpp::t_audio_thread), previous_(*mark_) {
  *mark_ = true;
}

// The scope lives on the stack of the thread that made it, so the mark is still this thread's.
AudioThreadScope::~AudioThreadScope() { *mark_ = previous_; }

void GuiLock::lock() {
  mutex_.lock();
  Acquired();
}

bool GuiLock::try_lock() {
  if (!mutex_.try_lock()) return false;
  Acquired();
  return true;
}

void GuiLock::Acquired() noexcept {
  if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void GuiLock::unlock() {
  if (--depth_ == 0) holder_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

}  // namespace wv
