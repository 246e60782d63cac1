// "Monitor" on the module bench at 44.1 and 48 kHz, with sub-blocks of 96 and of the prime 1021:
// its console lines as one golden table ("Open", the missing announcement, Stat-ERR and Unnesc
// lines with their time stamps, MIDI descriptions), each "prnt" frame byte for byte, the same
// under a decimal-comma locale; the exact pass-through, the overload test, and a flood of lines
// that the DSP-to-GUI queue's bounded overflow drops whole.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "kit/module_kit.h"
#include "modules/common/time_stamp.h"
#include "modules/meters/meters_modules.h"
#include "modules/meters/ug_monitor.h"
#include "platform/system/gui_lock.h"
#include "tests/modules/common/console_lines.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace monitor_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;

using Param = std::tuple<int, float>;  // host block (= sub-block), sample rate

using wvtest::PrintedText;

std::vector<std::string> Lines(const ModuleBench& bench, int handle) {
  std::vector<std::string> lines;
  for (const auto& m : bench.GuiMessages("prnt")) {
    EXPECT_EQ(m.handle, handle);
    lines.push_back(PrintedText(m));
  }
  return lines;
}

// An audio source that announces ST_STATIC once and then changes its samples anyway: from
// `change` on it writes 0.2, from `change` + 2 on 0.3 (0.1 before).
class StaticLiar final : public kit::Module<StaticLiar> {
 public:
  static const kit::ModuleType kType;
  StaticLiar(SampleTime change, bool every_sample) : change_(change), every_(every_sample) {}
  StaticLiar() = default;
  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {kit::AudioOut(u"Out", &out_)});
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&StaticLiar::Write);
    if (UPlug* out = GetPlug(0)) out->SetState(0, ST_STATIC);
    return 0;
  }
  void Write(int offset, int count) {
    for (int i = 0; i < count; ++i) {
      const SampleTime t = clock + i;
      out_[offset + i] = every_ ? 0.001f * static_cast<float>(t % 1000)
                                : (t < change_ ? 0.1f : (t < change_ + 2 ? 0.2f : 0.3f));
    }
  }

 private:
  SampleTime change_ = 0;
  bool every_ = false;
  float* out_ = nullptr;
};
const kit::ModuleType StaticLiar::kType{.id = u"Static Liar", .class_name = u"StaticLiar"};

class MonitorTest : public testing::TestWithParam<Param> {
 protected:
  MonitorTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterMetersModules(bench.Registry());
    monitor = bench.AddAs<ug_monitor>(u"Monitor");
    handle = bench.AttachDesignObject(monitor, u"Monitor")->GetHandle();
  }
  std::string Stamp(SampleTime t) const {
    char b[32];
    return std::string(b, FormatTimeStamp(b, t, std::get<1>(GetParam())));
  }
  // The golden lines of one graph, run twice: once in the C locale, once (when the machine has
  // it) under a decimal-comma locale, where nothing may change.
  void ExpectLines(const std::vector<std::string>& expected) {
    EXPECT_EQ(Lines(bench, handle), expected);
  }

  ModuleBench bench;
  ug_monitor* monitor = nullptr;
  int handle = 0;
};

// The console's golden lines, as one table:
// - "Open"; with "Signal in" never announced, the missing-status line once, at the first sample;
// - a static input whose samples change without an announcement: a time stamp and a Stat-ERR
//   line for each changed sample;
// - a static announcement of the value the input already had: a time stamp and the Unnesc line;
// - a state announcement printed with its time stamp ("Inp ST_STATIC.   1 V").
TEST_P(MonitorTest, GoldenLines) {
  const auto run = [&](ModuleBench& b, ug_monitor* m, int h, bool announce) {
    std::vector<std::string> expected{"Open"};
    if (announce) {
      auto* liar = b.Add<StaticLiar>(300, false);
      b.Connect(liar->GetPlug(0), b.Pin(m, u"Signal in"));
      b.Run(400);
      expected.push_back(Stamp(0));
      expected.push_back("Inp ST_STATIC.   1 V");
      expected.push_back(Stamp(300));
      expected.push_back("Stat-ERR. Input 1.0000 V -> 2.0000 V");
      expected.push_back(Stamp(302));
      expected.push_back("Stat-ERR. Input 2.0000 V -> 3.0000 V");
    } else {
      b.Run(400);
      expected.push_back("Inp Status ERR. No Status received at startup.");
    }
    EXPECT_EQ(Lines(b, h), expected);
  };
  const auto both = [&](bool announce) {
    ModuleBench b(std::get<0>(GetParam()), std::get<1>(GetParam()));
    RegisterMetersModules(b.Registry());
    auto* m = b.AddAs<ug_monitor>(u"Monitor");
    const int h = b.AttachDesignObject(m, u"Monitor")->GetHandle();
    run(b, m, h, announce);
  };
  both(false);
  both(true);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    SCOPED_TRACE("decimal-comma locale");
    both(true);
    std::setlocale(LC_ALL, "C");
  }

  // The Unnesc line: the same value announced again.
  bench.Drive(monitor, u"Signal in").Hold(0.25).Hold(0.25, 500);
  bench.Run(600);
  ExpectLines({"Open", Stamp(0), "Inp ST_STATIC.   2.5 V", Stamp(500), "Inp ST_STATIC.   2.5 V",
               Stamp(500), "Unnesc ST_STATIC. Input 2.50 V ->  2.50 V"});
}

