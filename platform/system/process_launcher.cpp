/*
 * Runs commands as child processes from one shared background thread, so a posting thread only
 * fills a fixed buffer and changes an atomic state. A slot's state goes from kFree to kFilling to
 * kPending under the poster, and back to kFree once the launcher has copied the request. The
 * launcher polls its registered slots, splits each request into words, spawns the program and
 * later reaps it by pid. The first registered slot starts the thread and the last one to go joins
 * it; a slot refuses requests while it is not registered.
 */
#include "platform/system/process_launcher.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/utf8_encode.h"
#include "platform/text/wide_string.h"

extern char** environ;

namespace wv {

// A double quote only switches quoting on or off and is dropped, so `a "b c"d` gives `a` and `b
// cd`, and `""` gives an empty word. Backslashes are ordinary characters, and an unclosed quote
// runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun (quotes alone make an empty word)
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is emptied before the next word uses
      // it.
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

namespace process_launcher_cpp {
// The longest word the log of a command names whole, in UTF-16 units.
constexpr std::size_t kMaxLoggedWord = 120;
}  // namespace process_launcher_cpp

// The launcher thread and the slots it serves.
class ProcessLauncher {
 public:
  static ProcessLauncher& Instance() {
    static ProcessLauncher launcher;
    return launcher;
  }

  void Register(LaunchSlot* slot, std::string folder) {
    std::unique_lock lock(mutex_);
    // Set before the duplicate check, so registering a slot again changes its folder. The launcher
    // reads the folder under the same lock.
    slot->folder_ = std::move(folder);
    if (std::find(slots_.begin(), slots_.end(), slot) != slots_.end()) return;
    slots_.push_back(slot);
    slot->registered_.store(true);
    if (!thread_.joinable()) {
      stop_ = false;
      thread_ = std::thread([this] { Run(); });
    }
  }

  void Unregister(LaunchSlot* slot) {
    std::thread finished;
    {
      std::unique_lock lock(mutex_);
      const auto it = std::find(slots_.begin(), slots_.end(), slot);
      if (it == slots_.end()) return;
      // From here on Post and PostArguments refuse, so no new request begins in a slot about to
      // leave the list.
      slot->registered_.store(false);
      // A request still waiting is the user's command all the same: the launcher starts it
      // after the slot has gone (its last round does, when this was the last slot).
      if (slot->state_.load(std::memory_order_acquire) == LaunchSlot::kPending) {
        // Copied, because the slot and its buffer may be destroyed as soon as this call returns.
        leftover_.push_back(
            {std::string(slot->command_, slot->length_), slot->folder_, slot->words_});
        slot->state_.store(LaunchSlot::kFree, std::memory_order_release);
      }
      slots_.erase(it);
      if (!slots_.empty() || !thread_.joinable()) {
        if (!leftover_.empty()) ::sem_post(&wake_);
        return;
      }
      stop_ = true;
      finished = std::move(thread_);
    }
    ::sem_post(&wake_);
    // Joined without the lock, since the thread's last round needs the mutex to start the leftover
    // requests.
    finished.join();
  }

