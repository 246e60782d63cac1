// The self-drawn design objects of "Monitor"/"MIDI Monitor" (Ctl_tty), "Freq Analyser"
// (Ctl_FreqAn) and "KeyBoard" (Ctl_Keyboard2): their panel objects on the panel bench, their
// run-time twins on the module bench; the keyboard also in the plug-in's editor on a headless
// screen, as the host hears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/console.h"
#include "controls/keyboards.h"
#include "controls/spectrum.h"
#include "document/plug.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "modules/meters/ug_freq_anal.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "panel/design_views.h"
#include "panel/owner_drawn.h"
#include "platform/gfx/device_context.h"
#include "platform/text/numbers.h"
#include "platform/vst2/aeffect.h"
#include "platform/window/input.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/effect_in_process.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/module_bench.h"
#include "tests/support/panel_bench.h"
#include "tests/support/test_modules.h"
#include "tools/designs/graph_writer.h"

namespace wvtest {
namespace self_drawn_modules_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;
using wv::gfx::Surface;
using Bytes = std::vector<std::uint8_t>;
namespace win = wv::win;

constexpr wv::gfx::COLORREF kWhite = 0xFFFFFF;

// A "prnt" payload: the count, then the UTF-16 units.
std::string PrintPayload(const std::u16string& text) {
  my_string_output_stream out;
  out << static_cast<std::int32_t>(text.size());
  out.Write(text.data(), static_cast<int>(text.size() * 2));
  return out.bytes();
}

void Print(Ctl_tty& tty, const std::u16string& text) {
  const std::string bytes = PrintPayload(text);
  my_memory_input_stream in(bytes.data(), static_cast<int>(bytes.size()));
  tty.OnMessage(MessageId("prnt"), in);
}

// Observes a design object's codes.
struct Watcher : Notifiable {
  void OnNotify(Notifier*, int code, void*) override { codes.push_back(code); }
  int Count(int code) const {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
  }
  std::vector<int> codes;
};

// A design object's panel object, made under a painted parent (so it has no window and its
// client area is its rect), and the drawer's painting of it into a surface over `background`.
class Painter {
 public:
  Painter(hasOwnerDrawn& drawer, SIZE size) : size_(size) {
    object_ = drawer.CreatePanelGui(&parent_, VIEW_PANEL);
    if (object_ != nullptr) object_->SetRect(RECT{0, 0, size.cx, size.cy});
    drawer_ = &drawer;
  }
  ~Painter() {
    if (object_ != nullptr) parent_.DeleteChild(object_);
  }
  CVisualOb* Object() const { return object_; }
  Surface Render(wv::gfx::COLORREF background = 0) {
    Surface surface(size_.cx, size_.cy);
    wv::gfx::DeviceContext dc(&surface);
    dc.FillRect(RECT{0, 0, size_.cx, size_.cy}, wv::gfx::Brush(background));
    drawer_->Paint(object_, dc);
    return surface;
  }

 private:
  std::vector<std::string> log_;
  ProbeObject parent_{"parent", &log_};
  CVisualOb* object_ = nullptr;
  hasOwnerDrawn* drawer_ = nullptr;
  SIZE size_;
};

// Rows holding a pixel unlike `background`, as [first, last]; {-1, -1} when none.
std::pair<int, int> InkedRows(const Surface& s, wv::gfx::COLORREF background) {
  int first = -1, last = -1;
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      if (ColorAt(s, x, y) != background) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

// The module bench goes before the design objects a test makes (EndRuns, or the fixture's end),
// after they forgot their twins, as when the application stops its engine.
class SelfDrawnModules : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews();
    RegisterBuiltInModulesInto(types, {});
    RegisterBuiltInModulesInto(modules.Registry(), {});
  }
  void TearDown() override { EndRuns(); }
  Module_Info* Type(std::u16string_view id) { return types.FindModule(id); }
  void EndRuns() { bench_.reset(); }

  ModuleDatabase types;
  std::unique_ptr<ModuleBench> bench_ = std::make_unique<ModuleBench>();
  ModuleBench& modules = *bench_;
};

