#include "tests/support/capture_notifier.h"

namespace wvtest {

CaptureNotifier::CaptureNotifier() : previous_(wv::SetMessageNotifier(this)) {}

CaptureNotifier::~CaptureNotifier() { wv::SetMessageNotifier(previous_); }

int CaptureNotifier::Show(std::u16string_view text, std::u16string_view, unsigned style) {
  messages.push_back({std::u16string(text), style});
  return answer;
}

}  // namespace wvtest
