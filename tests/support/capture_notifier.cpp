#include "tests/support/capture_notifier.h"

namespace wvtest {

// A capture hears every message from its start: what was said before it is forgotten, so no
// message of a test is held back for one said by an earlier test.
CaptureNotifier::CaptureNotifier() : previous_(wv::SetMessageNotifier(this)) {
  wv::ForgetSaidMessages();
}

CaptureNotifier::~CaptureNotifier() { wv::SetMessageNotifier(previous_); }

int CaptureNotifier::Show(std::u16string_view text, std::u16string_view, unsigned style) {
  messages.push_back({std::u16string(text), style});
  return answer;
}

}  // namespace wvtest