// --- The console

TEST_F(SelfDrawnModules, TheConsoleKeepsItsLastSevenLinesOnRowsZeroTo72) {
  Ctl_tty tty(Type(u"Monitor"));
  EXPECT_EQ(tty.GetDatatype(), 0);
  Watcher watcher;
  tty.CDocOb::Attach(&watcher);
  for (int i = 1; i <= 10; ++i) Print(tty, wv::FormatWide("%d", i));
  std::vector<std::u16string> expected;
  for (int i = 4; i <= 10; ++i) expected.push_back(wv::FormatWide("%d", i));
  EXPECT_EQ(std::vector<std::u16string>(tty.Lines().begin(), tty.Lines().end()), expected);
  EXPECT_EQ(watcher.Count(28), 10) << "each text repaints";
  tty.CDocOb::Detach(&watcher);

  Painter painter(tty, {200, 100});
  const Surface shot = painter.Render(kWhite);
  WritePanelPng(shot, "console_lines");
  const auto rows = InkedRows(shot, kWhite);
  EXPECT_GE(rows.first, 0);
  EXPECT_LT(rows.first, 12);
  EXPECT_GE(rows.second, 72) << "the seventh line starts at 72";
  EXPECT_LT(rows.second, 84);
  SIZE size;
  tty.GetPanelSize(&size);
  EXPECT_EQ(size, (SIZE{200, 100}));
}

TEST_F(SelfDrawnModules, TheConsoleTakesCommandsLineFeedsAndEmptyTexts) {
  struct Case {
    std::vector<std::u16string> texts;
    std::vector<std::u16string> shown;
  };
  const Case cases[] = {
      {{u"a", u"b", u"<CLS>"}, {}},
      {{u"a", u"<cls>", u"<Other>", u"<"}, {u"a"}},
      {{u"a\nb\n"}, {u"ab"}},
      {{u"a", u"", u"c"}, {u"a", u"", u"c"}},
      {{u"<CLS>", u"after"}, {u"after"}},
  };
  for (const Case& c : cases) {
    Ctl_tty tty(Type(u"MIDI Monitor"));
    for (const std::u16string& text : c.texts) Print(tty, text);
    EXPECT_EQ(std::vector<std::u16string>(tty.Lines().begin(), tty.Lines().end()), c.shown);
  }
  // A payload that does not hold its text adds nothing; other ids go on to the module ("refr").
  Ctl_tty tty(Type(u"Monitor"));
  const std::string cut = PrintPayload(u"abc").substr(0, 6);
  my_memory_input_stream in(cut.data(), static_cast<int>(cut.size()));
  tty.OnMessage(MessageId("prnt"), in);
  EXPECT_TRUE(tty.Lines().empty());
  Watcher watcher;
  tty.CDocOb::Attach(&watcher);
  my_memory_input_stream none(nullptr, 0);
  tty.OnMessage(MessageId("refr"), none);
  EXPECT_EQ(watcher.codes, std::vector<int>{28});
  tty.CDocOb::Detach(&watcher);
}

// A running "Monitor" prints to its design object: the lines reach the console.
TEST_F(SelfDrawnModules, ARunningMonitorsLinesReachTheConsole) {
  Ctl_tty tty(Type(u"Monitor"));
  ug_base* monitor =
      modules.AddMade(std::unique_ptr<ug_base>(tty.CreateDspObject()), Type(u"Monitor"));
  ASSERT_NE(monitor, nullptr);
  modules.Drive(monitor, u"Print Time").Hold(0.01);
  modules.Run(4410);
  const std::vector<GuiMessage> printed = modules.GuiMessages("prnt");
  ASSERT_FALSE(printed.empty());
  for (const GuiMessage& m : printed) {
    my_memory_input_stream in(m.payload.data(), static_cast<int>(m.payload.size()));
    tty.OnMessage(MessageId("prnt"), in);
  }
  EXPECT_FALSE(tty.Lines().empty());
  EXPECT_LE(tty.Lines().size(), 7u);
  tty.ClearDspObject();
  EndRuns();
}

