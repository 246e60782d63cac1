// Clones computed side by side: the demonstration ladder of the tests ("Example Ladder", a
// four-stage recursion with a soft clip, the shape of the ladder filter) in every voice, fed by a
// note source and summed by the voice combiner, every voice playing. Reported as ns per
// voice-sample of the whole voice graph (note source, ladder and combiner); the host block is 512
// samples (sub-blocks of 128); the ladder has a clone in every voice (bench/voice_rig.h checks).
// Argument 2 is the road: 0 one clone at a time, 1 lanes of 4 (SSE2), 2 lanes of 8 (AVX2). Target:
// at 16 and 64 voices the group road costs at most a third of the per-clone road.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/voice_rig.h"
#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_filter_biquad.h"
#include "tests/kit/example_ladder.h"
#include "tests/support/test_modules.h"

namespace lanes_bench {
namespace {

using voice_rig::RoadAvailable;
using voice_rig::VoiceRig;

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
  rig.Measure(state, static_cast<int>(state.range(0)), ladder, [] {});
}
BENCHMARK(BM_LadderVoices)->ArgsProduct({{16, 64}, {0, 1, 2}});

// "Moog Filter" in every voice, fed a saw of the voice's own rate, every voice playing, per road
// (argument 2 as above); ns per voice-sample of the whole voice graph (the test saw and squarer,
// one clone at a time, the filter and the combiner). Argument 3: "Pitch" streaming per voice on "1
// Volt/Octave" (1, the tables) or on "1 Volt/kHz" (2, the formula); "Resonance" held at half its
// range. Targets on the group road at 16 and 64 voices: under 4 and 6 ns.
void BM_MoogFilterVoices(benchmark::State& state) {
  const int road = static_cast<int>(state.range(1));
  const int pitch = static_cast<int>(state.range(2));
  if (!RoadAvailable(state, road)) return;
  VoiceRig rig(road);
  auto* saw = wvtest::AddModule(rig.root, std::make_unique<wvtest::VoiceSaw>(0.001f));
  ug_base* filter = rig.root.CreateModule(u"Moog Filter");
  ug_base* combiner = rig.root.CreateModule(u"Voice Combiner");
  ug_base::ConnectPlugs(saw->GetPlug(0), filter->GetPlug(ug_filter_biquad::kSignal));
  rig.Hold(filter->GetPlug(ug_filter_biquad::kResonance), 0.5f);
  // saw squared: 0 .. 1, inside the tables on "1 Volt/Octave", 0 .. 10 kHz on the other.
  auto* shaper = wvtest::AddModule(rig.root, std::make_unique<wvtest::Shaper>());
  ug_base::ConnectPlugs(saw->GetPlug(0), shaper->GetPlug(0));
  ug_base::ConnectPlugs(shaper->GetPlug(1), filter->GetPlug(ug_filter_biquad::kPitch));
  ug_base::ConnectPlugs(filter->GetPlug(ug_filter_biquad::kOutput), combiner->GetPlug(1));
  ug_base::ConnectPlugs(combiner->GetPlug(0), rig.sink->GetPlug(0));
  rig.Measure(state, static_cast<int>(state.range(0)), filter, [&] {
    for (ug_base* m : rig.root.ListModules()) {
      if (dynamic_cast<ug_filter_biquad*>(m) == nullptr) continue;
      *m->FindPlugById(ug_filter_biquad::kFreqScale)->VariableAs<std::int16_t>() =
          pitch == 2 ? filter::kVoltsPerKhz : filter::kVoltsPerOctave;
    }
  });
}
BENCHMARK(BM_MoogFilterVoices)->ArgsProduct({{16, 64}, {0, 1, 2}, {1, 2}});

}  // namespace

}  // namespace lanes_bench