  // Returns true once nothing is waiting, running or being logged, false at the timeout. A child's
  // exit signals nobody here, so the wait is cut into steps of at most 10 ms: a timeout of 25 ms
  // checks after about 10, 20 and 25 ms. A timeout of zero still checks once.
  bool WaitToSettle(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
      // Once the launcher has ended (its last slot went), the children it left are reaped here.
      if (!thread_.joinable()) Reap();
      if (IsSettledLocked()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return false;
      ::sem_post(&wake_);
      settled_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                  until - now, std::chrono::milliseconds(10)));
    }
  }

  std::int64_t Launched() const { return launched_.load(); }
  std::int64_t Failed() const { return failed_.load(); }

 private:
  ProcessLauncher() { ::sem_init(&wake_, 0, 0); }
  ~ProcessLauncher() {
    if (thread_.joinable()) {
      {
        std::unique_lock lock(mutex_);
        stop_ = true;
      }
      ::sem_post(&wake_);
      thread_.join();
    }
    ::sem_destroy(&wake_);
  }

  // Call with mutex_ held. A slot that is still being filled counts as unsettled too, as does a
  // log message on its way to the notifier.
  bool IsSettledLocked() const {
    if (!children_.empty() || logging_ || !leftover_.empty()) return false;
    return std::none_of(slots_.begin(), slots_.end(), [](const LaunchSlot* s) {
      return s->state_.load(std::memory_order_acquire) != LaunchSlot::kFree;
    });
  }

  void Run() {
    for (;;) {
      std::vector<std::u16string> logs;
      bool stop = false;
      {
        std::unique_lock lock(mutex_);
        for (LaunchSlot* slot : slots_) TakeRequest(*slot, logs);
        for (const Request& request : leftover_)
          Start(request.command, request.folder, request.words, logs);
        leftover_.clear();
        Reap();
        logging_ = !logs.empty();
        // Read in the same locked section that served the leftovers: a request left behind by the
        // last slot was queued before stop_ was set, so it is started before the thread returns.
        stop = stop_;
      }
      // Shown without the lock: a notifier may wait for its user.
      for (const std::u16string& text : logs) ShowMessage(text, kMbIconInformation, u"OS Command");
      {
        std::unique_lock lock(mutex_);
        logging_ = false;
        if (IsSettledLocked()) settled_.notify_all();
      }
      if (stop) return;
      // Requests and children are looked at every 10 ms: the audio thread only marks its slot
      // pending, since waking a sleeping thread is a system call that costs it microseconds.
      // Unregistering and waiting to settle wake the thread at once.
      timespec until{};
      ::clock_gettime(CLOCK_REALTIME, &until);
      // sem_timedwait takes an absolute CLOCK_REALTIME time whose nanoseconds must stay below one
      // second: 995,000,000 plus 10,000,000 becomes one more second and 5,000,000.
      until.tv_nsec += 10'000'000;
      if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000;
      }
      // A signal handler may interrupt the wait, which then resumes with the same deadline. A post
      // or the timeout ends it.
      while (::sem_timedwait(&wake_, &until) != 0 && errno == EINTR) {
      }
    }
  }

  // Call with mutex_ held. The acquire load pairs with the poster's release store, so the buffer,
  // length_ and words_ are complete once kPending is seen. Everything is copied before kFree is
  // stored, because a poster may refill the buffer right after that.
  void TakeRequest(LaunchSlot& slot, std::vector<std::u16string>& logs) {
    if (slot.state_.load(std::memory_order_acquire) != LaunchSlot::kPending) return;
    const std::string command(slot.command_, slot.length_);
    const bool words = slot.words_;
    slot.state_.store(LaunchSlot::kFree, std::memory_order_release);
    Start(command, slot.folder_, words, logs);
  }

  // The words of a request: split by the command-line rule, or given one by one (each ended by
  // '\0').
  static std::vector<std::string> WordsOf(const std::string& command, bool given) {
    if (!given) return SplitCommandLine(command);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < command.size()) {
      const std::size_t end = command.find('\0', start);
      // Bytes after the last terminator are not a word: "a\0b\0" gives `a` and `b`. Two
      // terminators in a row give an empty word.
      if (end == std::string::npos) break;
      words.push_back(command.substr(start, end - start));
      start = end + 1;
    }
    return words;
  }

  void Start(const std::string& command, const std::string& folder, bool given,
             std::vector<std::u16string>& logs) {
    std::vector<std::string> words = WordsOf(command, given);
    // A blank command counts neither as launched nor as failed.
    if (words.empty()) return;
    std::string program = words[0];
    // A relative path with a slash is appended to the folder as it stands, so the folder must end
    // in '/': "/d/" and "bin/x" give "/d/bin/x". A bare name is left for posix_spawnp to look up
    // in PATH. argv[0] keeps the word as given.
    if (program.find('/') != std::string::npos && program[0] != '/') program = folder + program;
    std::vector<char*> argv;
    // These pointers lead into the strings of `words`, which must not change before the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A child would otherwise inherit this thread's blocked signals and the process's ignored
    // ones. It starts with nothing blocked and default handling; the two flags make these
    // attributes take effect.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself and does not report through errno. A failure is
    // only counted, not shown.
    if (error != 0) {
      failed_.fetch_add(1);
      return;
    }
    children_.push_back(pid);
    launched_.fetch_add(1);
    // The first start of each distinct command is logged with its arguments: every word named
    // (one line whatever the words hold: the message writer escapes their line feeds), a long
    // one shortened in its middle, so both ends of a name show.
    std::string key;
    // The terminator after each word keeps `ab` `c` and `a` `bc` apart. The folder is not part of
    // the key, so the same words from another folder are not logged again.
    for (const std::string& w : words) key.append(w).push_back('\0');
    if (!logged_.insert(key).second) return;
    std::u16string text = u"OS Command started ";
    const auto add_quoted = [&text](const std::string& word) {
      text += u'"';
      text += ShortenInTheMiddle(Utf8ToUtf16(word), process_launcher_cpp::kMaxLoggedWord);
      text += u'"';
    };
    add_quoted(words[0]);
    if (words.size() > 1) text += u" with arguments";
    for (std::size_t i = 1; i < words.size(); ++i) {
      text += i == 1 ? u" " : u", ";
      add_quoted(words[i]);
    }
    logs.push_back(std::move(text));
  }

  // Reaps this launcher's children that have exited, by pid.
  void Reap() {
    // Waiting for any child would also take the exit statuses of children the rest of the process
    // started. ECHILD means the child was already reaped elsewhere; keeping its pid would prevent
    // settling for good. A result of 0 means it still runs.
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [](pid_t pid) {
                                     int status = 0;
                                     const pid_t r = ::waitpid(pid, &status, WNOHANG);
                                     return r == pid || (r < 0 && errno == ECHILD);
                                   }),
                    children_.end());
  }

  // Guards the lists, the flags and the slots' folders. The two counters are atomic and are read
  // without it.
  std::mutex mutex_;
  std::condition_variable settled_;
  sem_t wake_;
  std::thread thread_;
  bool stop_ = false;
  bool logging_ = false;
  struct Request {
    std::string command;
    std::string folder;
    bool words = false;
  };
  std::vector<LaunchSlot*> slots_;
  // Requests taken from slots that unregistered while they waited.
  std::vector<Request> leftover_;
  std::vector<pid_t> children_;
  std::set<std::string> logged_;
  std::atomic<std::int64_t> launched_{0};
  std::atomic<std::int64_t> failed_{0};
};

