// Records the messages a queue delivers: handle, id and the payload's bytes. A recorder told a
// `misread_handle` reads past the end of that handle's payloads instead, to show that the next
// message is not disturbed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/inter_thread_queue.h"

namespace wvtest {

struct ReceivedMessage {
  int handle;
  int id;
  std::string payload;
};

class MessageRecorder final : public interThreadQueUser {
 public:
  void OnInterThreadMessage(int handle, int id, my_input_stream& in) override {
    if (misread_handle == handle) {
      std::int32_t word = 0;
      for (int i = 0; i < 8; ++i) in >> word;  // reads past the payload's end
      EXPECT_TRUE(in.Failed());
      received.push_back({handle, id, "misread"});
      return;
    }
    std::string bytes(static_cast<std::size_t>(in.Remaining()), '\0');
    EXPECT_TRUE(in.Read(bytes.data(), static_cast<int>(bytes.size())));
    received.push_back({handle, id, bytes});
  }
  std::vector<ReceivedMessage> received;
  int misread_handle = -999;
};

}  // namespace wvtest
