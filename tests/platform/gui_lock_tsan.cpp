// The GUI lock and the idle timer under ThreadSanitizer, for a bounded time: the timer thread runs
// the idle passes of the instances open at the time while two dispatcher-like threads call into
// them under their GUI locks and open and close them (so the timer thread is also started and
// joined again whenever none is open), and a processing thread marked as the audio thread tries
// the locks as a parameter change on the audio thread would. Each instance's state is plain data
// guarded only by its GUI lock, so a pass or call outside the lock shows as a race.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/gui_lock.h"
#include "platform/system/idle_timer.h"

namespace gui_lock_tsan_cpp {
namespace {

constexpr auto kDuration = std::chrono::seconds(1);

class Instance final : public wv::IdleInstance {
 public:
  wv::GuiLock& IdleGuiLock() override { return lock; }
  void OnIdleTick(wv::HostNotifications& notifications) override {
    if (!wv::IsGuiThread(lock)) errors.fetch_add(1);
    ++state.passes;
    state.value += 1;
    notifications.Add([this] {
      if (lock.HeldByThisThread()) errors.fetch_add(1);
      notified.fetch_add(1);
    });
  }
  // A dispatcher call: holds the lock, nests it once, touches the state.
  void Dispatch() {
    std::lock_guard outer(lock);
    if (!wv::IsGuiThread(lock)) errors.fetch_add(1);
    std::lock_guard inner(lock);
    ++state.calls;
    state.value *= 3;
  }

  wv::GuiLock lock;
  struct {
    long passes = 0;
    long calls = 0;
    long value = 1;
  } state;  // guarded by `lock`
  std::atomic<long> notified{0};
  std::atomic<long> errors{0};
};

}  // namespace
}  // namespace gui_lock_tsan_cpp

int main() {
  gui_lock_tsan_cpp::Instance first, second;
  std::atomic<bool> done{false};
  std::atomic<long> audio_tries{0}, opened{0};
  const auto end = std::chrono::steady_clock::now() + gui_lock_tsan_cpp::kDuration;

  const auto starts = wv::IdleTimerStarts();
  std::thread dispatcher_a([&] {
    while (!done) {
      wv::RegisterIdleInstance(&first);
      for (int i = 0; i < 500 && !done; ++i) {
        first.Dispatch();
        second.Dispatch();
      }
      wv::UnregisterIdleInstance(&first);
      opened.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  });
  std::thread dispatcher_b([&] {
    while (!done) {
      wv::RegisterIdleInstance(&second);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      second.Dispatch();
      wv::UnregisterIdleInstance(&second);
      opened.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  });
  std::thread processing([&] {
    wv::AudioThreadScope audio;
    while (!done) {
      for (gui_lock_tsan_cpp::Instance* instance : {&first, &second}) {
        // A parameter change on the audio thread never counts as the GUI thread, even when the
        // lock happens to be free.
        if (instance->lock.try_lock()) {
          if (wv::IsGuiThread(instance->lock) || !instance->lock.HeldByThisThread())
            instance->errors.fetch_add(1);
          instance->lock.unlock();
        }
        audio_tries.fetch_add(1);
      }
    }
  });
  while (std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  dispatcher_a.join();
  dispatcher_b.join();
  processing.join();

  long errors = first.errors + second.errors;
  std::printf(
      "passes %ld/%ld, calls %ld/%ld, notifications %ld, audio tries %ld, opened %ld, timer "
      "threads %llu\n",
      first.state.passes, second.state.passes, first.state.calls, second.state.calls,
      first.notified.load() + second.notified.load(), audio_tries.load(), opened.load(),
      static_cast<unsigned long long>(wv::IdleTimerStarts() - starts));
  if (wv::IdleTimerRunning()) {
    std::printf("the timer still runs after the last instance\n");
    ++errors;
  }
  if (first.state.passes + second.state.passes == 0) {
    std::printf("no idle pass ran\n");
    ++errors;
  }
  if (errors != 0) std::printf("%ld errors\n", errors);
  return errors == 0 ? 0 : 1;
}
