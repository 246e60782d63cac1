// What the envelopes cost per voice-sample on the per-clone road: 16 envelopes in one container,
// run by the engine in 512-sample host blocks at 44.1 kHz, their pins holding the defaults a
// design gives them.
// - BM_AdsrRamp, BM_EightStageRamp, BM_MultistageRamp: every envelope in a counted ramp (a first
//   segment at 20 V, or a table whose first slope is 1e-4 per second, lasts hours), all pins
//   static: one addition per sample. Target: under 2 ns.
// - BM_AdsrHoldAsleep, BM_EightStageHoldAsleep, BM_MultistageHoldAsleep: every envelope holding
//   its sustain level, asleep off the run list: the engine's block alone. Target: nothing
//   measurable.
// - BM_MultistageTakeTable: one "Multistage Env" in its first segment takes a new table on code 7
//   (from two published tables in turn), gives back the old one and re-plans the segment.
//   Target: 1 us, no allocation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/signal/envelope_segments.h"
#include "modules/signal/ug_8_stage.h"
#include "modules/signal/ug_adsr.h"
#include "modules/signal/ug_envelope_ms.h"

namespace envelope_bench {
namespace {

constexpr int kHostBlock = 512;
constexpr int kEnvelopes = 16;

// The design object of the multistage envelopes: two publishers, each with one table; takes
// alternate between them when `alternate` is set.
class BenchSegmentSource final : public IModuleDesignObject, public IEnvelopeSegmentSource {
 public:
  BenchSegmentSource(std::vector<ug_env_seg> first, std::vector<ug_env_seg> second) {
    first_.Publish(std::move(first));
    second_.Publish(std::move(second));
  }
  std::u16string GetTitle() const override { return u"Multistage Env"; }
  int GetHandle() const override { return 0; }
  std::atomic<bool>& RefreshPending() override { return pending_; }
  const EnvelopeSegmentTable* TakeNewestSegments() noexcept override {
    use_second_ = alternate && !use_second_;
    return (use_second_ ? second_ : first_).TakeNewestSegments();
  }
  void ReleaseSegments(const EnvelopeSegmentTable* table) noexcept override {
    first_.ReleaseSegments(table);  // either publisher only moves the table's own count
  }
  bool alternate = false;

 private:
  EnvelopeSegmentPublisher first_;
  EnvelopeSegmentPublisher second_;
  std::atomic<bool> pending_{false};
  bool use_second_ = false;
};

// 16 envelopes of the type, each pin at its declared default unless `pin_texts` names it; a
// multistage envelope gets `source` as its design object.
void RunEnvelopes(benchmark::State& state, const char16_t* type,
                  std::vector<std::pair<int, const char16_t*>> pin_texts,
                  BenchSegmentSource* source = nullptr) {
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
      ug_base* envelope = root.CreateModule(type);
      envelope->designObject = source;
      kit::PinList declared;
      envelope->ListInterface(declared);
      for (std::size_t p = 0; p < declared.size(); ++p) {
        UPlug* plug = envelope->FindPlugById(static_cast<int>(p));
        if (plug == nullptr || plug->direction != DR_IN) continue;
        std::u16string text = declared[p]->GetDefaultRef();
        for (const auto& [pin, replacement] : pin_texts) {
          if (pin == static_cast<int>(p)) text = replacement;
        }
        plug->SetDefault(text);
      }
      envelopes.push_back(envelope);
    }
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);
    engine.SetRunning(true);
    ScopedFpuGuard fpu;
    engine.ProcessBlock(44100);  // past the first segments of the hold cases
    for (auto _ : state) engine.ProcessBlock(kHostBlock);
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kEnvelopes * kHostBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["level"] = static_cast<ug_envelope_base*>(envelopes[0])->Level();
    engine.SetRunning(false);
    root.Close();
  }
}

void BM_AdsrRamp(benchmark::State& state) {
  RunEnvelopes(state, u"ADSR", {{ug_adsr::kAttack, u"20"}});
}
BENCHMARK(BM_AdsrRamp);

void BM_AdsrHoldAsleep(benchmark::State& state) { RunEnvelopes(state, u"ADSR", {}); }
BENCHMARK(BM_AdsrHoldAsleep);

void BM_EightStageRamp(benchmark::State& state) {
  RunEnvelopes(state, u"8 Stage Env", {{ug_8_stage::RatePin(0), u"20"}});
}
BENCHMARK(BM_EightStageRamp);

void BM_EightStageHoldAsleep(benchmark::State& state) { RunEnvelopes(state, u"8 Stage Env", {}); }
BENCHMARK(BM_EightStageHoldAsleep);

void BM_MultistageRamp(benchmark::State& state) {
  BenchSegmentSource source({{1.0f, 1e-4f, 0}, kTerminatingSegment}, {kTerminatingSegment});
  RunEnvelopes(state, u"Multistage Env", {}, &source);
}
BENCHMARK(BM_MultistageRamp);

void BM_MultistageHoldAsleep(benchmark::State& state) {
  const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(DefaultEnvelopeShape());
  BenchSegmentSource source(table, table);
  RunEnvelopes(state, u"Multistage Env", {}, &source);
}
BENCHMARK(BM_MultistageHoldAsleep);

void BM_MultistageTakeTable(benchmark::State& state) {
  EnvelopeShape lower = DefaultEnvelopeShape();
  lower.points[1].level = 0.5f;
  BenchSegmentSource source(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()),
                            BuildEnvelopeSegmentTable(lower));
  WvAudioMaster engine;
  engine.SetBlockSize(kHostBlock);
  engine.SetSampleRate(44100.0f);
  ug_envelope_ms envelope;
  envelope.master = &engine;
  envelope.designObject = &source;
  envelope.CreatePlugsFromInterface();
  envelope.OnPlugsCreated();
  engine.Start(nullptr);
  engine.SetRunning(true);
  envelope.Open();
  envelope.OnGate(1.0f);
  source.alternate = true;
  for (auto _ : state) envelope.OnNotify(ug_envelope_ms::kNotifyNewTable, 0);
  state.counters["level"] = envelope.Level();
  engine.SetRunning(false);
}
BENCHMARK(BM_MultistageTakeTable);

}  // namespace

}  // namespace envelope_bench
