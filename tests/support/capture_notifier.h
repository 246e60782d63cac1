// Captures message boxes for the life of the object, so tests can assert on what a user would see.
#pragma once

#include <string>
#include <vector>

#include "platform/system/message_box.h"

namespace wvtest {

class CaptureNotifier final : public wv::MessageNotifier {
 public:
  CaptureNotifier();
  ~CaptureNotifier() override;
  CaptureNotifier(const CaptureNotifier&) = delete;
  CaptureNotifier& operator=(const CaptureNotifier&) = delete;

  int Show(std::u16string_view text, std::u16string_view caption, unsigned style) override;

  struct Message {
    std::u16string text;
    unsigned style;
  };
  std::vector<Message> messages;
  int answer = wv::kIdOk;

 private:
  wv::MessageNotifier* previous_;
};

}  // namespace wvtest
