// "Multistage Env" on the module bench at every host block, its tables handed over by the fake
// envelope editor (the panel's editor does not exist yet): the default shape against the float32
// model of the counted ramps at 44.1 and 48 kHz, the table reading rules as one table, edits while
// the envelope runs, the overall level during a hold, the faults the hand-over and the reload
// mend, and the table rule and the publisher on their own.
#include <cmath>
#include <limits>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/signal/envelope_segments.h"
#include "modules/signal/ug_envelope_ms.h"
#include "tests/modules/signal/envelope_model.h"
#include "tests/modules/signal/envelope_rig.h"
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
struct Rig : EnvelopeRig<ug_envelope_ms> {
  explicit Rig(int host_block, float rate = 44100.0f, bool with_editor = true)
      : EnvelopeRig(host_block, rate, u"Multistage Env") {
    if (with_editor) {
      editor = bench.AttachDesignObject<FakeEnvelopeEditor>(envelope);
      editor->SetModule(envelope);
    }
  }
  FakeEnvelopeEditor* editor = nullptr;
};

class MultistageTest : public testing::TestWithParam<int> {};

// The default shape "(0.1,1.0)S(0.4,0.8)(1.0,0.0)": 0.1 s to 10 V, 0.3 s to 8 V, hold; after the
// fall 0.6 s to 0. The rest after Open is announced as a value; each later static hold announces
// ST_STOP (seen downstream as a stream that stops), and the module leaves the run list there.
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
    rig.Drive(u"Overall Level").Hold(1.0);
    rig.CheckNote(kRise, hold, [&](SampleTime fall) {
      std::vector<float> model(kRise, 0.0f);
      model.insert(model.end(), ramps[0].begin(), ramps[0].end());
      model.insert(model.end(), ramps[1].begin(), ramps[1].end());
      model.resize(fall, 0.8f);
      model.insert(model.end(), ramps[2].begin(), ramps[2].end());
      return model;
    });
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
    ASSERT_TRUE(SameSamples(s, model));
  }
}

// The held sustain level moves to an edited one at the edited slope, from the level held; the
// hand-over allocates and frees nothing on the audio thread, frees no table that is held, and
// old tables are freed on the editor's side as edits go on.
TEST_P(MultistageTest, EditMovesTheHeldSustainLevelAtTheNewSlope) {
  const float r = 44100.0f;
  Rig rig(GetParam(), r);
  rig.editor->Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));
  rig.Drive(u"Gate").Hold(0.1);
  rig.Drive(u"Overall Level").Hold(1.0);
  const auto& s = rig.Run(20000);  // holding at 8 V since 0.4 s
  ASSERT_EQ(s.back(), 0.8f);
  EXPECT_EQ(rig.editor->Takes(), 1);

  EnvelopeShape lower = DefaultEnvelopeShape();
  lower.points[1].level = 0.5f;
  const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(lower);
  const SampleTime edit = rig.bench.Now();
  rig.editor->Edit(lower);
  rig.Run(30000);
  std::vector<float> model(static_cast<std::size_t>(edit), 0.8f);
  AppendRampBy(model, 0.8f, 0.5f, Slope(table[1], r));
  EXPECT_NEAR(static_cast<double>(model.size() - edit), 0.3 / 0.5 * 0.3 * r, 1.0);
  model.resize(s.size(), 0.5f);
  ASSERT_TRUE(SameSamples(s, model, edit - 100));
  EXPECT_EQ(rig.envelope->CurrentSegment(), 1);
  EXPECT_FALSE(rig.bench.OnRunList(rig.envelope)) << "asleep in the new hold";

  // Many edits, each taken: the audio thread allocates and frees nothing, and the editor frees
  // the tables given back.
  for (int i = 0; i < 50; ++i) {
    lower.points[1].level = 0.5f + 0.001f * static_cast<float>(i);
    rig.editor->Edit(lower);
    rig.Run(rig.bench.HostBlock());
    EXPECT_EQ(rig.bench.Allocations(), 0);
  }
  EXPECT_EQ(rig.editor->AudioThreadAllocations(), 0);
  EXPECT_EQ(rig.editor->TablesFreedOnAudioThread(), 0);
  EXPECT_EQ(rig.editor->TablesFreedWhileHeld(), 0);
  EXPECT_GE(rig.editor->TablesFreed(), 45);
  EXPECT_LE(rig.editor->TableCount(), 2);
  EXPECT_EQ(rig.editor->Takes(), rig.editor->Releases() + 1) << "one table held";
}

