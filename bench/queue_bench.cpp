// Throughput of the inter-thread queue: small framed messages (4-byte payload) from one thread to
// another, as the panel sends parameter changes to the engine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/inter_thread_queue.h"

namespace queue_bench {
namespace {

class CountingUser final : public interThreadQueUser {
 public:
  void OnInterThreadMessage(int, int, my_input_stream& in) override {
    std::int32_t value = 0;
    in >> value;
    sum += value;
    ++count;
  }
  std::int64_t count = 0;
  std::int64_t sum = 0;
};

void BM_QueueTwoThreads(benchmark::State& state) {
  constexpr std::int64_t kMessages = 1 << 20;
  for (auto _ : state) {
    interThreadQue queue(0x8000);
    std::atomic<bool> done{false};
    CountingUser user;
    std::thread reader([&] {
      while (user.count < kMessages) queue.Dispatch(user);
      done = true;
    });
    for (std::int64_t i = 0; i < kMessages; ++i) {
      my_msg_que_output_stream out(queue, 1, "setp");
      out << static_cast<std::int32_t>(4) << static_cast<std::int32_t>(i);
      out.Send();
      if ((i & 63) == 0) queue.Flush();
    }
    while (!done) queue.Flush();
    reader.join();
    benchmark::DoNotOptimize(user.sum);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_QueueTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace queue_bench
