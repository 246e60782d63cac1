// What "Oscillator" costs per voice-sample, one clone at a time: its process function over a
// 96-sample sub-block, for the waveforms with a held pitch and with a streaming one (targets:
// Saw held under 2 ns, Saw streaming under 4 ns). And what it costs in a sleeping voice: a voice
// graph (note source -> oscillator -> gate -> voice combiner) with one voice playing, built with
// 1 and with 128 voices; the sleeping voices' oscillators are off the run list, so the two cost
// the same within noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_oscillator2.h"
#include "tests/support/test_modules.h"

namespace oscillator_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;

// A pitch around 5 V with a slight vibrato, the same in every sub-block.
float Vibrato(SampleTime t) {
  return 0.5f + 0.002f * std::sin(0.05f * static_cast<float>(t % kBlock));
}

// Out = In x Gate; a gate held at 0 makes the output a held 0 (the voice monitor then frees the
// voice).
class Gate : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<Gate>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    for (const char16_t* name : {u"In", u"Gate"}) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       name, DR_IN, DT_AUDIO, u"0", u"", 0, u"",
                                                       name[0] == u'I' ? &in_ : &gate_));
    }
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&Gate::Multiply);
    return 0;
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type) override {
    SetProcess(&Gate::Multiply);
    UPlug* gate = GetPlug(1);
    if (gate->state != ST_RUN && gate->GetCurrentSample() == 0.0f) {
      GetPlug(2)->SetState(time, ST_STATIC);
      StartHoldAfterOneSample();
    } else {
      GetPlug(2)->SetState(time, ST_RUN);
    }
  }
  void Multiply(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = in_[i] * gate_[i];
  }

 private:
  float* in_ = nullptr;
  float* gate_ = nullptr;
  float* out_ = nullptr;
};

// Gives every input of the oscillator but those in `skip` its pin default, as a design does.
void GiveDefaults(ug_base* osc, const std::vector<int>& skip, int waveform) {
  const char16_t* defaults[] = {u"5", u"5", u"1", nullptr, u"0", u"0", u"0", u"5", u"1", u"1"};
  const std::u16string shape = std::u16string(1, static_cast<char16_t>(u'0' + waveform));
  for (int pin = 0; pin < 10; ++pin) {
    if (defaults[pin] == nullptr || std::find(skip.begin(), skip.end(), pin) != skip.end()) {
      continue;
    }
    osc->GetPlug(pin)->SetDefault(pin == ug_oscillator2::kWaveform ? shape : defaults[pin]);
  }
}

// One oscillator on the module rig, its output into a sink, run until its start fades are over.
struct OscillatorRig : wvbench::ModuleRig {
  OscillatorRig(int waveform, bool pitch_streams) {
    osc = dynamic_cast<ug_oscillator2*>(Add(u"Oscillator"));
    if (pitch_streams) {
      StreamInto(osc, ug_oscillator2::kPitch, Vibrato);
      GiveDefaults(osc, {ug_oscillator2::kPitch}, waveform);
    } else {
      GiveDefaults(osc, {}, waveform);
    }
    sink = wvtest::AddModule(*root, std::make_unique<wvtest::Sink>());
    ug_base::ConnectPlugs(osc->GetPlug(ug_oscillator2::kAudioOut), sink->GetPlug(0));
    Start();
  }

  ug_oscillator2* osc = nullptr;
  wvtest::Sink* sink = nullptr;
};

void ReportPerVoiceSample(benchmark::State& state, int voices) {
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * voices * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: waveform (0 Sine, 1 Saw, 2 Ramp, 3 Triangle, 4 Pulse, 5 White, 6 Pink), pitch streams.
void BM_OscillatorPerClone(benchmark::State& state) {
  OscillatorRig rig(static_cast<int>(state.range(0)), state.range(1) != 0);
  ScopedFpuGuard fpu;
  const ug_base::ProcessFunction process = rig.osc->GetProcess();
  float* out = rig.osc->GetPlug(ug_oscillator2::kAudioOut)->GetSamplePtr();
  for (auto _ : state) {
    (rig.osc->*process)(0, kBlock);
    benchmark::DoNotOptimize(out[kBlock - 1]);
    benchmark::ClobberMemory();
  }
  ReportPerVoiceSample(state, 1);
}
BENCHMARK(BM_OscillatorPerClone)
    ->ArgNames({"waveform", "pitch_streams"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({2, 1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({5, 0})
    ->Args({6, 0});

void RunSleepingVoices(benchmark::State& state, int voices) {
  wvbench::ModuleRig rig;
  ug_container& root = *rig.root;
  auto* source = wvtest::AddModule(root, std::make_unique<wvtest::NoteSource>());
  ug_base* osc = rig.Add(u"Oscillator");
  GiveDefaults(osc, {ug_oscillator2::kPitch}, ug_oscillator2::kSaw);
  auto* gate = wvtest::AddModule(root, std::make_unique<Gate>());
  ug_base* combiner = rig.Add(u"Voice Combiner");
  auto* sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
  ug_base::ConnectPlugs(source->GetPlug(0), osc->GetPlug(ug_oscillator2::kPitch));
  ug_base::ConnectPlugs(osc->GetPlug(ug_oscillator2::kAudioOut), gate->GetPlug(0));
  ug_base::ConnectPlugs(source->GetPlug(0), gate->GetPlug(1));
  ug_base::ConnectPlugs(gate->GetPlug(2), combiner->GetPlug(1));
  ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
  root.SetPolyphony(voices);
  root.SetPolyphonyReserve(0);
  rig.Start();  // every voice falls asleep
  ScopedFpuGuard fpu;
  root.NoteOn(rig.engine.GetNow(), 60, 100, VoiceList::kSoftSteal);
  rig.engine.ProcessBlock(kBlock * 4);
  for (auto _ : state) rig.engine.ProcessBlock(512);
  benchmark::DoNotOptimize(sink->total);
  state.counters["voices"] = root.GetVoiceCount();
  int asleep = 0;
  for (ug_base* m : root.ListModules()) {
    if (dynamic_cast<ug_oscillator2*>(m) != nullptr && m->IsAsleep()) ++asleep;
  }
  state.counters["oscillators_asleep"] = asleep;
}

void BM_OscillatorOneActiveVoiceOfOne(benchmark::State& state) { RunSleepingVoices(state, 1); }
BENCHMARK(BM_OscillatorOneActiveVoiceOfOne);

void BM_OscillatorOneActiveVoiceOf128(benchmark::State& state) { RunSleepingVoices(state, 128); }
BENCHMARK(BM_OscillatorOneActiveVoiceOf128);

}  // namespace

}  // namespace oscillator_bench
