// What the filters cost per voice-sample, one clone at a time: "Moog Filter" with held
// coefficients (only "Signal" streams), with "Pitch" streaming on "1 Volt/Octave" (two table
// reads per sample) and on "1 Volt/kHz" (the formula every sample: a division and an
// exponential; the reference patch's road, with "Resonance" held at half its range), and
// decaying; "1 Pole LP" held and modulated; "SV Filter" on each of its roads, "All Pass" fixed
// and modulated, "Parametric EQ" fixed and modulated. Each runs its process function over
// sub-blocks of 96 samples of noise at 44.1 kHz.
//
// One clone at a time the ladder is bound by its own recursion: each output sample feeds the
// next sample's input through about sixty cycles of dependent multiplies and adds, and the
// coefficients, off that chain, overlap with it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/voice_rig.h"
#include "engine/samp_block.h"
#include "engine/uplug.h"
#include "engine/wv_audio_master.h"
#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_allpass.h"
#include "modules/signal/ug_filter_biquad.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "modules/signal/ug_filter_sv.h"
#include "tests/support/noise.h"

namespace filter_bench {
namespace {

constexpr int kBlock = 96;

// A module whose audio inputs are wired to outputs holding given blocks, opened and past its
// first state changes.
template <typename Module>
struct FilterRig {
  struct Input {
    int pin;
    std::vector<float> samples;  // one sub-block
    bool streams;
  };
  // `wired_outputs` are connected to inputs of a module of their own (some filters pick their
  // road from the wiring at Open).
  FilterRig(const std::vector<Input>& inputs, std::int16_t freq_scale, int freq_scale_pin,
            const std::vector<int>& wired_outputs = {}) {
    engine.SetBlockSize(kBlock);
    engine.SetSampleRate(44100.0f);
    module.master = &engine;
    module.SetupFromModuleInfo(nullptr);
    *module.GetPlug(freq_scale_pin)->template VariableAs<std::int16_t>() = freq_scale;
    for (const Input& input : inputs) {
      auto source = std::make_unique<ug_base>(&engine);
      UPlug* out = source->AddPlug(std::make_unique<UPlug>(source.get(), DR_OUT, DT_AUDIO));
      out->CreateValueStorage(kBlock);
      std::copy(input.samples.begin(), input.samples.end(), out->GetSamplePtr());
      UPlug::Connect(out, module.GetPlug(input.pin));
      sources.push_back(std::move(source));
    }
    for (const int pin : wired_outputs) {
      auto sink = std::make_unique<ug_base>(&engine);
      UPlug* in = sink->AddPlug(std::make_unique<UPlug>(sink.get(), DR_IN, DT_AUDIO));
      UPlug::Connect(module.GetPlug(pin), in);
      sources.push_back(std::move(sink));
    }
    module.Open();
    for (const Input& input : inputs) {
      UPlug* in = module.GetPlug(input.pin);
      in->state = input.streams ? ST_RUN : ST_STATIC;
      module.OnPlugStateChange(0, in->connectors.front(), in->state);
    }
  }
  ~FilterRig() { engine.RemoveFromRunList(&module); }

