// "OS Command" on the module bench: trigger edges (streamed and held, a 5 Hz square wave, the
// hysteresis, a static high trigger and a new "Command"), and real processes started through the
// launcher: a probe program built with the suite records its arguments, folder and descriptors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modules/host/host_modules.h"
#include "modules/host/ug_system_command.h"
#include "platform/system/process_launcher.h"
#include "platform/text/codepage.h"
#include "tests/support/module_bench.h"

namespace os_command_test {
namespace {

using wvtest::ModuleBench;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kSettle{20};

class OsCommandTest : public testing::TestWithParam<int> {
 protected:
  OsCommandTest() : bench(GetParam()) { RegisterHostModules(bench.Registry()); }

  ug_system_command* Add(std::u16string command) {
    auto* module = bench.AddAs<ug_system_command>(u"OS Command");
    bench.Drive(module, u"Command").HoldText(std::move(command));
    return module;
  }
  ModuleBench bench;
};

// A 5 Hz square wave of 0 / 5 V asks for one start per period, at the sample where it rises.
TEST_P(OsCommandTest, SquareWaveStartsOncePerPeriodAtTheCrossing) {
  ug_system_command* module = Add(u"");
  bench.Drive(module, u"Trigger in").Stream([](SampleTime t) {
    return (t / 4410) % 2 == 1 ? 0.5f : 0.0f;
  });
  SampleTime done = 0;
  for (int period = 0; period < 5; ++period) {
    const SampleTime crossing = 4410 + period * 8820;
    bench.Run(static_cast<int>(crossing - done));
    EXPECT_EQ(module->Requests(), period) << "before the rise at " << crossing;
    bench.Run(1);
    EXPECT_EQ(module->Requests(), period + 1) << "at the rise at " << crossing;
    done = crossing + 1;
  }
  EXPECT_EQ(bench.Allocations(), 0);
}

// A 1 kHz trigger: every rise is handed over (or dropped while one waits) without allocating or
// freeing on the audio thread.
TEST_P(OsCommandTest, KiloHertzTriggerAllocatesNothing) {
  ug_system_command* module = Add(u"");
  bench.Drive(module, u"Trigger in").Stream([](SampleTime t) {
    return t % 44 >= 22 ? 0.5f : 0.0f;
  });
  bench.Run(10);  // the engine starts (the slot joins the launcher)
  bench.Run(44000 - 10);
  EXPECT_EQ(module->Requests(), 1000);
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_EQ(bench.Frees(), 0);
}

// After a trigger, 2-3 V starts nothing; it takes a fall below 1.67 V and a rise above 3.33 V.
// Streamed and held alike; a new "Command" while the trigger streams keeps its edges detected.
TEST_P(OsCommandTest, HysteresisAndCommandChanges) {
  const std::vector<std::pair<SampleTime, float>> script = {
      {0, 0.0f},    {100, 0.5f}, {300, 0.2f}, {400, 0.3f},  {500, 0.25f}, {600, 0.17f},
      {700, 0.34f}, {800, 0.1f}, {900, 0.4f}, {1500, 0.0f}, {1600, 0.4f}};
  const std::vector<std::pair<SampleTime, int>> expected = {{99, 0},  {101, 1},  {899, 1},
                                                            {901, 2}, {1599, 2}, {1601, 3}};
  for (bool streamed : {false, true}) {
    ModuleBench run(GetParam());
    RegisterHostModules(run.Registry());
    auto* module = run.AddAs<ug_system_command>(u"OS Command");
    wvtest::Driver& command = run.Drive(module, u"Command");
    command.HoldText(u"").HoldText(u" ", 1200);
    wvtest::Driver& trigger = run.Drive(module, u"Trigger in");
    if (streamed) {
      std::vector<float> samples(2000);
      for (std::size_t t = 0; t < samples.size(); ++t) {
        for (const auto& [at, value] : script) {
          if (static_cast<SampleTime>(t) >= at) samples[t] = value;
        }
      }
      trigger.Stream(samples);
    } else {
      for (const auto& [at, value] : script) trigger.Hold(value, at);
    }
    SampleTime done = 0;
    for (const auto& [time, count] : expected) {
      run.Run(static_cast<int>(time - done));
      done = time;
      EXPECT_EQ(module->Requests(), count) << (streamed ? "streamed" : "held") << " at " << time;
    }
  }
}

// A static 10 V starts once; a new "Command" then starts nothing until the trigger falls and
// rises; a new engine start with the trigger high starts again.
TEST_P(OsCommandTest, StaticTriggerAndNewCommand) {
  auto* module = bench.AddAs<ug_system_command>(u"OS Command");
  bench.Drive(module, u"Command").HoldText(u"").HoldText(u" ", 1500);
  bench.Drive(module, u"Trigger in").Hold(1.0).Hold(0.0, 2500).Hold(1.0, 3000);
  bench.Run(1000);
  EXPECT_EQ(module->Requests(), 1);
  bench.Run(1000);
  EXPECT_EQ(module->Requests(), 1) << "a new command alone starts nothing";
  bench.Run(2000);
  EXPECT_EQ(module->Requests(), 2);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, OsCommandTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

// What the probe wrote: each key's lines in order.
std::multimap<std::string, std::string> ReadProbe(const fs::path& file) {
  std::multimap<std::string, std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon != std::string::npos) lines.emplace(line.substr(0, colon), line.substr(colon + 1));
  }
  return lines;
}

std::vector<std::string> Values(const std::multimap<std::string, std::string>& lines,
                                const std::string& key) {
  std::vector<std::string> values;
  const auto [first, last] = lines.equal_range(key);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

class OsCommandProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("wavoric_os_command_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    folder_ = fs::canonical(folder_);
    old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (std::string(WAVORIC_COMMAND_PROBE_DIR) + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(folder_);
  }
  // A bench whose plug-in folder is the test's folder, with one OS Command whose trigger rises at
  // each of `rises` (and falls 100 samples later) and whose "Command" takes each text at its time.
  // The bench runs faster than real time: after each rise the launcher is let finish (a request
  // while one waits would be dropped).
  void Play(ModuleBench& bench, const std::vector<std::pair<SampleTime, std::u16string>>& commands,
            const std::vector<SampleTime>& rises, int samples) {
    RegisterHostModules(bench.Registry());
    bench.SetPluginFolder(folder_.string() + "/");
    auto* module = bench.AddAs<ug_system_command>(u"OS Command");
    wvtest::Driver& command = bench.Drive(module, u"Command");
    for (const auto& [time, text] : commands) command.HoldText(text, time);
    wvtest::Driver& trigger = bench.Drive(module, u"Trigger in");
    trigger.Hold(0.0);
    for (SampleTime rise : rises) trigger.Hold(0.5, rise).Hold(0.0, rise + 100);
    SampleTime done = 0;
    for (SampleTime rise : rises) {
      bench.Run(static_cast<int>(rise + 200 - done));
      done = rise + 200;
      ASSERT_TRUE(wv::WaitForLaunchesToSettle(kSettle));
    }
    bench.Run(static_cast<int>(samples - done));
  }
  fs::path folder_;
  std::string old_path_;
};

// No shell: the words reach the program exactly; it runs in the plug-in folder with 0-2 on
// /dev/null and nothing else open; the host's folder stays; the child is reaped. The first start
// of a command is logged with its arguments, the same command again is not, a new one is; a
// missing program starts nothing.
TEST_F(OsCommandProcessTest, RunsTheProgramWithItsWordsInThePluginFolder) {
  const fs::path host_folder = fs::current_path();
  const std::int64_t launched = wv::LaunchedProcessCount();
  const std::int64_t failed = wv::FailedLaunchCount();
  std::vector<std::u16string> boxes;
  // Words of this run's own: a command is logged once a process (a run repeated in one process
  // gives its probe other names).
  static int run = 0;
  const std::string n = std::to_string(++run);
  const std::u16string out_name = wv::Utf8ToUtf16("out" + n);
  const std::u16string second_name = wv::Utf8ToUtf16("second" + n);
  {
    ModuleBench bench(64);
    Play(bench,
         {{0, u"probe " + out_name + u" \"a;b\" $HOME *"},
          {2000, u"probe " + second_name},
          {4000, u"no-such-program-for-wavoric x"}},
         {500, 1000, 2500, 4500}, 5000);
    boxes = bench.MessageBoxes();
  }
  EXPECT_EQ(fs::current_path(), host_folder);
  EXPECT_EQ(wv::LaunchedProcessCount() - launched, 3);
  EXPECT_EQ(wv::FailedLaunchCount() - failed, 1);

  const auto out = ReadProbe(folder_ / ("out" + n));
  EXPECT_EQ(Values(out, "arg"), (std::vector<std::string>{"a;b", "$HOME", "*"}));
  EXPECT_EQ(Values(out, "cwd"), std::vector<std::string>{folder_.string()});
  EXPECT_EQ(Values(out, "fds"), std::vector<std::string>{"0,1,2"});
  for (const char* fd : {"fd0", "fd1", "fd2"}) {
    EXPECT_EQ(Values(out, fd), std::vector<std::string>{"/dev/null"}) << fd;
  }
  // Reaped: the process is gone, not a zombie of ours.
  const pid_t pid = static_cast<pid_t>(std::stol(Values(out, "pid").at(0)));
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(fs::exists(folder_ / ("second" + n)));

  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], u"OS Command started \"probe\" with arguments \"" + out_name +
                          u"\", \"a;b\", \"$HOME\", \"*\"");
  EXPECT_EQ(boxes[1], u"OS Command started \"probe\" with arguments \"" + second_name + u"\"");
}

