// What a host hears of the built default plug-in while it is played and its panel used, driven
// through its VST 2 entry: a knob or list on the panel is an edit of its host parameter
// (audioMasterBeginEdit, automation, audioMasterEndEdit, in pairs, also when the editor closes
// mid-drag); a program chosen on the panel's list or by MIDI is shown to the host
// (audioMasterUpdateDisplay, after which a host reading from another thread gets the new program
// at once) and its values follow as automation with no edit; what the host gives itself is not
// told back; program numbers the host does not have are refused on every road.
//
// The panel tests run the editor under Xvfb with xdotool's pointer and keys, and never call
// effEditIdle: the plug-in's own idle pass takes the input, as in hosts that never call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/aeffect.h"
#include "tests/support/xvfb.h"
#include "tools/designs/default_skin.h"
#include "tools/vst_host/editor_frame.h"
#include "tools/vst_host/vst_host.h"

namespace host_edit_test {
namespace {

namespace vst = wv::vst2;
using wv::vsthost::HostedPlugin;
using wv::vsthost::RecordedHostCall;
using wv::vsthost::TimedMidi;

constexpr int kBlock = 512;

std::unique_ptr<HostedPlugin> Fresh() {
  std::string error;
  auto plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin == nullptr) return nullptr;
  plugin->Open();
  plugin->SetSampleRate(44100);
  plugin->SetBlockSize(kBlock);
  plugin->Resume();
  return plugin;
}

// Blocks of silence, `midi` at the start of the first.
void Blocks(HostedPlugin& plugin, int count, std::vector<TimedMidi> midi = {}) {
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < count; ++b) {
    EXPECT_TRUE(plugin.ProcessBlock({}, outputs, kBlock, b == 0 ? midi : std::vector<TimedMidi>{}));
  }
}

// Waits (up to 3 s) until `done` answers true.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Lets the plug-in's idle pass run a few times (it runs every 25 ms).
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

int IndexOf(HostedPlugin& plugin, const std::string& name) {
  for (int i = 0; i < plugin.NumParams(); ++i) {
    if (plugin.ParamName(i) == name) return i;
  }
  return -1;
}

// The host calls, one letter each: for parameter `index` "B" the start of an edit, "A"
// automation, "E" the end; "?" any of these for another parameter; "D" a display update.
std::string Heard(const HostedPlugin& plugin, int index) {
  std::string heard;
  for (const RecordedHostCall& call : plugin.host_calls()) {
    if (call.opcode == vst::audioMasterUpdateDisplay) {
      heard += 'D';
    } else if (call.index != index) {
      heard += '?';
    } else {
      heard += call.opcode == vst::audioMasterBeginEdit ? 'B'
               : call.opcode == vst::audioMasterEndEdit ? 'E'
                                                        : 'A';
    }
  }
  return heard;
}

int Count(const std::string& heard, char c) {
  return static_cast<int>(std::count(heard.begin(), heard.end(), c));
}

// A host that answers a display update by reading the program and its name from another thread
// (its GUI thread), allowing a second for the answer; what it read, or "(blocked)".
class ProgramReader {
 public:
  explicit ProgramReader(HostedPlugin& plugin) : plugin_(plugin) {
    plugin_.set_host_call_observer([this](const RecordedHostCall& call) {
      if (call.opcode != vst::audioMasterUpdateDisplay) return;
      auto answer = std::async(std::launch::async, [this] {
        return std::to_string(plugin_.GetProgram()) + " " + plugin_.ProgramName();
      });
      const bool ready = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
      std::lock_guard lock(mutex_);
      if (ready) {
        read_.push_back(answer.get());
      } else {
        read_.push_back("(blocked)");
        late_.push_back(std::move(answer));  // ends once the plug-in lets go
      }
    });
  }
  ~ProgramReader() {
    plugin_.set_host_call_observer({});
    for (auto& answer : late_) answer.wait();
  }
  std::vector<std::string> Read() {
    std::lock_guard lock(mutex_);
    return read_;
  }

 private:
  HostedPlugin& plugin_;
  std::mutex mutex_;
  std::vector<std::string> read_;
  std::vector<std::future<std::string>> late_;
};