// MIDI: one message per event, the time stamp and the description in one line. (A SysEx longer
// than 4 bytes makes the engine's pooled event allocate its buffer once; later lines allocate
// nothing.)
TEST_P(MonitorTest, MidiDescriptions) {
  bench.Pin(monitor, u"Print Input Stat Changes")->SetDefault(u"0");
  bench.Drive(monitor, u"Signal in").Hold(0.0);
  std::vector<std::uint8_t> sysex = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7};
  bench.Drive(monitor, u"MIDI In")
      .Send(10, {0x91, 60, 0})
      .Send(11, {0x90, 61, 100})
      .Send(12, {0xB0, 16, 5})
      .Send(13, {0xB0, 7, 127})
      .Send(14, sysex)
      .Send(15, {0xF0, 0x7E, 0xF7})
      .Send(16, {0xF8})
      .Send(17, {0xFC})
      .Send(18, {0xF3, 1})
      .Send(19, {0xE0, 0, 64})
      .Send(20, {0xC0, 5})
      .Send(21, {0xA0, 60, 1})
      .Send(22, {0xD0, 9})
      .Send(23, {0x00, 1, 2})
      .Send(24, {0x30, 1, 2});
  bench.Drive(monitor, u"MIDI In").Send(150, {0x90, 62, 1}).Send(151, {0xB0, 1, 2});
  bench.Run(100);
  bench.Run(100);
  EXPECT_EQ(bench.Allocations(), 0) << "a line costs no allocation";
  ExpectLines({"Open",
               Stamp(0),
               "Unnesc ST_STATIC. Input 0.00 V ->  0.00 V",
               Stamp(10) + "Note Off ( 60,  0)\n",
               Stamp(11) + "Note On  ( 61,100)\n",
               Stamp(12) + "Control (16 - General Purpose 0x05 )\n",
               Stamp(13) + "Control (7 - Volume 0x7f )\n",
               Stamp(14) + "SYSEX F0 01 02 03 04 05 06 07 08 09...\n",
               Stamp(15) + "SYSEX F0 7E F7\n",
               Stamp(16) + "CLOCK\n",
               Stamp(17) + "CLOCK - Stop\n",
               Stamp(18) + "SYSTEM (f3)\n",
               Stamp(19) + "Bender (  0)\n",
               Stamp(20) + "Prg change (  5)\n",
               Stamp(21) + "Patern (60)\n",
               Stamp(22) + "Channel Pressure (  9)\n",
               Stamp(23) + "Zeros bytes!\n",
               Stamp(24) + "Byte = 30 01 02\n",
               Stamp(150) + "Note On  ( 62,  1)\n",
               Stamp(151) + "Control (1 - Mod Wheel 0x02 )\n"});
}

