// The MIDI device base on the module bench: every message that reaches "MIDI In" becomes one
// OnMidiData call, whole and at its own sample time, and the module is off the run list between
// messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/ug_midi_device.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_bench.h"

namespace midi_device_test {
namespace {

// Records each call with the clock it was made at.
class MidiLog final : public ug_midi_device {
 public:
  struct Call {
    SampleTime time;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Call&) const = default;
  };
  void OnMidiData(int length, const std::uint8_t* bytes) override {
    wvtest::DoNotCountAllocations log_storage;
    calls.push_back({clock, std::vector<std::uint8_t>(bytes, bytes + length)});
  }
  std::vector<Call> calls;
};

class MidiDeviceTest : public testing::TestWithParam<int> {};

TEST_P(MidiDeviceTest, EachMessageArrivesWholeAtItsTimeAndTheModuleSleepsBetween) {
  wvtest::ModuleBench bench(GetParam());
  auto* device = bench.Add<MidiLog>();
  auto* silent = bench.Add<ug_midi_device>();  // the base ignores every message
  const std::vector<std::uint8_t> note_on = {0x90, 60, 100};
  const std::vector<std::uint8_t> sysex = {0xF0, 0x41, 0x10, 0x42, 0x12,
                                           0x40, 0x00, 0x7F, 0x41, 0xF7};
  const std::vector<std::uint8_t> program = {0xC3, 9};
  const std::vector<std::uint8_t> bend = {0xE0, 1, 64};
  const std::vector<std::uint8_t> four = {0xF0, 0x7E, 0x01, 0xF7};
  for (ug_base* m : {static_cast<ug_base*>(device), static_cast<ug_base*>(silent)}) {
    bench.Drive(m, u"MIDI In")
        .Send(5, note_on)
        .Send(1000, sysex)
        .Send(3500, program)
        .Send(3500, bend)  // same time: delivered in the order sent
        .Send(3500, four);
  }
  bench.Run(3000);
  EXPECT_FALSE(bench.OnRunList(device)) << "no work between messages";
  EXPECT_FALSE(bench.OnRunList(silent));
  bench.Run(1000);
  EXPECT_EQ(bench.Allocations(), 0) << "short messages travel inside their events";

  const std::vector<MidiLog::Call> expected = {
      {5, note_on}, {1000, sysex}, {3500, program}, {3500, bend}, {3500, four}};
  EXPECT_EQ(device->calls, expected);
  EXPECT_FALSE(bench.OnRunList(device));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiDeviceTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace

}  // namespace midi_device_test
