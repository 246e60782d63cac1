// The effect's own cost: processReplacing of a stereo pass-through against the engine running the
// same block alone, and opening and closing an instance (what a host's scanner does).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/fpu.h"
#include "modules/host/ug_vst_in.h"
#include "platform/system/gui_lock.h"
#include "tests/shell/effect_in_process.h"
#include "tests/shell/shell_designs.h"

namespace vst_effect_bench {
namespace {

namespace vst = wv::vst2;
constexpr int kBlock = 512;

// The pass-through design resumed (no block run yet).
struct PassThroughEffect {
  PassThroughEffect() { fx.Start(44100.0f, kBlock); }
  wvtest::EffectInProcess fx{&wvtest::VersionOnlyHost, wvtest::RootDesign(), &wvtest::PassThrough};
  WvVst* effect = &fx.Effect();
  vst::AEffect* a = fx.AEffect();
};

void BM_EffectProcessReplacingStereo512(benchmark::State& state) {
  PassThroughEffect fx;
  std::vector<float> in(kBlock, 0.25f), out0(kBlock), out1(kBlock);
  float* ins[] = {in.data(), in.data()};
  float* outs[] = {out0.data(), out1.data()};
  for (auto _ : state) {
    fx.a->processReplacing(fx.a, ins, outs, kBlock);
    benchmark::DoNotOptimize(out0.data());
  }
}
BENCHMARK(BM_EffectProcessReplacingStereo512);

// The same graph and block through the engine alone (the host buffers set once).
void BM_EngineOnlyStereo512(benchmark::State& state) {
  PassThroughEffect fx;
  std::vector<float> in(kBlock, 0.25f), out0(kBlock), out1(kBlock);
  float* ins[] = {in.data(), in.data()};
  float* outs[] = {out0.data(), out1.data()};
  fx.a->processReplacing(fx.a, ins, outs, kBlock);
  WvAudioMaster* engine = fx.effect->App().GetEngine();
  ug_vst_out* out = static_cast<VstIoSlots*>(fx.effect->VstIo())->VstOutput();
  ug_vst_in* vin = static_cast<VstIoSlots*>(fx.effect->VstIo())->VstInput();
  wv::AudioThreadScope audio_thread;
  ScopedFpuGuard fpu;
  for (auto _ : state) {
    out->SetHostBuffers(outs, 2);
    vin->SetHostBuffers(ins, 2);
    engine->ProcessBlock(kBlock);
    benchmark::DoNotOptimize(out0.data());
  }
}
BENCHMARK(BM_EngineOnlyStereo512);

void BM_EffectOpenClose(benchmark::State& state) {
  const std::vector<std::uint8_t> design = wvtest::RootDesign();
  for (auto _ : state) {
    bool failed = true;
    auto* effect = new WvVst(&wvtest::VersionOnlyHost,
                             {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    vst::AEffect* a = effect->GetAEffect();
    a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
  }
}
BENCHMARK(BM_EffectOpenClose)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vst_effect_bench