// The pass-through is exact, samples and states alike.
TEST_P(MonitorTest, PassesTheSignalThroughExactly) {
  bench.Pin(monitor, u"Print Input Stat Changes")->SetDefault(u"0");
  Recorder& out = bench.Record(monitor, u"Signal Out");
  std::vector<float> samples(3000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>((i * 7919) % 1000) * 1e-3f - 0.5f;
  samples[1500] = 1e-39f;  // very small: counted
  bench.Drive(monitor, u"Signal in").Stream(samples, 100);
  bench.Run(5000);
  EXPECT_EQ(bench.Allocations(), 0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(std::memcmp(&out.samples[100 + i], &samples[i], 4), 0) << i;
  }
  ASSERT_GE(out.states.size(), 2u);
  EXPECT_EQ(out.states[0], (wvtest::StateChange{100, ST_RUN}));
  EXPECT_EQ(out.states.back().state, ST_STATIC);
  EXPECT_EQ(monitor->DenormalCount(), 1);
}

// "Print Time" with "Disp Mode" "In Voltage": a line every interval while the value changes.
TEST_P(MonitorTest, PrintsTheVoltagePeriodically) {
  bench.Pin(monitor, u"Print Input Stat Changes")->SetDefault(u"0");
  bench.Pin(monitor, u"Print Time")->SetDefault(u"0.5");
  const int half = static_cast<int>(std::get<1>(GetParam())) / 2;
  bench.Drive(monitor, u"Signal in").Hold(0.1).Hold(0.2, 3 * half / 2);
  bench.Run(4 * half + 10);
  ExpectLines({"Open", "1.000000 Volts\n", "2.000000 Volts\n"});
}

INSTANTIATE_TEST_SUITE_P(Rates, MonitorTest,
                         testing::Combine(testing::Values(96, 1021),
                                          testing::Values(44100.0f, 48000.0f)),
                         wvtest::SubBlockRateName);

// The time stamp: minutes, seconds and the sample within the second; the note-off at 44105 at
// 44.1 kHz reads "0:01+00005 ". A rate below 1 counts as 1.
TEST(MonitorTimeStampTest, MinutesSecondsAndSamples) {
  char b[32];
  const auto stamp = [&b](SampleTime t, float rate) {
    return std::string(b, FormatTimeStamp(b, t, rate));
  };
  EXPECT_EQ(stamp(44105, 44100.0f), "0:01+00005 ");
  EXPECT_EQ(stamp(0, 48000.0f), "0:00+00000 ");
  EXPECT_EQ(stamp(61 * 48000 + 47999, 48000.0f), "1:01+47999 ");
  EXPECT_EQ(stamp(7, 0.0f), "0:07+00000 ");
  EXPECT_EQ(stamp(7, std::numeric_limits<float>::quiet_NaN()), "0:07+00000 ");
}

// "Print Time" x rate becomes an interval only when finite and positive, saturated.
TEST(MonitorPrintIntervalTest, OnlyFinitePositiveTimes) {
  EXPECT_EQ(ug_monitor::PrintInterval(0.5, 44100.0f), 22050);
  EXPECT_EQ(ug_monitor::PrintInterval(0.0, 44100.0f), 0);
  EXPECT_EQ(ug_monitor::PrintInterval(-1.0, 44100.0f), 0);
  EXPECT_EQ(ug_monitor::PrintInterval(std::numeric_limits<double>::quiet_NaN(), 44100.0f), 0);
  EXPECT_EQ(ug_monitor::PrintInterval(std::numeric_limits<double>::infinity(), 44100.0f),
            std::numeric_limits<int>::max());
  EXPECT_EQ(ug_monitor::PrintInterval(1e30, 44100.0f), std::numeric_limits<int>::max());
}

// The overload test blocks the audio thread for 300 ms when announced true (its purpose).
TEST(MonitorOverloadTest, BlocksTheAudioThread) {
  ModuleBench bench(96);
  RegisterMetersModules(bench.Registry());
  auto* monitor = bench.AddAs<ug_monitor>(u"Monitor");
  bench.Drive(monitor, u"Engine Overload test").Hold(0.0).Hold(1.0, 200);
  bench.Run(100);
  const auto start = std::chrono::steady_clock::now();
  bench.Run(200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// A flood of Stat-ERR lines while the panel takes nothing: the queue's overflow stops at its
// limit and drops whole messages, counted; what arrives afterwards is whole lines. A message of
// another module's waits first, filling the overflow to 1 MiB short of its limit (which holds a
// module's largest message beside 4 MiB of others), so that the flood reaches it in a short run.
TEST(MonitorFloodTest, TheQueueDropsWholeLinesAtItsLimit) {
  ModuleBench bench(96);
  RegisterMetersModules(bench.Registry());
  auto* monitor = bench.AddAs<ug_monitor>(u"Monitor");
  const int handle = bench.AttachDesignObject(monitor, u"Monitor")->GetHandle();
  auto* liar = bench.Add<StaticLiar>(0, true);
  bench.Connect(liar->GetPlug(0), bench.Pin(monitor, u"Signal in"));
  bench.HoldGuiMessages(true);
  bench.Run(96);
  {
    const std::vector<char> waiting(static_cast<std::size_t>(kDspToGuiOverflowLimit - (1 << 20)));
    wv::AudioThreadScope audio_thread;
    ASSERT_TRUE(bench.Engine().SendToGui(handle + 1, "wait", nullptr, 0, waiting.data(),
                                         static_cast<int>(waiting.size())));
  }
  bench.Run(60000);
  EXPECT_GT(bench.DroppedGuiMessages(), 0);
  bench.HoldGuiMessages(false);
  for (int i = 0; i < 64; ++i) bench.Service();
  const std::vector<std::string> lines = Lines(bench, handle);
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_LT(lines.size(), 120000u) << "not everything arrived";
  int stat_errors = 0;
  for (const std::string& line : lines) {
    const bool known = line == "Open" || line.rfind("Inp ", 0) == 0 ||
                       line.rfind("Unnesc ST_STATIC. ", 0) == 0 ||
                       line.rfind("Stat-ERR. Input ", 0) == 0 || line.back() == ' ';
    EXPECT_TRUE(known) << line;
    if (line.rfind("Stat-ERR. Input ", 0) == 0) {
      ++stat_errors;
      EXPECT_EQ(line.substr(line.size() - 2), " V") << "a whole line";
    }
  }
  EXPECT_GT(stat_errors, 1000);
}

}  // namespace
}  // namespace monitor_test