// A host that answers every call of the plug-in's (automation, edits, display updates) by asking
// it from another thread, its GUI thread, for the program, its name and a parameter's text,
// allowing a second for the answers, as a host that hands callbacks to its GUI thread and waits
// does. A plug-in that called with its lock held would keep that thread waiting.
class AnsweringHost {
 public:
  explicit AnsweringHost(HostedPlugin& plugin) : plugin_(plugin) {
    plugin_.set_host_call_observer([this](const RecordedHostCall&) {
      auto answer = std::async(std::launch::async, [this] {
        return std::to_string(plugin_.GetProgram()) + " " + plugin_.ProgramName() + " " +
               plugin_.ParamDisplay(0);
      });
      const bool ready = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
      std::lock_guard lock(mutex_);
      ++calls_;
      if (!ready) {
        ++blocked_;
        late_.push_back(std::move(answer));  // ends once the plug-in lets go
      }
    });
  }
  ~AnsweringHost() {
    plugin_.set_host_call_observer({});
    for (auto& answer : late_) answer.wait();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int blocked() {
    std::lock_guard lock(mutex_);
    return blocked_;
  }

 private:
  HostedPlugin& plugin_;
  std::mutex mutex_;
  int calls_ = 0;
  int blocked_ = 0;
  std::vector<std::future<std::string>> late_;
};

// The number of calls of `opcode` the host heard.
int CallsOf(const HostedPlugin& plugin, std::int32_t opcode) {
  const std::vector<RecordedHostCall> calls = plugin.host_calls();
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [opcode](const auto& c) { return c.opcode == opcode; }));
}

// Every parameter's calls in `heard` (see Heard) are whole edits: each automation lies between
// the start and the end of an edit of its parameter.
bool EveryReportIsInAnEdit(const HostedPlugin& plugin) {
  std::vector<int> open;
  for (const RecordedHostCall& call : plugin.host_calls()) {
    const auto at = std::find(open.begin(), open.end(), call.index);
    if (call.opcode == vst::audioMasterBeginEdit) {
      if (at != open.end()) return false;
      open.push_back(call.index);
    } else if (call.opcode == vst::audioMasterEndEdit) {
      if (at == open.end()) return false;
      open.erase(at);
    } else if (call.opcode == vst::audioMasterAutomate && at == open.end()) {
      return false;
    }
  }
  return open.empty();
}

// The host's own changes given through the plug-in's entries, one road each.
struct HostsOwnRoad {
  const char* what;
  std::function<void(HostedPlugin&)> give;
};
std::vector<HostsOwnRoad> HostsOwnRoads() {
  const std::vector<std::uint8_t> bank = [] {
    auto other = Fresh();
    if (other == nullptr) return std::vector<std::uint8_t>{};
    other->SetProgram(6);
    for (int i = 0; i < other->NumParams(); ++i) other->SetParameter(i, 0.4f);
    return other->GetChunk(false);
  }();
  const std::vector<std::uint8_t> program = [] {
    auto other = Fresh();
    if (other == nullptr) return std::vector<std::uint8_t>{};
    other->SetProgram(12);
    return other->GetChunk(true);
  }();
  return {
      {"effSetProgram", [](HostedPlugin& p) { p.SetProgram(11); }},
      {"effSetChunk of a bank", [bank](HostedPlugin& p) { p.SetChunk(bank, false); }},
      {"effSetChunk of a program", [program](HostedPlugin& p) { p.SetChunk(program, true); }},
      {"effCopyProgram", [](HostedPlugin& p) { p.Dispatch(vst::effCopyProgram, 0, 9); }},
      {"effSetProgramName",
       [](HostedPlugin& p) {
         char name[] = "Mine";
         p.Dispatch(vst::effSetProgramName, 0, 0, name);
       }},
  };
}

// A program change the host did not make, given as MIDI (the plug-in's idle pass takes it), as
// Ardour plays a region holding one: waits until the host has been told.
void MidiProgramChange(HostedPlugin& plugin, std::uint8_t program) {
  Blocks(plugin, 2, {{0, {0xC0, program}}});
  WaitUntil([&] { return Count(Heard(plugin, -1), 'D') > 0; });
  Settle();
}

