// "MIDI Monitor" on the module bench: golden lines of every kind of message, each "prnt" frame
// byte for byte, the same under a decimal-comma locale, short and malformed messages read only
// within their bytes, no allocation while the lines are queued, and sleep between messages.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_monitor.h"
#include "tests/modules/common/console_lines.h"
#include "tests/support/module_bench.h"

namespace midi_monitor_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

using wvtest::PrintedText;

struct Line {
  SampleTime time;
  Bytes message;
  const char* text;
};

// One message per line, at 44.1 kHz.
const Line kLines[] = {
    {44100, {0x90, 60, 100}, "0:01+00000 C 1 Note On  ( 60,100)\n"},
    {44101, {0x93, 60, 0}, "0:01+00001 C 4 Note Off ( 60,  0)\n"},
    {44102, {0x8F, 127, 64}, "0:01+00002 C16 Note Off (127, 64)\n"},
    {50000, {0xB0, 7, 100}, "0:01+05900 C 1 CC7 100 - Volume\n"},
    {50001, {0xB1, 9, 1}, "0:01+05901 C 2 CC9 1 9\n"},
    {50002, {0xB0, 0x80, 5}, "0:01+05902 C 1 Cntlr: ILEGAL CNTRLR\n"},
    {50003, {0xB0, 74, 3}, "0:01+05903 C 1 CC74 3 - Sound Brightness\n"},
    {60000, {0xE0, 0, 64}, "0:01+15900 C 1 Bender (000) 0.000\n"},
    {60001, {0xE0, 127, 127}, "0:01+15901 C 1 Bender (8191) 1.000\n"},
    {60002, {0xE2, 0, 0}, "0:01+15902 C 3 Bender (-8192) -1.000\n"},
    {60003, {0xE0, 0, 32}, "0:01+15903 C 1 Bender (-4096) -0.500\n"},
    {70000, {0xC0, 0}, "0:01+25900 C 1 Prg change (  1)\n"},
    {70001, {0xD5, 99}, "0:01+25901 C 6 Channel Pressure ( 99)\n"},
    {70002, {0xA0, 60, 7}, "0:01+25902 C 1 Poly After-touch (60, 7)\n"},
    {70003, {0xF8}, "0:01+25903 CLOCK\n"},
    {70004, {0xFA}, "0:01+25904 CLOCK - Start\n"},
    {70005, {0xFB}, "0:01+25905 CLOCK - Continue\n"},
    {70006, {0xFC}, "0:01+25906 CLOCK - Stop\n"},
    {70007, {0xFE}, "0:01+25907 SYSTEM (fe)\n"},
    {80000,
     {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7},
     "0:01+35900 SYSEX F0 01 02 03 04 05 06 07 08 09...\n"},
    {80001, {0xF0, 0x7E, 0x7F, 9, 1, 0xF7}, "0:01+35901 SYSEX F0 7E 7F 09 01 F7\n"},
    // Short messages: the missing data bytes read as 0.
    {90000, {0x90}, "0:02+01800 C 1 Note Off (  0,  0)\n"},
    {90001, {0x91, 61}, "0:02+01801 C 2 Note Off ( 61,  0)\n"},
    {90002, {0x45, 1, 2}, "0:02+01802 C 6 Byte = 40 01 02\n"},
    {90003, {0x00}, "0:02+01803 C 1 Zeros bytes!\n"},
    {2700000, {0x99, 36, 127}, "1:01+09900 C10 Note On  ( 36,127)\n"},
};

std::vector<std::string> RunLines(int host_block) {
  wvtest::ModuleBench bench(host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* monitor = bench.AddAs<ug_midi_monitor>(u"MIDI Monitor");
  bench.Drive(monitor, u"Channel").Hold(3);  // does not filter
  wvtest::Driver& in = bench.Drive(monitor, u"MIDI In");
  for (const Line& line : kLines) in.Send(line.time, line.message);
  bench.Run(2700100);
  EXPECT_FALSE(bench.OnRunList(monitor));
  std::vector<std::string> lines;
  for (const auto& m : bench.GuiMessages("prnt")) {
    EXPECT_EQ(m.handle, monitor->handle);
    lines.push_back(PrintedText(m));
  }
  return lines;
}

class MidiMonitorTest : public testing::TestWithParam<int> {};

TEST_P(MidiMonitorTest, GoldenLinesInAnyLocale) {
  std::vector<std::string> expected = {"Sound ON"};
  for (const Line& line : kLines) expected.push_back(line.text);
  EXPECT_EQ(RunLines(GetParam()), expected);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    SCOPED_TRACE("decimal-comma locale");
    EXPECT_EQ(RunLines(GetParam()), expected);
    std::setlocale(LC_ALL, "C");
  }
}

// Lines of every short message are formatted and queued without allocating, while the bench
// drains the DSP-to-GUI queue after every block. (SysEx is left out: its bytes travel in the
// engine's pooled events, which grow a buffer when a longer payload lands in one of them.)
TEST_P(MidiMonitorTest, NoAllocationOnceWarm) {
  wvtest::ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* monitor = bench.Add(u"MIDI Monitor");
  wvtest::Driver& in = bench.Drive(monitor, u"MIDI In");
  for (const SampleTime start : {0, 100000}) {
    for (const Line& line : kLines) {
      if (line.time < 100000 && line.message.size() <= 4)
        in.Send(start + line.time - 44100, line.message);
    }
  }
  bench.Run(100000);
  const std::size_t warm = bench.GuiMessages("prnt").size();
  bench.Run(100000);
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
  EXPECT_EQ(bench.GuiMessages("prnt").size(), 2 * warm - 1);  // "Sound ON" once
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiMonitorTest, testing::Values(64, 4096),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace midi_monitor_test
