// For the ThreadSanitizer runs: a message notifier that only counts what a user would have seen,
// from any thread.
#pragma once

#include <atomic>
#include <string_view>

#include "platform/system/message_box.h"

namespace wvtest {

class QuietNotifier final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view, std::u16string_view, unsigned) override {
    shown.fetch_add(1);
    return wv::kIdOk;
  }
  std::atomic<long> shown{0};
};

}  // namespace wvtest
