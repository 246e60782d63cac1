// The default plug-in scanned by Debian's Ardour 7 VST scanner, as Ardour scans a VST path
// (scripts/setup --with-ardour installs it). The scanner exits 0 whether or not it succeeded:
// success is a cache file under $XDG_CACHE_HOME/ardour7/vst/ holding a <VST2Info> element.
//
// The test build's plug-in needs the AddressSanitizer runtime, which in a foreign process is not
// first in the library list: the scanner runs with verify_asan_link_order=0, and the plug-in's
// instrumented code keeps its checks (the heap then being glibc's). Preloading the runtime
// instead makes the scanner hang in exit, whatever plug-in it scanned (a system library's
// destructor waits on glibc's locale lock). Leak checking is off: its reports would be the
// scanner's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/stamped_plugin.h"
#include "tools/vst_host/vst_host.h"

namespace ardour_scan_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr const char* kArdourLibraries = "/usr/lib/ardour7";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the scanner on `plugin` with HOME and XDG_CACHE_HOME in `folder`; answers its output, or
// fails the test when it does not end within a minute (it is then killed).
std::string Scan(const std::string& plugin, const fs::path& folder) {
  fs::create_directories(folder / "home");
  fs::create_directories(folder / "cache");
  std::vector<std::string> environment = {
      "HOME=" + (folder / "home").string(),
      "XDG_CACHE_HOME=" + (folder / "cache").string(),
      std::string("LD_LIBRARY_PATH=") + kArdourLibraries,
      "PATH=/usr/bin:/bin",
      "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
  };
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = kScanner, force = "-f", verbose = "-v", target = plugin;
  char* argv[] = {program.data(), force.data(), verbose.data(), target.data(), nullptr};
  const fs::path said = folder / "scanner.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kScanner, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return {};
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the scanner did not end within a minute: " << ReadText(said);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ReadText(said);
}

// The value of `name="..."` in `element`, or "(none)".
std::string Attribute(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const auto start = element.find(key);
  if (start == std::string::npos) return "(none)";
  const auto from = start + key.size();
  return element.substr(from, element.find('"', from) - from);
}

TEST(ArdourScan, RecordsTheDefaultPluginAsAnInstrument) {
  if (!fs::exists(kScanner)) {
    GTEST_SKIP() << kScanner << " is not installed (scripts/setup --with-ardour installs it)";
  }
  std::string error;
  const std::string plugin = wvtest::DefaultPlugin(&error);
  ASSERT_FALSE(plugin.empty()) << error;
  wvtest::StampFolder folder;
  const std::string said = Scan(plugin, folder.path());
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
  EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;

  std::vector<fs::path> caches;
  const fs::path cache_folder = folder.path() / "cache" / "ardour7" / "vst";
  if (fs::exists(cache_folder)) {
    for (const auto& entry : fs::directory_iterator(cache_folder)) caches.push_back(entry.path());
  }
  ASSERT_EQ(caches.size(), 1u) << "no cache file; the scanner said:\n" << said;
  const std::string cache = ReadText(caches[0]);
  const auto at = cache.find("<VST2Info ");
  ASSERT_NE(at, std::string::npos) << cache;
  const std::string info = cache.substr(at, cache.find('>', at) - at);

  // What the scanner recorded is what the plug-in tells a host.
  auto hosted = wv::vsthost::HostedPlugin::Load(plugin, &error);
  ASSERT_NE(hosted, nullptr) << error;
  hosted->Open();
  EXPECT_EQ(Attribute(info, "name"), hosted->EffectName()) << info;
  EXPECT_EQ(Attribute(info, "creator"), "Wavoric") << info;
  EXPECT_EQ(Attribute(info, "id"), std::to_string(hosted->UniqueId())) << info;
  EXPECT_EQ(Attribute(info, "n_outputs"), std::to_string(hosted->NumOutputs())) << info;
  EXPECT_EQ(Attribute(info, "is_instrument"), "1") << info;
  EXPECT_EQ(Attribute(info, "category"), "Instrument") << info;
  EXPECT_EQ(Attribute(info, "n_midi_inputs"), "1") << info;
  EXPECT_EQ(Attribute(info, "has_editor"), "0") << info;
}

}  // namespace
}  // namespace ardour_scan_test
