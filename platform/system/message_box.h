// Message boxes through one notifier: standard error by default, a window while an editor is
// open, a capturing double in tests. Any thread may call; the notifier decides how to show it.
//
// Whoever wrote the text (a design, a module's title, a file name, a command, a library), no
// notifier sees a control character but the line feed that separates a message's lines:
// ShowMessage escapes every other one as "%XX" (EscapeMessageText) before the notifier gets the
// text, and a caption whole. So a message cannot move a terminal's cursor back, erase, set a
// title or a colour; standard error writes each line of a message as a line of its own.
#pragma once

#include <string>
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

// Shows `text` (EscapeMessageText) under `caption` (wv::EscapeControlCharacters) through the
// installed notifier.
int ShowMessage(std::u16string_view text, unsigned style = kMbOk,
                std::u16string_view caption = u"");

// A message's text as notifiers get it: its lines, separated by line feeds (a carriage return
// right before a line feed belongs to the break and goes), each with every control character
// escaped (wv::EscapeControlCharacters). Escaping escaped text changes nothing.
std::u16string EscapeMessageText(std::u16string_view text);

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
