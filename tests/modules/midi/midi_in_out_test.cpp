// "MIDI In" and "MIDI Out" on the module bench: the queue's timing rules, a full queue, sleep
// while the queue is empty, and a "MIDI Out" that consumes silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/midi/ug_midi_out.h"
#include "tests/support/module_bench.h"

namespace midi_in_out_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MidiInOutTest : public testing::TestWithParam<int> {
 protected:
  MidiInOutTest() : bench(GetParam()) { RegisterBuiltInModulesInto(bench.Registry(), {}); }
  wvtest::ModuleBench bench;
};

TEST_P(MidiInOutTest, RecordsGoOutInQueueOrderNeverEarlierThanTheRunOrTheRecordBefore) {
  auto* in = bench.AddAs<ug_midi_in>(u"MIDI In");
  wvtest::Recorder& out = bench.Record(in, u"MIDI Data");
  const Bytes a = {0x90, 60, 100}, b = {0x80, 60, 64}, c = {0xF8}, late = {0xC1, 7};
  bench.At(0, [&] {
    EXPECT_TRUE(in->QueueMidi(100, a.data(), 3));
    EXPECT_TRUE(in->QueueMidi(50, b.data(), 3));  // older than the record before it
    EXPECT_TRUE(in->QueueMidi(300, c.data(), 1));
  });
  bench.At(1000, [&] {
    EXPECT_TRUE(in->QueueMidi(20, late.data(), 2));  // older than the clock
  });
  bench.Run(250);
  ASSERT_EQ(out.midi.size(), 2u);
  EXPECT_EQ(out.midi[0].time, 100);
  EXPECT_EQ(out.midi[0].bytes, a);
  EXPECT_EQ(out.midi[1].time, 100);
  EXPECT_EQ(out.midi[1].bytes, b);
  bench.Run(1250);
  ASSERT_EQ(out.midi.size(), 4u);
  EXPECT_EQ(out.midi[2].time, 300);
  EXPECT_EQ(out.midi[2].bytes, c);
  // At the clock: the start of the run that took it, not sample 20.
  EXPECT_LE(out.midi[3].time, 1000);
  EXPECT_GT(out.midi[3].time, 1000 - bench.SubBlock());
  EXPECT_EQ(out.midi[3].bytes, late);
  EXPECT_FALSE(bench.OnRunList(in)) << "asleep while its queue is empty";
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
  EXPECT_EQ(in->DroppedRecords(), 0);
}

TEST_P(MidiInOutTest, AFullQueueDropsTheNewestRecordOnly) {
  auto* in = bench.AddAs<ug_midi_in>(u"MIDI In");
  wvtest::Recorder& out = bench.Record(in, u"MIDI Data");
  // A three-byte record takes 16 bytes: 64 fill the 1024-byte queue.
  bench.At(10, [&] {
    for (int i = 0; i < 64; ++i) {
      const Bytes note = {0x90, static_cast<std::uint8_t>(i), 1};
      EXPECT_TRUE(in->QueueMidi(10, note.data(), 3)) << i;
    }
    const Bytes extra = {0x90, 100, 1};
    EXPECT_FALSE(in->QueueMidi(10, extra.data(), 3));
  });
  bench.Run(500);
  EXPECT_EQ(in->DroppedRecords(), 1);
  ASSERT_EQ(out.midi.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out.midi[i].bytes[1], i);
  EXPECT_FALSE(bench.OnRunList(in));
}

TEST_P(MidiInOutTest, MidiOutConsumesSilentlyAndSleeps) {
  ug_base* device = bench.Add(u"MIDI Out");
  Bytes sysex(40, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  bench.Drive(device, u"MIDI In").Send(5, {0x90, 60, 1}).Send(700, sysex);
  bench.Run(1000);
  EXPECT_FALSE(bench.OnRunList(device));
  EXPECT_TRUE(bench.MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiInOutTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace midi_in_out_test