// What the host is told on each road, and when, with no editor open. What the host gives itself
// (its program, a chunk, a program copied or renamed) is not told back at all: Ardour 7 takes any
// display update as a change of the plug-in's own and shows the preset it has just chosen as
// modified ("* Sub Bass"). A program change by MIDI (taken in the idle pass) is shown by one
// display update and its values follow as automation, with no edit around them: the start and the
// end of an edit are a user's hand on the panel (Ardour starts a touch on each lane for them,
// records the program's values as the user's in Touch and Latch, and ends itself when they come
// from a thread other than its GUI's). On every road the calls come once the plug-in has let go
// of its lock: a host answering them from another thread is never kept waiting.
TEST(HostCalls, WhatTheHostIsToldAndThatNoLockIsHeldMeanwhile) {
  for (const HostsOwnRoad& road : HostsOwnRoads()) {
    SCOPED_TRACE(road.what);
    auto plugin = Fresh();
    ASSERT_NE(plugin, nullptr);
    Blocks(*plugin, 2);
    Settle();
    plugin->ClearRecordings();
    road.give(*plugin);
    Blocks(*plugin, 2);
    Settle();
    EXPECT_EQ(Heard(*plugin, -1), "") << "the host's own change told back";
  }
  auto plugin = Fresh();
  ASSERT_NE(plugin, nullptr);
  Blocks(*plugin, 2);
  Settle();
  plugin->ClearRecordings();
  {
    AnsweringHost host(*plugin);
    MidiProgramChange(*plugin, 10);
    EXPECT_GT(host.calls(), 0);
    EXPECT_EQ(host.blocked(), 0) << "calls made with the lock held";
  }
  const std::string heard = Heard(*plugin, -1);
  EXPECT_EQ(Count(heard, 'D'), 1) << heard;
  EXPECT_GT(CallsOf(*plugin, vst::audioMasterAutomate), 5) << heard;
  EXPECT_EQ(CallsOf(*plugin, vst::audioMasterBeginEdit), 0) << heard;
  EXPECT_EQ(CallsOf(*plugin, vst::audioMasterEndEdit), 0) << heard;
  EXPECT_EQ(plugin->GetProgram(), 10);
}

// The host's last word wins on every road: inside the display update of a program chosen by MIDI,
// its GUI thread sets another program (and reads it back at once); then it suspends, sets a third
// and resumes. The third is the program, read back and played, and stays so as blocks and the
// plug-in's idle passes run.
TEST(HostCalls, TheHostsLastProgramWinsOverOneSetInsideACallback) {
  auto plugin = Fresh();
  ASSERT_NE(plugin, nullptr);
  Blocks(*plugin, 2);
  Settle();
  std::future<int> answer;  // outlives the callback: a read kept waiting ends after it
  bool at_once = false;
  std::atomic<bool> done{false};
  plugin->set_host_call_observer([&](const RecordedHostCall& call) {
    if (call.opcode != vst::audioMasterUpdateDisplay || done.exchange(true)) return;
    answer = std::async(std::launch::async, [&] {
      plugin->SetProgram(7);
      return plugin->GetProgram();
    });
    at_once = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  });
  Blocks(*plugin, 2, {{0, {0xC0, 3}}});
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  plugin->set_host_call_observer({});
  EXPECT_TRUE(at_once) << "the second thread was kept waiting";
  EXPECT_EQ(answer.get(), 7);
  plugin->Suspend();
  plugin->SetProgram(2);
  plugin->Resume();
  EXPECT_EQ(plugin->GetProgram(), 2);
  Blocks(*plugin, 4);
  Settle();
  Blocks(*plugin, 4);
  EXPECT_EQ(plugin->GetProgram(), 2);
  EXPECT_EQ(plugin->ProgramName(), "Pluck");
}

// A program number the host does not have, given by the host or by MIDI, changes nothing: the
// current program stays, and the host hears nothing.
TEST(HostPrograms, NumbersBeyondTheCountAreRefused) {
  struct Case {
    const char* what;
    std::function<void(HostedPlugin&)> give;
  };
  const auto set_program = [](std::intptr_t program) {
    return [program](HostedPlugin& p) { p.Dispatch(vst::effSetProgram, 0, program); };
  };
  const auto midi_program = [](std::uint8_t program) {
    return [program](HostedPlugin& p) {
      Blocks(p, 2, {{0, {0xC0, program}}});
      Settle();  // what the blocks tell the panel arrives with the idle pass
    };
  };
  const Case cases[] = {
      {"effSetProgram 16", set_program(16)},   {"effSetProgram 127", set_program(127)},
      {"effSetProgram 200", set_program(200)}, {"effSetProgram -1", set_program(-1)},
      {"MIDI program 16", midi_program(16)},   {"MIDI program 127", midi_program(127)},
  };
  auto plugin = Fresh();
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->NumPrograms(), 16);
  plugin->SetProgram(3);
  Blocks(*plugin, 2);
  Settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plugin->ClearRecordings();
    c.give(*plugin);
    EXPECT_EQ(plugin->GetProgram(), 3);
    EXPECT_EQ(plugin->ProgramName(), "Warm Pad");
    EXPECT_TRUE(plugin->host_calls().empty()) << Heard(*plugin, -1);
  }
  // A program it has still changes it (the same roads work).
  plugin->ClearRecordings();
  Blocks(*plugin, 2, {{0, {0xC0, 15}}});
  EXPECT_TRUE(WaitUntil([&] { return plugin->GetProgram() == 15; }));
}

