// The process-wide idle timer: one thread that, every 25 ms, runs the idle pass of each registered
// plug-in instance under that instance's GUI lock. The thread starts with the first registered
// instance and is joined when the last one unregisters, so no thread of ours runs once the last
// instance is gone and the host may unload the library. A process that ends (or unloads the
// library) with instances still registered, a host that never closed them, stops the timer
// before the statics its passes reach are destroyed: each registration (re)registers an exit
// handler that stops the thread, waits for a pass under way (at most two seconds) and lets no
// pass run and no thread start again.
//
// The timer never waits for a GUI lock: an instance whose lock another thread holds (a host call
// in progress) is skipped until the next tick. Host notifications raised during a pass are
// gathered and sent after the instance's lock is released, so a host that answers them by calling
// the plug-in from another thread cannot deadlock against the timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace wv {

class GuiLock;

inline constexpr std::chrono::milliseconds kIdleTimerPeriod{25};

// Calls to the host gathered while a GUI lock is held, made once it is released.
class HostNotifications {
 public:
  void Add(std::function<void()> call) { calls_.push_back(std::move(call)); }
  bool empty() const { return calls_.empty(); }
  // Makes each call once, in the order added, and empties the list.
  void Send();

 private:
  std::vector<std::function<void()>> calls_;
};

// What the timer drives for one plug-in instance.
class IdleInstance {
 public:
  virtual ~IdleInstance() = default;
  virtual GuiLock& IdleGuiLock() = 0;
  // The instance's idle pass; called with IdleGuiLock() held, on the timer's thread (or the
  // thread of RunIdleTick). Host notifications go into `notifications`.
  virtual void OnIdleTick(HostNotifications& notifications) = 0;
};

// Any thread. The first registration starts the timer thread (called from a pass or a
// notification on the timer thread, it keeps that thread going). Registering an instance already
// registered does nothing.
void RegisterIdleInstance(IdleInstance* instance);

// Any thread. When it returns, the timer no longer calls the instance and is not inside one of its
// passes (or their notifications); after the last instance the thread has been joined. Called
// from inside a pass or a notification, it does not wait for that pass (the thread then ends by
// itself after it).
void UnregisterIdleInstance(IdleInstance* instance);

// One tick on the calling thread, as the timer thread runs it: each registered instance in
// registration order, skipped when its lock is held elsewhere. For tests.
void RunIdleTick();

// Whether the timer thread runs, and how many times one was started in this process. For tests.
bool IdleTimerRunning();
std::uint64_t IdleTimerStarts();

}  // namespace wv
