// "Step Sequencer" on the module bench with a pattern source of the test's own (a hand-over fed
// with rendered sets): tick timing and the carried fraction, Start before the first clock, tempo
// limits, transposition by "MIDI In" keys with matching note-offs, channels, the MIDI-In clock,
// the beat, note-offs past a bar's end, songs, and copying bars only when they change.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/pattern_hand_over.h"
#include "modules/midi/midi_modules.h"
#include "modules/midi/ug_step_sequencer.h"
#include "tests/support/module_bench.h"

namespace step_sequencer_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using wvtest::ModuleBench;

std::uint32_t Msg(int status, int data1 = 0, int data2 = 0) {
  return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
         static_cast<std::uint32_t>(data2) << 16;
}

// A set whose pattern p is `bars[p]` (the rest empty, 96 ticks), current pattern 0.
struct BarSpec {
  int length;
  std::vector<wv::MidiBarEvent> events;
};
std::unique_ptr<wv::RenderedPatterns> Set(const std::vector<BarSpec>& bars, float tempo = 120.0f) {
  auto set = std::make_unique<wv::RenderedPatterns>();
  set->tempo = tempo;
  set->song.fill(-1);
  for (int p = 0; p < wv::kPatternCount; ++p) {
    wv::MidiBar& bar = set->bars[static_cast<std::size_t>(p)];
    bar.pattern = p;
    bar.length = 96;
    if (p < static_cast<int>(bars.size())) {
      bar.length = bars[static_cast<std::size_t>(p)].length;
      bar.events = bars[static_cast<std::size_t>(p)].events;
    }
  }
  set->none.length = 6;
  return set;
}

// The tick of each message: the first clock is tick 0 (ticks at 918.75 samples, 120 bpm).
SampleTime TickTime(int tick) { return static_cast<SampleTime>(tick * 918.75); }

class StepSequencerTest : public testing::TestWithParam<int> {
 protected:
  StepSequencerTest() : bench(GetParam()) { RegisterMidiModules(bench.Registry()); }

  ug_step_sequencer* Add(std::unique_ptr<wv::RenderedPatterns> set) {
    auto* seq = bench.AddAs<ug_step_sequencer>(u"Step Sequencer");
    if (set != nullptr) hand_over.Publish(std::move(set));
    seq->SetPatternHandOver(&hand_over);
    bench.AttachDesignObject(seq, u"Step Sequencer");
    return seq;
  }
  // The messages other than the clock.
  static std::vector<wvtest::MidiMessage> Notes(const wvtest::Recorder& out) {
    std::vector<wvtest::MidiMessage> notes;
    for (const auto& m : out.midi) {
      if (m.bytes[0] != 0xF8) notes.push_back(m);
    }
    return notes;
  }

  ModuleBench bench;
  wv::PatternHandOver hand_over;
};

// Start first, then the clock, then tick 0's events; ticks at t + 918, 1837, 2756, 3675 (the
// fraction carried), and nothing allocates while it plays.
TEST_P(StepSequencerTest, StartsAndTicksWithTheFractionCarried) {
  ug_step_sequencer* seq = Add(Set({{96, {{0, 0, Msg(0x90, 60, 100)}, {5, 0, Msg(0x80, 60, 0)}}}}));
  wvtest::Recorder& out = bench.Record(seq, u"MIDI Out");
  bench.Run(4000);
  ASSERT_EQ(out.midi.size(), 7u);
  EXPECT_EQ(out.midi[0].bytes, Bytes{0xFA});
  EXPECT_EQ(out.midi[1].bytes, Bytes{0xF8});
  EXPECT_EQ(out.midi[2].bytes, (Bytes{0x90, 60, 100}));
  const SampleTime t = out.midi[0].time;
  EXPECT_EQ(out.midi[1].time, t);
  EXPECT_EQ(out.midi[2].time, t);
  std::vector<SampleTime> clocks;
  for (const auto& m : out.midi) {
    if (m.bytes[0] == 0xF8) clocks.push_back(m.time - t);
  }
  EXPECT_EQ(clocks, (std::vector<SampleTime>{0, 918, 1837, 2756, 3675}));
  bench.Run(44100);
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
}

