#include "platform/system/message_box.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"

namespace wv {
namespace message_box_cpp {
namespace {

// Each line of a message as a line of standard error, "wavoric: " in front (and the caption in
// front of the first); a line feed that ends the text ends its last line. The rule is applied
// here too, for a notifier that hands this one a text of its own.
class StandardErrorNotifier final : public MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view caption, unsigned style) override {
    const std::u16string lines = EscapeMessageText(text);
    std::u16string_view rest = lines;
    if (!rest.empty() && rest.back() == u'\n') rest.remove_suffix(1);
    std::string out;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = rest.find(u'\n', start);
      const std::u16string_view line = rest.substr(
          start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
      out += "wavoric: ";
      if (start == 0 && !caption.empty()) {
        out += Utf16ToUtf8(EscapeMessageLine(caption)) + ": ";
      }
      out += Utf16ToUtf8(line);
      out += '\n';
      if (end == std::u16string_view::npos) break;
      start = end + 1;
    }
    // One write: the lines of one message stay together beside other threads' messages.
    std::fwrite(out.data(), 1, out.size(), stderr);
    // Nobody can answer: take the first button's answer.
    return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
  }
};

StandardErrorNotifier& DefaultNotifier() {
  static StandardErrorNotifier notifier;
  return notifier;
}

std::atomic<MessageNotifier*> g_notifier{nullptr};

// The kinds shown inside the outermost MessageOncePerKindScope on this thread; null outside any.
thread_local std::unique_ptr<std::set<std::string, std::less<>>> t_shownKinds;

// The keeper of the innermost MessageKeeperScope on this thread.
thread_local MessageKeeper* t_keeper = nullptr;

// When each kind was last said and how many of it were held back since: a fixed table of
// kinds, found by their hash (of the caption and text, or of the caller's kind) within a few
// slots, so a long text costs nothing to remember, nothing is allocated, and a library unloaded
// with the table leaves no memory behind.
struct Said {
  std::size_t kind = 0;
  std::chrono::steady_clock::time_point last{};
  std::size_t held = 0;
  bool used = false;
};
constexpr std::size_t kMaxKinds = 4096;
constexpr std::size_t kProbes = 16;
std::atomic<MessageClock> g_clock{nullptr};
std::mutex g_saidMutex;
Said g_said[kMaxKinds];

std::chrono::steady_clock::time_point Now() {
  const MessageClock clock = g_clock.load();
  return clock != nullptr ? clock() : std::chrono::steady_clock::now();
}

// Whether a message of `kind` is said now, with the count held back since the last one said;
// nothing when it is held back.
std::optional<std::size_t> TakeTurn(std::size_t kind) {
  const auto now = Now();
  std::lock_guard lock(g_saidMutex);
  Said* free = nullptr;
  Said* oldest = nullptr;
  for (std::size_t probe = 0; probe < kProbes; ++probe) {
    Said& slot = g_said[(kind + probe) % kMaxKinds];
    if (slot.used && slot.kind == kind) {
      if (now - slot.last < kMessageInterval) {
        ++slot.held;
        return std::nullopt;
      }
      const std::size_t held = slot.held;
      slot.last = now;
      slot.held = 0;
      return held;
    }
    if (!slot.used) {
      if (free == nullptr) free = &slot;
    } else if (oldest == nullptr || slot.last < oldest->last) {
      oldest = &slot;
    }
  }
  // A new kind takes a free slot, else the one said longest ago (whose count is then lost: a
  // flood of thousands of different texts).
  Said& slot = free != nullptr ? *free : *oldest;
  slot = Said{kind, now, 0, true};
  return 0;
}

std::size_t KindOf(std::u16string_view caption, std::u16string_view text) {
  std::u16string key(caption);
  key += u'\0';
  key += text;
  return std::hash<std::u16string>{}(key);
}

// One line as a message shows it. A line feed (or CR LF) that ends the text ends the line: the
// system's own texts of a Windows message box end so ("This file not compatible\n"), and standard
// error never showed it.
std::u16string MessageLine(std::u16string_view text) {
  if (!text.empty() && text.back() == u'\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == u'\r') text.remove_suffix(1);
  }
  return EscapeMessageLine(ShortenInTheMiddle(text, kMaxMessageLine));
}

std::u16string HeldBackNote(std::size_t held) {
  return held == 1 ? std::u16string(u" (1 more like this was held back)")
                   : u" (" + Utf8ToUtf16(std::to_string(held)) + u" more like this were held back)";
}

// `text` and `caption` are escaped already.
int Say(std::size_t kind, std::u16string text, std::u16string caption, unsigned style) {
  if ((style & 0xF) == kMbOk) {
    if (t_keeper != nullptr) t_keeper->Keep({text, caption, style});
    const std::optional<std::size_t> held = TakeTurn(kind);
    if (!held) return kIdOk;
    if (*held > 0) text += HeldBackNote(*held);
  }
  MessageNotifier* notifier = g_notifier.load();
  if (notifier == nullptr) notifier = &DefaultNotifier();
  return notifier->Show(text, caption, style);
}

}  // namespace
}  // namespace message_box_cpp

