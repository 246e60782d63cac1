// What an "ADSR" costs per voice-sample on the per-clone road: 16 envelopes in one container,
// run by the engine in 512-sample host blocks at 44.1 kHz, their pins holding the defaults a
// design gives them.
// - BM_AdsrRamp: every envelope in a counted ramp (an attack at 20 V lasts hours), all pins
//   static: one addition per sample. Target: under 2 ns.
// - BM_AdsrHoldAsleep: every envelope holding its sustain level, asleep off the run list: the
//   engine's block alone. Target: nothing measurable.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_adsr.h"

namespace {

constexpr int kHostBlock = 512;
constexpr int kEnvelopes = 16;

void RunAdsrs(benchmark::State& state, const char16_t* attack) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetBlockSize(kHostBlock);
  engine.SetSampleRate(44100.0f);
  {
    ug_container root(&registry);
    root.master = &engine;
    std::vector<ug_base*> envelopes;
    for (int i = 0; i < kEnvelopes; ++i) {
      ug_base* adsr = root.CreateModule(u"ADSR");
      kit::PinList declared;
      adsr->ListInterface(declared);
      for (std::size_t p = 0; p + 1 < declared.size(); ++p) {
        const std::u16string& text = p == ug_adsr::kAttack ? attack : declared[p]->GetDefaultRef();
        adsr->FindPlugById(static_cast<int>(p))->SetDefault(text);
      }
      envelopes.push_back(adsr);
    }
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);
    engine.SetRunning(true);
    ScopedFpuGuard fpu;
    engine.ProcessBlock(44100);  // past the attack and decay of the hold case
    for (auto _ : state) engine.ProcessBlock(kHostBlock);
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEnvelopes * kHostBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["level"] = static_cast<ug_adsr*>(envelopes[0])->Level();
    engine.SetRunning(false);
    root.Close();
  }
}

void BM_AdsrRamp(benchmark::State& state) { RunAdsrs(state, u"20"); }
BENCHMARK(BM_AdsrRamp);

void BM_AdsrHoldAsleep(benchmark::State& state) { RunAdsrs(state, u"0"); }
BENCHMARK(BM_AdsrHoldAsleep);

}  // namespace
