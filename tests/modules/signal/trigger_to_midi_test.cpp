// "Trigger to MIDI" on the module bench: note and velocity from the edge samples, limits and
// non-finite values, channel, edges of a streaming gate at their own samples, and sleep between
// changes of a held gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/signal/ug_cv_midi.h"
#include "tests/support/module_bench.h"

namespace trigger_to_midi_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Both scales meet at A4: 5 V per octave and 0.44 V per kilohertz (440 Hz) give note 69, and one
// octave up gives 81.
TEST(TriggerToMidiRules, PitchToNote) {
  struct Case {
    float volts;
    int scale;
    int note;
  };
  // Rounding is to the nearest note, with 12 notes a volt: 5.04 V is 69.48 and stays 69, 5.05 V is
  // 69.6 and becomes 70, 4.96 V is 68.52 and becomes 69. Results are held to 0..127, and NaN gives
  // 0. On the kilohertz scale zero and negative volts, which have no logarithm, also give 0.
  const Case cases[] = {
      {5.0f, ug_cv_midi::kVoltPerOctave, 69},    {5.04f, ug_cv_midi::kVoltPerOctave, 69},
      {5.05f, ug_cv_midi::kVoltPerOctave, 70},   {4.96f, ug_cv_midi::kVoltPerOctave, 69},
      {6.0f, ug_cv_midi::kVoltPerOctave, 81},    {-100.0f, ug_cv_midi::kVoltPerOctave, 0},
      {100.0f, ug_cv_midi::kVoltPerOctave, 127}, {-kInf, ug_cv_midi::kVoltPerOctave, 0},
      {kInf, ug_cv_midi::kVoltPerOctave, 127},   {kNaN, ug_cv_midi::kVoltPerOctave, 0},
      {0.44f, ug_cv_midi::kVoltPerKHz, 69},      {0.88f, ug_cv_midi::kVoltPerKHz, 81},
      {0.0f, ug_cv_midi::kVoltPerKHz, 0},        {-3.0f, ug_cv_midi::kVoltPerKHz, 0},
      {1e-9f, ug_cv_midi::kVoltPerKHz, 0},       {1e9f, ug_cv_midi::kVoltPerKHz, 127},
      {kInf, ug_cv_midi::kVoltPerKHz, 127},      {kNaN, ug_cv_midi::kVoltPerKHz, 0},
  };
  for (const Case& c : cases) {
    // A sample is a tenth of the voltage, so the table's volts are divided by 10 before the call.
    EXPECT_EQ(ug_cv_midi::PitchToNote(c.volts / 10.0f, c.scale), c.note)
        << c.volts << " V, scale " << c.scale;
  }
}

TEST(TriggerToMidiRules, SampleToVelocity) {
  // Full scale is 127 and the fraction is dropped: 0.5 x 127 = 63.5 gives 63. The floor is 1, not
  // 0, because MIDI reads a note-on with velocity 0 as a note-off.
  const std::pair<float, int> cases[] = {{0.5f, 63},  {0.0f, 1}, {-1.0f, 1},  {1.0f, 127},
                                         {1.5f, 127}, {kNaN, 1}, {kInf, 127}, {-kInf, 1}};
  for (const auto& [sample, velocity] : cases) {
    EXPECT_EQ(ug_cv_midi::SampleToVelocity(sample), velocity) << sample;
  }
}

class TriggerToMidiTest : public testing::TestWithParam<int> {
 protected:
  TriggerToMidiTest() : bench(GetParam()) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    module = bench.Add(u"Trigger to MIDI");
  }
  wvtest::ModuleBench bench;
  ug_base* module = nullptr;
};

