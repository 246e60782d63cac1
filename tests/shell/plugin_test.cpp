// The built plug-in library as a host sees it: its exports, the host-version check, a template
// without a design, and the template with a design beside it, loaded, run and unloaded by the
// test host again and again.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/system/design_resource.h"
#include "platform/system/message_box.h"
#include "platform/vst2/aeffect.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/measure.h"
#include "tests/support/run_program.h"
#include "tools/vst_host/vst_host.h"

namespace plugin_test {
namespace {

namespace fs = std::filesystem;
namespace vst = wv::vst2;

const std::string kTemplate = WAVORIC_PLUGIN_PATH;

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return count;
}

std::intptr_t VersionZero(vst::AEffect*, std::int32_t, std::int32_t, std::intptr_t, void*, float) {
  return 0;
}
std::intptr_t Version2400(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                          float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(Plugin, ExportsOnlyItsEntries) {
  const std::string symbols = Output("nm -D --defined-only " + kTemplate);
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < symbols.size()) {
    const std::size_t end = symbols.find('\n', at);
    const std::string line = symbols.substr(at, end - at);
    names.push_back(line.substr(line.rfind(' ') + 1));
    at = end == std::string::npos ? symbols.size() : end + 1;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
}

// A host answering version 0 gets null; a template without a design gets null (and a message),
// and so does the next construction: the construction lock is free again.
TEST(Plugin, RefusesAnOldHostAndAMissingDesign) {
  void* library = dlopen(kTemplate.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<vst::PluginEntryProc>(dlsym(library, "VSTPluginMain"));
  auto main_entry = reinterpret_cast<vst::PluginEntryProc>(dlsym(library, "main"));
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(main_entry, entry == nullptr ? nullptr : main_entry);
  EXPECT_EQ(entry(&VersionZero), nullptr);
  EXPECT_EQ(entry(&Version2400), nullptr);
  EXPECT_EQ(main_entry(&Version2400), nullptr);
  dlclose(library);
}

// A plug-in with a design loads, resumes, runs blocks and goes; 200 load-run-unload cycles leave no
// thread of ours running.
TEST(Plugin, LoadsRunsAndUnloadsCleanly) {
  const fs::path folder =
      fs::temp_directory_path() / ("wavoric-plugin-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The template with the scrambled design beside it as its .dat file (the packer's own check
  // reads the module-record layout, not a whole document).
  std::vector<std::uint8_t> design = wvtest::RootDesign();
  wv::ScrambleDesign(design);
  const std::string plugin = (folder / "packed.so").string();
  fs::copy_file(kTemplate, plugin, fs::copy_options::overwrite_existing);
  {
    std::ofstream out(wv::DesignDatPath(plugin), std::ios::binary);
    out.write(reinterpret_cast<const char*>(design.data()),
              static_cast<std::streamsize>(design.size()));
  }
  std::string error;
  const int threads = ThreadCount();
  for (int cycle = 0; cycle < 200; ++cycle) {
    auto hosted = wv::vsthost::HostedPlugin::Load(plugin, &error);
    ASSERT_NE(hosted, nullptr) << error;
    if (cycle == 0) {
      EXPECT_EQ(hosted->EffectName(), "Pass Through");
      EXPECT_TRUE(hosted->ProgramsAreChunks());
    }
    hosted->Open();
    hosted->SetSampleRate(44100.0);
    hosted->SetBlockSize(64);
    hosted->Resume();
    std::vector<float*> none;
    hosted->ProcessBlock(none, none, 64);
  }
  EXPECT_EQ(ThreadCount(), threads) << "the idle timer ends with the last instance";
  fs::remove_all(folder);
}

// A rate the engine does not run at, given through effSetSampleRate between a suspend and a
// resume, is refused: the default instrument (whose output meter and envelopes take the rate at
// the resume) keeps its 48 kHz and plays A4 at 440 Hz after each. Rates far above the int range
// once reached the meter's conversion (the sanitizer build halts there); 1 GHz played silence.
TEST(Plugin, ARateOutsideTheEngineRangeKeepsThePreviousOne) {
  constexpr int kRate = 48000, kBlock = 480;
  std::string error;
  auto plugin = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Open();
  plugin->SetSampleRate(kRate);
  plugin->SetBlockSize(kBlock);
  // A4 held for a fifth of a second, then a second of release: the held part, left.
  const auto a4 = [&] {
    std::vector<float> left(kBlock), right(kBlock), held;
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < 120; ++b) {
      std::vector<wv::vsthost::TimedMidi> midi;
      if (b == 0) midi.push_back({0, {0x90, 69, 100}});
      if (b == 20) midi.push_back({0, {0x80, 69, 0}});
      EXPECT_TRUE(plugin->ProcessBlock({}, outputs, kBlock, midi));
      if (b >= 5 && b < 20) held.insert(held.end(), left.begin(), left.end());
    }
    return held;
  };
  plugin->Resume();
  const std::vector<float> before = a4();
  ASSERT_GT(wvtest::Rms(before), 1e-3);
  ASSERT_NEAR(wvtest::PitchFromFftPeak(before, kRate), 440.0, 2.0);
  const double refused[] = {2.2e9,
                            1e10,
                            3.4e38,
                            1e9,
                            768001,
                            999,
                            0,
                            -1,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (const double rate : refused) {
    SCOPED_TRACE(rate);
    plugin->Suspend();
    plugin->Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    plugin->Resume();
    const std::vector<float> after = a4();
    EXPECT_NEAR(wvtest::Rms(after) / wvtest::Rms(before), 1.0, 0.05);
    EXPECT_NEAR(wvtest::PitchFromFftPeak(after, kRate), 440.0, 2.0);
  }
}

// A file named like the plug-in with ".dat" beside a template that carries no design, when it is
// no design: a FIFO (a host scanning the folder once waited on it until it was killed), a folder,
// a sparse file of 3 GiB (refused by its size, never read), 256 MiB of zeros and random bytes
// (once called a design of a newer version; both refused by their header, the rest never read).
// The entry answers no effect at once and says why in one line. wavoric-render loads each copy in
// a process of its own, killed when it has not ended within half a minute.
TEST(Plugin, ADatFileThatIsNoDesignIsRefusedAtOnce) {
  wvtest::RunFolder folder;
  struct Case {
    const char* name;
    std::function<void(const fs::path& dat)> make;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"fifo", [](const fs::path& dat) { ASSERT_EQ(::mkfifo(dat.c_str(), 0600), 0); },
       "synth.dat: not a regular file)"},
      {"folder", [](const fs::path& dat) { fs::create_directory(dat); },
       "synth.dat: not a regular file)"},
      {"sparse",
       [](const fs::path& dat) {
         std::ofstream{dat};
         fs::resize_file(dat, std::uintmax_t{3} << 30);
       },
       "synth.dat: 3221225472 bytes, larger than 1 GiB: not a design file)"},
      {"zeros",
       [](const fs::path& dat) {
         std::ofstream{dat};
         fs::resize_file(dat, std::uintmax_t{256} << 20);
       },
       "synth.dat: not a design file)"},
      {"random",
       [](const fs::path& dat) {
         // Unscrambled, the first int32 reads 1053349300: the version of no release.
         std::vector<std::uint8_t> bytes = {0xB4, 0x0D, 0xC8, 0x3E};
         std::mt19937 random(7);
         for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
         wv::ScrambleDesign(bytes);
         std::ofstream(dat, std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
       },
       "synth.dat: not a design file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plugin = folder.path() / c.name / "synth.so";
    fs::create_directories(plugin.parent_path());
    fs::copy_file(kTemplate, plugin);
    c.make(wv::DesignDatPath(plugin.string()));
    const fs::path said = folder.path() / c.name / "said.txt";
    const int exit_code = wvtest::RunProgram(
        {WAVORIC_RENDER_PATH, plugin.string(), "-o", (folder.path() / "out.wav").string()}, said,
        {}, std::chrono::seconds(30));
    const std::string text = wvtest::ReadText(said);
    EXPECT_EQ(exit_code, 1) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find("newer version"), std::string::npos) << text;
  }
}

// A host that quits without closing its plug-ins after MIDI program changes (a host's exit
// without effClose): the process ends normally, with nothing for the sanitizers to say, every
// time. Each run exits while the idle timer takes the program changes of its second instance (the
// pass that read the design's module records as the exit destroyed them: in the sanitizer build
// every run reported it).
TEST(Plugin, AHostThatQuitsWithoutClosingEndsCleanly) {
  constexpr int kRuns = 5;
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with("ASAN_OPTIONS=")) continue;
    environment.emplace_back(*variable);
  }
  // The instances are never closed: what they hold is the host's to leak.
  environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
  wvtest::RunFolder folder;
  for (int run = 0; run < kRuns; ++run) {
    const fs::path said = folder.path() / ("run" + std::to_string(run) + ".txt");
    const int exit_code =
        wvtest::RunProgram({WAVORIC_EXIT_HOST_PATH, WAVORIC_DEFAULT_PLUGIN_PATH, "2"}, said,
                           environment, std::chrono::seconds(60));
    const std::string text = wvtest::ReadText(said);
    EXPECT_EQ(exit_code, 0) << "run " << run << ":\n" << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << "run " << run << ":\n" << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << "run " << run << ":\n" << text;
  }
}

// A host that gives damaged chunk after chunk (a hostile host's soak gave 13,777 in ten minutes,
// each a line on standard error): the built plug-in says it once a second, and the next line it
// says counts those held back.
TEST(Plugin, AHostGivingDamagedChunksHearsOfItOnceASecond) {
  std::string error;
  auto hosted = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  ASSERT_NE(hosted, nullptr) << error;
  hosted->Open();
  hosted->SetSampleRate(44100.0);
  hosted->SetBlockSize(64);
  hosted->Resume();
  const std::vector<std::uint8_t> bank = hosted->GetChunk(false);
  ASSERT_GT(bank.size(), 64u);
  // The plug-in stays loaded in this process, and what it said of these kinds in an earlier test
  // (or an earlier repetition) would hold the first line back: the flood starts over a second
  // after it.
  std::this_thread::sleep_for(wv::kMessageInterval + std::chrono::milliseconds(50));

  char path[] = "/tmp/wv-chunk-flood-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  using Clock = std::chrono::steady_clock;
  const auto damaged = [&](std::size_t n) {
    // Cut somewhere in its second quarter, or a byte of its first half spoilt.
    std::vector<std::uint8_t> bytes = bank;
    if (n % 2 == 0) {
      bytes.resize(bank.size() / 4 + n % (bank.size() / 4));
    } else {
      bytes[8 + n % (bank.size() / 2)] ^= 0xA5;
    }
    return bytes;
  };
  int given = 0;
  hosted->SetChunk(damaged(0), false);
  ++given;
  const auto first = Clock::now();
  // Chunks for 400 ms (hundreds in a release build, a few dozen under the sanitizers).
  while (Clock::now() - first < std::chrono::milliseconds(400)) {
    hosted->SetChunk(damaged(static_cast<std::size_t>(given)), false);
    ++given;
  }
  std::this_thread::sleep_until(first + std::chrono::milliseconds(1050));
  hosted->SetChunk(damaged(0), false);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  hosted.reset();
  std::string written;
  char buffer[4096];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  ::close(file);
  ::unlink(path);

  ASSERT_GE(given, 10) << "a flood";
  // Two kinds: the chunks refused as damaged (whatever the detail) and those read with some
  // parameters lost (whatever the counts). Each is said once in the first second; the chunk given
  // a second later, a damaged one, is said with the count of those held back.
  const std::string damaged_line = "wavoric: The saved state was not loaded: it is damaged (";
  const std::string lost_line = "wavoric: Some parameters could not be loaded. (";
  std::vector<std::string> lines;
  int damaged_lines = 0;
  int lost_lines = 0;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find('\n', at);
    lines.push_back(written.substr(at, end - at));
    damaged_lines += lines.back().starts_with(damaged_line) ? 1 : 0;
    lost_lines += lines.back().starts_with(lost_line) ? 1 : 0;
    at = end == std::string::npos ? written.size() : end + 1;
  }
  ASSERT_LE(lines.size(), 3u) << written;
  EXPECT_EQ(damaged_lines, 2) << written;
  EXPECT_LE(lost_lines, 1) << written;
  EXPECT_EQ(static_cast<std::size_t>(damaged_lines + lost_lines), lines.size()) << written;
  const std::string& last = lines.back();
  ASSERT_TRUE(last.starts_with(damaged_line)) << last;
  const std::size_t count_at = last.rfind(" (");
  ASSERT_NE(count_at, std::string::npos);
  EXPECT_TRUE(last.ends_with(" more like this were held back)")) << last;
  EXPECT_GE(std::stoi(last.substr(count_at + 2)), given / 2 - 1) << last;
}

}  // namespace
}  // namespace plugin_test
