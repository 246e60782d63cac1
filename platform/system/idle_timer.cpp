#include "platform/system/idle_timer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/system/gui_lock.h"

namespace wv {
namespace idle_timer_cpp {
namespace {

struct Pass {
  IdleInstance* instance;
  std::thread::id thread;
};

struct TimerState {
  // Registration and the thread's start and join; never taken by the timer thread.
  std::mutex lifecycle;
  std::thread thread;  // under `lifecycle`

  std::mutex mutex;                   // everything below
  std::condition_variable wake;       // the timer thread: stop
  std::condition_variable pass_done;  // waiting threads: a pass ended, or the thread did
  std::vector<IdleInstance*> instances;
  std::vector<Pass> passes;  // passes running now, on any thread
  bool running = false;      // a thread runs and was not told to stop
  bool stop = false;
  bool joining = false;          // the last instance's unregistration is joining the thread
  bool exiting = false;          // the process is ending: no pass runs, no thread starts
  std::thread::id timer_thread;  // while a timer thread runs
  std::uint64_t starts = 0;
};

// Never destroyed: a host may exit without closing its instances, and a joinable thread object
// destroyed at exit would end the process.
TimerState& State() {
  static TimerState* state = new TimerState;
  return *state;
}

void RunPasses(TimerState& s) {
  std::vector<IdleInstance*> snapshot;
  {
    std::lock_guard lock(s.mutex);
    if (s.exiting) return;
    snapshot = s.instances;
  }
  HostNotifications notifications;
  for (IdleInstance* instance : snapshot) {
    {
      std::lock_guard lock(s.mutex);
      // Unregistered since the snapshot: it may be gone. Once the process ends, nothing of an
      // instance may be touched any more.
      if (s.exiting ||
          std::find(s.instances.begin(), s.instances.end(), instance) == s.instances.end())
        continue;
      s.passes.push_back({instance, std::this_thread::get_id()});
    }
    GuiLock& gui = instance->IdleGuiLock();
    if (gui.try_lock()) {
      // Nothing may end the timer thread: a failing pass is dropped and the next one runs.
      try {
        instance->OnIdleTick(notifications);
      } catch (...) {
      }
      gui.unlock();
    }
    try {
      notifications.Send();
    } catch (...) {
    }
    {
      std::lock_guard lock(s.mutex);
      const auto self = std::this_thread::get_id();
      const auto it = std::find_if(s.passes.begin(), s.passes.end(), [&](const Pass& p) {
        return p.instance == instance && p.thread == self;
      });
      if (it != s.passes.end()) s.passes.erase(it);
    }
    s.pass_done.notify_all();
  }
}

void TimerMain() {
  TimerState& s = State();
  std::unique_lock lock(s.mutex);
  s.timer_thread = std::this_thread::get_id();
  auto next = std::chrono::steady_clock::now() + kIdleTimerPeriod;
  while (!s.wake.wait_until(lock, next, [&] { return s.stop; })) {
    lock.unlock();
    RunPasses(s);
    lock.lock();
    // A late tick is not caught up with a burst.
    const auto now = std::chrono::steady_clock::now();
    next = std::max(next + kIdleTimerPeriod, now);
  }
  s.timer_thread = {};
  s.pass_done.notify_all();
}

// The process ends (exit, or the library unloaded) while the timer may run: whatever the host
// called or forgot to call (effClose), the timer stops before the statics its passes reach are
// destroyed. Handlers run in the reverse order of their registration, mixed with the destructors
// of the statics made before them, so this one is registered again with every instance
// registered (after everything that instance's construction made). It stops the thread and
// waits for a pass under way to end, at most two seconds (a host callback that waits on the
// exiting thread would never end); on the timer thread itself it only stops.
void StopTimerForExit() {
  TimerState& s = State();
  std::unique_lock lock(s.mutex);
  if (s.exiting) return;
  s.exiting = true;
  s.running = false;
  s.stop = true;
  s.wake.notify_all();
  if (std::this_thread::get_id() == s.timer_thread) return;
  const bool ended = s.pass_done.wait_for(lock, std::chrono::seconds(2), [&] {
    return s.timer_thread == std::thread::id() && s.passes.empty();
  });
  // Not while an unregistration joins it.
  const bool join = ended && !s.joining && s.thread.joinable();
  if (join) s.joining = true;
  lock.unlock();
  if (join) s.thread.join();
}

void StartThread(TimerState& s) {
  {
    std::lock_guard lock(s.mutex);
    if (s.exiting) return;
    s.stop = false;
    s.running = true;
    ++s.starts;
  }
  s.thread = std::thread(TimerMain);
}

bool OnTimerThread(TimerState& s) {
  std::lock_guard lock(s.mutex);
  return std::this_thread::get_id() == s.timer_thread;
}

}  // namespace
}  // namespace idle_timer_cpp

void HostNotifications::Send() {
  std::vector<std::function<void()>> calls;
  calls.swap(calls_);
  for (auto& call : calls) call();
}

void RegisterIdleInstance(IdleInstance* instance) {
  idle_timer_cpp::TimerState& s = idle_timer_cpp::State();
  std::atexit(&idle_timer_cpp::StopTimerForExit);
  if (idle_timer_cpp::OnTimerThread(s)) {
    // From a pass or a notification (a host opening an instance there): the timer thread goes on,
    // or, while the last unregistration joins it, that unregistration starts the next one.
    std::lock_guard lock(s.mutex);
    if (s.exiting) return;
    if (std::find(s.instances.begin(), s.instances.end(), instance) != s.instances.end()) return;
    s.instances.push_back(instance);
    if (!s.running && !s.joining) {
      s.stop = false;
      s.running = true;
    }
    return;
  }
  std::lock_guard life(s.lifecycle);
  {
    std::unique_lock lock(s.mutex);
    if (s.exiting) return;
    if (std::find(s.instances.begin(), s.instances.end(), instance) != s.instances.end()) return;
    s.instances.push_back(instance);
    if (s.running) return;
    // A thread told to stop from inside its own pass ends by itself, unless an instance opened
    // there kept it going.
    if (s.thread.joinable()) {
      s.pass_done.wait(lock, [&] { return s.running || s.timer_thread == std::thread::id(); });
      if (s.running) return;
    }
  }
  if (s.thread.joinable()) s.thread.join();
  idle_timer_cpp::StartThread(s);
}

void UnregisterIdleInstance(IdleInstance* instance) {
  idle_timer_cpp::TimerState& s = idle_timer_cpp::State();
  const bool on_timer = idle_timer_cpp::OnTimerThread(s);
  // The timer thread never takes the lifecycle lock: a thread holding it may be joining the timer.
  std::unique_lock<std::mutex> life(s.lifecycle, std::defer_lock);
  if (!on_timer) life.lock();
  std::unique_lock lock(s.mutex);
  const auto it = std::find(s.instances.begin(), s.instances.end(), instance);
  if (it == s.instances.end()) return;
  s.instances.erase(it);
  // Passes of this instance on other threads end first; one on this thread is the caller.
  const auto self = std::this_thread::get_id();
  s.pass_done.wait(lock, [&] {
    return std::none_of(s.passes.begin(), s.passes.end(), [&](const idle_timer_cpp::Pass& p) {
      return p.instance == instance && p.thread != self;
    });
  });
  if (!s.instances.empty() || !s.running) return;
  s.running = false;
  s.stop = true;
  if (on_timer) {
    s.wake.notify_all();
    return;  // the thread ends after this pass
  }
  s.joining = true;
  lock.unlock();
  s.wake.notify_all();
  if (s.thread.joinable()) s.thread.join();
  lock.lock();
  s.joining = false;
  // An instance opened on the timer thread while it was being joined gets a thread of its own.
  const bool restart = !s.instances.empty();
  lock.unlock();
  if (restart) idle_timer_cpp::StartThread(s);
}

void RunIdleTick() { idle_timer_cpp::RunPasses(idle_timer_cpp::State()); }

bool IdleTimerRunning() {
  idle_timer_cpp::TimerState& s = idle_timer_cpp::State();
  std::lock_guard lock(s.mutex);
  return s.running;
}

std::uint64_t IdleTimerStarts() {
  idle_timer_cpp::TimerState& s = idle_timer_cpp::State();
  std::lock_guard lock(s.mutex);
  return s.starts;
}

}  // namespace wv
