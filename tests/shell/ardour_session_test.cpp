// The default plug-in in a session of Debian's Ardour 7 (scripts/setup --with-ardour installs
// it), scripted headlessly with its Lua interpreter (ardour7-lua) on the dummy audio backend, as
// a user meets a MIDI program change there: four MIDI tracks play the plug-in, the automation
// lanes of each track's parameters in one of Ardour's modes (Manual, Play, Touch, Latch); the
// transport rolls and each track's input gets a program change. Ardour keeps running and records
// none of the program's values as automation, and each track's plug-in plays the new program.
//
// Ardour 7.3 takes the start of an edit as the user's hand on the control (a touch of the lane)
// and, when it comes from a thread other than its GUI's, ends with a segmentation fault in its
// tempo map (AutomationControl::start_touch from the plug-in's idle pass). A program change sends
// no edit, only the automation of the values it moved and one display update.
//
// Write is left out: there Ardour records whatever its control holds through the pass, and the
// headless interpreter ends the same way when an automation report from a thread of the
// plug-in's reaches a lane it is writing (ControlList::add needs the tempo map that thread lacks),
// edit or none.
//
// Ardour reads a plug-in's scan from its cache only when the plug-in file is older than the
// scan: the copy under test is dated back before its scanner runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tools/vst_host/vst_host.h"

namespace ardour_session_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLua = "/usr/bin/ardour7-lua";
constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr int kProgram = 3;  // "Warm Pad", from "Soft Saw"

// The session: one track per mode, the plug-in on each, every lane of its parameters in the
// track's mode; the transport rolls, each track's input gets the program change, then it stops.
// Prints "lane MODE INDEX VALUE..." (the lane's automation events), "control MODE INDEX VALUE"
// (the parameter's value, which Ardour reads from the plug-in) and "done" at the end.
constexpr const char* kScript = R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session("@FOLDER@/session", "session", 44100)
assert(session ~= nil, "no session")
local modes = { Manual = ARDOUR.AutoState.Off, Play = ARDOUR.AutoState.Play,
  Touch = ARDOUR.AutoState.Touch, Latch = ARDOUR.AutoState.Latch }
local order = { "Manual", "Play", "Touch", "Latch" }
local tracks = {}
for _, mode in ipairs(order) do
  local list = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, mode,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local track = list:front()
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Wavoric", ARDOUR.PluginType.LXVST, "")
  assert(not plugin:isnil(), "the plug-in is not found")
  track:add_processor_by_index(plugin, 0, nil, true)
  local count = plugin:to_insert():plugin(0):parameter_count()
  for i = 0, count - 1 do
    local control = plugin:to_insert():to_automatable():automation_control(
      Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false)
    control:set_automation_state(modes[mode])
  end
  tracks[mode] = { track = track, plugin = plugin, count = count }
end
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
for _, mode in ipairs(order) do
  local parser = ARDOUR.RawMidiParser()
  for _, byte in ipairs({ 0xC0, @PROGRAM@ }) do
    if parser:process_byte(byte) then
      tracks[mode].track:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(),
        parser:midi_buffer())
    end
  end
