// The GUI role and the audio-thread mark.
//
// Each plug-in instance has one GUI lock: a recursive mutex that knows which thread holds it.
// Every call that touches design objects, panel-side parameters, the editor or the writing side of
// the GUI-to-engine queue holds it. "Is this the GUI thread?" is answered per instance: this thread
// holds the instance's GUI lock and is not the audio thread. Hosts call from many threads, so no
// thread id is ever stored as "the GUI thread".
//
// The audio thread is whichever thread is inside a processing call, marked by a thread-local flag
// for the length of the call (`AudioThreadScope`), never by a stored thread id.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace wv {

// True on the thread that is inside a processing call of some engine. Any thread; never locks or
// allocates.
bool IsAudioThread() noexcept;

// Marks the current thread as the audio thread for its lifetime; nests. The scope finds the
// thread's mark once (in a plug-in loaded at run time each look-up of a thread-local is a call).
class AudioThreadScope {
 public:
  AudioThreadScope() noexcept;
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

 private:
  bool* mark_;  // this thread's mark
  bool previous_;
};

// One instance's GUI lock. Lockable (lock, try_lock, unlock), so std::lock_guard and
// std::unique_lock take it. Any thread; lock blocks, try_lock never does. The audio thread only
// ever uses try_lock.
class GuiLock {
 public:
  GuiLock() = default;
  GuiLock(const GuiLock&) = delete;
  GuiLock& operator=(const GuiLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  // True when the calling thread holds the lock. Any thread; never blocks.
  bool HeldByThisThread() const noexcept {
    return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  void Acquired() noexcept;

  std::recursive_mutex mutex_;
  // Written only by the holder (its own id on the first acquisition, cleared before the last
  // release), so a thread reads its own id here exactly while it holds the lock.
  std::atomic<std::thread::id> holder_{};
  int depth_ = 0;  // touched only by the holder
};

// "Is this the GUI thread?" for the instance owning `lock`: holds it and is not the audio thread.
inline bool IsGuiThread(const GuiLock& lock) noexcept {
  return lock.HeldByThisThread() && !IsAudioThread();
}

}  // namespace wv
