// Clones computed side by side: the demonstration ladder of the tests ("Example Ladder", a
// four-stage recursion with a soft clip, the shape of the ladder filter) in every voice, fed by a
// note source and summed by the voice combiner, every voice playing. Reported as ns per
// voice-sample; the host block is 512 samples (sub-blocks of 128). Argument 2 is the road: 0 one
// clone at a time, 1 lanes of 4 (SSE2), 2 lanes of 8 (AVX2). Target: at 16 and 64 voices the
// group road costs at most a third of the per-clone road.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "tests/kit/example_ladder.h"
#include "tests/support/test_modules.h"

namespace {

void BM_LadderVoices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int road = static_cast<int>(state.range(1));
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  constexpr int kHostBlock = 512;
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetLaneMode(road == 0 ? LaneMode::kPerClone
                               : (road == 1 ? LaneMode::kSse2 : LaneMode::kAvx2));
  engine.SetBlockSize(kHostBlock);
  {
    ug_container root(&registry);
    root.master = &engine;
    auto* source = wvtest::AddModule(root, std::make_unique<wvtest::NoteSource>());
    auto* ladder = wvtest::AddModule(root, std::make_unique<ug_example_ladder>());
    ug_base* combiner = root.CreateModule(u"Voice Combiner");
    auto* sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
    ug_base::ConnectPlugs(source->GetPlug(0), ladder->GetPlug(ug_example_ladder::kSignal));
    ug_base::ConnectPlugs(ladder->GetPlug(ug_example_ladder::kOut), combiner->GetPlug(1));
    ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);
    engine.SetRunning(true);
    ScopedFpuGuard fpu;  // as every caller of the engine's block
    engine.ProcessBlock(kHostBlock * 2);
    for (int key = 0; key < voices; ++key) {
      root.NoteOn(engine.GetNow(), 40 + key, 100, VoiceList::kSoftSteal);
    }
    engine.ProcessBlock(kHostBlock * 2);
    for (auto _ : state) engine.ProcessBlock(kHostBlock);
    benchmark::DoNotOptimize(sink->total);
    state.counters["per_voice_sample"] = benchmark::Counter(
        static_cast<double>(voices) * kHostBlock * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.SetRunning(false);
    root.Close();
  }
}
BENCHMARK(BM_LadderVoices)->ArgsProduct({{16, 64}, {0, 1, 2}});

}  // namespace