// --- The spectrum

TEST_F(SelfDrawnModules, SpectrumLabelsAndLevelRows) {
  struct Label {
    int hz;
    const char16_t* text;
  };
  for (const Label& l : {Label{20000, u"20k"}, Label{1500, u"1.5k"}, Label{1000, u"1k"},
                         Label{900, u"900"}, Label{45000, u"45k"}, Label{20, u"20"}}) {
    EXPECT_EQ(Ctl_FreqAn::FrequencyLabel(l.hz), l.text) << l.hz;
  }
  struct Row {
    float level;
    int h;
    int y;
  };
  const Row rows[] = {
      {5.0f, 75, 0},     {0.0f, 75, 5}, {-70.0f, 75, 75},   {-100.0f, 50, 70},   {100.0f, 75, 0},
      {-1e9f, 75, 1000}, {NAN, 50, 50}, {INFINITY, 50, 50}, {-INFINITY, 60, 60},
  };
  for (const Row& r : rows) EXPECT_EQ(Ctl_FreqAn::LevelY(r.level, r.h), r.y) << r.level;
}

// The linear scale's first label by sample rate; overlapping labels are short ticks; the -100 dB
// curve of a fresh display shows nothing; "Freq Scale" repaints.
TEST_F(SelfDrawnModules, TheLinearScaleStartsByTheRateAndTheFreshCurveIsHidden) {
  Ctl_FreqAn display(Type(u"Freq Analyser"));
  EXPECT_TRUE(display.IsLinear());
  Painter painter(display, {128, 50});
  const int w = 128, h = 50;
  struct Case {
    int rate;
    int first;
  };
  for (const Case& c : {Case{44100, 20000}, Case{48000, 20000}, Case{96000, 45000}}) {
    SCOPED_TRACE(c.rate);
    display.SetDisplaySampleRate(c.rate);
    const Surface shot = painter.Render();
    const int x = static_cast<int>(static_cast<std::int64_t>(c.first) * 2 * w / c.rate);
    // A labelled tick runs up to the label; the next tick to its left is a short one.
    EXPECT_EQ(ColorAt(shot, x, h - 1), 0x005000u);
    EXPECT_EQ(ColorAt(shot, x, h - 12), 0x005000u);
    const int next = static_cast<int>(static_cast<std::int64_t>(c.first - 1000) * 2 * w / c.rate);
    EXPECT_EQ(ColorAt(shot, next, h - 1), 0x005000u);
    EXPECT_EQ(ColorAt(shot, next, h - 7), 0x005000u);
    EXPECT_EQ(ColorAt(shot, next, h - 12), 0u) << "overlapping: a short tick";
    int curve = 0;
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < w; ++i) curve += ColorAt(shot, i, y) == 0x00FF00u ? 1 : 0;
    }
    EXPECT_EQ(curve, 0) << "the -100 dB curve runs below the window";
    if (c.rate == 44100) WritePanelPng(shot, "spectrum_fresh");
  }
  Watcher watcher;
  display.CDocOb::Attach(&watcher);
  IPlug* scale = display.FindPlugByName(u"Freq Scale");
  ASSERT_NE(scale, nullptr);
  display.OnPlugValueChanged(scale);
  EXPECT_EQ(watcher.Count(28), 1);
  display.CDocOb::Detach(&watcher);
}