// A command ending in a carriage return and an erase of the line runs its program, and its
// notice shows those characters escaped: it cannot erase itself on a terminal.
TEST_F(OsCommandProcessTest, TheNoticeOfACommandShowsItsControlCharactersEscaped) {
  static int run = 0;
  const std::string n = std::to_string(++run);
  const std::u16string out_name = wv::Utf8ToUtf16("erased" + n);
  std::vector<std::u16string> boxes;
  {
    ModuleBench bench(64);
    Play(bench, {{0, u"probe " + out_name + u" \r\x1b[2K"}}, {500}, 1000);
    boxes = bench.MessageBoxes();
  }
  EXPECT_TRUE(fs::exists(folder_ / ("erased" + n))) << "the program ran";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            u"OS Command started \"probe\" with arguments \"" + out_name + u"\", \"%0D%1B[2K\"");
}

// A quoted word of 60 line feeds and a line that reads as the program's own, and a word of 600
// characters: the notice stays one line that names every word, the long one shortened in its
// middle with both its ends shown, so the file a command makes is always named.
TEST_F(OsCommandProcessTest, TheNoticeOfACommandIsOneLineNamingEveryWord) {
  static int run = 0;
  const std::string n = std::to_string(++run);
  const std::u16string out_name = wv::Utf8ToUtf16("hidden" + n);
  const std::u16string forged = std::u16string(60, u'\n') + u"wavoric: OS Command started forged";
  const std::u16string long_word = u"head" + std::u16string(592, u'y') + u"tail";
  std::vector<std::u16string> boxes;
  {
    ModuleBench bench(64);
    Play(bench, {{0, u"probe " + out_name + u" \"" + forged + u"\" " + long_word}}, {500}, 1000);
    boxes = bench.MessageBoxes();
  }
  EXPECT_TRUE(fs::exists(folder_ / ("hidden" + n))) << "the program ran";
  std::u16string escaped;
  for (int i = 0; i < 60; ++i) escaped += u"%0A";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], u"OS Command started \"probe\" with arguments \"" + out_name + u"\", \"" +
                          escaped + u"wavoric: OS Command started forged\", \"head" +
                          std::u16string(56, u'y') + u"\u2026(480 characters left out)\u2026" +
                          std::u16string(56, u'y') + u"tail\"");
}