// A table shortened while the envelope is past its new end puts the envelope on the new last
// segment, which moves from the level reached to its level (the gate is high: it holds there).
TEST_P(MultistageTest, ShortenedTablePutsTheEnvelopeOnItsLastSegment) {
  const float r = 44100.0f;
  Rig rig(GetParam(), r);
  rig.editor->Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));
  rig.Drive(u"Gate").Hold(0.1).Hold(0.0, 40000);
  rig.Drive(u"Overall Level").Hold(1.0);
  const auto& s = rig.Run(20000);
  ASSERT_EQ(rig.envelope->CurrentSegment(), 1);
  const EnvelopeShape one_point{{{0.2f, 0.5f}}, -1};
  const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(one_point);
  const SampleTime edit = rig.bench.Now();
  rig.editor->Edit(one_point);
  rig.Run(30000);
  EXPECT_EQ(rig.envelope->EndSegmentIndex(), 0);
  EXPECT_EQ(rig.envelope->CurrentSegment(), 0);
  std::vector<float> model(static_cast<std::size_t>(edit), 0.8f);
  AppendRampBy(model, 0.8f, 0.5f, Slope(table[0], r));
  model.resize(s.size(), 0.5f);
  ASSERT_TRUE(SameSamples(s, model, edit - 100)) << "the fall at 40000 changes nothing";
}

// A static change of "Overall Level" during a static hold leaves the output as it was (the hold
// keeps the overall level of its last all-static ramp); a streaming one is followed.
TEST_P(MultistageTest, OverallLevelDuringAStaticHold) {
  Rig rig(GetParam());
  rig.editor->Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));
  const auto overall = [](SampleTime t) { return 0.6f + 0.3f * std::sin(0.01f * t); };
  rig.Drive(u"Gate").Hold(0.1);
  rig.Drive(u"Overall Level").Hold(1.0).Hold(0.5, 20000).Stream(overall, 30000);
  const auto& s = rig.Run(40000);
  for (SampleTime t = 19000; t < 30000; ++t) ASSERT_EQ(s[t], 0.8f) << t;
  for (SampleTime t = 30000; t < 40000; ++t) ASSERT_EQ(s[t], overall(t) * 0.8f) << t;
  EXPECT_TRUE(rig.bench.OnRunList(rig.envelope));
}

// Without a table source (or before anything is published) the table is the terminating entry
// alone: the envelope rests at 0 whatever the gate does, and Open throws nothing.
TEST_P(MultistageTest, NoTableRestsAtZero) {
  for (const bool with_editor : {false, true}) {
    SCOPED_TRACE(with_editor ? "an editor that published nothing" : "no design object");
    Rig rig(GetParam(), 44100.0f, with_editor);
    rig.Drive(u"Gate").Hold(0.0).Hold(0.1, 10).Hold(0.0, 3000).Hold(0.1, 5000);
    const auto& s = rig.Run(8000);
    for (SampleTime t = 0; t < 8000; ++t) ASSERT_EQ(s[t], 0.0f) << t;
    ASSERT_EQ(rig.envelope->Segments().size(), 1u);
    EXPECT_EQ(rig.envelope->EndSegmentIndex(), 0);
    EXPECT_FALSE(rig.bench.OnRunList(rig.envelope));
  }
}

// After a note the envelope rests on the end segment; an edit that inserts a point before the
// sustain point makes that index the sustain segment. With the gate low nothing moves: no blip.
TEST_P(MultistageTest, EditAfterTheNoteMakesNoBlip) {
  Rig rig(GetParam());
  rig.editor->Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));
  rig.Drive(u"Gate").Hold(0.1).Hold(0.0, 20000);
  const auto& s = rig.Run(50000);
  ASSERT_EQ(s.back(), 0.0f);
  ASSERT_EQ(rig.envelope->CurrentSegment(), 2);
  EnvelopeShape inserted = DefaultEnvelopeShape();
  inserted.points.insert(inserted.points.begin() + 1, EnvelopePoint{0.2f, 0.9f});
  inserted.sustain_point = 2;
  rig.editor->Edit(inserted);
  rig.Run(20000);
  ASSERT_EQ(rig.envelope->SustainSegment(), 2);
  for (SampleTime t = 49000; t < 70000; ++t) ASSERT_EQ(s[t], 0.0f) << t;
}