// A sine on bin 100 through the running analyser: its frame reaches the display, whose curve
// peaks at x = 100 * 2w / 1024.
TEST_F(SelfDrawnModules, ASineOnBinHundredPeaksWhereTheScaleSaysAndTheLinkIsLeftBehind) {
  auto display = std::make_unique<Ctl_FreqAn>(Type(u"Freq Analyser"));
  auto* analyser = modules.AddAs<ug_freq_anal>(u"Freq Analyser");
  modules.AttachDesignObject(analyser, display->Link());
  const double step = 2.0 * 3.141592653589793 * 100.0 / 1024.0;
  modules.Drive(analyser, u"Signal in").Stream([step](SampleTime t) {
    return static_cast<float>(0.5 * std::sin(step * static_cast<double>(t)));
  });
  modules.Run(4096);
  ASSERT_GT(analyser->Analyses(), 0);
  display->Refresh();
  const auto& levels = display->LinearLevels();
  EXPECT_EQ(std::max_element(levels.begin(), levels.begin() + 512) - levels.begin(), 100);
  const int w = 256, h = 100;
  Painter painter(*display, {w, h});
  const Surface shot = painter.Render();
  WritePanelPng(shot, "spectrum_sine");
  int top_x = -1, top_y = h;
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      if (ColorAt(shot, x, y) == 0x00FF00u && y < top_y) {
        top_y = y;
        top_x = x;
      }
    }
  }
  EXPECT_EQ(top_x, 100 * 2 * w / 1024);
  EXPECT_EQ(top_y, Ctl_FreqAn::LevelY(levels[100], h));
  EndRuns();
}

// The analyser the display made points at the display's link; the display going (or forgetting
// it) points it away, so the audio thread never hands frames to a freed exchange.
TEST_F(SelfDrawnModules, TheAnalyserLosesItsDisplayBeforeTheDisplayGoes) {
  auto display = std::make_unique<Ctl_FreqAn>(Type(u"Freq Analyser"));
  std::unique_ptr<ug_base> analyser(display->CreateDspObject());
  ASSERT_NE(dynamic_cast<ug_freq_anal*>(analyser.get()), nullptr);
  EXPECT_EQ(analyser->designObject, display->Link());
  EXPECT_NE(dynamic_cast<ISpectrumDisplay*>(analyser->designObject), nullptr);
  display.reset();
  EXPECT_EQ(analyser->designObject, nullptr);
}

// --- The keyboard

TEST_F(SelfDrawnModules, KeyGeometryAndNotesAtPoints) {
  EXPECT_EQ(Ctl_Keyboard2::KeyWidth(400), 12);
  EXPECT_EQ(2 * Ctl_Keyboard2::KeyWidth(400) / 3, 8);
  EXPECT_EQ((400 + 11) / 12, 34) << "34 white keys, the last one partly";
  struct Case {
    int x, y;
    int note;
  };
  const int w = 400, h = 60;
  const Case cases[] = {
      {0, 40, 36},  {11, 40, 36}, {12, 40, 38},  {5, 10, 36},  {6, 10, 37},
      {17, 10, 37}, {18, 10, 39}, {29, 10, 39},  {30, 10, 40}, {35, 10, 40},
      {36, 10, 41}, {42, 10, 42}, {29, 29, 39},  {29, 30, 40}, {83, 10, 47},
      {84, 10, 48}, {90, 10, 49}, {399, 59, 93}, {-3, 40, 36}, {99999, 40, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ctl_Keyboard2::NoteAt(c.x, c.y, w, h), c.note) << c.x << "," << c.y;
  }
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('Q'), 60);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('q'), 60);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('Z'), 48);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('M'), 59);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('2'), 61);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('P'), 76);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('A'), -1);
  EXPECT_EQ(Ctl_Keyboard2::NoteOfKey('1'), -1);
}

