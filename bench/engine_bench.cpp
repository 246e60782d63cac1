// The two costs every module pays on the audio thread: queueing and taking an event, and a run
// of a module with nothing pending (the engine's overhead on top of the module's own work).
// Targets: under 50 ns per insert-and-take with 64 pending; under 20 ns per module per sub-block.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/run_list.h"
#include "engine/ug_base.h"

namespace engine_bench {
namespace {

class QueueProbe : public EventProcessor {
 public:
  // Takes the earliest event off the queue and returns it to the pool.
  void TakeFirst() {
    WavoricEvent* first = PeekFirstEvent();
    WavoricEvent* due = DetachDueEvents(first->timeStamp);
    while (due != nullptr) {
      WavoricEvent* next = NextInChain(due);
      RecycleEvent(due);
      due = next;
    }
  }
};

// New events at the latest time: the common case.
void BM_EventInsertTakeLatest64(benchmark::State& state) {
  QueueProbe queue;
  queue.ReserveEvents(80);
  SampleTime t = 0;
  for (int i = 0; i < 64; ++i) queue.PostEvent(++t, UET_NOTE_ON, 0, 0, 0, 0, false);
  for (auto _ : state) {
    queue.PostEvent(++t, UET_EVENT_SETPIN, 1, 4, 0, 0, false);
    queue.TakeFirst();
  }
  benchmark::DoNotOptimize(queue.PeekFirstEvent());
}
BENCHMARK(BM_EventInsertTakeLatest64);

// New events anywhere in the pending window: the walk from the back pays for its length.
void BM_EventInsertTakeRandom64(benchmark::State& state) {
  QueueProbe queue;
  queue.ReserveEvents(80);
  std::mt19937 rng(1);
  std::vector<SampleTime> offsets(4096);
  for (auto& o : offsets) o = static_cast<SampleTime>(rng() % 64);
  SampleTime t = 0;
  for (int i = 0; i < 64; ++i) queue.PostEvent(t + i, UET_NOTE_ON, 0, 0, 0, 0, false);
  std::size_t k = 0;
  for (auto _ : state) {
    queue.PostEvent(++t + offsets[k++ & 4095], UET_NOTE_ON, 0, 0, 0, 0, false);
    queue.TakeFirst();
  }
  benchmark::DoNotOptimize(queue.PeekFirstEvent());
}
BENCHMARK(BM_EventInsertTakeRandom64);

class Idle : public ug_base {
 public:
  Idle() { SetProcess(&Idle::Process); }
  void Process(int offset, int count) { benchmark::DoNotOptimize(offset + count); }
};

// One sub-block run over many modules with no pending events; reported per module.
void BM_ModuleRunNoEvents(benchmark::State& state) {
  constexpr int kModules = 100;
  constexpr int kBlock = 96;
  std::vector<std::unique_ptr<Idle>> modules;
  RunList list;
  for (int i = 0; i < kModules; ++i) {
    modules.push_back(std::make_unique<Idle>());
    list.Insert(modules.back().get(), 0, 0);
  }
  SampleTime now = 0;
  for (auto _ : state) {
    list.Run(0, kBlock, now);
    now += kBlock;
  }
  state.SetItemsProcessed(state.iterations() * kModules);
  state.counters["ns_per_module"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kModules,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  list.Clear();
}
BENCHMARK(BM_ModuleRunNoEvents);

}  // namespace

}  // namespace engine_bench