// A nearly flat segment entered from far away (1e-5 per second with 0.5 to go: 2.2e9 samples)
// is long: the sample count saturates instead of overflowing into a one-sample jump. Entries with
// NaN or infinite fields run one sample and read nothing out of range.
TEST_P(MultistageTest, ExtremeEntries) {
  Rig rig(GetParam());
  rig.editor->Publish({{0.5f, 1e-5f, 1}, kTerminatingSegment});
  rig.Drive(u"Gate").Hold(0.1);
  rig.Drive(u"Overall Level").Hold(1.0);
  const auto& s = rig.Run(5000);
  EXPECT_GT(s[4999], s[0]);
  EXPECT_LT(s[4999], 1e-5f);
  EXPECT_EQ(rig.envelope->CurrentSegment(), 0);

  Rig odd(GetParam());
  odd.editor->Publish({{kNaN, 3.0f, 0},
                       {0.5f, kNaN, 0},
                       {0.25f, std::numeric_limits<float>::infinity(), 0},
                       {0.75f, -2.0f, 1},
                       kTerminatingSegment});
  odd.Drive(u"Gate").Hold(0.1);
  odd.Drive(u"Overall Level").Hold(1.0);
  const auto& o = odd.Run(40000);
  EXPECT_EQ(o[1], 0.5f);
  EXPECT_EQ(o[2], 0.25f);
  EXPECT_EQ(o[39999], 0.75f) << "a negative rate is taken as its size";
  EXPECT_NEAR(static_cast<double>(FirstAt(o, 0.75f)), 3 + 0.5 * 44100.0 / 2.0, 2.0);
}

// Voices: "Midi to CV" feeds the gate of a polyphonic envelope. An edit during the notes reaches
// every voice clone (code 7 reaches the master, which passes it on in the same block); each
// voice keeps the level it has and continues on the new table.
TEST_P(MultistageTest, EditReachesEveryVoiceAndEachKeepsItsLevel) {
  const float r = 44100.0f;
  ModuleBench bench(GetParam(), r);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* source = bench.AddAs<ug_midi_to_cv>(u"Midi to CV");
  Driver& midi = bench.Drive(source, u"MIDI In");
  auto* envelope = bench.AddAs<ug_envelope_ms>(u"Multistage Env");
  auto* editor = bench.AttachDesignObject<FakeEnvelopeEditor>(envelope);
  editor->SetModule(envelope);
  editor->Publish(BuildEnvelopeSegmentTable(DefaultEnvelopeShape()));
  bench.Connect(source->GetPlug(ug_midi_to_cv::kGate), bench.Pin(envelope, u"Gate"));
  auto logs = std::make_shared<VoiceTap::Logs>();
  auto* tap = bench.Add<VoiceTap>(logs);
  bench.Connect(bench.Pin(envelope, u"Signal Out"), tap->GetPlug(VoiceTap::kGate));

  bench.Record(envelope, u"Signal Out");
  bench.Drive(envelope, u"Overall Level").Hold(1.0);
  ApplyDeclaredDefaults(source);
  ApplyDeclaredDefaults(envelope);
  bench.Root().SetPolyphony(4);
  bench.Root().SetPolyphonyReserve(0);
  // Three notes: two holding at 8 V by the edit, one still rising.
  midi.Send(1000, {0x90, 60, 100});
  midi.Send(3000, {0x90, 64, 100});
  midi.Send(21000, {0x90, 67, 100});
  bench.Run(22000);
  const std::vector<ug_envelope_ms*> instances = bench.ModulesOf<ug_envelope_ms>();
  ASSERT_GE(instances.size(), 4u);

  EnvelopeShape edited = DefaultEnvelopeShape();
  edited.points[0].level = 0.6f;  // the rise now ends at 6 V
  edited.points[1].level = 0.4f;  // and the hold at 4 V
  const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(edited);
  const SampleTime edit = bench.Now();
  editor->Edit(edited);
  bench.Run(30000);
  // The voices that play took the new table; the free one, asleep, takes it when it wakes.
  int asleep = 0;
  for (const ug_envelope_ms* instance : instances) {
    if (instance->IsAsleep()) {
      ++asleep;
      EXPECT_EQ(instance->Segments()[1].level, 0.8f);
    } else {
      EXPECT_EQ(instance->Segments()[1].level, 0.4f);
    }
  }
  EXPECT_EQ(asleep, 1);
  int holding = 0;
  int rising = 0;
  for (const auto& [voice, log] : *logs) {
    const float before = log.At(VoiceTap::kGate, edit - 1);
    const float at = log.At(VoiceTap::kGate, edit);
    const float after = log.At(VoiceTap::kGate, edit + 29000);
    if (before == 0.8f) {
      ++holding;
      // From the held level towards the new sustain level at the new slope, landing on it.
      EXPECT_EQ(at, 0.8f - Slope(table[1], r)) << voice;
      EXPECT_EQ(after, 0.4f) << voice;
    } else if (before > 0.0f) {
      ++rising;
      // Still rising from the level reached, now towards 6 V: it keeps its level.
      EXPECT_NEAR(at, before + Slope(table[0], r), 1e-5) << voice;
      EXPECT_EQ(after, 0.4f) << voice;
    }
  }
  EXPECT_EQ(holding, 2);
  EXPECT_EQ(rising, 1);
  EXPECT_EQ(editor->TablesFreedWhileHeld(), 0);
  EXPECT_EQ(bench.Allocations(), 0);

  midi.Send(bench.Now() + 100, {0x90, 72, 100});
  bench.Run(10000);
  for (const ug_envelope_ms* instance : instances) {
    EXPECT_FALSE(instance->IsAsleep());
    EXPECT_EQ(instance->Segments()[1].level, 0.4f);
  }
  EXPECT_EQ(editor->Takes(), editor->Releases() + 4) << "each instance holds one table";
}

