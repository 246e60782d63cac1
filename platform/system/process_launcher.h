// Starting operating-system commands on behalf of the audio thread, without a shell.
//
// A command line is split into words (SplitCommandLine): words are separated by blanks and tabs,
// double quotes group blanks into a word and are removed; nothing else is special and nothing is
// expanded ($ ~ * ; | < > ` \ pass as they stand). The first word names the program: a word
// without "/" is looked up on PATH, one with "/" that does not start with it is relative to the
// command's folder.
//
// The audio thread only hands a command over: each user owns a LaunchSlot with room for one
// pending request, filled without allocating, locking or waiting (a request while one waits is
// dropped and counted). One process-wide launcher thread (started when the first slot is
// registered, joined when the last one is unregistered) takes the requests and starts each
// process with posix_spawnp: its working folder set in the spawn, 0-2 on /dev/null and every
// other descriptor closed, an empty signal mask and default signal dispositions, the caller's
// environment. The launcher does not wait for the commands; it reaps its own children by pid
// (never waitpid(-1), no SIGCHLD handler), and at its end those that have exited. A request still
// waiting when its slot unregisters (the module closes) is started all the same, by the
// launcher's next round (its last, when that was the last slot). The first time each distinct
// command (program and arguments) starts, it is logged with every one of its arguments through
// the message notifier, in one line ("OS Command started "touch" with arguments "a", "b""; a word
// of more than 120 characters shortened in its middle); a command that cannot be started is
// otherwise ignored.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wv {

// The words of a command line by the rule above. Allocates; any thread.
// (Words handed over one by one with LaunchSlot::PostArguments are not split.)
std::vector<std::string> SplitCommandLine(std::string_view line);

// The launcher thread that serves the slots (process_launcher.cpp).
class ProcessLauncher;

// Where the audio thread leaves one command for the launcher.
class LaunchSlot {
 public:
  static constexpr std::size_t kCapacity = 4096;  // bytes of UTF-8 command, terminator included

  LaunchSlot();
  ~LaunchSlot();  // unregisters (joins the launcher with the last slot)
  LaunchSlot(const LaunchSlot&) = delete;
  LaunchSlot& operator=(const LaunchSlot&) = delete;

  // Set-up thread: the folder commands run in (UTF-8), and joining the launcher (started with the
  // first slot). Registering again only updates the folder. Unregistering hands a waiting request
  // to the launcher, which starts it.
  void Register(std::string folder);
  void Unregister();

  // Audio thread; never allocates, locks, waits or makes a system call. Copies the command (as
  // UTF-8) and marks it pending; the launcher looks every 10 ms. False, counted as dropped, when
  // a request still waits, the slot is not registered or the command does not fit.
  bool Post(std::u16string_view command) noexcept;
  // Any thread but the audio thread needs no more than Post: the same hand-over with the words
  // given one by one (the first names the program), so a word may hold blanks, quotes or
  // anything else and still reach the program as one argument. The same limits (the words and
  // one terminator each fit kCapacity; an empty list or a word holding U+0000 is refused).
  bool PostArguments(std::span<const std::u16string> words) noexcept;
  // Whether `words` with their terminators fit kCapacity, as PostArguments needs; so a caller can
  // tell a request too long from one refused while another waits. Never allocates.
  static bool ArgumentsFit(std::span<const std::u16string> words) noexcept;
  std::int64_t Dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  friend class ProcessLauncher;
  enum State : int { kFree = 0, kFilling = 1, kPending = 2 };
  std::atomic<int> state_{kFree};
  std::atomic<bool> registered_{false};
  std::atomic<std::int64_t> dropped_{0};
  std::size_t length_ = 0;
  bool words_ = false;  // command_ holds words each ended by '\0' (PostArguments)
  char command_[kCapacity] = {};
  std::string folder_;  // guarded by the launcher's mutex
};

// The process-wide launcher, for tests and tools: waits until no request is pending and every
// child started has been reaped, at most `timeout`; false on timeout.
bool WaitForLaunchesToSettle(std::chrono::milliseconds timeout);
// Processes started since the process began, and requests whose program could not be started.
std::int64_t LaunchedProcessCount();
std::int64_t FailedLaunchCount();

}  // namespace wv
