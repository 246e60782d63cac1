// What a "VCA" costs per voice-sample on the per-clone road: 16 VCAs in one container, each
// multiplying a streaming signal by a streaming volume, run by the engine in 512-sample host
// blocks. The two sources stream fixed blocks (no work per sample) and feed every VCA.
// Targets: under 1 ns on the Linear curve, under 2 ns on the table curves (Exponential shown).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/fpu.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_vca.h"

namespace vca_bench {
namespace {

constexpr int kHostBlock = 512;
constexpr int kVcas = 16;

// Streams one fixed block, filled at Open from `shape`; does no work per sample.
class FixedStream : public ug_base {
 public:
  explicit FixedStream(float (*shape)(int)) : shape_(shape) {}
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    for (int i = 0; i < BlockSize(); ++i) out_[i] = shape_(i);
    GetPlug(0)->SetState(0, ST_RUN);
    return 0;
  }

 private:
  float (*shape_)(int);
  float* out_ = nullptr;
};

void RunVcas(benchmark::State& state, const char16_t* curve) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetBlockSize(kHostBlock);
  {
    ug_container root(&registry);
    root.master = &engine;
    auto* signal = static_cast<FixedStream*>(root.AddModule(std::make_unique<FixedStream>(
        [](int i) { return static_cast<float>(i % 17) / 17.0f - 0.5f; })));
    auto* volume = static_cast<FixedStream*>(root.AddModule(
        std::make_unique<FixedStream>([](int i) { return static_cast<float>(i % 11) / 12.0f; })));
    signal->SetupFromModuleInfo(nullptr);
    volume->SetupFromModuleInfo(nullptr);
    for (int i = 0; i < kVcas; ++i) {
      ug_base* vca = root.CreateModule(u"VCA");
      ug_base::ConnectPlugs(signal->GetPlug(0), vca->FindPlugById(ug_vca::kSignal));
      ug_base::ConnectPlugs(volume->GetPlug(0), vca->FindPlugById(ug_vca::kVolume));
      vca->FindPlugById(ug_vca::kResponseCurve)->SetDefault(curve);
    }
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);
    engine.SetRunning(true);
    ScopedFpuGuard fpu;
    engine.ProcessBlock(kHostBlock);
    for (auto _ : state) engine.ProcessBlock(kHostBlock);
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVcas * kHostBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.SetRunning(false);
    root.Close();
  }
}

void BM_VcaLinearStreaming(benchmark::State& state) { RunVcas(state, u"2"); }
BENCHMARK(BM_VcaLinearStreaming);

void BM_VcaTableStreaming(benchmark::State& state) { RunVcas(state, u"1"); }
BENCHMARK(BM_VcaTableStreaming);

}  // namespace

}  // namespace vca_bench
