// The voice rig of the group benchmarks: a voice graph on its own engine, every voice playing,
// measured in ns per voice-sample of the whole graph on one road (one clone at a time, SSE2 lanes
// or AVX2 lanes). The host block is 512 samples (sub-blocks of 128). The measured module must
// have one clone per voice: a module whose only per-voice input is linear is not cloned (the
// voices' sum feeds one instance), and a benchmark of it would time one instance, not voices;
// such a benchmark is skipped with an error instead.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "tests/support/test_modules.h"

namespace voice_rig {

inline constexpr int kHostBlock = 512;

// False (and the benchmark skipped with the count) unless `module`'s clone chain holds exactly
// `voices` clones.
inline bool HasClonePerVoice(benchmark::State& state, const ug_base* module, int voices) {
  int clones = 0;
  for (const ug_base* c = module->cloneMaster; c != nullptr; c = c->nextClone) ++clones;
  if (clones == voices) return true;
  const std::string error = std::to_string(clones) + " clones of the measured module, not " +
                            std::to_string(voices) + ": it does not run per voice";
  state.SkipWithError(error.c_str());
  return false;
}

// A voice graph on its own engine, computed on the road of `road` (0 one clone at a time, 1 SSE2,
// 2 AVX2): the test builds voice 0 into `root`, from `source` (which takes the notes) to `sink`.
struct VoiceRig {
  explicit VoiceRig(int road) {
    RegisterBuiltInModulesInto(registry, {});
    engine.SetLaneMode(road == 0 ? LaneMode::kPerClone
                                 : (road == 1 ? LaneMode::kSse2 : LaneMode::kAvx2));
    engine.SetBlockSize(kHostBlock);
    root.master = &engine;
    sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
  }
  // Builds `voices` voices (then `set_up` runs on the graph), checks that `measured` has a clone
  // in every voice, starts the engine, plays a note on every voice and measures host blocks: ns
  // per voice-sample.
  template <typename SetUp>
  void Measure(benchmark::State& state, int voices, const ug_base* measured, SetUp set_up) {
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    if (!HasClonePerVoice(state, measured, voices)) return;
    set_up();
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

  ModuleDatabase registry;
  WvAudioMaster engine;
  // Feeds `input` from a block of one value outside the graph (never run).
  void Hold(UPlug* input, float value) {
    ug_base* source = outside.emplace_back(std::make_unique<ug_base>(&engine)).get();
    UPlug* held = source->AddPlug(std::make_unique<UPlug>(source, DR_OUT, DT_AUDIO));
    held->CreateValueStorage(engine.GetBlockSize());
    std::fill_n(held->GetSamplePtr(), engine.GetBlockSize(), value);
    UPlug::Connect(held, input);
  }

  // Modules outside the graph that its inputs read; they outlive the graph's wires.
  std::vector<std::unique_ptr<ug_base>> outside;
  ug_container root{&registry};
  wvtest::Sink* sink;
};

// False (and the benchmark skipped) when the road needs AVX2 and the processor has none.
inline bool RoadAvailable(benchmark::State& state, int road) {
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return false;
  }
  return true;
}

}  // namespace voice_rig
