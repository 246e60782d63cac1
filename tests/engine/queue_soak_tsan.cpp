// Two threads, one queue: the writer sends messages of random sizes (some longer than the ring)
// for a bounded time and count; the reader checks that each arrives whole, once and in order.
// Built with ThreadSanitizer as its own test, so a missing fence or a racy field shows.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/inter_thread_queue.h"

namespace {

constexpr int kRingBytes = 4096;
constexpr int kMaxMessages = 200000;
constexpr auto kDuration = std::chrono::seconds(1);

std::uint8_t PatternByte(std::uint32_t sequence, int i) {
  return static_cast<std::uint8_t>(sequence * 31u + static_cast<std::uint32_t>(i) * 7u);
}

class Checker final : public interThreadQueUser {
 public:
  void OnInterThreadMessage(int handle, int id, my_input_stream& in) override {
    const auto sequence = static_cast<std::uint32_t>(handle);
    if (sequence != expected || id != MessageId("soak")) {
      ++errors;
    }
    expected = sequence + 1;
    const int length = in.Remaining();
    buffer.resize(static_cast<std::size_t>(length));
    if (!in.Read(buffer.data(), length)) ++errors;
    for (int i = 0; i < length; ++i) {
      if (buffer[static_cast<std::size_t>(i)] != PatternByte(sequence, i)) {
        ++errors;
        break;
      }
    }
    ++received;
  }
  std::uint32_t expected = 0;
  std::int64_t received = 0;
  std::int64_t errors = 0;
  std::vector<std::uint8_t> buffer;
};

}  // namespace

int main() {
  interThreadQue queue(kRingBytes);
  std::atomic<bool> writer_done{false};
  std::atomic<std::int64_t> sent{0};

  std::thread writer([&] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> small(0, 200);
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<std::uint8_t> payload;
    const auto end = std::chrono::steady_clock::now() + kDuration;
    std::uint32_t sequence = 0;
    while (sequence < kMaxMessages && std::chrono::steady_clock::now() < end) {
      // Mostly small messages, sometimes one longer than the ring.
      const int length = pick(random) == 0 ? kRingBytes + small(random) * 20 : small(random);
      payload.resize(static_cast<std::size_t>(length));
      for (int i = 0; i < length; ++i) payload[static_cast<std::size_t>(i)] = PatternByte(sequence, i);
      my_msg_que_output_stream out(queue, static_cast<int>(sequence), "soak");
      out << static_cast<std::int32_t>(length);
      out.Write(payload.data(), length);
      out.Send();
      ++sequence;
      queue.Flush();
    }
    sent = sequence;
    // Drain the overflow before saying we are done.
    for (int i = 0; i < 100000 && !queue.IsEmpty(); ++i) {
      queue.Flush();
      std::this_thread::yield();
    }
    writer_done = true;
  });

  Checker checker;
  const auto give_up = std::chrono::steady_clock::now() + kDuration + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    queue.Dispatch(checker);
    if (writer_done && checker.received == sent) break;
    std::this_thread::yield();
  }
  writer.join();
  queue.Dispatch(checker);

  const bool ok = checker.errors == 0 && checker.received == sent && sent > 0;
  std::printf("%lld messages sent, %lld received, %lld errors\n",
              static_cast<long long>(sent.load()), static_cast<long long>(checker.received),
              static_cast<long long>(checker.errors));
  std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
  return ok ? 0 : 1;
}
