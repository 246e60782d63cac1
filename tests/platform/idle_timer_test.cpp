#include "platform/system/idle_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/gui_lock.h"

namespace idle_timer_test {
namespace {

using namespace std::chrono_literals;

TEST(GuiLock, TheGuiThreadHoldsTheLockAndIsNotTheAudioThread) {
  wv::GuiLock lock;
  EXPECT_FALSE(wv::IsGuiThread(lock));
  {
    std::lock_guard outer(lock);
    EXPECT_TRUE(wv::IsGuiThread(lock));
    {
      std::lock_guard inner(lock);  // recursive
      EXPECT_TRUE(wv::IsGuiThread(lock));
    }
    EXPECT_TRUE(wv::IsGuiThread(lock));  // still held after the inner release
    std::async(std::launch::async, [&] {
      EXPECT_FALSE(lock.HeldByThisThread());
      EXPECT_FALSE(lock.try_lock());
    }).get();
    {
      wv::AudioThreadScope audio;
      EXPECT_TRUE(wv::IsAudioThread());
      EXPECT_TRUE(lock.HeldByThisThread());
      EXPECT_FALSE(wv::IsGuiThread(lock));  // a processing call holding it takes the queued road
    }
    EXPECT_FALSE(wv::IsAudioThread());
  }
  EXPECT_FALSE(wv::IsGuiThread(lock));
  wv::GuiLock other;
  std::lock_guard held(other);
  EXPECT_FALSE(wv::IsGuiThread(lock));  // the answer is per instance
}

// An instance whose passes are recorded by thread; a pass may be held up until released.
class Instance final : public wv::IdleInstance {
 public:
  wv::GuiLock& IdleGuiLock() override { return lock; }
  void OnIdleTick(wv::HostNotifications& notifications) override {
    std::unique_lock guard(mutex_);
    passes.push_back(std::this_thread::get_id());
    if (!wv::IsGuiThread(lock)) ++outside_lock;
    if (hold_passes) {
      inside = true;
      entered.notify_all();
      released.wait(guard, [&] { return !hold_passes; });
    }
    if (notify) {
      notifications.Add([this] {
        std::lock_guard g(mutex_);
        notified.push_back(lock.HeldByThisThread());
      });
    }
  }
  int PassesOn(std::thread::id thread) {
    std::lock_guard g(mutex_);
    return static_cast<int>(std::count(passes.begin(), passes.end(), thread));
  }
  int PassesElsewhere(std::thread::id thread) {
    std::lock_guard g(mutex_);
    return static_cast<int>(passes.size()) -
           static_cast<int>(std::count(passes.begin(), passes.end(), thread));
  }

