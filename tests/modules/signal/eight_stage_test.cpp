// "8 Stage Env" on the module bench at every host block: its defaults against the float32 model
// of the counted ramps at 44.1 and 48 kHz, "Sus Seg" and "End Seg" as one table of settings
// (changes while running included), and hostile enum values, which must behave as their limited
// counterparts without reading past the segment arrays (AddressSanitizer).
#include <functional>
#include <string>
#include <vector>

#include "modules/signal/ug_8_stage.h"
#include "tests/modules/signal/envelope_model.h"
#include "tests/modules/signal/envelope_rig.h"

namespace wvtest {
namespace eight_stage_test {
namespace {

using namespace envelope_model;

struct Rig : EnvelopeRig<ug_8_stage> {
  explicit Rig(int host_block, float rate = 44100.0f)
      : EnvelopeRig(host_block, rate, u"8 Stage Env") {}
};

// The segments of the defaults, each from where the previous one ends.
void Segment(std::vector<float>& m, int i, float rate) {
  switch (i) {
    case 0:
      AppendRamp(m, 0.0f, 1.0f, Volts(2), rate);
      break;
    case 1:
      AppendRamp(m, 1.0f, Volts(6), Volts(5), rate);
      break;
    case 2:
      AppendRamp(m, Volts(6), Volts(8), Volts(6), rate);
      break;
    case 3:
      AppendRamp(m, Volts(8), Volts(2), Volts(3), rate);
      break;
    case 4:
      AppendRamp(m, Volts(2), 0.0f, Volts(6), rate);
      break;
    default:
      break;
  }
}
int SegmentSamples(int i, float rate) {
  std::vector<float> m;
  Segment(m, i, rate);
  return static_cast<int>(m.size());
}

class EightStageTest : public testing::TestWithParam<int> {};

// Defaults, gate held then dropped: 39.4 ms to 10 V, 126 ms to 6 V, 126 ms to 8 V, hold at 8 V;
// after the fall 47.2 ms to 2 V, then 126 ms to 0 at "Rate 4"; exact against the model, asleep
// in the hold and at rest.
TEST_P(EightStageTest, DefaultsRunFiveSegmentsAndHoldAtTheThird) {
  struct Expected {
    double ms, distance, rate_volts;
  };
  const Expected expected[] = {
      {39.4, 1.0, 2}, {126.0, 0.4, 5}, {126.0, 0.2, 6}, {47.2, 0.6, 3}, {126.0, 0.2, 6}};
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    Rig rig(GetParam(), rate);
    for (int i = 0; i < 5; ++i) {
      const Expected& e = expected[i];
      EXPECT_NEAR(SegmentSamples(i, rate), e.distance * LawSeconds(Volts(e.rate_volts)) * rate, 1.0)
          << "segment " << i;
      EXPECT_NEAR(SegmentSamples(i, rate) * 1000.0 / rate, e.ms, 0.05) << "segment " << i;
    }
    constexpr SampleTime kRise = 50;
    const SampleTime hold =
        kRise + SegmentSamples(0, rate) + SegmentSamples(1, rate) + SegmentSamples(2, rate);
    rig.CheckNote(kRise, hold, [rate](SampleTime fall) {
      std::vector<float> model(kRise, 0.0f);
      for (int i = 0; i < 3; ++i) Segment(model, i, rate);
      model.resize(fall, Volts(8));
      for (int i = 3; i < 5; ++i) Segment(model, i, rate);
      return model;
    });
  }
}

// "Sus Seg" and "End Seg" as one table: each case sets the pins (some while the envelope runs),
// raises the gate at 50 and drops it at `fall`, and names the segments the model runs. A change
// takes effect at the next boundary: a new end segment at or below the running one ramps to 0 at
// its own rate from where the running segment ends.
TEST_P(EightStageTest, SustainAndEndSegmentSettings) {
  constexpr SampleTime kRise = 50;
  constexpr SampleTime kLength = 40000;
  const float r = 44100.0f;
  const SampleTime in_segment_0 = kRise + 100;
  const SampleTime in_segment_1 = kRise + SegmentSamples(0, r) + 100;
  const SampleTime in_segment_2 = kRise + SegmentSamples(0, r) + SegmentSamples(1, r) + 100;
  struct Change {
    const char16_t* pin;
    double value;
    SampleTime at;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    SampleTime fall;
    // Appends the model from the rise on.
    std::function<void(std::vector<float>&, SampleTime fall)> model;
  };
  const auto hold_until = [](std::vector<float>& m, SampleTime fall, float level) {
    m.resize(static_cast<std::size_t>(fall), level);
  };
  const Case cases[] = {
      {"End Seg 0: the rise ramps from the present level (0) to 0",
       {{u"End Seg", 0, 0}},
       20000,
       [](std::vector<float>& m, SampleTime) { m.push_back(0.0f); }},
      {"Sus Seg None: runs through to End Seg and rests; the fall changes nothing",
       {{u"Sus Seg", 10, 0}},
       30000,
       [](std::vector<float>& m, SampleTime) {
         for (int i = 0; i < 5; ++i) Segment(m, i, 44100.0f);
       }},
      {"Sus Seg moved to 1 during segment 0: holds at 6 V, then runs 2, 3 and 4",
       {{u"Sus Seg", 1, in_segment_0}},
       20000,
       [&](std::vector<float>& m, SampleTime fall) {
         Segment(m, 0, r);
         Segment(m, 1, r);
         hold_until(m, fall, Volts(6));
         AppendRamp(m, Volts(6), Volts(8), Volts(6), r);
         Segment(m, 3, r);
         Segment(m, 4, r);
       }},
      {"End Seg moved to 2 during segment 1: segment 2 ramps to 0 at Rate 2, no hold",
       {{u"End Seg", 2, in_segment_1}},
       30000,
       [&](std::vector<float>& m, SampleTime) {
         Segment(m, 0, r);
         Segment(m, 1, r);
         AppendRamp(m, Volts(6), 0.0f, Volts(6), r);
       }},
      {"End Seg moved to 1 during segment 2: segment 2 ends, then 1 ramps to 0 at Rate 1",
       {{u"End Seg", 1, in_segment_2}},
       30000,
       [&](std::vector<float>& m, SampleTime) {
         for (int i = 0; i < 3; ++i) Segment(m, i, r);
         AppendRamp(m, Volts(8), 0.0f, Volts(5), r);
       }},
      {"End Seg moved to 0 during segment 0: it ends at 10 V, then ramps to 0 at Rate 0",
       {{u"End Seg", 0, in_segment_0}},
       30000,
       [&](std::vector<float>& m, SampleTime) {
         Segment(m, 0, r);
         AppendRamp(m, 1.0f, 0.0f, Volts(2), r);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(GetParam(), r);
    rig.Drive(u"Gate").Hold(0.0).Hold(0.1, kRise).Hold(0.0, c.fall);
    for (const Change& change : c.changes) {
      // The pin holds its default until the change.
      const double initial = std::u16string_view(change.pin) == u"Sus Seg" ? 2 : 4;
      rig.Drive(change.pin).Hold(initial).Hold(change.value, change.at);
    }
    const auto& s = rig.Run(kLength);
    std::vector<float> model(kRise, 0.0f);
    c.model(model, c.fall);
    ASSERT_LT(model.size(), static_cast<std::size_t>(kLength));
    model.resize(kLength, 0.0f);
    ASSERT_TRUE(SameSamples(s, model));
    EXPECT_FALSE(rig.bench.OnRunList(rig.envelope));
  }
}

// A fall during segment 1 skips segments 2 and 3: the end segment ramps from the level reached
// to 0 at "Rate 4".
TEST_P(EightStageTest, FallDuringSegmentOneGoesStraightToTheEndSegment) {
  const float r = 44100.0f;
  const SampleTime fall = SegmentSamples(0, r) + 500;
  Rig rig(GetParam(), r);
  rig.Drive(u"Gate").Hold(0.1).Hold(0.0, fall);
  const auto& s = rig.Run(fall + 30000);
  std::vector<float> start;
  Segment(start, 0, r);
  Segment(start, 1, r);
  for (SampleTime t = 0; t < fall; ++t) ASSERT_EQ(s[t], start[t]) << t;
  const float reached = s[fall - 1];
  const SampleTime silent = FirstAt(s, 0.0f, fall);
  EXPECT_NEAR(silent - fall + 1, reached * LawSeconds(Volts(6)) * r, 1.5);
  // Falling all the way (the accumulated ramp may pass just below 0 before it lands on it).
  for (SampleTime t = fall; t < silent; ++t) ASSERT_LT(s[t], s[t - 1]) << t;
  for (SampleTime t = silent; t < fall + 30000; ++t) ASSERT_EQ(s[t], 0.0f) << t;
}

// Hostile "Sus Seg" and "End Seg" values behave exactly as their limited counterparts: "End Seg"
// is limited to 0..7, a "Sus Seg" below 0 means "None", one at or above "End Seg" holds nowhere.
TEST_P(EightStageTest, HostileSegmentValuesActAsTheirLimits) {
  struct Case {
    double sustain, end;            // as stored or wired
    double same_sustain, same_end;  // what they must act as
  };
  const Case cases[] = {
      {2, -1, 2, 0}, {2, 8, 2, 7}, {2, 300, 2, 7}, {-1, 4, 10, 4}, {11, 4, 10, 4}, {-1, 300, 10, 7},
  };
  const auto render = [](double sustain, double end) {
    Rig rig(GetParam());
    for (int i = 4; i < 8; ++i) {
      // Distinct levels for the later segments, so that every end segment shows.
      rig.Drive((u"Level " + std::u16string(1, static_cast<char16_t>(u'0' + i))).c_str())
          .Hold(Volts(i));
    }
    rig.Drive(u"Sus Seg").Hold(sustain);
    rig.Drive(u"End Seg").Hold(end);
    rig.Drive(u"Gate").Hold(0.0).Hold(0.1, 20).Hold(0.0, 30000).Hold(0.1, 50000);
    std::vector<float> samples = rig.Run(60000);
    EXPECT_GE(rig.envelope->CurrentSegment(), 0);
    EXPECT_LE(rig.envelope->CurrentSegment(), 7);
    return samples;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Sus Seg " << c.sustain << ", End Seg " << c.end);
    const std::vector<float> hostile = render(c.sustain, c.end);
    const std::vector<float> limited = render(c.same_sustain, c.same_end);
    ASSERT_EQ(hostile.size(), limited.size());
    for (std::size_t t = 0; t < hostile.size(); ++t) ASSERT_EQ(hostile[t], limited[t]) << t;
  }
}

// At rest a larger "End Seg" moves the rest to the new end segment: a later change of "Overall
// Level" re-plans nothing and the output stays 0 (no hold at the old end segment's level pin).
TEST_P(EightStageTest, RestFollowsTheEndSegment) {
  Rig rig(GetParam());
  rig.Drive(u"Gate").Hold(0.1).Hold(0.0, 10000);
  rig.Drive(u"Level 4").Hold(Volts(5));
  rig.Drive(u"End Seg").Hold(4).Hold(6, 30000);
  rig.Drive(u"Overall Level").Hold(1.0).Hold(0.9, 31000);
  const auto& s = rig.Run(34000);
  ASSERT_EQ(s[29999], 0.0f);
  for (SampleTime t = 30000; t < 34000; ++t) ASSERT_EQ(s[t], 0.0f) << t;
  EXPECT_EQ(rig.envelope->CurrentSegment(), 6);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, EightStageTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace eight_stage_test
}  // namespace wvtest
