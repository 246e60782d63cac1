// What "Pan" and "X-Mix" cost per sample, their process functions run directly one sub-block an
// iteration. Targets: held gains under 1 ns, linear streaming under 1.5 ns, curve streaming under
// 2.5 ns (a streaming pan, a held volume: two fade-curve reads a sample). A streaming volume (up
// to 10 V) adds one volume-curve read a sample (BM_PanCurveStreamingVolume). Asleep with held
// inputs, and what the retired types and the "Thrasher" cost on the run list (one empty call a
// sub-block each).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/module_rig.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_pan.h"

namespace pan_bench {
namespace {

using Rig = wvbench::ModuleRig;

float Audio(long n) { return 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(n))); }
// A pan or mix sweeping beyond both ends.
float Sweep(long n) { return 0.7f * static_cast<float>(std::sin(0.003 * static_cast<double>(n))); }
// A volume between 2 and 10 V.
float Level(long n) {
  return 0.6f + 0.4f * static_cast<float>(std::sin(0.002 * static_cast<double>(n)));
}

// Streams `signal` into the input, or holds it at `volts`.
void StreamOrHold(Rig& rig, ug_base* module, int pin, bool streams, float (*signal)(long),
                  const char16_t* volts) {
  if (streams) {
    rig.StreamInto(module, pin, signal);
  } else {
    rig.Hold(module, pin, volts);
  }
}

// A "Pan" with a streaming input; `law` the fade law, the pan and volume streaming or held.
void RunPan(benchmark::State& state, const char16_t* law, bool pan_streams, bool volume_streams) {
  Rig rig;
  ug_base* pan = rig.Add(u"Pan");
  rig.StreamInto(pan, ug_pan::kInput, Audio);
  StreamOrHold(rig, pan, ug_pan::kPan, pan_streams, Sweep, u"1");
  StreamOrHold(rig, pan, ug_pan::kVolume, volume_streams, Level, u"8");
  rig.Hold(pan, ug_pan::kFadeLaw, law);
  rig.Start();
  Rig::MeasureProcess(state, pan);
}

void BM_PanStaticGains(benchmark::State& state) { RunPan(state, u"1", false, false); }
BENCHMARK(BM_PanStaticGains);

void BM_PanLinearStreaming(benchmark::State& state) { RunPan(state, u"0", true, false); }
BENCHMARK(BM_PanLinearStreaming);

void BM_PanCurveStreaming(benchmark::State& state) { RunPan(state, u"1", true, false); }
BENCHMARK(BM_PanCurveStreaming);

void BM_PanLinearStreamingVolume(benchmark::State& state) { RunPan(state, u"0", true, true); }
BENCHMARK(BM_PanLinearStreamingVolume);

void BM_PanCurveStreamingVolume(benchmark::State& state) { RunPan(state, u"1", true, true); }
BENCHMARK(BM_PanCurveStreamingVolume);

// An "X-Mix" with two streaming inputs; the mix streaming or held.
void RunCrossFade(benchmark::State& state, const char16_t* law, bool mix_streams) {
  Rig rig;
  ug_base* mix = rig.Add(u"X-Mix");
  rig.StreamInto(mix, ug_cross_fade::kInputA, Audio);
  rig.StreamInto(mix, ug_cross_fade::kInputB, Sweep);
  StreamOrHold(rig, mix, ug_cross_fade::kMix, mix_streams, Sweep, u"1");
  rig.Hold(mix, ug_cross_fade::kFadeLaw, law);
  rig.Start();
  Rig::MeasureProcess(state, mix);
}

void BM_CrossFadeStaticGains(benchmark::State& state) { RunCrossFade(state, u"1", false); }
BENCHMARK(BM_CrossFadeStaticGains);

void BM_CrossFadeLinearStreaming(benchmark::State& state) { RunCrossFade(state, u"0", true); }
BENCHMARK(BM_CrossFadeLinearStreaming);

void BM_CrossFadeCurveStreaming(benchmark::State& state) { RunCrossFade(state, u"2", true); }
BENCHMARK(BM_CrossFadeCurveStreaming);

// 100 modules of a type with every input held: what a 512-sample block costs per module and
// sample (asleep for "Pan" and "X-Mix", an empty call a sub-block for the others).
void RunHeld(benchmark::State& state, const char16_t* type) {
  Rig rig;
  constexpr int kModules = 100;
  for (int m = 0; m < kModules; ++m) rig.Add(type);
  rig.MeasureAsleep(state, kModules);
}

void BM_PanAsleep(benchmark::State& state) { RunHeld(state, u"Pan"); }
BENCHMARK(BM_PanAsleep);

void BM_CrossFadeAsleep(benchmark::State& state) { RunHeld(state, u"X-Mix"); }
BENCHMARK(BM_CrossFadeAsleep);

void BM_RetiredSwitchOnRunList(benchmark::State& state) { RunHeld(state, u"Switch_obs"); }
BENCHMARK(BM_RetiredSwitchOnRunList);

void BM_ThrasherOnRunList(benchmark::State& state) { RunHeld(state, u"Thrasher"); }
BENCHMARK(BM_ThrasherOnRunList);

}  // namespace
}  // namespace pan_bench