LaunchSlot::LaunchSlot() = default;

// May block: if this is the last registered slot, the launcher thread is joined here.
LaunchSlot::~LaunchSlot() { Unregister(); }

void LaunchSlot::Register(std::string folder) {
  ProcessLauncher::Instance().Register(this, std::move(folder));
}

void LaunchSlot::Unregister() { ProcessLauncher::Instance().Unregister(this); }

// Takes no lock and never waits. The exchange gives the buffer to one poster at a time; a request
// that finds the slot busy or unregistered is counted as dropped, not queued.
bool LaunchSlot::Post(std::u16string_view command) noexcept {
  int expected = kFree;
  if (!registered_.load(std::memory_order_acquire) ||
      !state_.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // UTF-8 into the fixed buffer; a lone surrogate becomes U+FFFD.
  std::size_t n = 0;
  bool fits = true;
  EncodeUtf8(command, [&](const char* bytes, int size) {
    // The `>=` keeps one byte free for the terminator. Once a piece does not fit, `fits` stays
    // false, so a shorter one cannot slip in after the gap; the whole command is then dropped, not
    // cut short.
    if (!fits || n + static_cast<std::size_t>(size) >= kCapacity) {
      fits = false;
      return;
    }
    for (int b = 0; b < size; ++b) command_[n++] = bytes[b];
  });
  if (!fits) {
    state_.store(kFree, std::memory_order_release);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  command_[n] = '\0';
  length_ = n;
  words_ = false;
  state_.store(kPending, std::memory_order_release);  // the launcher looks within 10 ms
  return true;
}

// Applies the same limit as PostArguments: words of 3 and 4 ASCII letters take 9 bytes with their
// terminators and need a kCapacity of at least 10.
bool LaunchSlot::ArgumentsFit(std::span<const std::u16string> words) noexcept {
  std::size_t n = 0;
  for (const std::u16string& word : words) {
    EncodeUtf8(word, [&](const char*, int size) { n += static_cast<std::size_t>(size); });
    ++n;  // the word's terminator
  }
  return n < kCapacity;
}

bool LaunchSlot::PostArguments(std::span<const std::u16string> words) noexcept {
  // A NUL inside a word would be read back as the end of that word, so such a list is refused
  // before the slot is claimed.
  bool usable = !words.empty() && ArgumentsFit(words);
  for (const std::u16string& word : words)
    if (word.find(u'\0') != std::u16string::npos) usable = false;
  int expected = kFree;
  if (!usable || !registered_.load(std::memory_order_acquire) ||
      !state_.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  std::size_t n = 0;
  bool fits = true;
  for (const std::u16string& word : words) {
    EncodeUtf8(word, [&](const char* bytes, int size) {
      if (!fits || n + static_cast<std::size_t>(size) >= kCapacity) {
        fits = false;
        return;
      }
      for (int b = 0; b < size; ++b) command_[n++] = bytes[b];
    });
    if (!fits || n + 1 >= kCapacity) {
      fits = false;
      break;
    }
    command_[n++] = '\0';
  }
  if (!fits) {
    state_.store(kFree, std::memory_order_release);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  length_ = n;
  // Makes the launcher take the words as stored, so spaces and quotes in them pass through
  // unsplit. length_ includes the last terminator, which WordsOf needs to find the last word.
  words_ = true;
  state_.store(kPending, std::memory_order_release);
  return true;
}

bool WaitForLaunchesToSettle(std::chrono::milliseconds timeout) {
  return ProcessLauncher::Instance().WaitToSettle(timeout);
}

std::int64_t LaunchedProcessCount() { return ProcessLauncher::Instance().Launched(); }
std::int64_t FailedLaunchCount() { return ProcessLauncher::Instance().Failed(); }

}  // namespace wv