class Keyboard : public SelfDrawnModules {
 protected:
  void SetUp() override {
    SelfDrawnModules::SetUp();
    bench.Open();
    keyboard = std::make_unique<Ctl_Keyboard2>(Type(u"KeyBoard"));
  }
  // The keyboard's window on the panel bench at (10, 10), 400 x 60; with a run-time twin when
  // `running`.
  void Make(bool running) {
    if (running) {
      module =
          modules.AddMade(std::unique_ptr<ug_base>(keyboard->CreateDspObject()), Type(u"KeyBoard"));
      ASSERT_NE(module, nullptr);
      out = &modules.Record(module, u"MIDI Out");
      modules.Run(64);
    }
    keyboard->CreatePanelGui(bench.background, nullptr);
    ASSERT_EQ(bench.background->children.size(), 1u);
    window = bench.background->children.front();
    window->SetRect(RECT{10, 10, 410, 70});
    window->Show();
    bench.Pump();
  }
  void Press(int x, int y) {
    bench.screen.Press(win::MouseButton::kLeft, bench.At(10 + x, 10 + y));
    bench.Pump();
  }
  void Release(int x, int y) {
    bench.screen.Release(win::MouseButton::kLeft, bench.At(10 + x, 10 + y));
    bench.Pump();
    bench.clock.now += 1000;  // no double click with the next press
  }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  // The MIDI the run-time twin sent since the last call.
  std::vector<Bytes> Sent() {
    modules.Run(64);
    std::vector<Bytes> sent;
    for (std::size_t i = taken; i < out->midi.size(); ++i) sent.push_back(out->midi[i].bytes);
    taken = out->midi.size();
    return sent;
  }

  void TearDown() override {
    keyboard->ClearDspObject();
    SelfDrawnModules::TearDown();
  }

  PanelBench bench{{600, 200}};
  std::unique_ptr<Ctl_Keyboard2> keyboard;
  ug_base* module = nullptr;
  Recorder* out = nullptr;
  std::size_t taken = 0;
  CVisualOb* window = nullptr;
};

TEST_F(Keyboard, ClicksDragsAndTheCornerPlayTheRunningTwin) {
  Make(true);
  EXPECT_EQ(CVisualOb::s_keyboardListener, window);
  Click(40, 50);  // white key 3: F
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 41, 90}, {0x80, 41, 64}}));
  // A drag from C across D to E plays each in turn, releasing the one before.
  Press(5, 50);
  bench.screen.MoveTo(bench.At(10 + 15, 10 + 50));
  bench.screen.MoveTo(bench.At(10 + 27, 10 + 50));
  bench.Pump();
  Release(27, 50);
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 36, 90},
                                        {0x90, 38, 90},
                                        {0x80, 36, 64},
                                        {0x90, 40, 90},
                                        {0x80, 38, 64},
                                        {0x80, 40, 64}}));
  // The corner plays nothing; latch: a second click releases, a drag flips each key passed.
  Click(3, 3);
  EXPECT_TRUE(keyboard->IsLatched());
  EXPECT_TRUE(Sent().empty());
  Click(40, 50);
  EXPECT_TRUE(keyboard->IsDown(41));
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 41, 90}}));
  Surface shot = bench.Snapshot();
  WritePanelPng(shot, "keyboard_held");
  EXPECT_EQ(ColorAt(shot, 10 + 40, 10 + 55), 0x0000FFu) << "a held key draws red";
  EXPECT_EQ(ColorAt(shot, 10 + 53, 10 + 55), kWhite);
  Press(5, 50);
  for (int x : {15, 27, 40}) bench.screen.MoveTo(bench.At(10 + x, 10 + 50));
  bench.Pump();
  Release(40, 50);
  EXPECT_EQ(Sent(),
            (std::vector<Bytes>{{0x90, 36, 90}, {0x90, 38, 90}, {0x90, 40, 90}, {0x80, 41, 64}}));
  Click(3, 3);  // latch off: every held note is released, in ascending order
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x80, 36, 64}, {0x80, 38, 64}, {0x80, 40, 64}}));
  EXPECT_FALSE(keyboard->IsLatched());
}

TEST_F(Keyboard, ComputerKeysIgnoreRepeatsAndModifiersAndEndWhenTheEditorLosesTheKeys) {
  Make(true);
  Click(200, 50);  // the top-level takes the keys
  Sent();
  bench.screen.KeyDown('Q');
  bench.screen.KeyDown('Q');  // an auto-repeat
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 60, 90}}));
  bench.screen.KeyUp('Q');
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x80, 60, 64}}));
  bench.screen.KeyDown(win::VK_SHIFT);
  bench.screen.Key('W');
  bench.screen.KeyUp(win::VK_SHIFT);
  bench.screen.KeyDown(win::VK_CONTROL);
  bench.screen.Key('W');
  bench.screen.KeyUp(win::VK_CONTROL);
  bench.Pump();
  EXPECT_TRUE(Sent().empty()) << "Shift and Ctrl are ignored";
  // A key held while the editor loses the keyboard is released.
  bench.screen.KeyDown('E');
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 64, 90}}));
  bench.screen.Deactivate();
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x80, 64, 64}}));
  EXPECT_FALSE(keyboard->IsDown(64));
  // E's key-up went to the host; with the keyboard back, E pressed again is a new press, not an
  // auto-repeat of the one held before.
  Click(200, 50);
  Sent();
  bench.screen.KeyDown('E');
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 64, 90}}));
  bench.screen.KeyUp('E');
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x80, 64, 64}}));
}

