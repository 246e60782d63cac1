// "KeyBoard" on the module bench: key notifications sent as the panel sends them (through the
// GUI-to-DSP queue) become note messages at the start of the next run, in order, and the module
// suspends after sending.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "tests/support/module_bench.h"

namespace midi_keyboard_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MidiKeyboardTest : public testing::TestWithParam<int> {
 protected:
  MidiKeyboardTest() : bench(GetParam()) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    keyboard = bench.AddAs<ug_midi_keyboard>(u"KeyBoard");
  }
  wvtest::ModuleBench bench;
  ug_midi_keyboard* keyboard = nullptr;
};

TEST_P(MidiKeyboardTest, KeysBecomeNotesAtTheStartOfTheNextRunInOrder) {
  bench.Drive(keyboard, u"Channel").Hold(0);  // "1"
  wvtest::Recorder& out = bench.Record(keyboard, u"MIDI Out");
  bench.Run(300);
  EXPECT_TRUE(out.midi.empty());
  EXPECT_FALSE(bench.OnRunList(keyboard)) << "no keys, no work";

  // Taken before the key is posted: the clock now stands at the first sample of the next run,
  // where the note must appear.
  const SampleTime first = bench.Now();
  keyboard->PostNotify(ug_midi_keyboard::kKeyDown, 60);
  bench.Run(100);
  ASSERT_EQ(out.midi.size(), 1u);
  EXPECT_EQ(out.midi[0].time, first);
  // Key 60 is 0x3C; note-ons carry a fixed velocity of 0x5A (90) and note-offs, below, 0x40 (64).
  EXPECT_EQ(out.midi[0].bytes, (Bytes{0x90, 0x3C, 0x5A}));
  EXPECT_FALSE(bench.OnRunList(keyboard)) << "suspended after sending";

  const SampleTime second = bench.Now();
  keyboard->PostNotify(ug_midi_keyboard::kKeyUp, 60);
  // 200 & 0x7F is 72, the 0x48 expected below.
  keyboard->PostNotify(ug_midi_keyboard::kKeyDown, 200);  // sent as key 200 & 0x7F
  // Masking would turn -1 into key 127, so a negative key has to be refused before the mask; the
  // count of 4 below shows that nothing went out for it.
  keyboard->PostNotify(ug_midi_keyboard::kKeyUp, -1);     // nothing
  keyboard->PostNotify(ug_midi_keyboard::kKeyDown, 61);
  bench.Run(100);
  const std::vector<Bytes> expected = {{0x80, 0x3C, 0x40}, {0x90, 0x48, 0x5A}, {0x90, 0x3D, 0x5A}};
  ASSERT_EQ(out.midi.size(), 4u);
  // Index 0 of out.midi is the note from the earlier run, so the three new ones start at 1.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.midi[i + 1].time, second) << i;
    EXPECT_EQ(out.midi[i + 1].bytes, expected[i]) << i;
  }
  EXPECT_FALSE(bench.OnRunList(keyboard));
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
}

TEST_P(MidiKeyboardTest, ChannelSixteenAndAFullRingDropsTheNewest) {
  bench.Drive(keyboard, u"Channel").Hold(15);
  wvtest::Recorder& out = bench.Record(keyboard, u"MIDI Out");
  bench.Run(200);
  // The notes are all added within one callback, so no run can empty the ring between them.
  bench.At(bench.Now() + 1, [&] {
    for (int i = 0; i < ug_midi_keyboard::kPendingCapacity + 3; ++i) keyboard->NoteOn(i);
  });
  bench.Run(200);
  ASSERT_EQ(out.midi.size(), static_cast<std::size_t>(ug_midi_keyboard::kPendingCapacity));
  // The notes kept are the oldest: key 0 is still first, where overwriting would have put key 3.
  // The literal 127 below is tied to kPendingCapacity, as the last note kept has index
  // kPendingCapacity - 1.
  EXPECT_EQ(out.midi.front().bytes, (Bytes{0x9F, 0, 0x5A}));
  EXPECT_EQ(out.midi.back().bytes, (Bytes{0x9F, 127, 0x5A}));
  EXPECT_EQ(keyboard->DroppedMessages(), 3);
  EXPECT_FALSE(bench.OnRunList(keyboard));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiKeyboardTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace midi_keyboard_test
