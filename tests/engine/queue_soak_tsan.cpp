// Two threads, one queue: the writer sends messages of random sizes (some longer than the ring)
// for a bounded time and count; the reader checks that each arrives whole, once and in order.
// A monitor on a third thread reads a queue's free bytes and overflow state while its writer and
// reader run, as the queue monitor panel does. Then the engine's own cross-thread roads: host
// parameter changes from another thread through the parameter ring, and panel notifications
// through the engine's GUI-to-DSP queue, while the engine runs blocks. Last, the spectrum
// analyser's frame exchange between two threads.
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
#include "engine/ug_base.h"
#include "engine/wv_audio_master.h"
#include "kit/spectrum_exchange.h"
#include "platform/system/gui_lock.h"

namespace queue_soak_tsan_cpp {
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

bool QueueSoak() {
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
      for (int i = 0; i < length; ++i)
        payload[static_cast<std::size_t>(i)] = PatternByte(sequence, i);
      my_msg_que_output_stream out(queue, static_cast<int>(sequence), "soak");
      out << static_cast<std::int32_t>(length);
      out.Write(payload.data(), length);
      out.Send();
      ++sequence;
      queue.Flush();
    }
    sent = sequence;
    writer_done = true;
  });

  Checker checker;
  while (!writer_done) {
    queue.Dispatch(checker);
    std::this_thread::yield();
  }
  writer.join();
  // The reader reads the overflow itself: one more pass takes what the writer published last.
  queue.Dispatch(checker);

  const bool ok = checker.errors == 0 && checker.received == sent && sent > 0;
  std::printf("%lld messages sent, %lld received, %lld errors\n",
              static_cast<long long>(sent.load()), static_cast<long long>(checker.received),
              static_cast<long long>(checker.errors));
  return ok;
}

class Drain final : public interThreadQueUser {
 public:
  void OnInterThreadMessage(int, int, my_input_stream&) override { ++received; }
  int received = 0;
};