  WvAudioMaster engine;
  std::vector<std::unique_ptr<ug_base>> sources;
  Module module;
};

// One sub-block of noise.
std::vector<float> Noise(float amplitude) { return wvtest::Noise(kBlock, amplitude, 99); }

// A sweep across the block from `from` to `to`.
std::vector<float> Sweep(float from, float to) {
  std::vector<float> out(kBlock);
  for (int i = 0; i < kBlock; ++i) out[i] = from + (to - from) * i / (kBlock - 1);
  return out;
}

std::vector<float> Held(float value) { return std::vector<float>(kBlock, value); }

void ReportPerVoiceSample(benchmark::State& state) {
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Module>
void RunOutput(benchmark::State& state, FilterRig<Module>& rig, int output_pin) {
  const ug_base::ProcessFunction process = rig.module.GetProcess();
  float* out = rig.module.GetPlug(output_pin)->GetSamplePtr();
  for (auto _ : state) {
    (rig.module.*process)(0, kBlock);
    benchmark::DoNotOptimize(out[kBlock - 1]);
  }
  ReportPerVoiceSample(state);
}

template <typename Module>
void Run(benchmark::State& state, FilterRig<Module>& rig) {
  RunOutput(state, rig, Module::kOutput);
}

using Ladder = ug_filter_biquad;

void BM_LadderPerCloneHeld(benchmark::State& state) {
  FilterRig<Ladder> rig({{Ladder::kSignal, Noise(0.5f), true},
                         {Ladder::kPitch, Held(0.6f), false},
                         {Ladder::kResonance, Held(0.5f), false}},
                        filter::kVoltsPerOctave, Ladder::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_LadderPerCloneHeld);

void BM_LadderPerCloneModulatedOctave(benchmark::State& state) {
  FilterRig<Ladder> rig({{Ladder::kSignal, Noise(0.5f), true},
                         {Ladder::kPitch, Sweep(0.3f, 0.8f), true},
                         {Ladder::kResonance, Held(0.5f), false}},
                        filter::kVoltsPerOctave, Ladder::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_LadderPerCloneModulatedOctave);

// The reference patch's road: 200 Hz .. 5 kHz on "1 Volt/kHz", resonance 5 V.
void BM_LadderPerCloneModulatedKhz(benchmark::State& state) {
  FilterRig<Ladder> rig({{Ladder::kSignal, Noise(0.5f), true},
                         {Ladder::kPitch, Sweep(0.02f, 0.5f), true},
                         {Ladder::kResonance, Held(0.5f), false}},
                        filter::kVoltsPerKhz, Ladder::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_LadderPerCloneModulatedKhz);

void BM_LadderPerCloneDecaying(benchmark::State& state) {
  FilterRig<Ladder> rig({{Ladder::kSignal, Noise(0.5f), false},
                         {Ladder::kPitch, Held(0.6f), false},
                         {Ladder::kResonance, Held(0.5f), false}},
                        filter::kVoltsPerOctave, Ladder::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_LadderPerCloneDecaying);

using OnePole = ug_filter_1pole;

void BM_OnePolePerCloneHeld(benchmark::State& state) {
  FilterRig<OnePole> rig(
      {{OnePole::kSignal, Noise(0.5f), true}, {OnePole::kPitch, Held(0.6f), false}},
      filter::kVoltsPerOctave, OnePole::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_OnePolePerCloneHeld);

void BM_OnePolePerCloneModulatedOctave(benchmark::State& state) {
  FilterRig<OnePole> rig(
      {{OnePole::kSignal, Noise(0.5f), true}, {OnePole::kPitch, Sweep(0.3f, 0.8f), true}},
      filter::kVoltsPerOctave, OnePole::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_OnePolePerCloneModulatedOctave);

void BM_OnePolePerCloneModulatedKhz(benchmark::State& state) {
  FilterRig<OnePole> rig(
      {{OnePole::kSignal, Noise(0.5f), true}, {OnePole::kPitch, Sweep(0.02f, 0.5f), true}},
      filter::kVoltsPerKhz, OnePole::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_OnePolePerCloneModulatedKhz);

// "SV Filter": the road follows the wiring (all four outputs, only "Low Pass", only "Hi Pass")
// and which controls stream.
using Sv = ug_filter_sv;
const std::vector<int> kSvAllOutputs = {Sv::kLowPass, Sv::kHiPass, Sv::kBandPass, Sv::kBandReject};

void SvRun(benchmark::State& state, const std::vector<float>& pitch, bool pitch_streams,
           const std::vector<float>& resonance, bool resonance_streams, std::int16_t scale,
           const std::vector<int>& wired, int watched) {
  FilterRig<Sv> rig({{Sv::kSignal, Noise(0.5f), true},
                     {Sv::kPitch, pitch, pitch_streams},
                     {Sv::kResonance, resonance, resonance_streams}},
                    scale, Sv::kFreqScale, wired);
  RunOutput(state, rig, watched);
}

// Held controls on the general road (coefficients from the held blocks every sample).
void BM_SvPerCloneHeldAllOutputs(benchmark::State& state) {
  SvRun(state, Held(0.6f), false, Held(0.5f), false, filter::kVoltsPerOctave, kSvAllOutputs,
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneHeldAllOutputs);

void BM_SvPerCloneLowPass(benchmark::State& state) {
  SvRun(state, Held(0.6f), false, Held(0.5f), false, filter::kVoltsPerOctave, {Sv::kLowPass},
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneLowPass);

void BM_SvPerCloneHighPass(benchmark::State& state) {
  SvRun(state, Held(0.6f), false, Held(0.5f), false, filter::kVoltsPerOctave, {Sv::kHiPass},
        Sv::kHiPass);
}
BENCHMARK(BM_SvPerCloneHighPass);

void BM_SvPerCloneModulatedOctave(benchmark::State& state) {
  SvRun(state, Sweep(0.3f, 0.8f), true, Held(0.5f), false, filter::kVoltsPerOctave, kSvAllOutputs,
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneModulatedOctave);

void BM_SvPerCloneModulatedKhz(benchmark::State& state) {
  SvRun(state, Sweep(0.02f, 0.5f), true, Held(0.5f), false, filter::kVoltsPerKhz, kSvAllOutputs,
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneModulatedKhz);

void BM_SvPerCloneModulatedResonance(benchmark::State& state) {
  SvRun(state, Held(0.6f), false, Sweep(0.1f, 0.9f), true, filter::kVoltsPerOctave, kSvAllOutputs,
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneModulatedResonance);

void BM_SvPerCloneLowPassModulatedOctave(benchmark::State& state) {
  SvRun(state, Sweep(0.3f, 0.8f), true, Held(0.5f), false, filter::kVoltsPerOctave, {Sv::kLowPass},
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneLowPassModulatedOctave);

void BM_SvPerCloneLowPassModulatedKhz(benchmark::State& state) {
  SvRun(state, Sweep(0.02f, 0.5f), true, Held(0.5f), false, filter::kVoltsPerKhz, {Sv::kLowPass},
        Sv::kLowPass);
}
BENCHMARK(BM_SvPerCloneLowPassModulatedKhz);

// "All Pass": held coefficients, and "Pitch" streaming on the table road (both scales read the
// tables for pitches of 0 V and above).
using AllPass = ug_filter_allpass;

void BM_AllPassPerCloneFixed(benchmark::State& state) {
  FilterRig<AllPass> rig({{AllPass::kSignal, Noise(0.5f), true},
                          {AllPass::kPitch, Held(0.6f), false},
                          {AllPass::kResonance, Held(0.5f), false}},
                         filter::kVoltsPerOctave, AllPass::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_AllPassPerCloneFixed);

void BM_AllPassPerCloneModulatedOctave(benchmark::State& state) {
  FilterRig<AllPass> rig({{AllPass::kSignal, Noise(0.5f), true},
                          {AllPass::kPitch, Sweep(0.3f, 0.8f), true},
                          {AllPass::kResonance, Held(0.5f), false}},
                         filter::kVoltsPerOctave, AllPass::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_AllPassPerCloneModulatedOctave);

void BM_AllPassPerCloneModulatedKhz(benchmark::State& state) {
  FilterRig<AllPass> rig({{AllPass::kSignal, Noise(0.5f), true},
                          {AllPass::kPitch, Sweep(0.02f, 0.5f), true},
                          {AllPass::kResonance, Held(0.5f), false}},
                         filter::kVoltsPerKhz, AllPass::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_AllPassPerCloneModulatedKhz);

// "Parametric EQ": held coefficients, and "Pitch" streaming (the library's pow, sin, cos and
// sinh every sample).
using Eq = ug_filter_eq_parametric;

void BM_EqPerCloneFixed(benchmark::State& state) {
  FilterRig<Eq> rig({{Eq::kSignal, Noise(0.5f), true},
                     {Eq::kPitch, Held(0.6f), false},
                     {Eq::kResonance, Held(0.1f), false},
                     {Eq::kBoostCut, Held(0.12f), false}},
                    filter::kVoltsPerOctave, Eq::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_EqPerCloneFixed);

void BM_EqPerCloneModulated(benchmark::State& state) {
  FilterRig<Eq> rig({{Eq::kSignal, Noise(0.5f), true},
                     {Eq::kPitch, Sweep(0.3f, 0.8f), true},
                     {Eq::kResonance, Held(0.1f), false},
                     {Eq::kBoostCut, Held(0.12f), false}},
                    filter::kVoltsPerOctave, Eq::kFreqScale);
  Run(state, rig);
}
BENCHMARK(BM_EqPerCloneModulated);

// Group roads: each filter in every voice, fed a saw of the voice's own rate and summed by the
// voice combiner, every voice playing (bench/voice_rig.h). Argument 1: voices; argument 2: the
// road (0 one clone at a time, 1 SSE2 lanes of 4, 2 AVX2 lanes of 8); argument 3: the variant.
// Reported: ns per voice-sample of the whole voice graph (the test saw and the squarer on
// "Pitch", both one clone at a time, the filter, the combiner). "Pitch" streams per voice (the saw
// squared: 0 .. 1, the tables on "1 Volt/Octave", 0 .. 10 kHz on "1 Volt/kHz"), which is what
// makes the filter run per voice: its "Signal" is linear, so with every control held from outside
// the voices' sum would feed one filter. The rig checks that the filter has a clone in every
// voice. Other held inputs come from blocks of one value.
struct VoiceFilter {
  voice_rig::VoiceRig rig;
  ug_base* filter;
  ug_base* saw;

  VoiceFilter(int road, const char16_t* type) : rig(road) {
    saw = wvtest::AddModule(rig.root, std::make_unique<wvtest::VoiceSaw>(0.001f));
    filter = rig.root.CreateModule(type);
    ug_base::ConnectPlugs(saw->GetPlug(0), filter->GetPlug(0));  // "Signal"
  }
  // "Pitch" streaming per voice.
  void StreamPitch(int pin) {
    auto* shaper = wvtest::AddModule(rig.root, std::make_unique<wvtest::Shaper>());
    ug_base::ConnectPlugs(saw->GetPlug(0), shaper->GetPlug(0));
    ug_base::ConnectPlugs(shaper->GetPlug(1), filter->GetPlug(pin));
  }
  void Measure(benchmark::State& state, int output, int freq_scale_pin, std::int16_t scale) {
    ug_base* combiner = rig.root.CreateModule(u"Voice Combiner");
    ug_base::ConnectPlugs(filter->GetPlug(output), combiner->GetPlug(1));
    ug_base::ConnectPlugs(combiner->GetPlug(0), rig.sink->GetPlug(0));
    const std::u16string type = filter->GetTypeName();
    rig.Measure(state, static_cast<int>(state.range(0)), filter, [&] {
      for (ug_base* m : rig.root.ListModules()) {
        if (m->GetTypeName() != type) continue;
        *m->FindPlugById(freq_scale_pin)->VariableAs<std::int16_t>() = scale;
      }
    });
  }
};

// Variants: 2 modulated on "1 Volt/Octave", 3 modulated on "1 Volt/kHz".
void BM_AllPassVoices(benchmark::State& state) {
  const int road = static_cast<int>(state.range(1));
  const int variant = static_cast<int>(state.range(2));
  if (!voice_rig::RoadAvailable(state, road)) return;
  VoiceFilter v(road, u"All Pass");
  v.StreamPitch(AllPass::kPitch);
  v.rig.Hold(v.filter->GetPlug(AllPass::kResonance), 0.5f);
  v.Measure(state, AllPass::kOutput, AllPass::kFreqScale,
            variant == 3 ? filter::kVoltsPerKhz : filter::kVoltsPerOctave);
}
BENCHMARK(BM_AllPassVoices)->ArgsProduct({{16, 64}, {0, 1, 2}, {2, 3}});

// Variants: 1 every output ("Band Pass" wired), 2 "Low Pass" alone; "Pitch" streaming on
// "1 Volt/Octave".
void BM_SvVoices(benchmark::State& state) {
  const int road = static_cast<int>(state.range(1));
  const int variant = static_cast<int>(state.range(2));
  if (!voice_rig::RoadAvailable(state, road)) return;
  VoiceFilter v(road, u"SV Filter");
  v.StreamPitch(Sv::kPitch);
  v.rig.Hold(v.filter->GetPlug(Sv::kResonance), 0.5f);
  v.Measure(state, variant == 1 ? Sv::kBandPass : Sv::kLowPass, Sv::kFreqScale,
            filter::kVoltsPerOctave);
}
BENCHMARK(BM_SvVoices)->ArgsProduct({{16, 64}, {0, 1, 2}, {1, 2}});

// "1 Pole LP" and "1 Pole HP" (variant 0 low pass, 1 high pass), "Pitch" streaming on
// "1 Volt/Octave" (argument 4: 0) or "1 Volt/kHz" (1).
void BM_OnePoleVoices(benchmark::State& state) {
  const int road = static_cast<int>(state.range(1));
  const bool high_pass = state.range(2) != 0;
  const bool khz = state.range(3) != 0;
  if (!voice_rig::RoadAvailable(state, road)) return;
  VoiceFilter v(road, high_pass ? u"1 Pole HP" : u"1 Pole LP");
  v.StreamPitch(ug_filter_1pole::kPitch);
  v.Measure(state, ug_filter_1pole::kOutput, ug_filter_1pole::kFreqScale,
            khz ? filter::kVoltsPerKhz : filter::kVoltsPerOctave);
}
BENCHMARK(BM_OnePoleVoices)->ArgsProduct({{16, 64}, {0, 1, 2}, {0, 1}, {0, 1}});

}  // namespace

}  // namespace filter_bench