TEST(StepSequencerLongTest, TenThousandTicksStayOnTheGrid) {
  ModuleBench bench(4096);
  RegisterMidiModules(bench.Registry());
  auto* seq = bench.AddAs<ug_step_sequencer>(u"Step Sequencer");
  wvtest::Recorder& out = bench.Record(seq, u"MIDI Out");
  bench.Run(static_cast<int>(TickTime(10000)) + 1);
  std::vector<SampleTime> clocks;
  for (const auto& m : out.midi) {
    if (m.bytes[0] == 0xF8) clocks.push_back(m.time);
  }
  ASSERT_EQ(clocks.size(), 10001u);
  EXPECT_EQ(clocks[10000] - clocks[0], 9187500);  // floor(10000 x 918.75)
}

TEST(StepSequencerTempoTest, TempoIsLimited) {
  struct Case {
    float bpm;
    float samples_per_tick;
  };
  const Case cases[] = {{0.5f, 110250.0f}, {-3.0f, 110250.0f}, {400.0f, 367.5f},
                        {120.0f, 918.75f}, {300.0f, 367.5f},   {1.0f, 110250.0f}};
  ug_step_sequencer seq;  // no engine: 44.1 kHz
  for (const Case& c : cases) {
    seq.SetTempo(c.bpm);
    EXPECT_FLOAT_EQ(seq.SamplesPerTick(), c.samples_per_tick) << c.bpm;
  }
}

// After key 72 a pattern note 64 sounds as 76, and its note-off ends 76 even after key 60;
// 120 + 12 is limited to 127. Channel "All" sends on channel 1, channel value 9 on channel 10.
TEST_P(StepSequencerTest, TransposesAndMatchesNoteOffs) {
  for (int channel : {-1, 9}) {
    ModuleBench run(GetParam());
    RegisterMidiModules(run.Registry());
    wv::PatternHandOver source;
    source.Publish(Set({{48,
                         {{0, 0, Msg(0x90, 64, 100)},
                          {6, 0, Msg(0x90, 120, 90)},
                          {6, 0, Msg(0x80, 64, 0)},
                          {6, 0, Msg(0x80, 120, 0)}}}}));
    auto* seq = run.AddAs<ug_step_sequencer>(u"Step Sequencer");
    seq->SetPatternHandOver(&source);
    run.Drive(seq, u"Channel").Hold(channel);
    run.Drive(seq, u"MIDI In")
        .Send(1, {0x90, 72, 100})
        .Send(TickTime(7), {0x92, 60, 100})
        .Send(TickTime(7) + 1, {0x80, 60, 0});
    wvtest::Recorder& out = run.Record(seq, u"MIDI Out");
    run.Run(static_cast<int>(TickTime(20)));
    const int ch = channel < 0 ? 0 : channel;
    std::vector<Bytes> notes;
    for (const auto& m : StepSequencerTest::Notes(out)) notes.push_back(m.bytes);
    // The first tick comes before key 72: its note sounds untransposed.
    ASSERT_EQ(notes.size(), 5u) << channel;
    EXPECT_EQ(notes[0], Bytes{0xFA});
    EXPECT_EQ(notes[1], (Bytes{std::uint8_t(0x90 | ch), 64, 100}));
    EXPECT_EQ(notes[2], (Bytes{std::uint8_t(0x90 | ch), 127, 90}));
    EXPECT_EQ(notes[3], (Bytes{std::uint8_t(0x80 | ch), 64, 0}));
    EXPECT_EQ(notes[4], (Bytes{std::uint8_t(0x80 | ch), 127, 0}));
  }
}

TEST_P(StepSequencerTest, TransposedNoteOffFollowsItsNoteOn) {
  ug_step_sequencer* seq = Add(Set({{48, {{2, 0, Msg(0x90, 64, 100)}, {6, 0, Msg(0x80, 64, 0)}}}}));
  bench.Drive(seq, u"MIDI In")
      .Send(1, {0x90, 72, 100})
      .Send(TickTime(4), {0x90, 48, 100});  // another key while 76 sounds
  wvtest::Recorder& out = bench.Record(seq, u"MIDI Out");
  bench.Run(static_cast<int>(TickTime(10)));
  const auto notes = Notes(out);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1].bytes, (Bytes{0x90, 76, 100}));
  EXPECT_EQ(notes[1].time, TickTime(2));
  EXPECT_EQ(notes[2].bytes, (Bytes{0x80, 76, 0}));
  EXPECT_EQ(notes[2].time, TickTime(8));
}