// Every note the panel starts ends, whatever happened while it sounded: a modifier pressed
// while a computer key is held, a key pressed while the mouse holds another note, the panel
// object going while the mouse and a key hold notes.
TEST_F(Keyboard, EveryNoteThePanelStartsEnds) {
  Make(true);
  Click(200, 50);  // the top-level takes the keys
  Sent();
  for (int modifier : {win::VK_SHIFT, win::VK_CONTROL}) {
    bench.screen.KeyDown('Q');
    bench.screen.KeyDown(modifier);
    bench.screen.KeyUp('Q');
    bench.screen.KeyUp(modifier);
    bench.Pump();
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 60, 90}, {0x80, 60, 64}})) << modifier;
  }
  // The mouse on F, then Q: the button's release ends F, Q's key-up Q.
  Press(40, 50);
  bench.screen.KeyDown('Q');
  bench.Pump();
  Release(40, 50);
  bench.screen.KeyUp('Q');
  bench.Pump();
  EXPECT_EQ(Sent(),
            (std::vector<Bytes>{{0x90, 41, 90}, {0x90, 60, 90}, {0x80, 41, 64}, {0x80, 60, 64}}));
  // The panel object goes while the mouse holds F and W is down.
  Press(40, 50);
  bench.screen.KeyDown('W');
  bench.Pump();
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 41, 90}, {0x90, 62, 90}}));
  bench.background->DeleteChild(window);
  window = nullptr;
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x80, 41, 64}, {0x80, 62, 64}}));
  for (int note = 0; note < 128; ++note) EXPECT_FALSE(keyboard->IsDown(note)) << note;
  bench.screen.Release(win::MouseButton::kLeft, bench.At(50, 60));
  bench.screen.KeyUp('W');
  bench.Pump();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Keyboard, WithoutARunTimeTwinNothingChanges) {
  Make(false);
  Click(40, 50);
  bench.screen.Key('Q');
  bench.Pump();
  for (int note = 0; note < 128; ++note) EXPECT_FALSE(keyboard->IsDown(note)) << note;
  EXPECT_EQ(keyboard->CurrentNote(), -1);
  SIZE size;
  keyboard->GetPanelSize(&size);
  EXPECT_EQ(size, (SIZE{120, 19}));
}

