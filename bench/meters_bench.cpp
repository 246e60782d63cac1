// What the meters and monitors cost per sample, each fed by a streaming 1 kHz tone. Targets:
// "Volt Meter" 1.5 ns (one serial float sum); "VoltsToFloat" FollowRms 9 ns, FollowPeak and
// SmoothDc 8 ns (each a serial chain); the LED's scan 1 ns and the peak meter's running maximum
// 1.5 ns; the analyser's capture 0.3 ns and one analysis 50 us; the monitor's pass-through
// 1.5 ns while it prints nothing; meters asleep nothing.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/meters/ug_freq_anal.h"
#include "modules/meters/ug_volts_to_float.h"

namespace meters_bench {
namespace {

constexpr int kSubBlock = 96;

// A root container with the modules a benchmark adds, fed by a 1 kHz tone, started and run a
// little so that every module has chosen its process function.
class MeterRig {
 public:
  MeterRig() {
    RegisterBuiltInModulesInto(registry_, {});
    engine_.SetBlockSize(kSubBlock);
    root_ = std::make_unique<ug_container>(&registry_);
    root_->master = &engine_;
    tone_ = root_->CreateModule(u"1 KHz Tone");
  }
  ~MeterRig() {
    engine_.SetRunning(false);
    root_->Close();
  }
  // A module of that type whose input `pin` listens to the tone.
  ug_base* Add(const char16_t* type, int pin = 0) {
    ug_base* module = root_->CreateModule(type);
    if (pin >= 0) ug_base::ConnectPlugs(tone_->GetPlug(0), module->GetPlug(pin));
    return module;
  }
  void Run() {
    root_->SpliceIoPlugs();
    root_->SortModules();
    root_->BuildVoices();
    engine_.Start(root_.get());
    engine_.SetRunning(true);
    ScopedFpuGuard fpu;
    engine_.ProcessBlock(kSubBlock * 16);
  }
  WvAudioMaster& Engine() { return engine_; }

 private:
  ModuleDatabase registry_;
  WvAudioMaster engine_;
  std::unique_ptr<ug_container> root_;
  ug_base* tone_ = nullptr;
};

void PerSample(benchmark::State& state, double samples_per_iteration) {
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * samples_per_iteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The module's present process function over one sub-block an iteration.
void MeasureProcess(benchmark::State& state, ug_base* module) {
  ScopedFpuGuard fpu;
  const ug_base::ProcessFunction process = module->GetProcess();
  for (auto _ : state) {
    (module->*process)(0, kSubBlock);
    benchmark::ClobberMemory();
  }
  PerSample(state, kSubBlock);
}

void BM_VoltMeter(benchmark::State& state) {
  MeterRig rig;
  ug_base* meter = rig.Add(u"Volt Meter");
  meter->GetPlug(1)->SetDefault(state.range(0) != 0 ? u"1" : u"0");
  rig.Run();
  MeasureProcess(state, meter);
}
BENCHMARK(BM_VoltMeter)->ArgName("ac_rms")->Arg(0)->Arg(1);

// Arg: the "Response" (0 "dB VU": FollowRms, 2 "dB Peak": FollowPeak, 5: SmoothDc).
void BM_VoltsToFloat(benchmark::State& state) {
  MeterRig rig;
  ug_base* meter = rig.Add(u"VoltsToFloat");
  meter->GetPlug(ug_volts_to_float::kResponse)
      ->SetDefault(state.range(0) == 0 ? u"0" : (state.range(0) == 2 ? u"2" : u"5"));
  rig.Run();
  MeasureProcess(state, meter);
}
BENCHMARK(BM_VoltsToFloat)->ArgName("response")->Arg(0)->Arg(2)->Arg(5);

// The tone (5 V peak) stays under a 6 V threshold: every sample is scanned.
void BM_LedScan(benchmark::State& state) {
  MeterRig rig;
  ug_base* led = rig.Add(u"LED Indicator");
  led->GetPlug(1)->SetDefault(u"6");
  rig.Run();
  MeasureProcess(state, led);
}
BENCHMARK(BM_LedScan);

void BM_PeakMeterHoldPeak(benchmark::State& state) {
  MeterRig rig;
  ug_base* meter = rig.Add(u"Peak Meter");
  rig.Run();
  MeasureProcess(state, meter);
}
BENCHMARK(BM_PeakMeterHoldPeak);

// The whole engine pass of an analyser without a panel (it analyses every 1024 samples): the
// capture plus one analysis per 1024 samples, per sample.
void BM_FreqAnalyserStream(benchmark::State& state) {
  MeterRig rig;
  rig.Add(u"Freq Analyser");
  rig.Run();
  ScopedFpuGuard fpu;
  for (auto _ : state) rig.Engine().ProcessBlock(1024);
  PerSample(state, 1024);
}
BENCHMARK(BM_FreqAnalyserStream);

void BM_FreqAnalyserAnalyse(benchmark::State& state) {
  MeterRig rig;
  auto* analyser = dynamic_cast<ug_freq_anal*>(rig.Add(u"Freq Analyser"));
  rig.Run();
  ScopedFpuGuard fpu;
  for (auto _ : state) {
    analyser->Analyse();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreqAnalyserAnalyse)->Unit(benchmark::kMicrosecond);

void BM_MonitorPassThrough(benchmark::State& state) {
  MeterRig rig;
  ug_base* monitor = rig.Add(u"Monitor", 2);
  monitor->GetPlug(5)->SetDefault(u"0");  // "Print Input Stat Changes" off
  rig.Run();
  MeasureProcess(state, monitor);
}
BENCHMARK(BM_MonitorPassThrough);

// 100 volt meters on silence, asleep: what a 512-sample block costs per meter and sample.
void BM_VoltMetersAsleep(benchmark::State& state) {
  MeterRig rig;
  constexpr int kMeters = 100;
  for (int m = 0; m < kMeters; ++m) rig.Add(u"Volt Meter", -1);
  rig.Run();
  ScopedFpuGuard fpu;
  rig.Engine().ProcessBlock(44100 * 2);  // two ticks: the readings settle and the meters sleep
  for (auto _ : state) rig.Engine().ProcessBlock(512);
  PerSample(state, 512.0 * kMeters);
}
BENCHMARK(BM_VoltMetersAsleep);

}  // namespace
}  // namespace meters_bench
