// Message boxes through one notifier: standard error by default, a window while an editor is
// open, a capturing double in tests. Any thread may call; the notifier decides how to show it.
//
// Whoever wrote a text (a design, a module's title, a file name, a command, a library, a host),
// no notifier sees a control character but the line feeds that separate a message's own lines:
// the text ShowMessage is given is one line, whatever it holds, and only ShowMessageLines makes
// lines, one for each text it is given. Every control character of a line (the line feed among
// them) and the line separators U+2028 and U+2029 are escaped as "%XX" (EscapeMessageLine), so a
// name composed into a message can neither write a line of its own nor move a terminal's cursor
// back, erase, set a title or a colour; a line of more than kMaxMessageLine characters is
// shortened in its middle. Standard error writes each line of a message as a line of its own.
//
// A message is said at most once a second for each kind (its text, or the kind a caller names);
// those held back meanwhile are counted in the next one said. The messages a thread shows while
// it runs a MessageKeeperScope are also kept, for an editor that opens later.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace wv {

// Style bits and answers, numbered as the platform's message boxes number them, since stored
// designs and external modules pass these numbers through.
enum MessageStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum MessageAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class MessageNotifier {
 public:
  virtual ~MessageNotifier() = default;
  // Shows the text and answers the button chosen.
  virtual int Show(std::u16string_view text, std::u16string_view caption, unsigned style) = 0;
};

// Installs a notifier for the whole process (null restores standard error); answers the previous
// one so callers can restore it.
MessageNotifier* SetMessageNotifier(MessageNotifier* notifier);
// Installs `desired` only while `expected` is installed (null: standard error); answers whether
// it did. For a notifier that must not undo a later installation when it steps back.
bool ReplaceMessageNotifier(MessageNotifier* expected, MessageNotifier* desired);
// The standard-error notifier, for notifiers that pass messages on to it.
MessageNotifier& StandardErrorMessageNotifier();

// The longest line a message shows, in UTF-16 units: a longer one is shortened in its middle
// (wv::ShortenInTheMiddle), so a title or a name of a million characters costs a few kilobytes.
inline constexpr std::size_t kMaxMessageLine = 4000;

// Shows `text` as one line (shortened past kMaxMessageLine, then EscapeMessageLine: a line feed
// in it is "%0A"; one that ends it ends the line and goes) under `caption` (alike) through the
// installed notifier; a plain message said already within the last second (the same text and
// caption) is held back and answers kIdOk.
int ShowMessage(std::u16string_view text, unsigned style = kMbOk,
                std::u16string_view caption = u"");
// The same with a line for each of `lines`, each shortened and escaped as ShowMessage's one: the
// message's own line breaks are the only ones its notifier sees.
int ShowMessageLines(const std::vector<std::u16string>& lines, unsigned style = kMbOk,
                     std::u16string_view caption = u"");

// One line of a message as notifiers get it: every control character (U+0000-U+001F,
// U+007F-U+009F, the line feed among them) as "%XX" (wv::EscapeControlCharacters) and the line
// separators U+2028 and U+2029 as "%E2%80%A8" and "%E2%80%A9", their UTF-8 bytes. Escaping an
// escaped line changes nothing. The tools print a design's texts with it.
std::u16string EscapeMessageLine(std::u16string_view text);

// A message's text as notifiers get it: its lines, separated by line feeds (a carriage return
// right before a line feed belongs to the break and goes), each escaped (EscapeMessageLine).
// Escaping escaped text changes nothing. For a notifier that shows a text of its own.
std::u16string EscapeMessageText(std::u16string_view text);

// Each kind of message is said at most once a second: the ones held back meanwhile are counted,
// and the next one said of that kind ends with " (N more like this held back)". The kind of a
// ShowMessage is its caption and text; ShowMessageOncePerKind names its own. Questions (OK/Cancel,
// Yes/No) need an answer and are never held back.
inline constexpr std::chrono::milliseconds kMessageInterval{1000};
// The clock the rule reads (steady_clock::now by default; null restores it), and forgetting
// what was said: for tests, whose capturing notifier starts with nothing said.
using MessageClock = std::chrono::steady_clock::time_point (*)();
void SetMessageClock(MessageClock clock);
void ForgetSaidMessages();

// What a plain message was when it was kept: its text and caption as notifiers get them.
struct KeptMessage {
  std::u16string text;
  std::u16string caption;
  unsigned style = kMbOk;
  bool operator==(const KeptMessage&) const = default;
};

// Keeps the plain messages shown on the threads that run a MessageKeeperScope on it (held back
// or not), until Take: the first kMaxKept different ones, then a count of the rest. An instance
// keeps what it says before its editor first opens, for the editor to show. Any thread.
class MessageKeeper {
 public:
  static constexpr std::size_t kMaxKept = 16;
  void Keep(const KeptMessage& message);
  // The messages kept, the last one saying how many more there were; keeping ends.
  std::vector<KeptMessage> Take();

 private:
  std::mutex mutex_;
  std::vector<KeptMessage> kept_;
  std::size_t more_ = 0;
  bool taken_ = false;
};
// While it lives, the messages this thread shows go to `keeper` as well (null: to none). Scopes
// nest: the innermost decides, and the outer one's keeper is back when it ends.
class MessageKeeperScope {
 public:
  explicit MessageKeeperScope(MessageKeeper* keeper);
  ~MessageKeeperScope();
  MessageKeeperScope(const MessageKeeperScope&) = delete;
  MessageKeeperScope& operator=(const MessageKeeperScope&) = delete;

 private:
  MessageKeeper* outer_;
};

// While a scope lives on a thread (a design's load), ShowMessageOncePerKind shows the first
// message of each kind on that thread and passes over the rest, so that 300 modules refused for
// one reason show one message, not 300; outside a scope a message of a kind is said at most once
// a second (see above), so a kind whose texts differ (a detail, a count) floods no more than one
// text does. Scopes nest: the outermost decides.
class MessageOncePerKindScope {
 public:
  MessageOncePerKindScope();
  ~MessageOncePerKindScope();
  MessageOncePerKindScope(const MessageOncePerKindScope&) = delete;
  MessageOncePerKindScope& operator=(const MessageOncePerKindScope&) = delete;

 private:
  bool outermost_;
};
// ShowMessage, unless a scope on this thread has shown a message of `kind` already, or (outside
// one) a message of `kind` was said within the last second (then kIdOk).
int ShowMessageOncePerKind(std::string_view kind, std::u16string_view text, unsigned style = kMbOk);

}  // namespace wv
