#include "platform/system/message_box.h"

#include <atomic>
#include <cstdio>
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

}  // namespace wv
