#include "platform/system/message_box.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/text/codepage.h"

namespace wv {
namespace {

class StandardErrorNotifier final : public MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view caption, unsigned style) override {
    const std::string line =
        caption.empty() ? Utf16ToUtf8(text) : Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text);
    std::fprintf(stderr, "wavoric: %s\n", line.c_str());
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

int ShowMessage(std::u16string_view text, unsigned style, std::u16string_view caption) {
  MessageNotifier* notifier = g_notifier.load();
  if (notifier == nullptr) notifier = &DefaultNotifier();
  return notifier->Show(text, caption, style);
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
