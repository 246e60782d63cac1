// The reference patch (tools/designs) played offline through the VST application's engine and
// its host audio modules, as the plug-in plays it: 44.1 kHz, 512-sample host blocks, every voice i
// on key 36 + (5i mod 64) at velocity 100, all N voices struck at every whole second and released
// 0.8 s later, each at its exact sample. One iteration renders 10 s of audio. Reported: ns per
// voice-sample (CPU time / (N x frames)) as "per_voice_sample"; N is 1, 4, 16, 64 and 128, and the
// second argument is the road (0 one clone at a time, 1 lanes of 4 (SSE2), 2 lanes of 8 (AVX2;
// skipped on a processor without it)). Target: at most 10 ns per voice-sample at 16 and 64
// voices. BM_ReferencePatchLoad is the one-off cost: the design written beside a plug-in path,
// loaded by the application and its engine built and started.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/wv_audio_master.h"
#include "tools/designs/design_run.h"
#include "tools/designs/designs.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kHostBlock = 512;
constexpr int kSeconds = 10;

// The notes of `seconds` seconds from frame `base`.
std::vector<wvdesigns::MidiEvent> Notes(int voices, std::int64_t base) {
  std::vector<wvdesigns::NoteSpan> notes;
  for (int second = 0; second < kSeconds; ++second) {
    for (int i = 0; i < voices; ++i)
      notes.push_back({second + 0.0, second + 0.8, 36 + (5 * i) % 64});
  }
  std::vector<wvdesigns::MidiEvent> events = wvdesigns::NoteEvents(notes, kRate);
  for (auto& event : events) event.frame += base;
  return events;
}

void BM_ReferencePatch(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int road = static_cast<int>(state.range(1));
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  wvdesigns::DesignRun run(wvdesigns::ReferencePatch(voices), kRate, kHostBlock);
  if (!run.Ready()) {
    state.SkipWithError(run.Error().c_str());
    return;
  }
  static constexpr LaneMode kRoads[] = {LaneMode::kPerClone, LaneMode::kSse2, LaneMode::kAvx2};
  run.App().GetEngine()->SetLaneMode(kRoads[road]);
  constexpr std::int64_t kFrames = static_cast<std::int64_t>(kSeconds * kRate);
  std::vector<float> left(kHostBlock);
  double sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<wvdesigns::MidiEvent> events = Notes(voices, run.Frame());
    state.ResumeTiming();
    std::size_t next = 0;
    for (std::int64_t done = 0; done < kFrames; done += kHostBlock) {
      if (!run.RunBlock(events, &next, left.data())) {
        state.SkipWithError("the engine stopped");
        return;
      }
      sum += left[0];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["per_voice_sample"] =
      benchmark::Counter(static_cast<double>(voices) * static_cast<double>(kFrames) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferencePatch)
    ->ArgsProduct({{1, 4, 16, 64, 128}, {0, 1, 2}})
    ->ArgNames({"voices", "road"})
    ->Unit(benchmark::kMillisecond);

void BM_ReferencePatchLoad(benchmark::State& state) {
  const std::vector<std::uint8_t> design =
      wvdesigns::ReferencePatch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    wvdesigns::DesignRun run(design, kRate, kHostBlock);
    if (!run.Ready()) {
      state.SkipWithError(run.Error().c_str());
      return;
    }
  }
}
BENCHMARK(BM_ReferencePatchLoad)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