// The writer sends messages longer than the small ring, so each spills into its overflow, and the
// writer stays on the overflow until its next Flush finds it read; before that Flush it waits
// until the monitor has read the queue, so
// the monitor's reads fall between the writer's own changes. The wait is relaxed and orders
// nothing, so a field that one side writes and the monitor reads without an atomic shows as a
// race. The monitor sees every spill, and its free bytes stay within the ring.
bool MonitorSoak() {
  constexpr int kRing = 256;
  constexpr int kMessages = 3000;
  interThreadQue queue(kRing);
  std::atomic<std::int64_t> reads{0};
  std::atomic<bool> writer_done{false};
  std::atomic<bool> drained{false};
  std::int64_t out_of_range = 0;
  std::int64_t overflowing = 0;

  std::thread monitor([&] {
    while (!drained.load()) {
      const int free = queue.FreeBytes();
      if (free < 0 || free > kRing - 1) ++out_of_range;
      if (queue.IsOverflowing()) ++overflowing;
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::thread writer([&] {
    const std::string payload(300, 'm');
    for (int n = 0; n < kMessages; ++n) {
      my_msg_que_output_stream out(queue, n, "moni");
      out << static_cast<std::int32_t>(payload.size());
      out.Write(payload.data(), static_cast<int>(payload.size()));
      out.Send();
      // Of the next three reads to end, the last two began after the spill.
      const std::int64_t seen = reads.load(std::memory_order_relaxed);
      while (reads.load(std::memory_order_relaxed) < seen + 3) std::this_thread::yield();
      queue.Flush();
    }
    writer_done = true;
  });

  Drain reader;
  while (!writer_done) {
    queue.Dispatch(reader);
    std::this_thread::yield();
  }
  writer.join();
  // The writer's last messages, then its next service finds the overflow read and returns to the
  // ring (this thread plays both sides once the writer is joined).
  queue.Dispatch(reader);
  queue.Flush();
  drained = true;
  monitor.join();

  const int sent = kMessages;
  std::printf("monitor: %lld reads, %lld while overflowing, %lld out of range; %d of %d received\n",
              static_cast<long long>(reads.load()), static_cast<long long>(overflowing),
              static_cast<long long>(out_of_range), reader.received, sent);
  return out_of_range == 0 && overflowing >= sent && reader.received == sent &&
         queue.FreeBytes() == kRing - 1 && !queue.IsOverflowing();
}

class Parameter final : public QueuedParameter {
 public:
  void ApplyQueued() override { applied = value.load(std::memory_order_relaxed); }
  std::atomic<int> value{0};
  int applied = -1;  // audio thread
};

class Listener final : public ug_base {
 public:
  using ug_base::ug_base;
  void OnNotify(int code, int value) override {
    if (value != expected) ++errors;
    expected = value + 1;
    ++received;
  }
  int expected = 0;
  int received = 0;
  int errors = 0;
};

bool EngineSoak() {
  constexpr int kParameters = 64;
  constexpr int kChanges = 200000;
  constexpr int kNotifies = 20000;
  WvAudioMaster engine;
  engine.SetBlockSize(64);
  Listener listener(&engine);
  engine.RegisterModule(&listener);
  engine.Start(nullptr);
  engine.SetRunning(true);
  engine.InsertInRunList(&listener);
  std::vector<std::unique_ptr<Parameter>> parameters;
  for (int i = 0; i < kParameters; ++i) parameters.push_back(std::make_unique<Parameter>());

  std::atomic<int> producers_done{0};
  std::thread host([&] {
    for (int n = 1; n <= kChanges; ++n) {
      Parameter& p = *parameters[static_cast<std::size_t>(n % kParameters)];
      p.value.store(n, std::memory_order_relaxed);
      engine.QueueParameter(&p);
    }
    ++producers_done;
  });
  std::thread panel([&] {
    for (int n = 0; n < kNotifies; ++n) {
      engine.SendNotify(&listener, 2, n);
      if ((n & 15) == 0) engine.FlushGuiToDsp();
    }
    ++producers_done;
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    const bool done = producers_done == 2;
    engine.ProcessBlock(64);
    {
      wv::AudioThreadScope audio_thread;
      engine.ServiceQueues();
    }
    if (done && listener.received == kNotifies) break;
  }
  host.join();
  panel.join();
  engine.ProcessBlock(64);
  engine.ProcessBlock(64);

  int wrong = 0;
  for (int i = 0; i < kParameters; ++i) {
    const int last = kChanges - ((kChanges - i) % kParameters);
    if (parameters[static_cast<std::size_t>(i)]->applied != last) ++wrong;
  }
  std::printf("parameters: %d wrong of %d; notifications: %d of %d, %d out of order\n", wrong,
              kParameters, listener.received, kNotifies, listener.errors);
  return wrong == 0 && listener.received == kNotifies && listener.errors == 0;
}

// The analyser's frames: the audio thread publishes frames whose every value is the frame's
// serial; the panel takes the newest and checks that each frame it reads is whole (one serial
// throughout) and that serials only grow.
bool SpectrumExchangeSoak() {
  constexpr std::uint64_t kFrames = 20000;
  SpectrumExchange exchange;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (std::uint64_t serial = 1; serial <= kFrames; ++serial) {
      SpectrumExchange::Frame& frame = exchange.WriteFrame();
      frame.spectrum.fill(static_cast<float>(serial));
      frame.bands.fill(static_cast<float>(serial));
      exchange.Publish();
    }
    done.store(true, std::memory_order_release);
  });
  int torn = 0;
  int backwards = 0;
  int taken = 0;
  std::uint64_t last = 0;
  for (;;) {
    const bool finished = done.load(std::memory_order_acquire);
    if (const SpectrumExchange::Frame* frame = exchange.TakeNewest()) {
      ++taken;
      const auto value = static_cast<float>(frame->serial);
      for (float v : frame->spectrum) torn += v != value ? 1 : 0;
      for (float v : frame->bands) torn += v != value ? 1 : 0;
      if (frame->serial <= last) ++backwards;
      last = frame->serial;
    } else if (finished) {
      break;
    }
  }
  audio.join();
  std::printf("spectrum frames: %d taken, last %llu of %llu, %d torn values, %d backwards\n", taken,
              static_cast<unsigned long long>(last), static_cast<unsigned long long>(kFrames), torn,
              backwards);
  return torn == 0 && backwards == 0 && last == kFrames;
}

}  // namespace
}  // namespace queue_soak_tsan_cpp

int main() {
  const bool ok = queue_soak_tsan_cpp::QueueSoak() && queue_soak_tsan_cpp::MonitorSoak() &&
                  queue_soak_tsan_cpp::EngineSoak() && queue_soak_tsan_cpp::SpectrumExchangeSoak();
  std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
  return ok ? 0 : 1;
}
