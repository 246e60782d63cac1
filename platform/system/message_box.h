// Message boxes through one notifier: standard error by default, a window while an editor is
// open, a capturing double in tests. Any thread may call; the notifier decides how to show it.
#pragma once

#include <string_view>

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

int ShowMessage(std::u16string_view text, unsigned style = kMbOk,
                std::u16string_view caption = u"");

// While a scope lives on a thread (a design's load), ShowMessageOncePerKind shows the first
// message of each kind on that thread and passes over the rest, so that 300 modules refused for
// one reason show one message, not 300; outside a scope every message shows. Scopes nest: the
// outermost decides.
class MessageOncePerKindScope {
 public:
  MessageOncePerKindScope();
  ~MessageOncePerKindScope();
  MessageOncePerKindScope(const MessageOncePerKindScope&) = delete;
  MessageOncePerKindScope& operator=(const MessageOncePerKindScope&) = delete;

 private:
  bool outermost_;
};
// ShowMessage, unless a scope on this thread has shown a message of `kind` already (then kIdOk).
int ShowMessageOncePerKind(std::string_view kind, std::u16string_view text, unsigned style = kMbOk);

}  // namespace wv