// A MIDI program change reaches the host as one display update, sent once the plug-in has let
// go of its lock: the host reading from its own thread gets the new program at once.
TEST(HostPrograms, AMidiProgramChangeIsShownToTheHost) {
  auto plugin = Fresh();
  ASSERT_NE(plugin, nullptr);
  plugin->SetProgram(3);
  Blocks(*plugin, 2);
  Settle();
  ProgramReader host(*plugin);
  plugin->ClearRecordings();
  Blocks(*plugin, 2, {{0, {0xC0, 10}}});
  ASSERT_TRUE(WaitUntil([&] { return !host.Read().empty(); }));
  Settle();
  EXPECT_EQ(host.Read(), std::vector<std::string>{"10 Acid Bass"});
  EXPECT_EQ(Count(Heard(*plugin, -1), 'D'), 1);
}

// ----- The panel -----

class HostEditPanel : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new wvtest::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->Available()) GTEST_SKIP() << server_->Reason();
    if (const std::string missing = wvtest::Xvfb::MissingXdoTool(); !missing.empty())
      GTEST_SKIP() << missing;
    setenv("DISPLAY", server_->Display().c_str(), 1);
    plugin_ = Fresh();
    ASSERT_NE(plugin_, nullptr);
    std::string error;
    frame_ = wv::vsthost::EditorFrame::Open(
        server_->Display().c_str(), 0, 0, wvdesigns::kPanelWidth, wvdesigns::kPanelHeight, &error);
    ASSERT_NE(frame_, nullptr) << error;
    ASSERT_TRUE(plugin_->OpenEditor(frame_->Window()));
    Settle();
    plugin_->ClearRecordings();
  }
  void TearDown() override {
    if (plugin_ != nullptr && plugin_->editor_open()) plugin_->CloseEditor();
    plugin_.reset();
    frame_.reset();
  }

  // Pointer and keys through xdotool, then time for the idle pass (every 25 ms) to take them.
  void Xdo(const std::vector<std::string>& args) {
    ASSERT_EQ(server_->XdoTool(args), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  void MoveTo(int x, int y) { Xdo({"mousemove", std::to_string(x), std::to_string(y)}); }
  void Press(int x, int y) {
    MoveTo(x, y);
    Xdo({"mousedown", "1"});
  }
  void Release() { Xdo({"mouseup", "1"}); }
  void Click(int x, int y) {
    Press(x, y);
    Release();
  }
  // Opens a drop-down list by a click on its field and, once the list shows, chooses with keys
  // (the field holds the keyboard); answers when the list has gone.
  void ChooseInList(int x, int y, const std::vector<std::string>& keys) {
    wvtest::HostWindow screen(server_->Display(), {0, 0, 1, 1});
    Click(x, y);
    ASSERT_TRUE(WaitUntil([&] { return !screen.Popups().empty(); })) << "the list did not open";
    std::vector<std::string> args{"key"};
    args.insert(args.end(), keys.begin(), keys.end());
    Xdo(args);
    ASSERT_TRUE(WaitUntil([&] { return screen.Popups().empty(); })) << "the list stayed open";
  }
  // The centre of the "Cutoff" knob: the first of its section, below its title and centred
  // over its readout (44 pixels wide, wider than the title).
  static std::pair<int, int> CutoffKnob() {
    const auto cell = wvdesigns::ControlCell(wvdesigns::kFilterSection, 0);
    return {cell[0] + 22, cell[1] + 35};
  }
  static std::pair<int, int> ProgramList() {
    const auto& area = wvdesigns::kPanelSections[wvdesigns::kProgramSection].rect;
    return {(area[0] + area[2]) / 2, area[1] + 36};
  }

  static wvtest::Xvfb* server_;
  std::unique_ptr<HostedPlugin> plugin_;
  std::unique_ptr<wv::vsthost::EditorFrame> frame_;
};

wvtest::Xvfb* HostEditPanel::server_ = nullptr;

// A knob dragged on the panel is one edit of its parameter: the host hears its start at the
// press, before any automation, and its end at the release; a choice in the waveform list is an
// edit of its own. No other parameter hears anything.
TEST_F(HostEditPanel, AKnobDragAndAListChoiceAreEditsOfTheirParameters) {
  const int cutoff = IndexOf(*plugin_, "Cutoff (oct)");
  const int wave = IndexOf(*plugin_, "Osc 1 Wave");
  ASSERT_GE(cutoff, 0);
  ASSERT_GE(wave, 0);
  const auto [x, y] = CutoffKnob();
  Press(x, y);
  ASSERT_TRUE(WaitUntil([&] { return !plugin_->host_calls().empty(); }));
  EXPECT_EQ(Heard(*plugin_, cutoff), "B") << "the start at the press";
  for (int dy = 8; dy <= 32; dy += 8) MoveTo(x, y - dy);
  Release();
  ASSERT_TRUE(WaitUntil([&] { return Heard(*plugin_, cutoff).ends_with("E"); }));
  const std::string dragged = Heard(*plugin_, cutoff);
  EXPECT_TRUE(std::regex_match(dragged, std::regex("BA+E"))) << dragged;
  EXPECT_GT(plugin_->GetParameter(cutoff), 0.1f);

  plugin_->ClearRecordings();
  const auto wave_cell = wvdesigns::ControlCell(wvdesigns::kOscillatorSection, 0);
  ChooseInList((wave_cell[0] + wave_cell[2]) / 2, wave_cell[1] + 25, {"Down", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return Heard(*plugin_, wave).ends_with("E"); }));
  EXPECT_EQ(Heard(*plugin_, wave), "BAE");
  EXPECT_EQ(plugin_->ParamDisplay(wave), "Ramp");
}