  wv::GuiLock lock;
  std::mutex mutex_;
  std::condition_variable entered, released;
  std::vector<std::thread::id> passes;
  std::vector<bool> notified;
  int outside_lock = 0;
  bool notify = false;
  bool hold_passes = false;
  bool inside = false;
};

struct Registered {
  explicit Registered(Instance& i) : instance(i) { wv::RegisterIdleInstance(&instance); }
  ~Registered() { wv::UnregisterIdleInstance(&instance); }
  Instance& instance;
};

TEST(IdleTimer, PassesByHandRunUnderTheLockAndNotifyAfterIt) {
  Instance a, b;
  a.notify = true;
  Registered ra(a), rb(b);
  const auto me = std::this_thread::get_id();
  wv::RunIdleTick();
  EXPECT_EQ(a.PassesOn(me), 1);
  EXPECT_EQ(b.PassesOn(me), 1);
  {
    std::lock_guard g(a.mutex_);
    // Sent after the pass let the lock go (on this thread and on the timer's).
    ASSERT_GE(a.notified.size(), 1u);
    EXPECT_EQ(std::count(a.notified.begin(), a.notified.end(), true), 0);
    EXPECT_EQ(a.outside_lock, 0);
  }
  // An instance whose lock another thread holds is skipped, not waited for.
  std::promise<void> locked, done;
  std::thread holder([&] {
    std::lock_guard g(b.lock);
    locked.set_value();
    done.get_future().wait();
  });
  locked.get_future().wait();
  wv::RunIdleTick();
  EXPECT_EQ(a.PassesOn(me), 2);
  EXPECT_EQ(b.PassesOn(me), 1);
  done.set_value();
  holder.join();
}

TEST(IdleTimer, TheFirstInstanceStartsTheThreadAndTheLastJoinsIt) {
  ASSERT_FALSE(wv::IdleTimerRunning());
  const auto starts = wv::IdleTimerStarts();
  Instance a, b;
  wv::RegisterIdleInstance(&a);
  EXPECT_TRUE(wv::IdleTimerRunning());
  EXPECT_EQ(wv::IdleTimerStarts(), starts + 1);
  wv::RegisterIdleInstance(&b);
  wv::RegisterIdleInstance(&b);  // once only
  EXPECT_EQ(wv::IdleTimerStarts(), starts + 1);
  // The thread serves the later instance too.
  const auto me = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (b.PassesElsewhere(me) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_GT(b.PassesElsewhere(me), 0);
  wv::UnregisterIdleInstance(&a);
  EXPECT_TRUE(wv::IdleTimerRunning());
  wv::UnregisterIdleInstance(&b);
  EXPECT_FALSE(wv::IdleTimerRunning());
  // Joined: no pass runs any more.
  const int passes = b.PassesElsewhere(me);
  std::this_thread::sleep_for(3 * wv::kIdleTimerPeriod);
  EXPECT_EQ(b.PassesElsewhere(me), passes);
  wv::RegisterIdleInstance(&a);
  EXPECT_EQ(wv::IdleTimerStarts(), starts + 2);
  wv::UnregisterIdleInstance(&a);
  EXPECT_FALSE(wv::IdleTimerRunning());
}

// Unregistering waits for a pass of that instance running on the timer thread, so the instance
// may be destroyed as soon as it returns.
TEST(IdleTimer, UnregisteringWaitsForARunningPass) {
  Instance a;
  a.hold_passes = true;
  wv::RegisterIdleInstance(&a);
  {
    std::unique_lock g(a.mutex_);
    ASSERT_TRUE(a.entered.wait_for(g, 5s, [&] { return a.inside; }));
  }
  std::atomic<bool> returned{false};
  std::thread closer([&] {
    wv::UnregisterIdleInstance(&a);
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned);
  {
    std::lock_guard g(a.mutex_);
    a.hold_passes = false;
  }
  a.released.notify_all();
  closer.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(wv::IdleTimerRunning());
}

// A host that closes an instance from inside a notification, on the timer thread, and opens
// another there: no deadlock, and the thread goes on serving the new one.
class SelfClosing final : public wv::IdleInstance {
 public:
  wv::GuiLock& IdleGuiLock() override { return lock; }
  void OnIdleTick(wv::HostNotifications& notifications) override {
    notifications.Add([this] {
      if (closed) return;
      wv::UnregisterIdleInstance(this);
      if (next != nullptr) wv::RegisterIdleInstance(next);
      closed = true;
    });
  }
  wv::GuiLock lock;
  wv::IdleInstance* next = nullptr;
  std::atomic<bool> closed{false};
};

TEST(IdleTimer, InstancesClosedAndOpenedFromANotificationDoNotDeadlock) {
  const auto starts = wv::IdleTimerStarts();
  const auto me = std::this_thread::get_id();
  Instance opened;
  SelfClosing closing;
  closing.next = &opened;
  wv::RegisterIdleInstance(&closing);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (opened.PassesElsewhere(me) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(closing.closed);
  EXPECT_GT(opened.PassesElsewhere(me), 0);
  EXPECT_EQ(wv::IdleTimerStarts(), starts + 1);  // the same thread
  wv::UnregisterIdleInstance(&opened);
  EXPECT_FALSE(wv::IdleTimerRunning());

  // Closed alone: the thread ends by itself, and a later instance gets a new one.
  SelfClosing alone;
  wv::RegisterIdleInstance(&alone);
  deadline = std::chrono::steady_clock::now() + 5s;
  while (!alone.closed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(alone.closed);
  EXPECT_FALSE(wv::IdleTimerRunning());
  Instance later;
  wv::RegisterIdleInstance(&later);
  EXPECT_EQ(wv::IdleTimerStarts(), starts + 3);
  wv::UnregisterIdleInstance(&later);
}

}  // namespace
}  // namespace idle_timer_test