// The plug-in from design bytes holding the four modules with their own design objects: each
// makes its owner-drawn window in the editor, and a running "Monitor"'s lines reach its console
// through the application's idle pass.
TEST(SelfDrawnPlugin, DesignObjectsFromBytesDrawTheirPanelsAndTheMonitorPrints) {
  namespace vst = wv::vst2;
  RegisterPluginTypes();
  win::HeadlessScreen screen({800, 500});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, SIZE size, std::string*) {
    return win::TopLevel::OpenHeadless(screen, {10, 10}, size);
  });
  panel_designs::Writer d;
  const std::vector<std::uint8_t> design = d.Design({
      d.Panel(u"Monitor", u"Console", {}, {10, 10, 210, 110}, "Ctl_tty"),
      d.Panel(u"Freq Analyser", u"Spectrum", {}, {220, 10, 348, 60}, "Ctl_FreqAn"),
      d.Panel(u"KeyBoard", u"Keys", {}, {10, 150, 410, 210}, "Ctl_Keyboard2"),
      d.Panel(u"Multistage Env", u"Envelope", {}, {220, 80, 320, 130}, "Ctl_Env_Edit"),
  });
  EffectInProcess fx(&VersionOnlyHost, design);
  ASSERT_FALSE(fx.Failed());
  fx.Start(44100.0f, 64);
  ASSERT_TRUE(fx.OpenEditor());
  WvVst* effect = &fx.Effect();
  vst::AEffect* a = fx.AEffect();
  std::vector<float> silence(64), out0(64), out1(64);
  float* ins[] = {silence.data(), silence.data()};
  float* outs[] = {out0.data(), out1.data()};
  for (int pass = 0; pass < 4; ++pass) {
    effect->App().OnIdle();
    for (int i = 0; i < 16; ++i) a->processReplacing(a, ins, outs, 64);
  }
  effect->App().OnIdle();
  a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  {
    std::lock_guard gui(effect->App().GuiLock());
    const auto hosts = panel_designs::Find<CMyOwnerDrawn>(&effect->Editor()->View());
    std::vector<std::string> drawers;
    Ctl_tty* console = nullptr;
    for (CMyOwnerDrawn* host : hosts) {
      auto* module = dynamic_cast<CUG*>(host->GetOwner());
      ASSERT_NE(module, nullptr);
      drawers.push_back(module->GetRuntimeClass().name);
      EXPECT_TRUE(host->IsWindow());
      if (auto* tty = dynamic_cast<Ctl_tty*>(module)) console = tty;
    }
    std::sort(drawers.begin(), drawers.end());
    EXPECT_EQ(drawers,
              (std::vector<std::string>{"Ctl_Env_Edit", "Ctl_FreqAn", "Ctl_Keyboard2", "Ctl_tty"}));
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->Lines().empty()) << "the monitor's lines came through the idle pass";
    EXPECT_EQ(CVisualOb::s_keyboardListener != nullptr, true);
  }
  wv_vst_editor::SetTopLevelOpener({});
}

// The MIDI the effect hands the host: (status, note) in order. The test's thread runs the blocks.
std::vector<std::pair<int, int>>& HostNotes() {
  static std::vector<std::pair<int, int>> notes;
  return notes;
}

std::intptr_t NoteHost(wv::vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t,
                       void* ptr, float) {
  namespace vst = wv::vst2;
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode != vst::audioMasterProcessEvents || ptr == nullptr) return 0;
  const auto* events = static_cast<const vst::VstEvents*>(ptr);
  for (int i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent* e = vst::EventPointers(*events)[i];
    if (e->type != vst::kVstMidiType) continue;
    const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
    HostNotes().push_back({static_cast<std::uint8_t>(m->midiData[0]) & 0xF0,
                           static_cast<std::uint8_t>(m->midiData[1])});
  }
  return 1;
}

