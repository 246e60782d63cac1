#include "platform/system/message_box.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"

namespace wv {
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
        out += Utf16ToUtf8(EscapeControlCharacters(caption)) + ": ";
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

}  // namespace

MessageNotifier* SetMessageNotifier(MessageNotifier* notifier) {
  return g_notifier.exchange(notifier);
}

bool ReplaceMessageNotifier(MessageNotifier* expected, MessageNotifier* desired) {
  return g_notifier.compare_exchange_strong(expected, desired);
}

MessageNotifier& StandardErrorMessageNotifier() { return DefaultNotifier(); }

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
    out += EscapeControlCharacters(line);
    if (end == std::u16string_view::npos) return out;
    out += u'\n';
    start = end + 1;
  }
}

int ShowMessage(std::u16string_view text, unsigned style, std::u16string_view caption) {
  MessageNotifier* notifier = g_notifier.load();
  if (notifier == nullptr) notifier = &DefaultNotifier();
  return notifier->Show(EscapeMessageText(text), EscapeControlCharacters(caption), style);
}

MessageOncePerKindScope::MessageOncePerKindScope() : outermost_(t_shownKinds == nullptr) {
  if (outermost_) t_shownKinds = std::make_unique<std::set<std::string, std::less<>>>();
}

MessageOncePerKindScope::~MessageOncePerKindScope() {
  if (outermost_) t_shownKinds.reset();
}

int ShowMessageOncePerKind(std::string_view kind, std::u16string_view text, unsigned style) {
  if (t_shownKinds != nullptr) {
    if (t_shownKinds->find(kind) != t_shownKinds->end()) return kIdOk;
    t_shownKinds->emplace(kind);
  }
  return ShowMessage(text, style);
}

}  // namespace wv
