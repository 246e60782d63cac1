// The reference patch (tools/designs) played offline through the VST application's engine and
// its host audio modules, as the plug-in plays it: 44.1 kHz, every voice on a key of its own
// (ReferenceKey) at velocity 100, all N voices struck at every whole second and released 0.8 s
// later, each at its exact sample, so all N voices sound all the time; the first iteration checks
// that every voice's ladder filter is awake in the middle of the first note. One iteration renders
// 10 s of audio. Reported: ns per voice-sample (CPU time / (N x frames)) as "per_voice_sample".
// Arguments: N (1, 4, 16, 64 and 128 voices); the road (0 one clone at a time, 1 lanes of 4 (SSE2),
// 2 lanes of 8 (AVX2; skipped on a processor without it)); the host block (32, 64 and 512 samples;
// the engine's sub-block follows it). Targets in AVX2: at most 4 ns per voice-sample at 16 and 64
// voices (6 in SSE2), and a host block of 32 (64) at most 1.3 (1.15) times the cost per sample of
// 512. BM_ReferencePatchLoad is the one-off cost: the design written beside a plug-in path, loaded
// by the application and its engine built and started.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/reference_keys.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "tools/designs/design_run.h"
#include "tools/designs/designs.h"

namespace reference_patch_bench {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kLoadHostBlock = 512;
constexpr int kSeconds = 10;

// The notes of `seconds` seconds from frame `base`.
std::vector<wvdesigns::MidiEvent> Notes(int voices, std::int64_t base) {
  std::vector<wvdesigns::NoteSpan> notes;
  for (int second = 0; second < kSeconds; ++second) {
    for (int i = 0; i < voices; ++i) notes.push_back({second + 0.0, second + 0.8, ReferenceKey(i)});
  }
  std::vector<wvdesigns::MidiEvent> events = wvdesigns::NoteEvents(notes, kRate);
  for (auto& event : events) event.frame += base;
  return events;
}

// The middle of the first note, where every voice sounds.
constexpr std::int64_t kCheckFrame = static_cast<std::int64_t>(0.4 * kRate);

// The voices' ladder filters that are awake: one per sounding voice.
int AwakeFilters(wvdesigns::DesignRun& run) {
  auto* root = dynamic_cast<ug_container*>(run.App().GetEngineRootDsp());
  if (root == nullptr) return -1;
  int awake = 0;
  for (const ug_base* m : root->ListModules()) {
    if (m->GetTypeName() == u"ug_filter_biquad" && !m->IsAsleep()) ++awake;
  }
  return awake;
}

void BM_ReferencePatch(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int road = static_cast<int>(state.range(1));
  const int host_block = static_cast<int>(state.range(2));
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  wvdesigns::DesignRun run(wvdesigns::ReferencePatch(voices), kRate, host_block);
  if (!run.Ready()) {
    state.SkipWithError(run.Error().c_str());
    return;
  }
  static constexpr LaneMode kRoads[] = {LaneMode::kPerClone, LaneMode::kSse2, LaneMode::kAvx2};
  run.App().GetEngine()->SetLaneMode(kRoads[road]);
  // Whole host blocks covering the ten seconds.
  const std::int64_t frames =
      (static_cast<std::int64_t>(kSeconds * kRate) + host_block - 1) / host_block * host_block;
  std::vector<float> left(static_cast<std::size_t>(host_block));
  double sum = 0;
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<wvdesigns::MidiEvent> events = Notes(voices, run.Frame());
    state.ResumeTiming();
    std::size_t next = 0;
    for (std::int64_t done = 0; done < frames; done += host_block) {
      if (!run.RunBlock(events, &next, left.data())) {
        state.SkipWithError("the engine stopped");
        return;
      }
      sum += left[0];
      if (!checked && done >= kCheckFrame) {
        checked = true;
        const int awake = AwakeFilters(run);
        if (awake != voices) {
          state.SkipWithError(("ladder filters awake mid-note: " + std::to_string(awake) + " for " +
                               std::to_string(voices) + " voices")
                                  .c_str());
          return;
        }
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["per_voice_sample"] =
      benchmark::Counter(static_cast<double>(voices) * static_cast<double>(frames) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferencePatch)
    ->ArgsProduct({{1, 4, 16, 64, 128}, {0, 1, 2}, {32, 64, 512}})
    ->ArgNames({"voices", "road", "block"})
    ->Unit(benchmark::kMillisecond);

void BM_ReferencePatchLoad(benchmark::State& state) {
  const std::vector<std::uint8_t> design =
      wvdesigns::ReferencePatch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    wvdesigns::DesignRun run(design, kRate, kLoadHostBlock);
    if (!run.Ready()) {
      state.SkipWithError(run.Error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ReferencePatchLoad)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace reference_patch_bench