// A 400 x 60 keyboard wired to the root container's "MIDI Out", in a real effect whose editor
// opens on a headless screen; the host hears the notes.
class KeyboardInEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace vst = wv::vst2;
    RegisterPluginTypes();
    HostNotes().clear();
    wv::win::SetClock(&clock);
    wv_vst_editor::SetTopLevelOpener([this](std::uint64_t, SIZE size, std::string*) {
      return win::TopLevel::OpenHeadless(screen, {10, 10}, size);
    });
    wvdesigns::GraphWriter g;
    g.BoundaryPin(u"MIDI Out", DR_OUT, DT_MIDI);
    const auto keys = g.Add(u"KeyBoard", u"Keys", "Ctl_Keyboard2", {20, 20, 420, 80});
    g.Connect(keys, u"MIDI Out", g.IoMod(), u"MIDI Out");
    wvtools::DocumentHeaderRecord header;
    header.program_count = 1;
    bool failed = true;
    effect = new WvVst(&NoteHost,
                       {.plugin_path = {}, .bytes = g.Finish(header, {}, false), .complete = {}},
                       failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    a->dispatcher(a, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
    a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  void TearDown() override {
    if (a != nullptr) a->dispatcher(a, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
    wv_vst_editor::SetTopLevelOpener({});
    wv::win::SetClock(nullptr);
  }
  // Opens the editor and finds the keyboard's window; the top-level has the keys.
  void Open() {
    ASSERT_EQ(a->dispatcher(a, wv::vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f), 1);
    Idle();
    Locked([&] {
      const auto hosts = panel_designs::Find<CMyOwnerDrawn>(&effect->Editor()->View());
      keys = hosts.size() == 1 ? hosts[0] : nullptr;
      keyboard = keys != nullptr ? dynamic_cast<Ctl_Keyboard2*>(keys->GetOwner()) : nullptr;
    });
    ASSERT_NE(keyboard, nullptr);
    // A click on the keyboard leaves the keys with the host: the top-level takes them at every
    // click here, as in a host that focuses its plug-in's window on a click.
    Locked([&] {
      effect->Editor()->View().Top()->SetKeyboardPolicy(win::KeyboardPolicy::kEveryClick);
      screen.Click(win::MouseButton::kLeft, {11, 11});
    });
    clock.now += 1000;
  }
  void Idle() { a->dispatcher(a, wv::vst2::effEditIdle, 0, 0, nullptr, 0.0f); }
  void Locked(const std::function<void()>& f) {
    std::lock_guard gui(effect->App().GuiLock());
    f();
  }
  // A screen point of the keyboard window's client point.
  wv::gfx::POINT At(int x, int y) {
    wv::gfx::POINT p;
    Locked([&] { p = keys->LocalToScreen(x, y); });
    return p;
  }
  // The notes the host heard since the last call: an idle pass sends what the panel queued, and
  // blocks deliver it.
  std::vector<std::pair<int, int>> Heard() {
    effect->App().OnIdle();
    std::vector<float> silence(64), out0(64), out1(64);
    float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {out0.data(), out1.data()};
    for (int i = 0; i < 8; ++i) a->processReplacing(a, ins, outs, 64);
    std::vector<std::pair<int, int>> heard;
    heard.swap(HostNotes());
    return heard;
  }
  std::vector<std::pair<int, int>> On(int note) { return {{0x90, note}}; }
  std::vector<std::pair<int, int>> Off(int note) { return {{0x80, note}}; }

  PanelClock clock;
  win::HeadlessScreen screen{{700, 300}};
  WvVst* effect = nullptr;
  wv::vst2::AEffect* a = nullptr;
  CMyOwnerDrawn* keys = nullptr;
  Ctl_Keyboard2* keyboard = nullptr;
};

// Middle C (60) lies at x 168..179 of 400 px, low enough to miss the black keys.
TEST_F(KeyboardInEditor, AMouseHeldKeyEndsWhenTheCaptureOrTheEditorGoes) {
  Locked([&] { screen.Press(win::MouseButton::kLeft, At(174, 45)); });
  EXPECT_EQ(Heard(), On(60));
  Locked([&] { screen.Deactivate(); });  // the editor loses the keyboard: the capture goes
  EXPECT_EQ(Heard(), Off(60));
  Locked([&] { screen.Release(win::MouseButton::kLeft, At(174, 45)); });
  EXPECT_TRUE(Heard().empty());

  ASSERT_NO_FATAL_FAILURE(Open());
  clock.now += 1000;
  Locked([&] { screen.Press(win::MouseButton::kLeft, At(174, 45)); });
  EXPECT_EQ(Heard(), On(60));
  a->dispatcher(a, wv::vst2::effEditClose, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Heard(), Off(60)) << "the host closed the editor";
  EXPECT_FALSE(keyboard->IsDown(60));
  ASSERT_NO_FATAL_FAILURE(Open());
  Idle();
  const wv::gfx::POINT c = At(174, 45);
  Surface shot;
  Locked([&] { shot = screen.Snapshot(); });
  EXPECT_EQ(ColorAt(shot, c.x, c.y), kWhite) << "the reopened editor draws middle C up";
}

}  // namespace
}  // namespace self_drawn_modules_test
}  // namespace wvtest
