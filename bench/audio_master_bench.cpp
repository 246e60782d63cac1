// The engine's own cost per host block, with no modules: the grid, the pending-parameter test and
// the audio-thread mark. Target: under 1 µs per 512-sample block.
#include <benchmark/benchmark.h>

#include "engine/fpu.h"
#include "engine/wv_audio_master.h"

namespace audio_master_bench {
namespace {

void BM_EmptyEngineBlock512(benchmark::State& state) {
  WvAudioMaster engine;
  engine.SetBlockSize(512);
  engine.Start(nullptr);
  engine.SetRunning(true);
  ScopedFpuGuard fpu;  // as every caller of the engine's block
  for (auto _ : state) engine.ProcessBlock(512);
  benchmark::DoNotOptimize(engine.GetNow());
}
BENCHMARK(BM_EmptyEngineBlock512);

}  // namespace

}  // namespace audio_master_bench
