// The default plug-in scanned by Debian's Ardour 7 VST scanner, as Ardour scans a VST path
// (scripts/setup --with-ardour installs it), and a stamped plug-in whose design's names hold
// control characters. The scanner exits 0 whether or not it succeeded:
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

#include "shell/register_plugin_types.h"
#include "tests/document/tree_writer.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/run_program.h"
#include "tools/vst_host/vst_host.h"

namespace ardour_scan_test {
namespace {

namespace fs = std::filesystem;
using wvtest::TreeWriter;
using wvtools::Writes;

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

// The <VST2Info ...> element of the one cache file the scanner wrote under `folder`; empty when
// it wrote none (the plug-in is not listed).
std::string ScannedInfo(const fs::path& folder) {
  std::vector<fs::path> caches;
  const fs::path cache_folder = folder / "cache" / "ardour7" / "vst";
  if (fs::exists(cache_folder)) {
    for (const auto& entry : fs::directory_iterator(cache_folder)) caches.push_back(entry.path());
  }
  if (caches.size() != 1u) return {};
  const std::string cache = wvtest::ReadText(caches[0]);
  const auto at = cache.find("<VST2Info ");
  if (at == std::string::npos) return {};
  return cache.substr(at, cache.find('>', at) - at);
}

// Whether `text` holds a control character (U+0000-U+001F, U+007F-U+009F) in UTF-8.
bool HoldsControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return true;
  }
  return false;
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

  const std::string info = ScannedInfo(folder.path());
  ASSERT_FALSE(info.empty()) << "not listed; the scanner said:\n" << said;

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

// A design whose effect name (its root container's title), vendor, program name,
// parameter names and a list parameter's item hold ESC, BEL, TAB, line feeds, DEL and a C1
// character: "Level" and "Words" (a list whose chosen item is two lines) on a "Float Adder2" in
// the root container's program memory.
std::vector<std::uint8_t> ControlCharacterDesign() {
  RegisterPluginTypes();
  wvtools::DocumentHeaderRecord header;
  header.vendor = u"Ven\x1B]0;title\ador";
  TreeWriter d([&](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, header); });
  std::uint32_t owner = 0;
  const Writes owner_module = d.Module(u"Float Adder2", u"Owner");
  wvtools::PatchManagerRecord manager;
  manager.names = {{0, u"Pro\x1B[2Jgram\x07"}};
  for (int id = 0; id < 2; ++id) {
    wvtools::PatchParameterRecord p;
    p.handle = 500 + id;
    p.parameter_id = id;
    if (id == 0) {
      p.type_id = 6;
      p.name = u"Lev\x1B[1mel\x07";
      p.values = {{0, 0, 0xA0, 0x40}};  // 5.0f
      p.owner = Writes([&] {
        owner = d.w.IndexOfNext("CUG");
        owner_module();
      });
    } else {
      p.type_id = 0;
      p.name = u"Wo\trds\x7F\x85";
      p.values = {{1, 0, 0, 0}};  // the second item
      p.metadata_text = u"plain,one\ntwo\x1B";
      p.owner = Writes([&] { d.w.WriteReference(owner); });
    }
    manager.parameters.push_back(p);
  }
  const Writes root = [&] {
    wvtools::ContainerFields fields;
    fields.module.title = u"\x1B[31mRed\aBell\tTab";
    fields.patch_manager = [&] { wvtools::WritePatchManager(d.w, TreeWriter::kVersion, manager); };
    fields.children = {[&] { d.w.WriteReference(owner); }};
    wvtools::WriteContainer(d.w, TreeWriter::kVersion, d.DocOb(u"Container", 400), {}, fields);
  };
  return d.Finish(d.Container(u"Top", {root}));
}

// A design's name with ESC and BEL made Ardour's scanner print the raw name and leave the plug-in
// out of its list (a TAB alone did not). Every text the plug-in gives a host holds no control
// character: each is the message's mark, "%1B", whole or left out where the host's buffer ends.
TEST(ArdourScan, ListsAPluginWhoseDesignNamesHoldControlCharacters) {
  if (!fs::exists(kScanner)) {
    GTEST_SKIP() << kScanner << " is not installed (scripts/setup --with-ardour installs it)";
  }
  wvtest::RunFolder folder;
  std::string stamped;
  const std::string plugin =
      wvtest::StampDesign(WAVORIC_PACK_PATH, WAVORIC_PLUGIN_PATH, ControlCharacterDesign(),
                          folder.path(), "control", &stamped);
  ASSERT_FALSE(plugin.empty()) << stamped;
  const std::string said = Scan(plugin, folder.path());
  const std::string info = ScannedInfo(folder.path());
  ASSERT_FALSE(info.empty()) << "not listed; the scanner said:\n" << said;
  // What Ardour lists its plug-ins from is XML, where a control character but TAB, LF and CR is
  // no character at all.
  EXPECT_FALSE(HoldsControlCharacter(info)) << info;
  EXPECT_EQ(Attribute(info, "name"), "%1B[31mRed%07Bell") << info;
  EXPECT_EQ(Attribute(info, "creator"), "Ven%1B]0;title%07dor") << info;

  std::string error;
  auto hosted = wv::vsthost::HostedPlugin::Load(plugin, &error);
  ASSERT_NE(hosted, nullptr) << error;
  hosted->Open();
  ASSERT_EQ(hosted->NumParams(), 2);
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"effect name", hosted->EffectName()},
      {"vendor", hosted->VendorString()},
      {"program name", hosted->ProgramName()},
      {"indexed program name", hosted->ProgramNameIndexed(0)},
      {"parameter 0", hosted->ParamName(0)},
      {"parameter 1", hosted->ParamName(1)},
      {"display 0", hosted->ParamDisplay(0)},
      {"display 1", hosted->ParamDisplay(1)},
      {"label 0", hosted->ParamLabel(0)},
  };
  for (const auto& [what, text] : texts) {
    EXPECT_FALSE(HoldsControlCharacter(text)) << what << ": " << text;
  }
  EXPECT_EQ(hosted->EffectName(), "%1B[31mRed%07Bell");
  EXPECT_EQ(hosted->VendorString(), "Ven%1B]0;title%07dor");
  EXPECT_EQ(hosted->ProgramName(), "Pro%1B[2Jgram%07");
  EXPECT_EQ(hosted->ParamName(0), "Lev%1B[1mel%07");
  EXPECT_EQ(hosted->ParamName(1), "Wo%09rds%7F%85");
  EXPECT_EQ(hosted->ParamDisplay(1), "one%0Atwo%1B");
}

}  // namespace
}  // namespace ardour_scan_test
