// What voices cost while they sleep: one graph (note source -> per-voice shaper -> voice
// combiner -> sink) run with one voice playing, built once with a single voice and once with 128
// voices of which 127 sleep. Target: the 128-voice graph costs under 1% more per block than the
// single-voice one (sleeping voices are off the run list and their combiner inputs are folded
// into a constant).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "tests/support/test_modules.h"

namespace voices_bench {
namespace {

void RunVoices(benchmark::State& state, int voices) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetBlockSize(96);
  {
    ug_container root(&registry);
    root.master = &engine;
    auto* source = wvtest::AddModule(root, std::make_unique<wvtest::NoteSource>());
    auto* shaper = wvtest::AddModule(root, std::make_unique<wvtest::Shaper>());
    ug_base* combiner = root.CreateModule(u"Voice Combiner");
    auto* sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
    ug_base::ConnectPlugs(source->GetPlug(0), shaper->GetPlug(0));
    ug_base::ConnectPlugs(shaper->GetPlug(1), combiner->GetPlug(1));
    ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);  // opens the container and every voice
    engine.SetRunning(true);
    ScopedFpuGuard fpu;           // as every caller of the engine's block
    engine.ProcessBlock(96 * 4);  // every voice falls asleep
    root.NoteOn(engine.GetNow(), 60, 100, VoiceList::kSoftSteal);
    engine.ProcessBlock(96 * 4);
    for (auto _ : state) engine.ProcessBlock(512);
    benchmark::DoNotOptimize(sink->total);
    state.counters["voices"] = root.GetVoiceCount();
    engine.SetRunning(false);
    root.Close();
  }
}

// The engine's own cost per voice, on which every real patch sits: each voice is four trivial
// modules (a note source and three shapers, one multiplication per sample each) with the voice
// monitor the container adds, summed by the voice combiner into one sink. Every voice plays.
// Reported as ns per voice-sample (the block's time over voices x samples); the host block is
// 512 samples (sub-blocks of 128). Target: at most 1 ns.
void BM_PlayingVoicesOfFourModules(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  constexpr int kHostBlock = 512;
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetBlockSize(kHostBlock);
  {
    ug_container root(&registry);
    root.master = &engine;
    ug_base* previous = wvtest::AddModule(root, std::make_unique<wvtest::NoteSource>());
    for (int i = 0; i < 3; ++i) {
      auto* shaper = wvtest::AddModule(root, std::make_unique<wvtest::Shaper>());
      ug_base::ConnectPlugs(previous->GetPlug(previous->GetPlugCount() - 1), shaper->GetPlug(0));
      previous = shaper;
    }
    ug_base* combiner = root.CreateModule(u"Voice Combiner");
    auto* sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
    ug_base::ConnectPlugs(previous->GetPlug(1), combiner->GetPlug(1));
    ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);
    engine.SetRunning(true);
    engine.ProcessBlock(kHostBlock * 2);
    for (int key = 0; key < voices; ++key) {
      root.NoteOn(engine.GetNow(), 40 + key, 100, VoiceList::kSoftSteal);
    }
    engine.ProcessBlock(kHostBlock * 2);
    for (auto _ : state) engine.ProcessBlock(kHostBlock);
    benchmark::DoNotOptimize(sink->total);
    // Voice-samples per second, inverted: the time of one voice-sample.
    state.counters["per_voice_sample"] = benchmark::Counter(
        static_cast<double>(voices) * kHostBlock * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.SetRunning(false);
    root.Close();
  }
}
BENCHMARK(BM_PlayingVoicesOfFourModules)->Arg(16)->Arg(64);

void BM_OneActiveVoiceOfOne(benchmark::State& state) { RunVoices(state, 1); }
BENCHMARK(BM_OneActiveVoiceOfOne);

void BM_OneActiveVoiceOf128(benchmark::State& state) { RunVoices(state, 128); }
BENCHMARK(BM_OneActiveVoiceOf128);

}  // namespace

}  // namespace voices_bench
