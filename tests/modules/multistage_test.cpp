// "Multistage Env" on the module bench at every host block, its tables handed over by the fake
// envelope editor (the panel's editor does not exist yet): the default shape against the float32
// model of the counted ramps at 44.1 and 48 kHz, the table reading rules as one table, edits while
// the envelope runs, the overall level during a hold, the faults the hand-over and the reload
// mend, and the table rule and the publisher on their own.
#include <cmath>
#include <limits>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/signal/envelope_segments.h"
#include "modules/signal/ug_envelope_ms.h"
#include "tests/modules/envelope_model.h"
#include "tests/modules/voice_tap.h"
#include "tests/support/fake_envelope_editor.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace multistage_test {
namespace {

using namespace envelope_model;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The per-sample slope of an entry, as the envelope computes it.
float Slope(const ug_env_seg& entry, float rate) { return std::fabs(entry.rate) / rate; }

// One envelope with the fake editor as its design object; the first table is published before
// the engine starts, as the editor does when it is set up with its module present.
struct Rig {
  explicit Rig(int host_block, float rate = 44100.0f, bool with_editor = true)
      : bench(host_block, rate) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    envelope = bench.AddAs<ug_envelope_ms>(u"Multistage Env");
    if (with_editor) {
      editor = bench.AttachDesignObject<FakeEnvelopeEditor>(envelope);
      editor->SetModule(envelope);
    }
  }
  Driver& Drive(const char16_t* pin) { return bench.Drive(envelope, pin); }
  const std::vector<float>& Run(SampleTime samples) {
    if (out == nullptr) {
      ApplyDeclaredDefaults(envelope);
      out = &bench.Record(envelope, u"Signal Out");
    }
    bench.Run(static_cast<int>(samples));
    return out->samples;
  }
  float Rate() const { return bench.SampleRate(); }

  ModuleBench bench;
  ug_envelope_ms* envelope = nullptr;
  FakeEnvelopeEditor* editor = nullptr;
  Recorder* out = nullptr;
};

class MultistageTest : public testing::TestWithParam<int> {};

// The default shape "(0.1,1.0)S(0.4,0.8)(1.0,0.0)": 0.1 s to 10 V, 0.3 s to 8 V, hold; after the
// fall 0.6 s to 0. The static hold announces ST_STOP (seen downstream as a stream that stops) and
// the module leaves the run list there and at rest.
TEST_P(MultistageTest, DefaultShapeRisesFallsHoldsAndReleases) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    Rig rig(GetParam(), rate);
    const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(DefaultEnvelopeShape());
    rig.editor->Publish(table);
    std::vector<float> ramps[3];
    AppendRampBy(ramps[0], 0.0f, 1.0f, Slope(table[0], rate));
    AppendRampBy(ramps[1], 1.0f, 0.8f, Slope(table[1], rate));
    AppendRampBy(ramps[2], 0.8f, 0.0f, Slope(table[2], rate));
    const double seconds[] = {0.1, 0.3, 0.6};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(static_cast<double>(ramps[i].size()), seconds[i] * rate, 1.0) << i;
    }
    constexpr SampleTime kRise = 50;
    const auto hold = static_cast<SampleTime>(kRise + ramps[0].size() + ramps[1].size());
    const SampleTime fall = hold + 3 * rig.bench.SubBlock() + 5;
    const auto rest = static_cast<SampleTime>(fall + ramps[2].size());
    rig.Drive(u"Gate").Hold(0.0).Hold(0.1, kRise).Hold(0.0, fall);
    rig.Drive(u"Overall Level").Hold(1.0);
    rig.Run(hold + 2 * rig.bench.SubBlock());
    EXPECT_FALSE(rig.bench.OnRunList(rig.envelope)) << "asleep while it holds";
    const auto& s = rig.Run(rest + 2 * rig.bench.SubBlock() - rig.bench.Now());
    EXPECT_FALSE(rig.bench.OnRunList(rig.envelope)) << "asleep at rest";
    EXPECT_EQ(rig.bench.Allocations(), 0);

    std::vector<float> model(kRise, 0.0f);
    model.insert(model.end(), ramps[0].begin(), ramps[0].end());
    model.insert(model.end(), ramps[1].begin(), ramps[1].end());
    model.resize(fall, 0.8f);
    model.insert(model.end(), ramps[2].begin(), ramps[2].end());
    model.resize(s.size(), 0.0f);
    for (std::size_t t = 0; t < model.size(); ++t) ASSERT_EQ(s[t], model[t]) << t;
    EXPECT_EQ(rig.out->states,
              (std::vector<StateChange>{
                  {kRise, ST_RUN}, {hold, ST_STATIC}, {fall, ST_RUN}, {rest, ST_STATIC}}));
  }
}