end
ARDOUR.LuaAPI.usleep(2000000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
for _, mode in ipairs(order) do
  local t = tracks[mode]
  for i = 0, t.count - 1 do
    local _, events = ARDOUR.LuaAPI.plugin_automation(t.plugin, i)
    local line = { "lane", mode, i }
    for e in events:events():iter() do line[#line + 1] = string.format("%.6f", e.value) end
    print(table.concat(line, " "))
    print(string.format("control %s %d %.6f", mode, i,
      ARDOUR.LuaAPI.get_processor_param(t.plugin, i, true)))
  end
end
print("done")
close_session()
)lua";

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The host's reading of every parameter in `program`.
std::vector<float> ValuesOf(const std::string& plugin, int program) {
  std::string error;
  auto hosted = wv::vsthost::HostedPlugin::Load(plugin, &error);
  EXPECT_NE(hosted, nullptr) << error;
  if (hosted == nullptr) return {};
  hosted->Open();
  hosted->SetProgram(program);
  std::vector<float> values;
  for (int i = 0; i < hosted->NumParams(); ++i) values.push_back(hosted->GetParameter(i));
  return values;
}

TEST(ArdourSession, AMidiProgramChangeTouchesNoLaneAndArdourKeepsRunning) {
  if (!fs::exists(kLua) || !fs::exists(kScanner)) {
    GTEST_SKIP() << kLua << " is not installed (scripts/setup --with-ardour installs it)";
  }
  wvtest::RunFolder folder;
  const fs::path& root = folder.path();
  for (const char* sub : {"home", "cache", "config/ardour7", "vst"}) {
    fs::create_directories(root / sub);
  }
  // The dummy backend is hidden unless the configuration asks for it.
  std::ofstream(root / "config/ardour7/config")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour><Config>"
         "<Option name=\"hide-dummy-backend\" value=\"0\"/></Config></Ardour>\n";
  const fs::path plugin = root / "vst" / "Wavoric.so";
  fs::copy_file(WAVORIC_DEFAULT_PLUGIN_PATH, plugin);
  fs::last_write_time(plugin, fs::last_write_time(plugin) - std::chrono::hours(24 * 365));
  const std::vector<std::string> environment = {
      "HOME=" + (root / "home").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
      "XDG_CONFIG_HOME=" + (root / "config").string(), "LXVST_PATH=" + (root / "vst").string(),
      "LD_LIBRARY_PATH=/usr/lib/ardour7", "PATH=/usr/bin:/bin",
      // The sanitizer build's plug-in in a host built without: see ardour_scan_test.cpp.
      "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
  ASSERT_EQ(wvtest::RunProgram({kScanner, "-f", plugin.string()}, root / "scanner.txt", environment,
                               std::chrono::minutes(1)),
            0)
      << wvtest::ReadText(root / "scanner.txt");
  std::ofstream(root / "session.lua") << Replace(Replace(kScript, "@FOLDER@", root.string()),
                                                 "@PROGRAM@", std::to_string(kProgram));
  const fs::path said = root / "ardour.txt";
  const int exit_code = wvtest::RunProgram({kLua, (root / "session.lua").string()}, said,
                                           environment, std::chrono::minutes(3));
  const std::string text = wvtest::ReadText(said);
  ASSERT_EQ(exit_code, 0) << "Ardour ended:\n" << text;
  ASSERT_NE(text.find("\ndone"), std::string::npos) << text;

  const std::vector<float> before = ValuesOf(WAVORIC_DEFAULT_PLUGIN_PATH, 0);
  const std::vector<float> after = ValuesOf(WAVORIC_DEFAULT_PLUGIN_PATH, kProgram);
  ASSERT_FALSE(before.empty());
  std::map<std::string, std::vector<std::vector<double>>> lanes;
  std::map<std::string, std::vector<double>> controls;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, mode;
    int index = -1;
    words >> kind >> mode >> index;
    if (index < 0 || index >= static_cast<int>(before.size())) continue;
    if (kind == "lane") {
      lanes[mode].resize(before.size());
      for (double v = 0.0; words >> v;) lanes[mode][static_cast<std::size_t>(index)].push_back(v);
    } else if (kind == "control") {
      controls[mode].resize(before.size());
      words >> controls[mode][static_cast<std::size_t>(index)];
    }
  }
  int moved = 0;
  for (std::size_t i = 0; i < before.size(); ++i) moved += before[i] != after[i] ? 1 : 0;
  ASSERT_GT(moved, 5) << "the programs differ in too few values to tell";
  // No lane holds a value of the new program's where it differs from the one before: Ardour
  // writes guard points of the value it has as the transport starts and stops in Touch and
  // Latch, and nothing of the program's (a touch would have recorded it).
  for (const char* mode : {"Manual", "Play", "Touch", "Latch"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(lanes[mode].size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      for (const double v : lanes[mode][i]) {
        EXPECT_NEAR(v, before[i], 1e-5) << "parameter " << i << " recorded at the new value";
      }
    }
  }
  // The program change reached the plug-in: it plays the new program.
  ASSERT_EQ(controls["Manual"].size(), after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(controls["Manual"][i], after[i], 1e-5) << "parameter " << i;
  }
}

}  // namespace
}  // namespace ardour_session_test