// A command still waiting for the launcher when the module closes (an offline render that ends
// right after the trigger) is started all the same.
TEST_F(OsCommandProcessTest, ACommandWaitingAtCloseStillRuns) {
  {
    ModuleBench bench(64);
    RegisterHostModules(bench.Registry());
    bench.SetPluginFolder(folder_.string() + "/");
    auto* module = bench.AddAs<ug_system_command>(u"OS Command");
    bench.Drive(module, u"Command").HoldText(u"probe at-close");
    bench.Drive(module, u"Trigger in").Hold(0.0).Hold(0.5, 100);
    bench.Run(200);  // the launcher looks every 10 ms: the request still waits as the bench goes
    EXPECT_EQ(module->Requests(), 1);
  }
  ASSERT_TRUE(wv::WaitForLaunchesToSettle(kSettle));
  EXPECT_TRUE(fs::exists(folder_ / "at-close"));
}

TEST(CommandLineTest, SplitsAtBlanksAndQuotesOnly) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"probe out \"a;b\" $HOME *", {"probe", "out", "a;b", "$HOME", "*"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"x \"\" y", {"x", "", "y"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"~/x `y` a|b <c >d \\e", {"~/x", "`y`", "a|b", "<c", ">d", "\\e"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wv::SplitCommandLine(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace os_command_test
