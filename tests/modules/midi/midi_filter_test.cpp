// "MIDI Filter" on the module bench: channel, key and velocity ranges, system messages, SysEx
// whole at its own sample, and no work between messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_filter.h"
#include "tests/support/module_bench.h"

namespace midi_filter_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Message {
  Bytes bytes;
  bool passes;
};

struct Case {
  const char* name;
  // Pins to set, by name; a case lists just the ones it narrows.
  std::vector<std::pair<const char16_t*, int>> ranges;
  std::vector<Message> messages;
};

// Bounds are inclusive. The low nibble of a status byte is the channel less one, so 0x91 is
// channel 2. The velocity range judges only note-ons with a velocity above 0, since 0x90 with
// velocity 0 counts as a note-off; the key range judges note-ons and note-offs alike, but not
// controllers, bend, program or pressure. Lo above Hi admits nothing: each of those cases sends a
// value between the two bounds, which a filter that swapped them would let through.
const Case kCases[] = {
    {"channel 2 only",
     {{u"Channel Lo", 2}, {u"Channel Hi", 2}},
     {{{0x91, 60, 100}, true}, {{0x90, 60, 100}, false}, {{0xF8}, true}, {{0xB2, 7, 1}, false}}},
    {"velocity from 64",
     {{u"Velocity Lo", 64}},
     {{{0x90, 60, 63}, false},
      {{0x80, 60, 0}, true},
      {{0x90, 60, 0}, true},
      {{0x90, 60, 64}, true},
      {{0x90, 60, 127}, true}}},
    {"velocity up to 100",
     {{u"Velocity Hi", 100}},
     {{{0x90, 60, 101}, false}, {{0x90, 60, 100}, true}}},
    {"keys 60 to 72",
     {{u"Note Lo", 60}, {u"Note Hi", 72}},
     {{{0x90, 59, 100}, false},
      {{0x80, 59, 64}, false},
      {{0x90, 60, 100}, true},
      {{0x80, 72, 64}, true},
      {{0x90, 73, 0}, false},
      {{0xB0, 59, 127}, true},
      {{0xE0, 0, 0}, true},
      {{0xC0, 5}, true}}},
    {"empty channel range",
     {{u"Channel Lo", 9}, {u"Channel Hi", 3}},
     {{{0x95, 60, 100}, false}, {{0xB0, 1, 2}, false}, {{0xFA}, true}}},
    {"empty key range",
     {{u"Note Lo", 80}, {u"Note Hi", 20}},
     {{{0x90, 50, 100}, false}, {{0x80, 50, 0}, false}, {{0xD0, 50}, true}}},
    {"empty velocity range",
     {{u"Velocity Lo", 90}, {u"Velocity Hi", 10}},
     {{{0x90, 50, 50}, false}, {{0x80, 50, 50}, true}}},
    // A short note-on reads its missing velocity as 0: a note-off by the key range.
    {"short note", {{u"Note Lo", 60}}, {{{0x90, 61}, true}, {{0x90}, false}}},
};

class MidiFilterTest : public testing::TestWithParam<int> {};

TEST_P(MidiFilterTest, PassesExactlyWhatTheRangesAdmitAtTheArrivalSample) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    wvtest::ModuleBench bench(GetParam());
    RegisterBuiltInModulesInto(bench.Registry(), {});
    ug_base* filter = bench.Add(u"MIDI Filter");
    for (const auto& [pin, value] : c.ranges) bench.Drive(filter, pin).Hold(value);
    wvtest::Driver& in = bench.Drive(filter, u"MIDI In");
    std::vector<wvtest::MidiMessage> expected;
    // Eight messages at most, 37 samples apart, put the last at 10 + 7 * 37 = 269, inside the 600
    // samples run below.
    SampleTime t = 10;
    for (const Message& m : c.messages) {
      in.Send(t, m.bytes);
      // A message that passes keeps its time and bytes, so the expected list is the input less the
      // rejected ones, in order.
      if (m.passes) expected.push_back({t, m.bytes});
      t += 37;
    }
    wvtest::Recorder& out = bench.Record(filter, u"MIDI Out");
    bench.Run(600);
    // This has to stop the test on a mismatch, because the loop below indexes out.midi by the
    // expected size.
    ASSERT_EQ(out.midi.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(out.midi[i].time, expected[i].time) << i;
      EXPECT_EQ(out.midi[i].bytes, expected[i].bytes) << i;
    }
    EXPECT_FALSE(bench.OnRunList(filter));
    EXPECT_EQ(bench.Allocations(), 0);
    EXPECT_EQ(bench.Frees(), 0);
  }
}

TEST_P(MidiFilterTest, SysExPassesWholeAtItsSampleAndTheFilterSleeps) {
  wvtest::ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* filter = bench.Add(u"MIDI Filter");
  bench.Drive(filter, u"Channel Lo").Hold(16);  // no channel message passes this filter...
  bench.Drive(filter, u"Channel Hi").Hold(1);
  Bytes sysex(100);
  // Data bytes must stay below 0x80, since a set high bit marks a status byte. The values also
  // differ along the message, so lost or reordered bytes show up.
  for (std::size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<std::uint8_t>(i & 0x7F);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  // The note at 400 is on channel 1, outside the empty range 16 to 1, so the single message
  // counted below shows that it was dropped.
  bench.Drive(filter, u"MIDI In").Send(333, sysex).Send(400, {0x90, 1, 1});
  wvtest::Recorder& out = bench.Record(filter, u"MIDI Out");
  bench.Run(1000);
  ASSERT_EQ(out.midi.size(), 1u);  // ...but SysEx does
  EXPECT_EQ(out.midi[0].time, 333);
  EXPECT_EQ(out.midi[0].bytes, sysex);
  EXPECT_FALSE(bench.OnRunList(filter));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiFilterTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace midi_filter_test