// The host closes the editor while a knob is held: the edit ends with the editor, once, and the
// release that follows brings nothing; in the editor opened again a drag is a new edit.
TEST_F(HostEditPanel, ClosingTheEditorMidDragEndsTheEdit) {
  const int cutoff = IndexOf(*plugin_, "Cutoff (oct)");
  ASSERT_GE(cutoff, 0);
  const auto [x, y] = CutoffKnob();
  Press(x, y);
  MoveTo(x, y - 10);
  ASSERT_TRUE(WaitUntil([&] { return Heard(*plugin_, cutoff).ends_with("A"); }));
  plugin_->CloseEditor();
  const std::string held = Heard(*plugin_, cutoff);
  EXPECT_TRUE(std::regex_match(held, std::regex("BA+E"))) << held;
  Release();
  Settle();
  EXPECT_EQ(Heard(*plugin_, cutoff), held) << "nothing after the end";

  ASSERT_TRUE(plugin_->OpenEditor(frame_->Window()));
  Settle();
  plugin_->ClearRecordings();
  Press(x, y);
  MoveTo(x, y - 10);
  Release();
  ASSERT_TRUE(WaitUntil([&] { return Heard(*plugin_, cutoff).ends_with("E"); }));
  const std::string again = Heard(*plugin_, cutoff);
  EXPECT_TRUE(std::regex_match(again, std::regex("BA+E"))) << again;
}

// A program chosen on the panel's list is shown to the host: one display update, sent once the
// plug-in has let go of its lock, so the host reading from its own thread gets the new program.
TEST_F(HostEditPanel, AProgramChosenOnTheListIsShownToTheHost) {
  ProgramReader host(*plugin_);
  const auto [x, y] = ProgramList();
  ChooseInList(x, y, {"Down", "Down", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return !host.Read().empty(); }));
  Settle();
  EXPECT_EQ(host.Read(), std::vector<std::string>{"2 Pluck"});
  EXPECT_EQ(Count(Heard(*plugin_, -1), 'D'), 1);
}

