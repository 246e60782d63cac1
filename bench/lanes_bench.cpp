// Clones computed side by side: the demonstration ladder of the tests ("Example Ladder", a
// four-stage recursion with a soft clip, the shape of the ladder filter) in every voice, fed by a
// note source and summed by the voice combiner, every voice playing. Reported as ns per
// voice-sample; the host block is 512 samples (sub-blocks of 128). Argument 2 is the road: 0 one
// clone at a time, 1 lanes of 4 (SSE2), 2 lanes of 8 (AVX2). Target: at 16 and 64 voices the
// group road costs at most a third of the per-clone road.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_filter_biquad.h"
#include "tests/kit/example_ladder.h"
#include "tests/support/test_modules.h"

namespace {

constexpr int kHostBlock = 512;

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
  // Builds `voices` voices (then `set_up` runs on the graph), starts the engine, plays a note on
  // every voice and measures host blocks: ns per voice-sample.
  template <typename SetUp>
  void Measure(benchmark::State& state, int voices, SetUp set_up) {
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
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
  // Modules outside the graph that its inputs read; they outlive the graph's wires.
  std::vector<std::unique_ptr<ug_base>> outside;
  ug_container root{&registry};
  wvtest::Sink* sink;
};

// False (and the benchmark skipped) when the road needs AVX2 and the processor has none.
bool RoadAvailable(benchmark::State& state, int road) {
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return false;
  }
  return true;
}

void BM_LadderVoices(benchmark::State& state) {
  const int road = static_cast<int>(state.range(1));
  if (!RoadAvailable(state, road)) return;
  VoiceRig rig(road);
  auto* source = wvtest::AddModule(rig.root, std::make_unique<wvtest::NoteSource>());
  auto* ladder = wvtest::AddModule(rig.root, std::make_unique<ug_example_ladder>());
  ug_base* combiner = rig.root.CreateModule(u"Voice Combiner");
  ug_base::ConnectPlugs(source->GetPlug(0), ladder->GetPlug(ug_example_ladder::kSignal));
  ug_base::ConnectPlugs(ladder->GetPlug(ug_example_ladder::kOut), combiner->GetPlug(1));
  ug_base::ConnectPlugs(combiner->GetPlug(0), rig.sink->GetPlug(0));
  rig.Measure(state, static_cast<int>(state.range(0)), [] {});
}
BENCHMARK(BM_LadderVoices)->ArgsProduct({{16, 64}, {0, 1, 2}});

// "Moog Filter" in every voice, fed a saw of the voice's own rate, every voice playing, per road
// (argument 2 as above). Argument 3: "Pitch" streaming per voice on "1 Volt/Octave" (1, the
// tables) or on "1 Volt/kHz" (2, the formula); "Resonance" held at half its range. Targets on the
// group road at 16 and 64 voices: under 4 and 6 ns.
void BM_MoogFilterVoices(benchmark::State& state) {
  const int road = static_cast<int>(state.range(1));
  const int pitch = static_cast<int>(state.range(2));
  if (!RoadAvailable(state, road)) return;
  VoiceRig rig(road);
  auto* saw = wvtest::AddModule(rig.root, std::make_unique<wvtest::VoiceSaw>(0.001f));
  ug_base* filter = rig.root.CreateModule(u"Moog Filter");
  ug_base* combiner = rig.root.CreateModule(u"Voice Combiner");
  ug_base::ConnectPlugs(saw->GetPlug(0), filter->GetPlug(ug_filter_biquad::kSignal));
  // "Resonance" from a block of one value outside the graph (never run).
  ug_base* resonance = rig.outside.emplace_back(std::make_unique<ug_base>(&rig.engine)).get();
  UPlug* held = resonance->AddPlug(std::make_unique<UPlug>(resonance, DR_OUT, DT_AUDIO));
  held->CreateValueStorage(rig.engine.GetBlockSize());
  std::fill_n(held->GetSamplePtr(), rig.engine.GetBlockSize(), 0.5f);
  UPlug::Connect(held, filter->GetPlug(ug_filter_biquad::kResonance));
  // saw squared: 0 .. 1, inside the tables on "1 Volt/Octave", 0 .. 10 kHz on the other.
  auto* shaper = wvtest::AddModule(rig.root, std::make_unique<wvtest::Shaper>());
  ug_base::ConnectPlugs(saw->GetPlug(0), shaper->GetPlug(0));
  ug_base::ConnectPlugs(shaper->GetPlug(1), filter->GetPlug(ug_filter_biquad::kPitch));
  ug_base::ConnectPlugs(filter->GetPlug(ug_filter_biquad::kOutput), combiner->GetPlug(1));
  ug_base::ConnectPlugs(combiner->GetPlug(0), rig.sink->GetPlug(0));
  rig.Measure(state, static_cast<int>(state.range(0)), [&] {
    for (ug_base* m : rig.root.ListModules()) {
      if (dynamic_cast<ug_filter_biquad*>(m) == nullptr) continue;
      *m->FindPlugById(ug_filter_biquad::kFreqScale)->VariableAs<std::int16_t>() =
          pitch == 2 ? filter::kVoltsPerKhz : filter::kVoltsPerOctave;
    }
  });
}
BENCHMARK(BM_MoogFilterVoices)->ArgsProduct({{16, 64}, {0, 1, 2}, {1, 2}});

}  // namespace