// The table rule as one table of shapes: one entry per point (rate = |Δlevel| / dt, dt at least
// 0.0001, NaN too; the first point from (0 s, 0)), kind 1 for the sustain point and 2 for the
// last, then the terminating entry {0, 10, 2}.
TEST(EnvelopeSegmentTableTest, TableRule) {
  struct Case {
    const char* name;
    EnvelopeShape shape;
    std::vector<ug_env_seg> expected;
  };
  const float nan_time = kNaN;
  const Case cases[] = {
      {"the default shape",
       DefaultEnvelopeShape(),
       {{1.0f, 1.0f / 0.1f, 0},
        {0.8f, std::fabs(0.8f - 1.0f) / std::fabs(0.4f - 0.1f), 1},
        {0.0f, 0.8f / std::fabs(1.0f - 0.4f), 2},
        {0.0f, 10.0f, 2}}},
      {"two points at one time, a time step below 0.0001, a NaN time",
       {{{0.5f, 0.5f}, {0.5f, -0.5f}, {0.50001f, 0.0f}, {nan_time, 1.0f}, {2.0f, 0.25f}}, -1},
       {{0.5f, 0.5f / 0.5f, 0},
        {-0.5f, 1.0f / 0.0001f, 0},
        {0.0f, 0.5f / 0.0001f, 0},
        {1.0f, 1.0f / 0.0001f, 0},
        {0.25f, 0.75f / 0.0001f, 2},
        {0.0f, 10.0f, 2}}},
      {"the sustain mark on the last point gives way to kind 2",
       {{{0.2f, 1.0f}, {0.6f, 0.5f}}, 1},
       {{1.0f, 1.0f / 0.2f, 0}, {0.5f, 0.5f / std::fabs(0.6f - 0.2f), 2}, {0.0f, 10.0f, 2}}},
      {"no points: the terminating entry alone", {{}, 0}, {{0.0f, 10.0f, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ug_env_seg> table = BuildEnvelopeSegmentTable(c.shape);
    ASSERT_EQ(table.size(), c.expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].level, c.expected[i].level) << i;
      EXPECT_FLOAT_EQ(table[i].rate, c.expected[i].rate) << i;
      EXPECT_EQ(table[i].kind, c.expected[i].kind) << i;
    }
  }
}

// The publisher frees a table only when it is not the newest and nobody holds it; an empty table
// becomes the terminating entry, a huge one is cut to what 16-bit segment indices reach.
TEST(EnvelopeSegmentTableTest, PublisherFreesOnlyTablesNobodyHoldsOrCanTake) {
  EnvelopeSegmentPublisher publisher;
  EXPECT_EQ(publisher.TakeNewestSegments(), nullptr);
  const EnvelopeSegmentTable* first = publisher.Publish({});
  ASSERT_EQ(first->Entries().size(), 1u);
  EXPECT_EQ(first->Entries()[0].rate, 10.0f);
  EXPECT_EQ(publisher.TakeNewestSegments(), first);
  EXPECT_EQ(first->Holders(), 1);

  const EnvelopeSegmentTable* second = publisher.Publish({{0.5f, 1.0f, 2}});
  const EnvelopeSegmentTable* third = publisher.Publish({{0.25f, 1.0f, 2}});
  EXPECT_EQ(publisher.TableCount(), 2) << "the unheld second is gone, the held first stays";
  EXPECT_EQ(first->Holders(), 1);
  publisher.ReleaseSegments(first);
  EXPECT_EQ(publisher.Collect(), 1);
  EXPECT_EQ(publisher.TableCount(), 1) << "the newest stays, held or not";
  EXPECT_EQ(publisher.TakeNewestSegments(), third);
  publisher.ReleaseSegments(third);
  (void)second;

  std::vector<ug_env_seg> huge(kMaxSegmentTableEntries + 10, ug_env_seg{0.5f, 1.0f, 0});
  EXPECT_EQ(publisher.Publish(std::move(huge))->Entries().size(), kMaxSegmentTableEntries);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MultistageTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace multistage_test
}  // namespace wvtest