// With the MIDI-In clock: clocks before Start do nothing; Start restarts and is passed on; each
// clock is a tick; Stop is passed on with one note-off per sounding note.
TEST_P(StepSequencerTest, FollowsTheMidiInClock) {
  ug_step_sequencer* seq = Add(Set(
      {{24, {{0, 0, Msg(0x90, 60, 100)}, {0, 0, Msg(0x90, 62, 100)}, {1, 0, Msg(0x80, 60, 0)}}}}));
  bench.Drive(seq, u"Clock Sync").Hold(1);
  wvtest::Driver& in = bench.Drive(seq, u"MIDI In");
  in.Send(10, {0xF8}).Send(20, {0xF8}).Send(30, {0xFA});
  for (int i = 0; i < 3; ++i) in.Send(40 + 10 * i, {0xF8});
  in.Send(100, {0xFC}).Send(110, {0xF8}).Send(120, {0xFB}).Send(130, {0xF8});
  wvtest::Recorder& out = bench.Record(seq, u"MIDI Out");
  bench.Run(200);
  std::vector<std::pair<SampleTime, Bytes>> got;
  for (const auto& m : out.midi) got.emplace_back(m.time, m.bytes);
  const std::vector<std::pair<SampleTime, Bytes>> expected = {
      {30, {0xFA}},         {40, {0xF8}},        {40, {0x90, 60, 100}}, {40, {0x90, 62, 100}},
      {50, {0xF8}},         {50, {0x80, 60, 0}}, {60, {0xF8}},          {100, {0xFC}},
      {100, {0x80, 62, 0}}, {120, {0xFB}},       {130, {0xF8}},
  };
  EXPECT_EQ(got, expected);
}

// The beat is on for ticks 0-11, 48-59 and 96-107 of a bar, read back through the hand-over,
// with a refresh asked for each change.
TEST_P(StepSequencerTest, BeatFlashesEveryTwoBeats) {
  ug_step_sequencer* seq = Add(Set({{144, {}}}));
  std::vector<int> beats;
  for (int tick = 0; tick < 144; ++tick) {
    // The run holding this time starts after the tick (sub-blocks are at most 128 samples).
    bench.At(TickTime(tick) + 200, [&] { beats.push_back(hand_over.GetBeatValue()); });
  }
  bench.Run(static_cast<int>(TickTime(144)));
  ASSERT_EQ(beats.size(), 144u);
  for (int tick = 0; tick < 144; ++tick) {
    const bool on = tick % 48 < 12;
    EXPECT_EQ(beats[static_cast<std::size_t>(tick)], on ? 100 : 0) << tick;
  }
  if (GetParam() == 64) {  // every tick in a block of its own: one refresh per change and bar
    EXPECT_EQ(bench.GuiMessages("refr").size(), 6u + 1u);
  }
  EXPECT_EQ(seq->Beat(), 0);
}

