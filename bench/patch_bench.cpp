// The patch memory's costs on the audio thread. Targets: a host parameter change queued from
// another thread and applied to its pins (the ring, the parameter's conversion, the re-send to
// the pins and the report mark) under 200 ns; one controller message decoded by the patch
// automator's rules and applied to its parameter under 100 ns, also along the whole road through
// "WV Patch Automator" (the MIDI event posted to the module, its event handling, the decoding,
// the parameter and the value posted to its pin).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "patch/dsp_patch_manager.h"
#include "patch/patch_automator_decoder.h"
#include "patch/ug_patch_automator.h"
#include "platform/system/gui_lock.h"
#include "tests/patch/patch_engine.h"

namespace patch_bench {
namespace {

using wvtest::PatchEngine;
using wvtest::ValueProbe;

// A host parameter as the plug-in's shell makes one: its newest value is applied on the audio
// thread through the engine's parameter ring.
class HostParameter final : public QueuedParameter {
 public:
  explicit HostParameter(dsp_patch_parameter_base* parameter) : parameter_(parameter) {}
  void ApplyQueued() override { parameter_->SetNormalized(value.load(std::memory_order_relaxed)); }
  std::atomic<float> value{0.0f};

 private:
  dsp_patch_parameter_base* parameter_;
};

void BM_QueuedHostChangeToPins(benchmark::State& state) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  e.Start();
  e.Run(PatchEngine::kBlock);
  HostParameter host(p);
  wv::AudioThreadScope audio_thread;
  int i = 0;
  for (auto _ : state) {
    host.value.store(static_cast<float>(++i & 1), std::memory_order_relaxed);
    e.engine.QueueParameter(&host);
    e.engine.DrainParameterRing();
  }
  benchmark::DoNotOptimize(probe->PendingEventCount());
}
BENCHMARK(BM_QueuedHostChangeToPins);

void BM_ControllerDecodedToParameter(benchmark::State& state) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  p->SetAutomationId(0x02000007);
  PatchAutomatorDecoder decoder(128);
  e.Start();
  e.Run(PatchEngine::kBlock);
  wv::AudioThreadScope audio_thread;
  std::uint8_t message[3] = {0xB0, 7, 0};
  for (auto _ : state) {
    message[2] = static_cast<std::uint8_t>((message[2] + 1) & 0x7F);
    decoder.Decode(e.engine.GetNow(), message, 3, *e.manager);
  }
  benchmark::DoNotOptimize(probe->PendingEventCount());
}
BENCHMARK(BM_ControllerDecodedToParameter);

void BM_ControllerThroughPatchAutomator(benchmark::State& state) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  p->SetAutomationId(0x02000007);
  ug_base* automator = e.root.CreateModule(u"WV Patch Automator");
  e.Start();
  e.Run(PatchEngine::kBlock);
  wv::AudioThreadScope audio_thread;
  std::uint8_t message[3] = {0xB0, 7, 0};
  for (auto _ : state) {
    message[2] = static_cast<std::uint8_t>((message[2] + 1) & 0x7F);
    automator->PostPinEvent(automator->clock, ug_patch_automator::kMidiIn, DT_MIDI, message, 3);
    automator->DoProcess(automator->GetBlockPosition(), 0);  // handles the event at its time
  }
  benchmark::DoNotOptimize(probe->PendingEventCount());
}
BENCHMARK(BM_ControllerThroughPatchAutomator);

}  // namespace

}  // namespace patch_bench
