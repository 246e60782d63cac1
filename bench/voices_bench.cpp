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

void BM_OneActiveVoiceOfOne(benchmark::State& state) { RunVoices(state, 1); }
BENCHMARK(BM_OneActiveVoiceOfOne);

void BM_OneActiveVoiceOf128(benchmark::State& state) { RunVoices(state, 128); }
BENCHMARK(BM_OneActiveVoiceOf128);

}  // namespace