// A note-off past the bar's end still comes while the next bar starts on the other cursor; a
// note-off of a note that is not sounding and notes above 127 are not sent; an empty (0-tick)
// bar is left at every tick.
TEST_P(StepSequencerTest, BarTailsAndBadEvents) {
  ug_step_sequencer* seq = Add(Set({{12,
                                     {{0, 0, Msg(0x90, 60, 100)},
                                      {0, 0, Msg(0x80, 61, 0)},
                                      {0, 0, Msg(0x90, 200, 100)},
                                      {0, 0, Msg(0x80, 200, 0)},
                                      {18, 0, Msg(0x80, 60, 0)}}}}));
  wvtest::Recorder& out = bench.Record(seq, u"MIDI Out");
  bench.Run(static_cast<int>(TickTime(25)) + 1);
  std::vector<std::pair<SampleTime, Bytes>> got;
  for (const auto& m : Notes(out)) got.emplace_back(m.time, m.bytes);
  const std::vector<std::pair<SampleTime, Bytes>> expected = {
      {0, {0xFA}},
      {0, {0x90, 60, 100}},
      {TickTime(12), {0x90, 60, 100}},
      {TickTime(18), {0x80, 60, 0}},  // the first bar's note-off, after its end
      {TickTime(24), {0x90, 60, 100}},
  };
  EXPECT_EQ(got, expected);

  // An empty pattern's bar (0 ticks) and no events: the clock runs on.
  ModuleBench empty(GetParam());
  RegisterMidiModules(empty.Registry());
  wv::PatternHandOver source;
  source.Publish(Set({{0, {}}}));
  auto* idle = empty.AddAs<ug_step_sequencer>(u"Step Sequencer");
  idle->SetPatternHandOver(&source);
  wvtest::Recorder& clocks = empty.Record(idle, u"MIDI Out");
  empty.Run(static_cast<int>(TickTime(4)) + 1);
  EXPECT_EQ(clocks.midi.size(), 1u + 5u);

  // A bar ends when the tick count reaches or passes its length: a 0-tick bar, whose count passes
  // 0 at its first tick, gives way to the next bar of the song at tick 1.
  ModuleBench song(GetParam());
  RegisterMidiModules(song.Registry());
  wv::PatternHandOver songs;
  auto set = Set({{0, {}}, {3, {{0, 0, Msg(0x90, 11, 1)}}}});
  set->song_mode = true;
  set->song[0] = 0;
  set->song[1] = 1;
  set->song[2] = 0;
  set->song[3] = 1;
  songs.Publish(std::move(set));
  auto* player = song.AddAs<ug_step_sequencer>(u"Step Sequencer");
  player->SetPatternHandOver(&songs);
  wvtest::Recorder& played = song.Record(player, u"MIDI Out");
  song.Run(static_cast<int>(TickTime(6)) + 1);
  std::vector<SampleTime> note_times;
  for (const auto& m : Notes(played)) {
    if (m.bytes[0] == 0x90) note_times.push_back(m.time);
  }
  EXPECT_EQ(note_times, (std::vector<SampleTime>{TickTime(1), TickTime(5)}));
}

// A song of alternating patterns: each is copied once, then only switched; an edit is taken at
// the next bar. The song starts at position 0 and ends at its first negative entry, after which
// the current pattern repeats.
TEST_P(StepSequencerTest, SongsAndEdits) {
  auto set = Set({{6, {{0, 0, Msg(0x90, 10, 1)}}},
                  {6, {{0, 0, Msg(0x90, 11, 1)}}},
                  {6, {{0, 0, Msg(0x90, 12, 1)}}}});
  set->song_mode = true;
  set->current_pattern = 2;
  for (int i = 0; i < 6; ++i) set->song[static_cast<std::size_t>(i)] = i % 2;
  ug_step_sequencer* seq = Add(std::move(set));
  wvtest::Recorder& out = bench.Record(seq, u"MIDI Out");
  bench.Run(static_cast<int>(TickTime(35)));  // six bars, before the last tick of the sixth
  EXPECT_EQ(seq->BarsRendered(), 2);
  bench.Run(static_cast<int>(TickTime(43) - TickTime(35)));  // the empty bar, then pattern 2
  EXPECT_EQ(seq->BarsRendered(), 4);
  std::vector<int> notes;
  for (const auto& m : Notes(out)) {
    if (m.bytes[0] == 0x90) notes.push_back(m.bytes[1]);
  }
  EXPECT_EQ(notes, (std::vector<int>{10, 11, 10, 11, 10, 11, 12}));
  EXPECT_EQ(hand_over.GetSongPosition(), 6);

  // An edit: the next bar plays the new pattern 2.
  auto edited = Set({{6, {}}, {6, {}}, {6, {{0, 0, Msg(0x90, 13, 1)}}}});
  edited->current_pattern = 2;
  hand_over.Publish(std::move(edited));
  out.midi.clear();
  bench.Run(static_cast<int>(TickTime(18)));
  notes.clear();
  for (const auto& m : Notes(out)) notes.push_back(m.bytes[1]);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes.back(), 13);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, StepSequencerTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace step_sequencer_test