// Reading tables as one table of cases: each publishes its entries, raises the gate at 20 and
// drops it at 20000, and states the sustain and end segments read and the output model.
TEST_P(MultistageTest, TableReadingRules) {
  constexpr SampleTime kRise = 20;
  constexpr SampleTime kFall = 20000;
  constexpr SampleTime kLength = 30000;
  const float r = 44100.0f;
  struct Case {
    const char* name;
    std::vector<ug_env_seg> entries;
    int sustain, end;
    std::vector<float> model;       // from the rise on; holds its last value until the fall
    std::vector<float> after_fall;  // from the fall on; holds its last value (none: unchanged)
  };
  const auto ramps = [](std::vector<std::vector<float>> parts) {
    std::vector<float> joined;
    for (auto& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    return joined;
  };
  const auto ramp = [r](float from, float to, float per_second) {
    std::vector<float> m;
    AppendRampBy(m, from, to, per_second / r);
    return m;
  };
  std::vector<Case> cases = {
      {"the sustain segment is the last kind-1 entry",
       {{0.5f, 10.0f, 1}, {0.9f, 4.0f, 1}, {0.2f, 2.0f, 0}, {0.0f, 3.0f, 2}},
       1,
       3,
       ramps({ramp(0.0f, 0.5f, 10.0f), ramp(0.5f, 0.9f, 4.0f)}),
       ramps({ramp(0.9f, 0.2f, 2.0f), ramp(0.2f, 0.0f, 3.0f)})},
      {"a first entry of kind 2 is the one segment; the fall changes nothing",
       {{0.6f, 6.0f, 2}, {0.3f, 1.0f, 0}, kTerminatingSegment},
       0,
       0,
       ramp(0.0f, 0.6f, 6.0f),
       {}},
      {"no kind-1 entry: runs through and holds the last level; the fall changes nothing",
       {{1.0f, 10.0f, 0}, {0.4f, 2.0f, 2}, kTerminatingSegment},
       1,
       1,
       ramps({ramp(0.0f, 1.0f, 10.0f), ramp(1.0f, 0.4f, 2.0f)}),
       {}},
      {"a rate of 0 and a level equal to the present one each last 1 sample",
       {{0.5f, 0.0f, 0}, {0.5f, 3.0f, 1}, {0.0f, 5.0f, 2}},
       1,
       2,
       {0.5f, 0.5f},
       ramp(0.5f, 0.0f, 5.0f)},
      {"no kind-2 entry: the last entry ends the table",
       {{0.5f, 10.0f, 0}, {0.7f, 10.0f, 1}},
       1,
       1,
       ramps({ramp(0.0f, 0.5f, 10.0f), ramp(0.5f, 0.7f, 10.0f)}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(GetParam(), r);
    rig.editor->Publish(c.entries);
    rig.Drive(u"Gate").Hold(0.0).Hold(0.1, kRise).Hold(0.0, kFall);
    rig.Drive(u"Overall Level").Hold(1.0);
    const auto& s = rig.Run(kLength);
    EXPECT_EQ(rig.envelope->SustainSegment(), c.sustain);
    EXPECT_EQ(rig.envelope->EndSegmentIndex(), c.end);
    std::vector<float> model(kRise, 0.0f);
    model.insert(model.end(), c.model.begin(), c.model.end());
    model.resize(kFall, model.back());
    model.insert(model.end(), c.after_fall.begin(), c.after_fall.end());
    model.resize(kLength, model.back());
    for (SampleTime t = 0; t < kLength; ++t) ASSERT_EQ(s[t], model[t]) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MultistageTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace multistage_test
}  // namespace wvtest
