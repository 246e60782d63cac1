// What "Phase Dist Osc" and "1 KHz Tone" cost per sample, one module at a time: the process
// function over a 96-sample sub-block. Targets: "Phase Dist Osc" on a shaped wave with a held
// pitch under 5 ns, with a streaming pitch under 7 ns, on a resonant wave under 6 ns, silent
// under 0.5 ns; "1 KHz Tone" under 8 ns (one sine per sample).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_oscillator_pd.h"
#include "modules/signal/ug_test_tone.h"
#include "tests/support/test_modules.h"

namespace phase_dist_osc_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;

// How the inputs are fed: pitch and depth held, the pitch streaming, the pitch above the table's
// limit (silent), the depth streaming.
enum Feed { kHeld = 0, kStreaming = 1, kSilent = 2, kDepthStreams = 3 };

// One module of `type` on the module rig, its inputs given `defaults` (pin index, text), the
// streamed pin (if any) around `stream_centre` with a slight vibrato, the same in every sub-block,
// its output into a sink, opened and run for a few sub-blocks.
struct Rig : wvbench::ModuleRig {
  Rig(const char16_t* type, const std::vector<std::pair<int, std::u16string>>& defaults,
      int streamed_pin = -1, float stream_centre = 0.0f) {
    module = Add(type);
    for (const auto& [pin, text] : defaults) module->GetPlug(pin)->SetDefault(text);
    if (streamed_pin >= 0) {
      StreamInto(module, streamed_pin, [stream_centre](SampleTime t) {
        return stream_centre + 0.002f * std::sin(0.05f * static_cast<float>(t % kBlock));
      });
    }
    sink = wvtest::AddModule(*root, std::make_unique<wvtest::Sink>());
    ug_base::ConnectPlugs(module->FindPlugById(output_pin(type)), sink->GetPlug(0));
    Start();
  }
  static int output_pin(const char16_t* type) {
    return std::u16string(type) == u"1 KHz Tone" ? static_cast<int>(ug_test_tone::kSignalOut)
                                                 : static_cast<int>(ug_oscillator_pd::kAudioOut);
  }
  // Runs the module's process function directly, one sub-block an iteration.
  void Measure(benchmark::State& state) { MeasureProcess(state, module); }

  ug_base* module = nullptr;
  wvtest::Sink* sink = nullptr;
};

// Args: Wave1 (0 Saw ... 5 Reso1 ...), feed (0 held, 1 pitch streaming, 2 silent, 3 depth
// streaming).
void BM_PhaseDistOsc(benchmark::State& state) {
  const auto wave = static_cast<int>(state.range(0));
  const auto mode = static_cast<Feed>(state.range(1));
  std::vector<std::pair<int, std::u16string>> defaults = {
      {ug_oscillator_pd::kWave1, std::u16string(1, static_cast<char16_t>(u'0' + wave))},
      {ug_oscillator_pd::kWave2, u"-1"},
      {ug_oscillator_pd::kFreqScale, u"0"},
  };
  if (mode != kDepthStreams) defaults.push_back({ug_oscillator_pd::kDepth, u"5"});
  if (mode != kStreaming)
    defaults.push_back({ug_oscillator_pd::kPitch, mode == kSilent ? u"11" : u"5"});
  const int streamed = mode == kStreaming      ? ug_oscillator_pd::kPitch
                       : mode == kDepthStreams ? ug_oscillator_pd::kDepth
                                               : -1;
  Rig rig(u"Phase Dist Osc", defaults, streamed, 0.5f);
  rig.Measure(state);
}
BENCHMARK(BM_PhaseDistOsc)
    ->ArgNames({"wave1", "feed"})
    ->Args({ug_oscillator_pd::kSaw, kHeld})
    ->Args({ug_oscillator_pd::kSquare, kHeld})
    ->Args({ug_oscillator_pd::kSaw, kStreaming})
    ->Args({ug_oscillator_pd::kReso2, kHeld})
    ->Args({ug_oscillator_pd::kReso2, kStreaming})
    ->Args({ug_oscillator_pd::kSaw, kDepthStreams})
    ->Args({ug_oscillator_pd::kSaw, kSilent});

void BM_TestTone(benchmark::State& state) {
  Rig rig(u"1 KHz Tone", {});
  rig.Measure(state);
}
BENCHMARK(BM_TestTone);

}  // namespace
}  // namespace phase_dist_osc_bench
