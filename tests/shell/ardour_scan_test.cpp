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
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tools/vst_host/vst_host.h"

namespace ardour_scan_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr const char* kArdourLibraries = "/usr/lib/ardour7";

// Runs the scanner on `plugin` with HOME and XDG_CACHE_HOME in `folder`; answers its output. The
// test fails when it does not end within a minute.
std::string Scan(const std::string& plugin, const fs::path& folder) {
  fs::create_directories(folder / "home");
  fs::create_directories(folder / "cache");
  const fs::path said = folder / "scanner.txt";
  const int exit_code = wvtest::RunProgram(
      {kScanner, "-f", "-v", plugin}, said,
      {"HOME=" + (folder / "home").string(), "XDG_CACHE_HOME=" + (folder / "cache").string(),
       std::string("LD_LIBRARY_PATH=") + kArdourLibraries, "PATH=/usr/bin:/bin",
       "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
       "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"},
      std::chrono::minutes(1));
  EXPECT_EQ(exit_code, 0) << wvtest::ReadText(said);
  return wvtest::ReadText(said);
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
  const std::string plugin = WAVORIC_DEFAULT_PLUGIN_PATH;
  wvtest::RunFolder folder;
  const std::string said = Scan(plugin, folder.path());
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
  EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;

  std::vector<fs::path> caches;
  const fs::path cache_folder = folder.path() / "cache" / "ardour7" / "vst";
  if (fs::exists(cache_folder)) {
    for (const auto& entry : fs::directory_iterator(cache_folder)) caches.push_back(entry.path());
  }
  ASSERT_EQ(caches.size(), 1u) << "no cache file; the scanner said:\n" << said;
  const std::string cache = wvtest::ReadText(caches[0]);
  const auto at = cache.find("<VST2Info ");
  ASSERT_NE(at, std::string::npos) << cache;
  const std::string info = cache.substr(at, cache.find('>', at) - at);

  // What the scanner recorded is what the plug-in tells a host: a stereo instrument.
  std::string error;
  auto hosted = wv::vsthost::HostedPlugin::Load(plugin, &error);
  ASSERT_NE(hosted, nullptr) << error;
  hosted->Open();
  EXPECT_EQ(Attribute(info, "name"), hosted->EffectName()) << info;
  EXPECT_EQ(Attribute(info, "name"), "Wavoric") << info;
  EXPECT_EQ(Attribute(info, "creator"), "Wavoric") << info;
  EXPECT_EQ(Attribute(info, "id"), std::to_string(hosted->UniqueId())) << info;
  EXPECT_EQ(Attribute(info, "n_outputs"), "2") << info;
  EXPECT_EQ(Attribute(info, "n_inputs"), "0") << info;
  EXPECT_EQ(Attribute(info, "is_instrument"), "1") << info;
  EXPECT_EQ(Attribute(info, "category"), "Instrument") << info;
  EXPECT_EQ(Attribute(info, "n_midi_inputs"), "1") << info;
  EXPECT_EQ(Attribute(info, "has_editor"), "1") << info;
}

}  // namespace
}  // namespace ardour_scan_test