MessageNotifier* SetMessageNotifier(MessageNotifier* notifier) {
  return message_box_cpp::g_notifier.exchange(notifier);
}

bool ReplaceMessageNotifier(MessageNotifier* expected, MessageNotifier* desired) {
  return message_box_cpp::g_notifier.compare_exchange_strong(expected, desired);
}

MessageNotifier& StandardErrorMessageNotifier() { return message_box_cpp::DefaultNotifier(); }

std::u16string EscapeMessageLine(std::u16string_view text) {
  std::u16string out = EscapeControlCharacters(text);
  for (std::size_t at = out.find_first_of(u"\u2028\u2029"); at != std::u16string::npos;
       at = out.find_first_of(u"\u2028\u2029", at)) {
    const char16_t* const bytes = out[at] == u'\u2028' ? u"%E2%80%A8" : u"%E2%80%A9";
    out.replace(at, 1, bytes);
    at += 9;
  }
  return out;
}

std::u16string EscapeMessageText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(u'\n', start);
    std::u16string_view line = text.substr(
        start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (end != std::u16string_view::npos && !line.empty() && line.back() == u'\r') {
      line.remove_suffix(1);
    }
    out += EscapeMessageLine(line);
    if (end == std::u16string_view::npos) return out;
    out += u'\n';
    start = end + 1;
  }
}

int ShowMessage(std::u16string_view text, unsigned style, std::u16string_view caption) {
  return message_box_cpp::Say(message_box_cpp::KindOf(caption, text),
                              message_box_cpp::MessageLine(text),
                              message_box_cpp::MessageLine(caption), style);
}

int ShowMessageLines(const std::vector<std::u16string>& lines, unsigned style,
                     std::u16string_view caption) {
  std::u16string text;
  std::u16string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      text += u'\n';
      joined += u'\n';
    }
    text += message_box_cpp::MessageLine(lines[i]);
    // The kind tells lines apart whatever they hold.
    joined += EscapeMessageLine(lines[i]);
  }
  return message_box_cpp::Say(message_box_cpp::KindOf(caption, joined), std::move(text),
                              message_box_cpp::MessageLine(caption), style);
}

void SetMessageClock(MessageClock clock) { message_box_cpp::g_clock.store(clock); }

void ForgetSaidMessages() {
  std::lock_guard lock(message_box_cpp::g_saidMutex);
  for (message_box_cpp::Said& slot : message_box_cpp::g_said) slot = message_box_cpp::Said{};
}

void MessageKeeper::Keep(const KeptMessage& message) {
  std::lock_guard lock(mutex_);
  if (taken_) return;
  for (const KeptMessage& kept : kept_) {
    if (kept.text == message.text && kept.caption == message.caption) return;
  }
  if (kept_.size() < kMaxKept) {
    kept_.push_back(message);
  } else {
    ++more_;
  }
}

std::vector<KeptMessage> MessageKeeper::Take() {
  std::lock_guard lock(mutex_);
  taken_ = true;
  std::vector<KeptMessage> kept;
  kept.swap(kept_);
  if (more_ > 0) {
    kept.push_back({u"... and " + Utf8ToUtf16(std::to_string(more_)) +
                        u" more messages (standard error has them).",
                    u"", kMbOk});
    more_ = 0;
  }
  return kept;
}

MessageKeeperScope::MessageKeeperScope(MessageKeeper* keeper) : outer_(message_box_cpp::t_keeper) {
  message_box_cpp::t_keeper = keeper;
}

MessageKeeperScope::~MessageKeeperScope() { message_box_cpp::t_keeper = outer_; }

MessageOncePerKindScope::MessageOncePerKindScope()
    : outermost_(message_box_cpp::t_shownKinds == nullptr) {
  if (outermost_)
    message_box_cpp::t_shownKinds = std::make_unique<std::set<std::string, std::less<>>>();
}

MessageOncePerKindScope::~MessageOncePerKindScope() {
  if (outermost_) message_box_cpp::t_shownKinds.reset();
}

int ShowMessageOncePerKind(std::string_view kind, std::u16string_view text, unsigned style) {
  if (message_box_cpp::t_shownKinds != nullptr) {
    if (message_box_cpp::t_shownKinds->find(kind) != message_box_cpp::t_shownKinds->end())
      return kIdOk;
    message_box_cpp::t_shownKinds->emplace(kind);
  }
  // Apart from every text: a kind is not a text.
  const std::size_t named = std::hash<std::string_view>{}(kind) ^ 0x9E3779B97F4A7C15ull;
  return message_box_cpp::Say(named, message_box_cpp::MessageLine(text), u"", style);
}

}  // namespace wv