TEST_P(TriggerToMidiTest, AHeldGateSendsOnAndOffAtItsChangesAndSleepsBetween) {
  // Only a value above 0 opens the gate, so -1.0 at sample 400 closes it just as 0.0 does at 200.
  bench.Drive(module, u"Gate").Hold(0.5, 100).Hold(0.0, 200).Hold(1.0, 300).Hold(-1.0, 400);
  bench.Drive(module, u"Pitch").Hold(0.5).Hold(0.6, 150);  // moves while the first note sounds
  // "All" still sends on a single channel, the first: the status bytes below are 0x90 and 0x80.
  bench.Drive(module, u"Channel").Hold(-1);                // "All"
  wvtest::Recorder& out = bench.Record(module, u"MIDI Out");
  // Stops halfway through the first note, so the sleep check falls while the gate is held open.
  bench.Run(150);
  EXPECT_FALSE(bench.OnRunList(module));
  bench.Run(450);
  const std::vector<wvtest::MidiMessage> expected = {
      {100, {0x90, 0x45, 0x3F}},  // 5 V, 5 V
      {200, {0x80, 0x45, 0x40}},  // the note started, not the pitch now
      {300, {0x90, 0x51, 0x3F}},
      {400, {0x80, 0x51, 0x40}},
  };
  // ASSERT rather than EXPECT, since the loop below indexes both lists by the expected size.
  ASSERT_EQ(out.midi.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.midi[i].time, expected[i].time) << i;
    EXPECT_EQ(out.midi[i].bytes, expected[i].bytes) << i;
  }
  EXPECT_FALSE(bench.OnRunList(module));
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
}

TEST_P(TriggerToMidiTest, AStreamingGateSendsEachEdgeAtItsOwnSample) {
  // Two pulses inside 64 samples (one sub-block from host block 64 on), then one more.
  bench.Drive(module, u"Gate").Stream([](SampleTime t) {
    // The conditional applies to the whole || chain. The ranges are half open, so each note-off
    // belongs to the first sample after its pulse.
    return (t >= 10 && t < 20) || (t >= 30 && t < 41) || (t >= 500 && t < 600) ? 0.3f : -0.2f;
  });
  // The pitch drops between the first two pulses: 1 V is four octaves below 5 V, so 69 - 48 = 21
  // from the second note on.
  bench.Drive(module, u"Pitch").Stream([](SampleTime t) { return t < 25 ? 0.5f : 0.1f; });
  // Beyond full scale, so velocity is held at 127; the note-offs carry 0x40 regardless.
  bench.Drive(module, u"Velocity").Hold(2.0);
  bench.Drive(module, u"Channel").Hold(15);  // "16"
  wvtest::Recorder& out = bench.Record(module, u"MIDI Out");
  bench.Run(1000);
  const std::vector<wvtest::MidiMessage> expected = {
      {10, {0x9F, 69, 127}},  {20, {0x8F, 69, 0x40}}, {30, {0x9F, 21, 127}},
      {41, {0x8F, 21, 0x40}}, {500, {0x9F, 21, 127}}, {600, {0x8F, 21, 0x40}},
  };
  ASSERT_EQ(out.midi.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.midi[i].time, expected[i].time) << i;
    EXPECT_EQ(out.midi[i].bytes, expected[i].bytes) << i;
  }
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
}

// The gate never closes again, so the note-on is the only message. Pitch 0.044 is 0.44 V, hence
// note 69, and a Velocity of 0 is sent as 1.
TEST_P(TriggerToMidiTest, OneVoltPerKilohertzAndTheLowestVelocity) {
  bench.Drive(module, u"Gate").Hold(1.0, 50);
  bench.Drive(module, u"Pitch").Hold(0.044);
  bench.Drive(module, u"Velocity").Hold(0.0);
  bench.Drive(module, u"Freq Scale").Hold(ug_cv_midi::kVoltPerKHz);
  wvtest::Recorder& out = bench.Record(module, u"MIDI Out");
  bench.Run(200);
  ASSERT_EQ(out.midi.size(), 1u);
  EXPECT_EQ(out.midi[0].time, 50);
  EXPECT_EQ(out.midi[0].bytes, (Bytes{0x90, 69, 1}));
}

// The expected times are the same for every host block, so an edge reported at a block boundary
// instead of its own sample fails here.
INSTANTIATE_TEST_SUITE_P(HostBlocks, TriggerToMidiTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace trigger_to_midi_test
