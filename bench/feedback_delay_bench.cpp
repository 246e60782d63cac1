// What "Feedback Delay" costs. Targets: one copy per sample, under 0.5 ns, while "Audio In"
// streams; nothing while it holds (both halves asleep).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/module_rig.h"
#include "engine/ug_container.h"
#include "modules/signal/ug_feedback_delay.h"
#include "tests/modules/signal/feedback_delay_pair.h"
#include "tests/support/test_modules.h"

namespace feedback_delay_bench {
namespace {

using Rig = wvbench::ModuleRig;

// The input half and its output half, joined as the design object joins them.
ug_feedback_delay* AddPair(Rig& rig) {
  auto* in = dynamic_cast<ug_feedback_delay*>(rig.Add(u"Feedback Delay"));
  if (in != nullptr) wvtest::JoinOutputHalf(in, *rig.root);
  return in;
}

// A streaming input copied into the output half's block.
void BM_FeedbackDelayCopy(benchmark::State& state) {
  Rig rig;
  ug_feedback_delay* in = AddPair(rig);
  if (in == nullptr) {
    state.SkipWithError("no Feedback Delay");
    return;
  }
  rig.StreamInto(in, ug_feedback_delay::kAudioIn, [](long n) { return 0.001f * (n % 1000); });
  rig.Start();
  if (in->GetProcess() !=
      static_cast<ug_base::ProcessFunction>(&ug_feedback_delay::CopyToPartner)) {
    state.SkipWithError("not copying");
    return;
  }
  Rig::MeasureProcess(state, in);
}
BENCHMARK(BM_FeedbackDelayCopy);

// 100 pairs whose input holds 0: both halves asleep. What a 512-sample block costs per pair and
// sample.
void BM_FeedbackDelayAsleep(benchmark::State& state) {
  Rig rig;
  constexpr int kPairs = 100;
  std::vector<ug_feedback_delay*> pairs;
  for (int m = 0; m < kPairs; ++m) {
    ug_feedback_delay* in = AddPair(rig);
    if (in == nullptr) {
      state.SkipWithError("no Feedback Delay");
      return;
    }
    rig.bench.Drive(in->GetPlug(ug_feedback_delay::kAudioIn)).Hold(0.0);
    pairs.push_back(in);
  }
  rig.MeasureAsleep(state, kPairs);
  for (ug_feedback_delay* in : pairs) {
    if (!in->suspended || !in->Partner()->suspended) state.SkipWithError("a half is awake");
  }
}
BENCHMARK(BM_FeedbackDelayAsleep);

}  // namespace
}  // namespace feedback_delay_bench
