// What the voice combiner's sum costs per voice-sample: "Voice Combiner" summing 16 and 64
// streaming voices over one sub-block of 96 samples, as ug_adder2 sums (input-major: one pass per
// input over the block), beside the same additions made sample-major (all inputs of one sample,
// then the next sample) for comparison. Both give the same bits; the input-major passes load,
// add and store whole vectors, the sample-major loop walks the input table once per sample.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/samp_block.h"
#include "engine/uplug.h"
#include "engine/wv_audio_master.h"
#include "modules/voices/ug_voice_combiner.h"

namespace adder_bench {
namespace {

constexpr int kBlock = 96;

// `voices` streaming outputs wired into one combiner, opened and summing.
struct CombinerRig {
  explicit CombinerRig(int voices) {
    engine.SetBlockSize(kBlock);
    combiner.master = &engine;
    combiner.SetupFromModuleInfo(nullptr);
    for (int v = 0; v < voices; ++v) {
      auto owner = std::make_unique<ug_base>(&engine);
      UPlug* out = owner->AddPlug(std::make_unique<UPlug>(owner.get(), DR_OUT, DT_AUDIO));
      out->CreateValueStorage(kBlock);
      out->GetSampleBlock()->SetAll(0.001f * static_cast<float>(v + 1));
      combiner.AddSource(out);
      sources.push_back(std::move(owner));
    }
    combiner.Open();
    for (int i = 1; i < combiner.GetPlugCount(); ++i) combiner.GetPlug(i)->state = ST_RUN;
    combiner.OnPlugStateChange(0, nullptr, ST_RUN);
    for (int i = combiner.GetPlugCount() - 1; i >= 1; --i) {
      inputs.push_back(combiner.GetPlug(i)->GetSamplePtr());
    }
    out = combiner.GetPlug(ug_adder2::kOut)->GetSamplePtr();
  }
  ~CombinerRig() { engine.RemoveFromRunList(&combiner); }

  WvAudioMaster engine;
  std::vector<std::unique_ptr<ug_base>> sources;
  ug_voice_combiner combiner;
  std::vector<float*> inputs;  // highest pin first, as the combiner's table
  float* out = nullptr;
};

void ReportPerVoiceSample(benchmark::State& state, int voices) {
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * voices * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VoiceCombinerSum(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  CombinerRig rig(voices);
  for (auto _ : state) {
    rig.combiner.ProcessSum(0, kBlock);
    benchmark::DoNotOptimize(rig.out[kBlock - 1]);
  }
  ReportPerVoiceSample(state, voices);
}
BENCHMARK(BM_VoiceCombinerSum)->Arg(16)->Arg(64);

// The same additions in the same order, one sample at a time.
void BM_SampleMajorSumReference(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  CombinerRig rig(voices);
  const int last = voices - 1;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      float sum = rig.inputs[0][i];
      for (int k = last; k >= 1; --k) sum += rig.inputs[k][i];
      rig.out[i] = sum;
    }
    benchmark::DoNotOptimize(rig.out[kBlock - 1]);
  }
  ReportPerVoiceSample(state, voices);
}
BENCHMARK(BM_SampleMajorSumReference)->Arg(16)->Arg(64);

}  // namespace

}  // namespace adder_bench