// The panel's edits reach the host once the plug-in has let go of its lock, on both roads that
// take the panel's input (the host's effEditIdle, called here all the while, and the plug-in's
// own idle pass): a host answering from another thread is never kept waiting. A knob drag is one
// edit; a program chosen on the list is shown by one display update and its values follow as
// automation, with no edit around them (the hand was on the list, not on those controls).
TEST_F(HostEditPanel, PanelEditsAreToldOnceTheLockIsReleased) {
  std::atomic<bool> idling{true};
  std::thread host_gui([&] {
    while (idling) {
      plugin_->EditorIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  {
    AnsweringHost host(*plugin_);
    const int cutoff = IndexOf(*plugin_, "Cutoff (oct)");
    const auto [x, y] = CutoffKnob();
    Press(x, y);
    for (int dy = 8; dy <= 32; dy += 8) MoveTo(x, y - dy);
    Release();
    EXPECT_TRUE(WaitUntil([&] { return Heard(*plugin_, cutoff).ends_with("E"); }));
    EXPECT_TRUE(EveryReportIsInAnEdit(*plugin_)) << Heard(*plugin_, cutoff);
    plugin_->ClearRecordings();
    const auto [lx, ly] = ProgramList();
    ChooseInList(lx, ly, {"Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return Count(Heard(*plugin_, -1), 'D') > 0; }));
    Settle();
    idling = false;
    host_gui.join();
    EXPECT_GT(host.calls(), 0);
    EXPECT_EQ(host.blocked(), 0) << "calls made with the lock held";
  }
  const std::string heard = Heard(*plugin_, -1);
  EXPECT_EQ(Count(heard, 'D'), 1) << heard;
  EXPECT_GT(CallsOf(*plugin_, vst::audioMasterAutomate), 5) << heard;
  EXPECT_EQ(CallsOf(*plugin_, vst::audioMasterBeginEdit), 0) << heard;
  EXPECT_EQ(CallsOf(*plugin_, vst::audioMasterEndEdit), 0) << heard;
  EXPECT_EQ(plugin_->GetProgram(), 3);
}

// With the editor open, as with none: what the host gives itself is not told back, and a MIDI
// program change is one display update with its values as automation and no edit; the panel
// shows each program.
TEST_F(HostEditPanel, TheHostsOwnChangesAreNotToldAndAMidiProgramChangeIsNoEdit) {
  for (const HostsOwnRoad& road : HostsOwnRoads()) {
    SCOPED_TRACE(road.what);
    plugin_->ClearRecordings();
    road.give(*plugin_);
    Blocks(*plugin_, 2);
    Settle();
    EXPECT_EQ(Heard(*plugin_, -1), "") << "the host's own change told back";
  }
  plugin_->SetProgram(0);
  Blocks(*plugin_, 2);
  Settle();
  plugin_->ClearRecordings();
  MidiProgramChange(*plugin_, 11);
  const std::string heard = Heard(*plugin_, -1);
  EXPECT_EQ(Count(heard, 'D'), 1) << heard;
  EXPECT_GT(CallsOf(*plugin_, vst::audioMasterAutomate), 5) << heard;
  EXPECT_EQ(CallsOf(*plugin_, vst::audioMasterBeginEdit), 0) << heard;
  EXPECT_EQ(CallsOf(*plugin_, vst::audioMasterEndEdit), 0) << heard;
  EXPECT_EQ(plugin_->GetProgram(), 11);
}

// The panel's program list offers the programs the host has: its last entry is the host's last
// program.
TEST_F(HostEditPanel, TheProgramListEndsWithTheHostsLastProgram) {
  const auto [x, y] = ProgramList();
  ChooseInList(x, y, {"End", "Return"});
  ASSERT_TRUE(WaitUntil([&] { return plugin_->GetProgram() != 0; }));
  EXPECT_EQ(plugin_->GetProgram(), plugin_->NumPrograms() - 1);
  EXPECT_EQ(plugin_->ProgramName(), "Noise Sweep");
}

// The open program list shows all sixteen programs at once, each name whole (the list is wider
// than its field where a name needs it); kept as test-output/host-edit/program-list.png.
TEST_F(HostEditPanel, TheOpenProgramListShowsEveryNameWhole) {
  wvtest::HostWindow screen(server_->Display(), {0, 0, 1, 1});
  const auto [x, y] = ProgramList();
  Click(x, y);
  ASSERT_TRUE(WaitUntil([&] { return !screen.Popups().empty(); })) << "the list did not open";
  const wv::gfx::RECT list = screen.Popups().back().rect;
  const wv::gfx::Surface picture =
      screen.RootImage({0, 0, wvdesigns::kPanelWidth,
                        std::max(wvdesigns::kPanelHeight, static_cast<int>(list.bottom))});
  wvtest::WriteSurfacePngIn(picture, "host-edit", "program-list");
  Xdo({"key", "Escape"});
  // Sixteen rows of at least the panel font's height, none scrolled away.
  EXPECT_GE(list.bottom - list.top, 16 * 12);
  // The widest name, "16:Noise Sweep", in the panel's 11-pixel face needs well over 80 pixels;
  // the list reaches past the text's end with room to spare.
  const auto& area = wvdesigns::kPanelSections[wvdesigns::kProgramSection].rect;
  EXPECT_GE(list.right - list.left, area[2] - area[0] - 12);
}

}  // namespace
}  // namespace host_edit_test
