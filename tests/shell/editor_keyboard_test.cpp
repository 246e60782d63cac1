// The default instrument's panel as a musician uses it in a host (its design read from bytes by a
// real effect, its engine running): the host keeps the keys the panel does not type with, so its
// transport keeps the space bar; a stopped engine says so on the panel; the wheel turns knobs a
// step a notch, each an edit the host hears; Shift drags finely.
//
// The keys run under Xvfb, where the X input focus is the host's to keep; the knobs on the
// headless screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/drop_lists.h"
#include "controls/envelope_editor.h"
#include "controls/gui_entries.h"
#include "controls/image_controls.h"
#include "controls/keyboards.h"
#include "controls/list_selector.h"
#include "controls/my_edit.h"
#include "controls/text_labels.h"
#include "controls/text_module.h"
#include "controls/wave_shape.h"
#include "document/container.h"
#include "document/iterators.h"
#include "panel/owner_drawn.h"
#include "platform/gfx/device_context.h"
#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/message_window.h"
#include "platform/window/notice_bar.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/measure.h"
#include "tests/support/xvfb.h"
#include "tools/designs/default_skin.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"
#include "tools/vst_host/editor_frame.h"

namespace editor_keyboard_test {
namespace {

namespace vst = wv::vst2;
using wvtest::panel_designs::Find;

// The edits the host hears, one letter each for the parameter watched: "B" an edit begins, "A"
// automation, "E" the edit ends; "?" any of these for another parameter.
struct Heard {
  std::mutex mutex;
  int index = -1;
  std::string letters;
  std::vector<float> values;
};
Heard& Host() {
  static Heard heard;
  return heard;
}

std::intptr_t HostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t,
                           void*, float opt) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode != vst::audioMasterAutomate && opcode != vst::audioMasterBeginEdit &&
      opcode != vst::audioMasterEndEdit)
    return 0;
  Heard& heard = Host();
  std::lock_guard lock(heard.mutex);
  if (index != heard.index) {
    heard.letters += '?';
  } else if (opcode == vst::audioMasterAutomate) {
    heard.letters += 'A';
    heard.values.push_back(opt);
  } else {
    heard.letters += opcode == vst::audioMasterBeginEdit ? 'B' : 'E';
  }
  return 0;
}

// The default instrument (or the design `Design` answers) in a real effect, resumed at 44.1 kHz
// in blocks of 512.
class Instrument : public testing::Test {
 protected:
  static constexpr int kBlock = 512;

  virtual std::vector<std::uint8_t> Design() { return wvdesigns::DefaultDesign(); }
  virtual wv::gfx::SIZE PanelSize() { return {wvdesigns::kPanelWidth, wvdesigns::kPanelHeight}; }

  void SetUp() override {
    {
      std::lock_guard lock(Host().mutex);
      Host().index = -1;
      Host().letters.clear();
      Host().values.clear();
    }
    // The panel's last click is process-wide: a click of the test before must not make this
    // test's first click a double click.
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;
    bool failed = true;
    effect =
        new WvVst(&HostCallback, {.plugin_path = {}, .bytes = Design(), .complete = {}}, failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(vst::effSetBlockSize, kBlock);
    Call(vst::effMainsChanged, 1);
  }
  void TearDown() override {
    if (a != nullptr) Call(vst::effClose);
  }
  std::intptr_t Call(std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr) {
    return a->dispatcher(a, opcode, 0, value, ptr, 0.0f);
  }
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard gui(effect->App().GuiLock());
    return f();
  }

  int ParameterIndex(const std::string& name) {
    for (int i = 0; i < a->numParams; ++i) {
      char text[64] = {};
      a->dispatcher(a, vst::effGetParamName, i, 0, text, 0.0f);
      if (name == text) return i;
    }
    return -1;
  }
  void Watch(int index) {
    std::lock_guard lock(Host().mutex);
    Host().index = index;
    Host().letters.clear();
    Host().values.clear();
  }
  std::string Letters() {
    std::lock_guard lock(Host().mutex);
    return Host().letters;
  }

  // The panel object of type T that the module titled `title` built.
  template <typename T>
  T* PartOf(const std::u16string& title) {
    return Locked([&]() -> T* {
      for (T* part : Find<T>(&effect->Editor()->View())) {
        for (CVisualOb* up = part; up != nullptr; up = up->GetParent()) {
          CDocOb* owner = up->GetOwner();
          if (owner != nullptr) {
            if (owner->GetTitle() == title) return part;
            break;
          }
        }
      }
      return nullptr;
    });
  }
  // The screen point of a panel object's local point.
  wv::gfx::POINT ScreenPoint(CVisualOb* object, int x, int y) {
    return Locked([&] { return object->LocalToScreen(x, y); });
  }
  wv::gfx::POINT Centre(CVisualOb* object) {
    const wv::gfx::RECT r = Locked([&] { return object->GetRect(); });
    return ScreenPoint(object, r.Width() / 2, r.Height() / 2);
  }

  // The RMS of middle C held for 12 blocks (the last 8 measured); the note then ends and its
  // release runs out.
  double MiddleCLevel() {
    struct OneEvent {
      std::int32_t count = 1;
      std::intptr_t reserved = 0;
      vst::VstEvent* events[2] = {};
      vst::VstMidiEvent midi{};
    };
    // The host's events stay valid until the next block has run.
    OneEvent on, off;
    const auto send = [&](OneEvent& list, std::uint8_t status, std::uint8_t velocity) {
      list.midi.type = vst::kVstMidiType;
      list.midi.byteSize = sizeof(vst::VstMidiEvent);
      list.midi.midiData[0] = static_cast<char>(status);
      list.midi.midiData[1] = 60;
      list.midi.midiData[2] = static_cast<char>(velocity);
      list.events[0] = reinterpret_cast<vst::VstEvent*>(&list.midi);
      Call(vst::effProcessEvents, 0, &list);
    };
    std::vector<float> left(kBlock), right(kBlock), held;
    float* outputs[] = {left.data(), right.data()};
    send(on, 0x90, 100);
    for (int b = 0; b < 12; ++b) {
      a->processReplacing(a, nullptr, outputs, kBlock);
      if (b >= 4) held.insert(held.end(), left.begin(), left.end());
    }
    send(off, 0x80, 64);
    for (int b = 0; b < 40; ++b) a->processReplacing(a, nullptr, outputs, kBlock);
    return wvtest::Rms(held);
  }
  bool Running() { return effect->App().IsEngineRunning(); }

  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

// A sound designer's instrument: the host's notes (and the panel keyboard's) play a saw through a
// point curve and a formula shaper, shaped by an envelope editor; a list picks the waveform, and a
// text entry keeps a note. A "WV Patch Automator" gives it four programs.
constexpr wv::gfx::SIZE kStudioPanel{460, 330};
constexpr char16_t kDefaultFormula[] = u"5 * sin(x/PI)";

std::vector<std::uint8_t> StudioDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  const auto keys = g.Add(u"Midi to CV", u"Keys");
  g.Set(keys, u"Polyphony", u"4");
  g.Set(keys, u"Polyphony Reserve", u"0");
  const auto osc = g.Add(u"Oscillator", u"Oscillator");
  const auto env = g.Add(u"Multistage Env", u"Envelope", "Ctl_Env_Edit", {10, 10, 310, 110});
  const auto curve = g.Add(u"WaveShaper", u"Curve", "Ctl_WaveShape", {330, 10, 450, 110});
  const auto formula = g.Add(u"WaveShaper2", u"Formula", "Ctl_WaveShape2", {330, 130, 450, 270});
  const auto vca = g.Add(u"VCA", u"VCA");
  g.Set(vca, u"Response Curve", u"2");  // Linear
  const auto note = g.Add(u"Text Entry", u"Note", "Ctl_Text", {10, 130, 160, 150});
  const auto wave = g.Add(u"List Entry", u"Wave", "Ctl_Combo", {180, 130, 300, 150});
  const auto keyboard = g.Add(u"KeyBoard", u"Keyboard", "Ctl_Keyboard2", {10, 200, 310, 260});
  g.Add(u"WV Patch Automator", u"Automator");
  const auto left = g.Add(u"Voice Combiner", u"Left");
  const auto right = g.Add(u"Voice Combiner", u"Right");
  g.Connect(g.IoMod(), u"MIDI In", keys, u"MIDI In");
  g.Connect(keyboard, u"MIDI Out", keys, u"MIDI In");
  g.Connect(keys, u"Pitch", osc, u"Pitch");
  g.Connect(keys, u"Gate", env, u"Gate");
  g.Connect(wave, u"Choice", osc, u"Waveform");
  g.Connect(osc, u"Audio Out", curve, u"Signal In");
  g.Connect(curve, u"Signal Out", formula, u"Signal In");
  g.Connect(formula, u"Signal Out", vca, u"Signal");
  g.Connect(env, u"Signal Out", vca, u"Volume");
  g.Connect(vca, u"Output", left, u"In");
  g.Connect(vca, u"Output", right, u"In");
  g.Connect(left, u"Out", g.IoMod(), u"Left");
  g.Connect(right, u"Out", g.IoMod(), u"Right");
  (void)note;
  wvtools::DocumentHeaderRecord header;
  header.title = u"Studio";
  header.program_count = 4;
  header.panel_width = kStudioPanel.cx;
  header.panel_height = kStudioPanel.cy;
  return g.Finish(header, {u"One", u"Two", u"Three", u"Four"});
}

// ----- The host's keys, under Xvfb -----

class HostKeys : public Instrument {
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
    ASSERT_NO_FATAL_FAILURE(Instrument::SetUp());
    std::string error;
    const wv::gfx::SIZE panel = PanelSize();
    frame = wv::vsthost::EditorFrame::Open(server_->Display().c_str(), 0, 0, panel.cx, panel.cy,
                                           &error);
    ASSERT_NE(frame, nullptr) << error;
    ASSERT_EQ(Call(vst::effEditOpen, 0,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Window()))),
              1);
    editor = Locked([&] { return effect->Editor()->View().Top()->NativeWindow(); });
    Idle();
    ASSERT_TRUE(DismissMessages());
    // The host's window has the keyboard, as the host's window a musician works in.
    ASSERT_TRUE(frame->TakeFocus());
    host_keys = std::make_unique<wvtest::KeysHeard>(server_->Display(), frame->Window());
    ASSERT_TRUE(host_keys->Valid());
  }
  void TearDown() override {
    Instrument::TearDown();
    a = nullptr;
    host_keys.reset();
    frame.reset();
  }

  void Idle() {
    for (int i = 0; i < 3; ++i) {
      Call(vst::effEditIdle);
      frame->Drain();
    }
  }
  // What the instance said as it loaded shows over the panel until its OK is clicked, and the
  // tests click the panel under it. Skins are the process's: a design that names none of its own
  // hears "Can't find skin 'default'" once a design of an earlier test brought one. Each message
  // is dismissed with its OK, as the user would, and the next click comes later than a double
  // click's second would.
  bool DismissMessages() {
    bool dismissed = false;
    for (int i = 0; i < 8; ++i) {
      const wv::gfx::RECT ok = Locked([&] {
        const wv::win::MessageDisplay* messages = effect->Editor()->Messages();
        return messages != nullptr && messages->Showing() ? messages->OkRect() : wv::gfx::RECT{};
      });
      if (ok.IsEmpty()) {
        if (dismissed)
          std::this_thread::sleep_for(std::chrono::milliseconds(wv::win::kDoubleClickMs));
        return true;
      }
      const std::size_t waiting = Locked([&] { return effect->Editor()->Messages()->Waiting(); });
      if (!Xdo({"mousemove", "--window", std::to_string(editor),
                std::to_string((ok.left + ok.right) / 2),
                std::to_string((ok.top + ok.bottom) / 2)}) ||
          !Xdo({"click", "1"}, [&] {
            return Locked([&] { return effect->Editor()->Messages()->Waiting(); }) < waiting;
          }))
        return false;
      dismissed = true;
    }
    return false;
  }
  // xdotool, then editor idle until `done` answers true (three seconds at most).
  bool Xdo(const std::vector<std::string>& args, const std::function<bool()>& done = {}) {
    return server_->XdoTool(args) == 0 && IdleUntil(done);
  }
  // Editor idle until `done` answers true (three seconds at most).
  bool IdleUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      Idle();
      if (!done || done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Click(wv::gfx::POINT p, const std::function<bool()>& done = {}) {
    return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}) &&
           Xdo({"click", "1"}, done);
  }
  // The space bar, while the host's audio thread plays blocks (a stop waits for one), then editor
  // idle until `done` answers true (three seconds at most), or for 50 ms without one.
  bool Space(const std::function<bool()>& done = {}) {
    bool sent = false;
    WhileBlocksPlay([&] {
      sent = Xdo({"key", "space"});
      // Time for the key to arrive wherever it goes.
      for (int i = 0; sent && i < (done ? 300 : 5); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Idle();
        if (done && done()) break;
      }
      if (done && !done()) sent = false;
    });
    return sent;
  }
  // Runs `step` while the host's audio thread plays blocks.
  void WhileBlocksPlay(const std::function<void()>& step) {
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      std::vector<float> left(kBlock), right(kBlock);
      float* outputs[] = {left.data(), right.data()};
      while (!stop.load()) {
        a->processReplacing(a, nullptr, outputs, kBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    step();
    stop.store(true);
    audio.join();
  }
  std::uint64_t Focus() { return frame->FocusWindow(); }
  // The host gives the editor's window the keyboard; true once the editor heard it has it (it
  // then takes key events, and a focus window of its own has them).
  bool HostGivesTheEditorTheKeys() {
    return frame->TakeFocus(editor) &&
           IdleUntil([&] { return Locked([] { return wv::win::Window::GetFocus() != nullptr; }); });
  }

  // The engine stopped as a failed restart leaves it (the panel's keys never stop it), while the
  // host's audio thread plays blocks (a stop waits for one).
  void StopEngine() {
    WhileBlocksPlay([&] { Locked([&] { effect->App().StopEngine(); }); });
  }

  static wvtest::Xvfb* server_;
  std::unique_ptr<wv::vsthost::EditorFrame> frame;
  std::unique_ptr<wvtest::KeysHeard> host_keys;  // what the host's window hears
  std::uint64_t editor = 0;
};

wvtest::Xvfb* HostKeys::server_ = nullptr;

// A click on a knob leaves the keyboard with the host: its space bar never reaches the panel, and
// the instrument goes on sounding. A click on a readout opens its edit, which takes the keys, and
// a space typed there is text; a click on the knob again gives them back to the host's window.
TEST_F(HostKeys, AKnobLeavesTheSpaceBarWithTheHostAnEditTakesTheKeys) {
  ASSERT_TRUE(Running());
  ASSERT_GT(MiddleCLevel(), 0.01);
  auto* knob = PartOf<CMyBmpCtrl3>(u"Reso %");
  auto* field = PartOf<ui_text_entry3>(u"Reso % Readout");
  ASSERT_NE(knob, nullptr);
  ASSERT_NE(field, nullptr);

  ASSERT_TRUE(Click(Centre(knob), [&] {
    return Locked([&] { return CVisualOb::s_keyboardFocus == knob; });
  })) << "the click reached the knob";
  EXPECT_EQ(Focus(), frame->Window()) << "the host keeps the keyboard";
  ASSERT_TRUE(Space());
  EXPECT_TRUE(Running()) << "the space bar stayed the host's";
  EXPECT_GT(MiddleCLevel(), 0.01);

  // Not a double click: the last click (the knob's) was a moment ago.
  Locked([&] { CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000; });
  ASSERT_TRUE(Click(Centre(field), [&] { return Focus() == editor; })) << "the edit takes the keys";
  auto* readout = PartOf<CMyEdit3>(u"Reso % Readout");
  ASSERT_NE(readout, nullptr) << "the readout's edit is open";
  ASSERT_TRUE(Space([&] {
    return Locked([&] { return readout->GetWindowText().find(u' ') != std::u16string::npos; });
  })) << "typed into the edit";
  EXPECT_TRUE(Running());

  ASSERT_TRUE(Click(Centre(knob), [&] { return Focus() == frame->Window(); }))
      << "the knob gives the keys back to the host's window";
  ASSERT_TRUE(Space());
  EXPECT_TRUE(Running());
}

// A click on the keyboard's keys plays the note and leaves the keys with the host. Where the
// panel holds them (the host gives the plug-in's window the keyboard), the computer keys play the
// keyboard, which stays the key listener, and the space bar, which no control uses, goes on to
// the host's window as its transport's key: the engine never stops, the instrument sounds.
TEST_F(HostKeys, WhereThePanelHoldsTheKeysTheyPlayTheKeyboardAndTheSpaceBarIsTheHosts) {
  auto* keyboard = Locked([&]() -> Ctl_Keyboard2* {
    it_doc_ob_recursive walk(effect->GetRootContainer());
    for (walk.First(); !walk.IsDone(); walk.Next()) {
      if (auto* found = dynamic_cast<Ctl_Keyboard2*>(walk.CurrentItem())) return found;
    }
    return nullptr;
  });
  ASSERT_NE(keyboard, nullptr);
  auto* keys = PartOf<CMyOwnerDrawn>(u"Keyboard");
  ASSERT_NE(keys, nullptr);
  // A white key, low on it: pressed, it sounds; released, the keys are the host's.
  const wv::gfx::POINT key = ScreenPoint(keys, 175, 60);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(key.x), std::to_string(key.y)}));
  ASSERT_TRUE(Xdo({"mousedown", "1"},
                  [&] { return Locked([&] { return keyboard->CurrentNote(); }) >= 0; }));
  ASSERT_TRUE(
      Xdo({"mouseup", "1"}, [&] { return Locked([&] { return keyboard->CurrentNote(); }) < 0; }));
  EXPECT_EQ(Focus(), frame->Window()) << "the keys stay the host's";
  ASSERT_TRUE(HostGivesTheEditorTheKeys());
  host_keys->Clear();
  const auto middle_c = [&] { return Locked([&] { return keyboard->IsDown(60); }); };
  ASSERT_TRUE(Xdo({"keydown", "q"}, middle_c)) << "q plays middle C";
  ASSERT_TRUE(Xdo({"keyup", "q"}, [&] { return !middle_c(); }));
  ASSERT_TRUE(Space([&] { return host_keys->Releases("space") == 1; }))
      << "the host's window hears the space bar";
  EXPECT_TRUE(Running());
  EXPECT_EQ(host_keys->AllPresses(), 1) << "q is the keyboard's";
  EXPECT_GT(MiddleCLevel(), 0.01);
}

// An engine that stopped (a restart that failed) says so across the top of the panel, and the
// instrument is silent; a click on the notice starts the engine again and the notice goes.
TEST_F(HostKeys, AStoppedEngineShowsAndAClickOnTheNoticeStartsIt) {
  const wv::gfx::Surface before = frame->Grab();
  StopEngine();
  ASSERT_FALSE(Running());
  EXPECT_LT(MiddleCLevel(), 1e-6);
  Idle();  // the next editor idle shows the notice

  wv::win::NoticeBar* notice = effect->Editor()->EngineNotice();
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(Locked([&] { return notice->Showing(); }));
  EXPECT_EQ(notice->Text(), wv_vst_editor::kEngineStoppedText);
  const wv::gfx::RECT strip = Locked([&] { return notice->Rect(); });
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.top, 0);
  EXPECT_EQ(strip.right, wvdesigns::kPanelWidth);
  const wv::gfx::Surface stopped = frame->Grab();
  int changed = 0;
  for (int y = 0; y < strip.bottom; ++y) {
    for (int x = 0; x < strip.right; ++x) changed += stopped.At(x, y) != before.At(x, y);
  }
  EXPECT_GT(changed, strip.right * strip.bottom / 2) << "the notice shows on the screen";
  wvtest::WriteSurfacePngIn(stopped, "shell", "engine_stopped_notice");

  ASSERT_TRUE(Click({strip.Width() / 2, strip.Height() / 2}, [&] { return Running(); }))
      << "a click on the notice starts the engine";
  EXPECT_FALSE(Locked([&] { return notice->Showing(); }));
  Idle();
  const wv::gfx::Surface running = frame->Grab();
  int back = 0;
  for (int y = 0; y < strip.bottom; ++y) {
    for (int x = 0; x < strip.right; ++x) back += running.At(x, y) == before.At(x, y);
  }
  EXPECT_EQ(back, strip.right * strip.bottom) << "the panel shows again where the notice was";
  EXPECT_GT(MiddleCLevel(), 0.01);
}

// A stopped engine is never left stopped unseen: the host closing the editor starts it again,
// and the instrument sounds.
TEST_F(HostKeys, ClosingTheEditorStartsAStoppedEngineAgain) {
  StopEngine();
  ASSERT_FALSE(Running());
  Call(vst::effEditClose);
  EXPECT_TRUE(Running());
  EXPECT_GT(MiddleCLevel(), 0.01);
}

// A choice made with the mouse from a drop-down list gives the keys back to the host's window, as
// a knob leaves them: the host's space bar stays the host's. The same for the program list, a
// list entry that opens its list as it is clicked. A list opened from the keyboard (F4 on the
// list the click left focused, after Escape closed it) keeps them after a mouse choice, and a
// choice made with Enter keeps them too.
TEST_F(HostKeys, ListsGiveTheKeysBackAfterAMouseChoiceAndKeepThemWhenOpenedFromTheKeyboard) {
  ASSERT_TRUE(Running());
  std::vector<CMyCombobox*> lists =
      Locked([&] { return Find<CMyCombobox>(&effect->Editor()->View()); });
  ASSERT_GE(lists.size(), 1u);
  CMyCombobox* list = lists[0];
  ASSERT_GE(Locked([&] { return list->GetCount(); }), 3);
  const auto dropped = [&] { return Locked([&] { return list->GetDroppedState(); }); };
  // The screen point of row `row` of the open list of `box`.
  const auto row_point = [&](wv::win::ComboBox* box, int row) {
    return Locked([&] {
      const wv::gfx::RECT open = box->GetDroppedRect();
      const int h = box->GetItemHeight();
      return wv::gfx::POINT{open.left + 10, open.top + 1 + row * h + h / 2};
    });
  };
  const auto chosen = [&] { return Locked([&] { return list->GetCurSel(); }); };

  ASSERT_TRUE(Click(Centre(list), dropped)) << "a click opens the list";
  EXPECT_EQ(Focus(), editor) << "the open list has the keys";
  const int first = chosen() == 2 ? 1 : 2;
  ASSERT_TRUE(Click(row_point(list, first), [&] { return chosen() == first; }));
  EXPECT_FALSE(dropped());
  EXPECT_TRUE(IdleUntil([&] { return Focus() == frame->Window(); }))
      << "a mouse choice gives the keys back";
  ASSERT_TRUE(Space());
  EXPECT_TRUE(Running()) << "the space bar stayed the host's";

  // Opened from the keyboard: the keys stay with the panel after the choice.
  ASSERT_TRUE(Click(Centre(list), dropped));
  ASSERT_TRUE(Xdo({"key", "Escape"}, [&] { return !dropped(); }));
  EXPECT_EQ(Focus(), editor);
  ASSERT_TRUE(Xdo({"key", "F4"}, dropped)) << "F4 opens it";
  const int second = first == 1 ? 2 : 1;
  ASSERT_TRUE(Click(row_point(list, second), [&] { return chosen() == second; }));
  EXPECT_EQ(Focus(), editor) << "a list opened from the keyboard keeps the keys";
  // A choice made with Enter keeps them too.
  ASSERT_TRUE(Click(Centre(list), dropped));
  ASSERT_TRUE(Xdo({"key", "Down", "Return"}, [&] { return !dropped(); }));
  EXPECT_EQ(chosen(), second + 1);
  EXPECT_EQ(Focus(), editor) << "Enter keeps the keys";

  // The program list: the click opens its list, a row chosen with the mouse selects that program
  // and gives the keys back.
  auto* programs = PartOf<ui_list_entry3>(u"Program");
  ASSERT_NE(programs, nullptr);
  ASSERT_TRUE(Click(Centre(programs), [&] {
    return Locked([&] {
      auto* box = dynamic_cast<CMyComboBox3*>(programs->Editor());
      return box != nullptr && box->GetDroppedState();
    });
  }));
  EXPECT_EQ(Focus(), editor);
  auto* box = Locked([&] { return dynamic_cast<CMyComboBox3*>(programs->Editor()); });
  ASSERT_TRUE(Click(row_point(box, 4), [&] { return Call(vst::effGetProgram) == 4; }));
  EXPECT_TRUE(IdleUntil([&] { return Focus() == frame->Window(); }))
      << "a mouse choice from the program list gives the keys back";
  ASSERT_TRUE(Space());
  EXPECT_TRUE(Running());
}

// ----- The keys come back when no control types, under Xvfb -----

// One road a typed edit (or a click on the keyboard's keys) ends by: what it does on the panel,
// and what it must have stored.
struct KeysRoad {
  const char* name;
  bool studio;  // the sound designer's instrument, else the default one
  // Edits and ends the edit; answers false when a step failed.
  std::function<bool(class KeysBack&)> run;
  // Checks what was stored (under the test's assertions).
  std::function<void(class KeysBack&)> stored;
};

void PrintTo(const KeysRoad& road, std::ostream* out) { *out << road.name; }

class KeysBack : public HostKeys, public testing::WithParamInterface<KeysRoad> {
 public:
  using HostKeys::Call;
  using HostKeys::Centre;
  using HostKeys::editor;
  using HostKeys::effect;
  using HostKeys::Focus;
  using HostKeys::Locked;
  using HostKeys::PartOf;
  using HostKeys::ScreenPoint;
  using HostKeys::Xdo;
  std::vector<std::uint8_t> Design() override {
    return GetParam().studio ? StudioDesign() : wvdesigns::DefaultDesign();
  }
  wv::gfx::SIZE PanelSize() override {
    return GetParam().studio ? kStudioPanel : HostKeys::PanelSize();
  }

  bool Key(const std::string& name) { return Xdo({"key", name}); }
  bool Type(const std::string& text) { return Xdo({"type", "--", text}); }
  // A single click (not a double one with the click before).
  bool SingleClick(wv::gfx::POINT p, const std::function<bool()>& done = {}) {
    Locked([&] { CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000; });
    return Click(p, done);
  }
  // A click that opens the edit of `field` and takes the keys.
  bool OpenEdit(CVisualOb* field) {
    return field != nullptr && SingleClick(Centre(field), [&] { return Focus() == editor; });
  }
  // The panel's background, where no control is.
  bool ClickBackground() {
    const wv::gfx::SIZE panel = PanelSize();
    return SingleClick(ScreenPoint(&effect->Editor()->View(), panel.cx - 4, panel.cy - 4));
  }

  // The default instrument's "Cutoff oct" readout.
  ui_text_entry3* Readout() { return PartOf<ui_text_entry3>(u"Cutoff oct Readout"); }
  std::u16string ReadoutText() {
    return Locked([&] {
      auto* pin =
          dynamic_cast<GuiPinIn<std::u16string>*>(Readout()->FindPin(ui_text_entry3::kText));
      return pin != nullptr ? pin->GetValue() : u"(no pin)";
    });
  }
  float Cutoff() { return a->getParameter(a, ParameterIndex("Cutoff (oct)")); }

  // The studio's design objects.
  template <typename T>
  T* Module() {
    return Locked([&]() -> T* {
      it_doc_ob_recursive walk(effect->GetRootContainer());
      for (walk.First(); !walk.IsDone(); walk.Next()) {
        if (auto* found = dynamic_cast<T*>(walk.CurrentItem())) return found;
      }
      return nullptr;
    });
  }
  std::u16string Formula() {
    return Locked([&] { return Module<Ctl_WaveShape2>()->GetShapeText(); });
  }
  CMyTextLabel3* FormulaLabel() {
    return Locked([&]() -> CMyTextLabel3* {
      const auto labels = Find<CMyTextLabel3>(&effect->Editor()->View());
      return labels.empty() ? nullptr : labels[0];
    });
  }
  CMyEdit* NoteEdit() { return PartOf<CMyEdit>(u"Note"); }
  std::u16string Note() {
    return Locked([&] { return Module<Ctl_Text>()->GetValueText(-1); });
  }
  std::u16string note_before;
  int chosen_before = -1;  // a list's row before the road
  wv::gfx::POINT drag_at;  // where a drag began
  CMyOwnerDrawn* EnvelopeWindow() { return PartOf<CMyOwnerDrawn>(u"Envelope"); }
  std::u16string EnvelopeText() {
    return Locked([&] { return Module<Ctl_Env_Edit>()->GetValueText(-1); });
  }
  // The level of the envelope's sustain point, as it plays.
  float SustainLevel() {
    return Locked([&] { return Module<Ctl_Env_Edit>()->Shape().points[1].level; });
  }
  // A click on the envelope's sustain point (0.4 s, 0.8) selects it and takes the keys.
  bool SelectSustainPoint() {
    CMyOwnerDrawn* window = EnvelopeWindow();
    if (window == nullptr) return false;
    const wv::gfx::SIZE size = Locked([&] { return ClientSizeOf(window); });
    return SingleClick(ScreenPoint(window, size.cx * 4 / 30, size.cy / 2 - size.cy * 4 / 10),
                       [&] { return Focus() == editor; }) &&
           Locked([&] { return Module<Ctl_Env_Edit>()->Selected() == 1; });
  }
};

constexpr char16_t kDefaultEnvelope[] =
    u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)";
constexpr char16_t kPresetEnvelope[] =
    u"(0.100000,1.000000)S(0.400000,0.600000)(1.000000,0.000000)";

// Each road ends the typing: the keys go back to the host's window, its space bar reaches it
// (the instrument goes on sounding), and what the road commits is stored, what Escape cancels is
// not.
TEST_P(KeysBack, TheKeysGoBackToTheHostWhenTheTypingEnds) {
  const KeysRoad& road = GetParam();
  ASSERT_TRUE(Running());
  ASSERT_TRUE(road.run(*this)) << "the road's steps";
  EXPECT_TRUE(IdleUntil([&] { return Focus() == frame->Window(); }))
      << "the keys go back to the host's window";
  ASSERT_TRUE(Space());
  EXPECT_TRUE(Running()) << "the space bar stayed the host's";
  EXPECT_GT(MiddleCLevel(), 0.01) << "a note sounds";
  road.stored(*this);
}

// The readout's typed edit of "Cutoff oct", ended by `key` (empty: a click on the background).
bool ReadoutRoad(KeysBack& t, const std::string& key) {
  if (!t.OpenEdit(t.Readout()) || !t.Type("2")) return false;
  return key.empty() ? t.ClickBackground() : t.Key(key);
}
void ReadoutStored(KeysBack& t) {
  EXPECT_NEAR(t.Cutoff(), 2.0f / 4.5f, 1e-5);
  EXPECT_EQ(t.ReadoutText(), u"2.00") << "in the readout's own format";
}
void ReadoutKept(KeysBack& t) {
  EXPECT_NE(t.Cutoff(), 2.0f / 4.5f);
  EXPECT_NE(t.ReadoutText(), u"2");
}
// The formula label's in-place editor: "-x" typed.
bool FormulaRoad(KeysBack& t, const std::string& key) {
  if (!t.OpenEdit(t.FormulaLabel()) || !t.Type("-x")) return false;
  return key.empty() ? t.ClickBackground() : t.Key(key);
}
// The formula label's "x" double-clicked, which opens its editor with the word "x" selected, and
// "Z" typed over it. Where the editor shows the "x" is found first: a single click opens the
// editor, the "x" is measured in it, Escape closes it.
bool FormulaWordRoad(KeysBack& t) {
  if (!t.OpenEdit(t.FormulaLabel())) return false;
  const std::optional<wv::gfx::POINT> at = t.Locked([&]() -> std::optional<wv::gfx::POINT> {
    const auto edits = Find<CMyEdit2>(&t.effect->Editor()->View());
    if (edits.size() != 1) return std::nullopt;
    const std::u16string text = edits[0]->GetWindowText();
    const std::size_t x = text.find(u'x');
    if (x == std::u16string::npos) return std::nullopt;
    wv::gfx::DeviceContext measure;
    measure.SelectObject(edits[0]->GetFont());
    const std::u16string_view view(text);
    const int left = measure.GetTextExtentPoint32(view.substr(0, x)).cx;
    const int width = measure.GetTextExtentPoint32(view.substr(x, 1)).cx;
    // The text starts after the border and the 1-px margin; the edit is one line high.
    const wv::gfx::RECT r = edits[0]->GetWindowRect();
    return wv::gfx::POINT{r.left + 2 + left + width / 2, (r.top + r.bottom) / 2};
  });
  if (!at || !t.Key("Escape")) return false;
  t.Locked([&] { CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000; });
  return t.Xdo({"mousemove", std::to_string(at->x), std::to_string(at->y)}) &&
         t.Xdo({"click", "--repeat", "2", "--delay", "60", "1"},
               [&] { return t.Focus() == t.editor; }) &&
         t.Type("Z") && t.Key("Return");
}
// The text entry: "hello" typed over what it held.
bool NoteRoad(KeysBack& t, const std::string& key) {
  t.note_before = t.Note();
  if (t.note_before == u"hello" || !t.OpenEdit(t.NoteEdit()) || !t.Type("hello")) return false;
  return key.empty() ? t.ClickBackground() : t.Key(key);
}
bool EnvelopeRoad(KeysBack& t, const std::string& key) {
  if (!t.SelectSustainPoint() || !t.Key("Up")) return false;
  if (!key.empty()) return t.Key(key);
  CMyOwnerDrawn* window = t.EnvelopeWindow();
  const wv::gfx::SIZE size = t.Locked([&] { return ClientSizeOf(window); });
  return t.SingleClick(t.ScreenPoint(window, size.cx * 9 / 10, size.cy * 9 / 10));
}
void EnvelopeMoved(KeysBack& t) { EXPECT_NE(t.EnvelopeText(), kDefaultEnvelope); }

INSTANTIATE_TEST_SUITE_P(
    Roads, KeysBack,
    testing::Values(
        KeysRoad{"ReadoutReturn", false, [](KeysBack& t) { return ReadoutRoad(t, "Return"); },
                 ReadoutStored},
        KeysRoad{"ReadoutTab", false, [](KeysBack& t) { return ReadoutRoad(t, "Tab"); },
                 ReadoutStored},
        KeysRoad{"ReadoutEscape", false, [](KeysBack& t) { return ReadoutRoad(t, "Escape"); },
                 ReadoutKept},
        KeysRoad{"ReadoutClickElsewhere", false, [](KeysBack& t) { return ReadoutRoad(t, ""); },
                 ReadoutStored},
        KeysRoad{"KeyboardKeys", false,
                 [](KeysBack& t) {
                   auto* keys = t.PartOf<CMyOwnerDrawn>(u"Keyboard");
                   return keys != nullptr && t.SingleClick(t.ScreenPoint(keys, 175, 60));
                 },
                 [](KeysBack&) {}},
        KeysRoad{"FormulaReturn", true, [](KeysBack& t) { return FormulaRoad(t, "Return"); },
                 [](KeysBack& t) { EXPECT_EQ(t.Formula(), u"-x"); }},
        KeysRoad{"FormulaEscape", true,
                 [](KeysBack& t) { return FormulaRoad(t, "Escape") && t.ClickBackground(); },
                 [](KeysBack& t) { EXPECT_EQ(t.Formula(), kDefaultFormula); }},
        KeysRoad{"FormulaClickElsewhere", true, [](KeysBack& t) { return FormulaRoad(t, ""); },
                 [](KeysBack& t) { EXPECT_EQ(t.Formula(), u"-x"); }},
        KeysRoad{"FormulaWordDoubleClicked", true, FormulaWordRoad,
                 [](KeysBack& t) { EXPECT_EQ(t.Formula(), u"5 * sin(Z/PI)"); }},
        KeysRoad{"TextEntryReturn", true, [](KeysBack& t) { return NoteRoad(t, "Return"); },
                 [](KeysBack& t) { EXPECT_EQ(t.Note(), u"hello"); }},
        KeysRoad{"TextEntryTab", true, [](KeysBack& t) { return NoteRoad(t, "Tab"); },
                 [](KeysBack& t) { EXPECT_EQ(t.Note(), u"hello"); }},
        KeysRoad{"TextEntryEscape", true,
                 [](KeysBack& t) { return NoteRoad(t, "Escape") && t.ClickBackground(); },
                 [](KeysBack& t) {
                   EXPECT_EQ(t.Note(), t.note_before);
                   EXPECT_EQ(t.Locked([&] { return t.NoteEdit()->GetWindowText(); }), t.note_before)
                       << "the edit shows the text it began with";
                 }},
        KeysRoad{"TextEntryClickElsewhere", true, [](KeysBack& t) { return NoteRoad(t, ""); },
                 [](KeysBack& t) { EXPECT_EQ(t.Note(), u"hello"); }},
        KeysRoad{"EnvelopePointClickOff", true, [](KeysBack& t) { return EnvelopeRoad(t, ""); },
                 EnvelopeMoved},
        KeysRoad{"EnvelopePointEscape", true, [](KeysBack& t) { return EnvelopeRoad(t, "Escape"); },
                 EnvelopeMoved},
        KeysRoad{"EnvelopePointReturn", true, [](KeysBack& t) { return EnvelopeRoad(t, "Return"); },
                 EnvelopeMoved}),
    [](const testing::TestParamInfo<KeysRoad>& info) { return std::string(info.param.name); });

// ----- Where the panel holds the keys, those no control uses are the host's, under Xvfb -----

using KeysKept = KeysBack;

// Roads after which the panel holds the keys (its control uses some): the keys each road pressed
// were its control's, and the host's window heard none of them; the space bar and a shortcut of
// the host's (Ctrl+S), which no control uses, go on to the host's window as if it had the keys.
// The engine never stops, and a note sounds.
TEST_P(KeysKept, KeysNoControlUsesGoOnToTheHost) {
  const KeysRoad& road = GetParam();
  ASSERT_TRUE(Running());
  host_keys->Clear();
  ASSERT_TRUE(road.run(*this)) << "the road's steps";
  EXPECT_EQ(Focus(), editor) << "the panel holds the keys";
  EXPECT_EQ(host_keys->AllPresses(), 0) << "the road's keys were its control's";
  ASSERT_TRUE(Space([&] { return host_keys->Releases("space") == 1; }))
      << "the host's window hears the space bar";
  EXPECT_EQ(host_keys->Presses("space"), 1);
  EXPECT_TRUE(Running()) << "the space bar never stops the engine";
  ASSERT_TRUE(Xdo({"key", "ctrl+s"}, [&] { return host_keys->Releases("s") == 1; }))
      << "the host's window hears its shortcut";
  EXPECT_EQ(host_keys->Presses("s"), 1);
  EXPECT_GT(MiddleCLevel(), 0.01) << "a note sounds";
  road.stored(*this);
}

// A drag of the sustain point, 12 pixels down.
bool DragSustainPoint(KeysBack& t) {
  CMyOwnerDrawn* window = t.EnvelopeWindow();
  if (window == nullptr) return false;
  const wv::gfx::SIZE size = t.Locked([&] { return ClientSizeOf(window); });
  const wv::gfx::POINT at = t.ScreenPoint(window, size.cx * 4 / 30, size.cy / 2 - size.cy * 4 / 10);
  t.Locked([&] { CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000; });
  return t.Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)}) &&
         t.Xdo({"mousedown", "1"}) &&
         t.Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y + 12)}) &&
         t.Xdo({"mouseup", "1"}, [&] { return t.EnvelopeText() != kDefaultEnvelope; });
}
// A click that opens the list of `field` (a drop-down list, or the program list's entry) and the
// keys pressed in it.
bool ListRoad(KeysBack& t, CVisualOb* field, const std::vector<std::string>& keys) {
  if (field == nullptr || !t.SingleClick(t.Centre(field), [&] { return t.Focus() == t.editor; }))
    return false;
  for (const std::string& key : keys) {
    if (!t.Key(key)) return false;
  }
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, KeysKept,
    testing::Values(
        KeysRoad{"EnvelopePointClicked", true,
                 [](KeysBack& t) { return t.SelectSustainPoint() && t.Key("Up"); }, EnvelopeMoved},
        KeysRoad{"EnvelopePointDragged", true, DragSustainPoint, EnvelopeMoved},
        KeysRoad{
            "ListClosedWithEscape", false,
            [](KeysBack& t) { return ListRoad(t, t.PartOf<CMyCombobox>(u"Wave 1"), {"Escape"}); },
            [](KeysBack& t) {
              EXPECT_FALSE(
                  t.Locked([&] { return t.PartOf<CMyCombobox>(u"Wave 1")->GetDroppedState(); }));
            }},
        KeysRoad{"ListRowChosenWithDownAndReturn", false,
                 [](KeysBack& t) {
                   auto* list = t.PartOf<CMyCombobox>(u"Wave 1");
                   if (list == nullptr) return false;
                   t.chosen_before = t.Locked([&] { return list->GetCurSel(); });
                   const int rows = t.Locked([&] { return list->GetCount(); });
                   return t.chosen_before >= 0 && t.chosen_before + 1 < rows &&
                          ListRoad(t, list, {"Down", "Return"});
                 },
                 [](KeysBack& t) {
                   auto* list = t.PartOf<CMyCombobox>(u"Wave 1");
                   EXPECT_EQ(t.Locked([&] { return list->GetCurSel(); }), t.chosen_before + 1);
                 }},
        KeysRoad{"ProgramListClosedWithEscape", false,
                 [](KeysBack& t) {
                   return ListRoad(t, t.PartOf<ui_list_entry3>(u"Program"), {"Escape"});
                 },
                 [](KeysBack& t) { EXPECT_EQ(t.Call(vst::effGetProgram), 0); }},
        KeysRoad{"ProgramListRowChosenWithDownAndReturn", false,
                 [](KeysBack& t) {
                   return ListRoad(t, t.PartOf<ui_list_entry3>(u"Program"), {"Down", "Return"});
                 },
                 [](KeysBack& t) { EXPECT_EQ(t.Call(vst::effGetProgram), 1); }}),
    [](const testing::TestParamInfo<KeysRoad>& info) { return std::string(info.param.name); });

// ----- A chunk the host loads in the middle of a drag, under Xvfb -----

using ChunkMidDrag = KeysBack;

// Program 0's preset as the host saves it (effGetChunk), then program 2 chosen; a drag on the
// panel begins (the row's road: a press and a move that changes the value), the host loads the
// saved preset (effSetChunk), the mouse moves on and is released. The load ends the drag as a
// program change does: what the drag did went to program 2 before the load, and what the preset
// holds is what plays and stays, whatever the mouse did afterwards.
TEST_P(ChunkMidDrag, AChunkTheHostLoadsEndsTheDrag) {
  const KeysRoad& road = GetParam();
  Call(vst::effSetProgram, 0);
  if (road.studio) {
    // Program 0's own envelope, sustaining at 0.6, which the preset carries.
    Locked([&] { Module<Ctl_Env_Edit>()->SetValueFromText(0, kPresetEnvelope); });
  }
  void* data = nullptr;
  const std::intptr_t size = a->dispatcher(a, vst::effGetChunk, 1, 0, &data, 0.0f);
  ASSERT_GT(size, 0);
  const std::vector<std::uint8_t> preset(static_cast<std::uint8_t*>(data),
                                         static_cast<std::uint8_t*>(data) + size);
  Call(vst::effSetProgram, 2);
  Idle();
  ASSERT_TRUE(road.run(*this)) << "the drag begins";
  a->dispatcher(a, vst::effSetChunk, 1, static_cast<std::intptr_t>(preset.size()),
                const_cast<std::uint8_t*>(preset.data()), 0.0f);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(drag_at.x), std::to_string(drag_at.y - 30)}));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  Idle();
  char name[64] = {};
  Call(vst::effGetProgramName, 0, name);
  EXPECT_STREQ(name, road.studio ? "One" : "Soft Saw") << "the preset is loaded";
  road.stored(*this);
}

// A press on a point (the sustain point of the sound designer's envelope, the middle of a knob)
// and a move up of 12 pixels that changes `changed`.
bool DragFrom(KeysBack& t, wv::gfx::POINT at, const std::function<bool()>& changed) {
  t.drag_at = at;
  t.Locked([&] { CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000; });
  return t.Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)}) &&
         t.Xdo({"mousedown", "1"}) &&
         t.Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y - 12)}, changed);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ChunkMidDrag,
    testing::Values(
        KeysRoad{"EnvelopePoint", true,
                 [](KeysBack& t) {
                   CMyOwnerDrawn* window = t.EnvelopeWindow();
                   if (window == nullptr) return false;
                   const wv::gfx::SIZE size = t.Locked([&] { return ClientSizeOf(window); });
                   return DragFrom(
                       t, t.ScreenPoint(window, size.cx * 4 / 30, size.cy / 2 - size.cy * 4 / 10),
                       [&] { return t.SustainLevel() != 0.8f; });
                 },
                 [](KeysBack& t) {
                   EXPECT_EQ(t.EnvelopeText(), kPresetEnvelope);
                   EXPECT_EQ(t.SustainLevel(), 0.6f) << "the preset's envelope plays";
                 }},
        KeysRoad{"Knob", false,
                 [](KeysBack& t) {
                   auto* knob = t.PartOf<CMyBmpCtrl3>(u"Cutoff oct");
                   if (knob == nullptr) return false;
                   const float before = t.Cutoff();
                   return DragFrom(t, t.Centre(knob), [&] { return t.Cutoff() != before; });
                 },
                 [](KeysBack& t) {
                   EXPECT_NEAR(t.Cutoff(), 1.0f / 4.5f, 1e-6) << "the preset's cutoff stays";
                 }}),
    [](const testing::TestParamInfo<KeysRoad>& info) { return std::string(info.param.name); });

// ----- Values typed into the readouts, under Xvfb -----

// A value typed into a knob's readout in the default instrument (program 0: "Cutoff oct" 1.00,
// "Volume dB" -8.9) and ended with Return.
struct TypedValue {
  const char* name;
  const char16_t* knob;   // the knob's title; its readout is "<title> Readout"
  const char* parameter;  // the host's name of the knob's parameter
  const char* typed;      // typed over what the opened edit selects; "" clears it
  float value;            // the host's value afterwards; below 0: the value it had
  const char16_t* shown;  // the readout afterwards
  bool listen = false;    // middle C plays as loud afterwards as before
  bool twice = false;     // the edit opened by a double click (else a single one)
};

void PrintTo(const TypedValue& value, std::ostream* out) { *out << value.name; }

class Typing : public HostKeys, public testing::WithParamInterface<TypedValue> {};

// A number typed into a readout sets its knob, held to the knob's range as the host's values are,
// and the readout shows the value in its format; a text that no number starts (a word, an
// emptied field) changes nothing, and the readout shows the value it had again. A double click
// opens the edit with the whole value selected, as a single click does, so what is typed
// replaces it.
TEST_P(Typing, AReadoutTakesANumberHeldToItsRangeAndNothingElse) {
  const TypedValue& c = GetParam();
  auto* field = PartOf<ui_text_entry3>(std::u16string(c.knob) + u" Readout");
  ASSERT_NE(field, nullptr);
  const int index = ParameterIndex(c.parameter);
  ASSERT_GE(index, 0);
  const auto shown = [&] {
    return Locked([&] {
      auto* pin = dynamic_cast<GuiPinIn<std::u16string>*>(field->FindPin(ui_text_entry3::kText));
      return pin != nullptr ? pin->GetValue() : u"(no pin)";
    });
  };
  const float before = a->getParameter(a, index);
  const double level = c.listen ? MiddleCLevel() : 0.0;

  Locked([&] { CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000; });
  const wv::gfx::POINT at = Centre(field);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)}));
  ASSERT_TRUE(Xdo({"click", "--repeat", c.twice ? "2" : "1", "--delay", "60", "1"}, [&] {
    return Focus() == editor;
  })) << "the edit opens";
  ASSERT_TRUE(*c.typed != 0 ? Xdo({"type", "--", c.typed}) : Xdo({"key", "BackSpace"}));
  ASSERT_TRUE(Xdo({"key", "Return"}, [&] { return Focus() == frame->Window(); }));
  ASSERT_TRUE(IdleUntil([&] { return shown() == c.shown; })) << wv::Utf16ToUtf8(shown());
  if (c.value < 0.0f) {
    EXPECT_EQ(a->getParameter(a, index), before) << "the value is as it was";
  } else {
    EXPECT_NEAR(a->getParameter(a, index), c.value, 1e-5);
  }
  if (c.listen) {
    EXPECT_NEAR(MiddleCLevel(), level, level * 1e-3) << "the sound did not move";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readouts, Typing,
    testing::Values(
        TypedValue{"VolumeCleared", u"Volume dB", "Master Volume (dB)", "", -1, u"-8.9", true},
        TypedValue{"CutoffWord", u"Cutoff oct", "Cutoff (oct)", "abc", -1, u"1.00"},
        TypedValue{"CutoffNumberAndUnit", u"Cutoff oct", "Cutoff (oct)", "2.5 oct", 2.5f / 4.5f,
                   u"2.50"},
        TypedValue{"CutoffAboveItsRange", u"Cutoff oct", "Cutoff (oct)", "99", 1, u"4.50"},
        TypedValue{"VolumeBelowItsRange", u"Volume dB", "Master Volume (dB)", "-99", 0, u"-36.0"},
        TypedValue{"CutoffDoubleClicked", u"Cutoff oct", "Cutoff (oct)", "3", 3.0f / 4.5f, u"3.00",
                   false, true},
        TypedValue{"VolumeDoubleClicked", u"Volume dB", "Master Volume (dB)", "-12", 24.0f / 42.0f,
                   u"-12.0", false, true}),
    [](const testing::TestParamInfo<TypedValue>& info) { return std::string(info.param.name); });

// ----- Knobs, on the headless screen -----

class Knobs : public Instrument {
 protected:
  void SetUp() override {
    wv_vst_editor::SetTopLevelOpener([this](std::uint64_t, wv::gfx::SIZE size, std::string*) {
      return wv::win::TopLevel::OpenHeadless(screen, {0, 0}, size);
    });
    ASSERT_NO_FATAL_FAILURE(Instrument::SetUp());
    ASSERT_EQ(Call(vst::effEditOpen, 0, reinterpret_cast<void*>(1)), 1);
    Call(vst::effEditIdle);
  }
  void TearDown() override {
    Instrument::TearDown();
    a = nullptr;
    wv_vst_editor::SetTopLevelOpener({});
  }
  void Wheel(wv::gfx::POINT at, int notches) {
    for (int i = 0; i < std::abs(notches); ++i)
      Locked([&] { screen.Wheel(notches > 0 ? 1 : -1, at); });
  }
  // A vertical drag from `at`, `pixels` upwards in steps of 2 (the last may be 1).
  void DragUp(wv::gfx::POINT at, int pixels) {
    Locked([&] {
      CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;  // no double click
      screen.Press(wv::win::MouseButton::kLeft, at);
    });
    MoveUp(at, 0, pixels);
    Locked([&] { screen.Release(wv::win::MouseButton::kLeft, {at.x, at.y - pixels}); });
  }
  void MoveUp(wv::gfx::POINT at, int from, int to) {
    for (int dy = from + 2; dy < to + 2; dy += 2)
      Locked([&] { screen.MoveTo({at.x, at.y - std::min(dy, to)}); });
  }
  float Value(int index) { return a->getParameter(a, index); }

  wv::win::HeadlessScreen screen{{1024, 768}};
};

// Five notches away from the user on "Resonance" raise it by five hundredths of its range, each
// notch an edit of its own that the host hears begin, change and end; the knob shows the value.
// Five towards the user bring it back; at the top of the range a notch changes nothing and the
// host hears nothing.
TEST_F(Knobs, EachWheelNotchIsAStepAndAnEditOfItsOwn) {
  const int resonance = ParameterIndex("Resonance (%)");
  ASSERT_GE(resonance, 0);
  auto* knob = PartOf<CMyBmpCtrl3>(u"Reso %");
  ASSERT_NE(knob, nullptr);
  const float start = Value(resonance);
  Watch(resonance);
  Wheel(Centre(knob), 5);
  EXPECT_NEAR(Value(resonance) - start, 5 * CSkinnedImage::kWheelStep, 1e-5);
  EXPECT_EQ(Letters(), "BAEBAEBAEBAEBAE");
  EXPECT_NEAR(Locked([&] { return knob->Position(); }), Value(resonance), 1e-6);

  Wheel(Centre(knob), -5);
  EXPECT_NEAR(Value(resonance), start, 1e-5);

  a->setParameter(a, resonance, 1.0f);
  Call(vst::effEditIdle);
  Watch(resonance);
  Wheel(Centre(knob), 1);
  EXPECT_EQ(Value(resonance), 1.0f);
  EXPECT_EQ(Letters(), "");
}

// A drag of 20 pixels on "Osc 2 Detune" moves it a tenth of its range (10 cents); with Shift
// held the same drag moves it a tenth of that (1 cent, 0.05 cents a pixel). Shift pressed and let
// go in the middle of a drag changes the pace from there on, never the value reached.
TEST_F(Knobs, ShiftDragsATenthAsFarWithoutAJump) {
  const int detune = ParameterIndex("Osc 2 Detune (ct)");
  ASSERT_GE(detune, 0);
  auto* knob = PartOf<CMyBmpCtrl3>(u"Detune 2 ct");
  ASSERT_NE(knob, nullptr);
  const wv::gfx::POINT at = Centre(knob);
  a->setParameter(a, detune, 0.5f);
  Call(vst::effEditIdle);

  DragUp(at, 20);
  const float normal = Value(detune) - 0.5f;
  EXPECT_NEAR(normal, 0.1f, 1e-4);

  Locked([&] { screen.KeyDown(wv::win::VK_SHIFT); });
  const float before = Value(detune);
  DragUp(at, 20);
  Locked([&] { screen.KeyUp(wv::win::VK_SHIFT); });
  EXPECT_NEAR(Value(detune) - before, normal / 10, 1e-4);

  // 10 pixels plain, 10 with Shift, 10 plain: 0.05 + 0.005 + 0.05, each part from where the last
  // left off.
  const float from = Value(detune);
  Locked([&] {
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;
    screen.Press(wv::win::MouseButton::kLeft, at);
  });
  MoveUp(at, 0, 10);
  const float plain = Value(detune);
  EXPECT_NEAR(plain - from, 0.05f, 1e-4);
  Locked([&] { screen.KeyDown(wv::win::VK_SHIFT); });
  MoveUp(at, 10, 20);
  EXPECT_NEAR(Value(detune) - plain, 0.005f, 1e-4);
  const float fine = Value(detune);
  Locked([&] { screen.KeyUp(wv::win::VK_SHIFT); });
  MoveUp(at, 20, 30);
  EXPECT_NEAR(Value(detune) - fine, 0.05f, 1e-4);
  Locked([&] { screen.Release(wv::win::MouseButton::kLeft, {at.x, at.y - 30}); });
}

// A drop-down list takes the wheel as a knob does: a notch steps "Wave 1" one row (towards the
// user the row below, away from the user the row above), each an edit the host hears begin,
// change and end; at the first row a notch away changes nothing and the host hears nothing. The
// program list (a list entry) steps the program a notch.
TEST_F(Knobs, ListsStepARowANotch) {
  const int wave = ParameterIndex("Osc 1 Wave");
  ASSERT_GE(wave, 0);
  auto* list = PartOf<CMyCombobox>(u"Wave 1");
  ASSERT_NE(list, nullptr);
  Locked([&] { ASSERT_GE(list->GetCount(), 3); });
  a->setParameter(a, wave, 0.0f);
  Call(vst::effEditIdle);
  ASSERT_EQ(Locked([&] { return list->GetCurSel(); }), 0);
  const float first = Value(wave);

  Watch(wave);
  Wheel(Centre(list), -2);
  EXPECT_EQ(Locked([&] { return list->GetCurSel(); }), 2);
  EXPECT_GT(Value(wave), first);
  EXPECT_EQ(Letters(), "BAEBAE");
  Wheel(Centre(list), 1);
  EXPECT_EQ(Locked([&] { return list->GetCurSel(); }), 1);
  Wheel(Centre(list), 1);
  EXPECT_EQ(Value(wave), first);
  Watch(wave);
  Wheel(Centre(list), 1);
  EXPECT_EQ(Locked([&] { return list->GetCurSel(); }), 0);
  EXPECT_EQ(Letters(), "") << "no row above the first";

  auto* programs = PartOf<ui_list_entry3>(u"Program");
  ASSERT_NE(programs, nullptr);
  ASSERT_EQ(Call(vst::effGetProgram), 0);
  Wheel(Centre(programs), -3);
  EXPECT_EQ(Call(vst::effGetProgram), 3);
  Wheel(Centre(programs), 1);
  EXPECT_EQ(Call(vst::effGetProgram), 2);
}

// ----- The host's parameters -----

class Studio : public Instrument {
 protected:
  std::vector<std::uint8_t> Design() override { return StudioDesign(); }
};

// A host sees the parameters a host value sets, each named by its control's title where the
// design named none: of the sound designer's instrument only the list "Wave" (the point curve,
// the formula and the text entry hold texts no host value sets, which a host listed as "shape",
// "shape" and "patchValue"), and the host's value picks the list's item.
TEST_F(Studio, TheHostSeesTheParametersItsValuesSetNamedByTheControlsTitles) {
  ASSERT_EQ(a->numParams, 1);
  char name[64] = {};
  a->dispatcher(a, vst::effGetParamName, 0, 0, name, 0.0f);
  EXPECT_STREQ(name, "Wave");
  EXPECT_EQ(Call(vst::effCanBeAutomated), 1);
  auto* wave = Locked([&]() -> Ctl_Combo* {
    it_doc_ob_recursive walk(effect->GetRootContainer());
    for (walk.First(); !walk.IsDone(); walk.Next()) {
      if (auto* found = dynamic_cast<Ctl_Combo*>(walk.CurrentItem())) return found;
    }
    return nullptr;
  });
  ASSERT_NE(wave, nullptr);
  const int before = Locked([&] { return wave->GetIntValue(-1); });
  a->setParameter(a, 0, before == 0 ? 1.0f : 0.0f);
  // The panel takes the host's value at once, or, when the plug-in's own timer held its lock just
  // then, at the host's next call.
  Call(vst::effEditIdle);
  EXPECT_NE(Locked([&] { return wave->GetIntValue(-1); }), before);
}

// The default instrument keeps its 24 host parameters, in the order hosts saved them by.
TEST_F(Instrument, TheDefaultInstrumentKeepsItsHostParametersInTheirOrder) {
  const std::vector<std::string> expected = {"Amp Attack",
                                             "Amp Decay",
                                             "Amp Release",
                                             "Amp Sustain (%)",
                                             "Cutoff (oct)",
                                             "Filter Attack",
                                             "Filter Decay",
                                             "Filter Env Amount (oct)",
                                             "Filter Release",
                                             "Filter Sustain (%)",
                                             "Glide",
                                             "Key Track (%)",
                                             "Master Volume (dB)",
                                             "Osc 1 Wave",
                                             "Osc 2 Detune (ct)",
                                             "Osc 2 Level (%)",
                                             "Osc 2 Pitch (st)",
                                             "Osc 2 Wave",
                                             "Pulse Width (%)",
                                             "Resonance (%)",
                                             "Velocity Range (dB)",
                                             "Velocity to Cutoff (oct)",
                                             "Voice Mode",
                                             "Voice Pitch Bend (st)"};
  std::vector<std::string> names;
  for (int i = 0; i < a->numParams; ++i) {
    char text[64] = {};
    a->dispatcher(a, vst::effGetParamName, i, 0, text, 0.0f);
    names.push_back(text);
  }
  EXPECT_EQ(names, expected);
}

// ----- The program list, on the headless screen -----

using ProgramList = Knobs;

// Names holding the list's own separators (",", "="), or starting with "range", given by the
// host (effSetProgramName): the program list still shows one row a program, in order, each the
// program's number and name (a separator reading ";" or "-" there), and the row picked is the
// program the plug-in then plays; the host's names keep what it gave.
TEST_F(ProgramList, NamesWithTheListsSeparatorsAreOneRowEachAndTheRowPickedIsPlayed) {
  const std::vector<std::pair<int, std::string>> names = {
      {0, "Soft, Saw"}, {3, "Lead=5"}, {4, "range 1,3"}, {6, "a,b,c=2"}, {9, "=x"}};
  for (const auto& [program, name] : names) {
    Call(vst::effSetProgram, program);
    Call(vst::effSetProgramName, 0, const_cast<char*>(name.c_str()));
  }
  Call(vst::effSetProgram, 0);
  Call(vst::effEditIdle);
  auto* list = PartOf<ui_list_entry3>(u"Program");
  ASSERT_NE(list, nullptr);
  Locked([&] {
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;  // no double click
    screen.Click(wv::win::MouseButton::kLeft, Centre(list));
  });
  auto* combo = Locked([&] { return dynamic_cast<CMyComboBox3*>(list->Editor()); });
  ASSERT_NE(combo, nullptr) << "the click opens the list";
  ASSERT_TRUE(Locked([&] { return combo->GetDroppedState(); }));
  ASSERT_EQ(a->numPrograms, 16);
  ASSERT_EQ(Locked([&] { return combo->GetCount(); }), a->numPrograms) << "one row a program";
  for (int program = 0; program < a->numPrograms; ++program) {
    char host_name[64] = {};
    a->dispatcher(a, vst::effGetProgramNameIndexed, program, 0, host_name, 0.0f);
    std::string shown = host_name;
    for (char& c : shown) c = c == ',' ? ';' : c == '=' ? '-' : c;
    EXPECT_EQ(wv::Utf16ToUtf8(Locked([&] { return combo->GetLBText(program); })),
              std::to_string(program + 1) + ":" + shown);
    EXPECT_EQ(Locked([&] { return static_cast<int>(combo->GetItemData(program)); }), program);
  }
  // The seventh row, "7:a;b;c-2", picked with the mouse.
  Locked([&] {
    const wv::gfx::RECT open = combo->GetDroppedRect();
    const int row = combo->GetItemHeight();
    screen.Click(wv::win::MouseButton::kLeft, {open.left + 10, open.top + 1 + 6 * row + row / 2});
  });
  Call(vst::effEditIdle);
  EXPECT_EQ(Call(vst::effGetProgram), 6) << "the row picked is the program played";
  char current[64] = {};
  Call(vst::effGetProgramName, 0, current);
  EXPECT_STREQ(current, "a,b,c=2");
}

// A list left open while the host changes the program: its field shows the new program's item,
// and so does the open list's highlight (Enter then keeps that item); the list stays open.
TEST_F(ProgramList, AnOpenListFollowsAHostProgramChange) {
  std::vector<CMyCombobox*> lists =
      Locked([&] { return Find<CMyCombobox>(&effect->Editor()->View()); });
  ASSERT_FALSE(lists.empty());
  // The first list whose item differs between two programs.
  CMyCombobox* list = nullptr;
  int other = -1;
  for (CMyCombobox* candidate : lists) {
    const int first = Locked([&] { return candidate->GetCurSel(); });
    for (int program = 1; program < a->numPrograms && other < 0; ++program) {
      Call(vst::effSetProgram, program);
      if (Locked([&] { return candidate->GetCurSel(); }) != first) other = program;
      Call(vst::effSetProgram, 0);
    }
    if (other >= 0) {
      list = candidate;
      break;
    }
  }
  ASSERT_NE(list, nullptr) << "a list that two programs set apart";
  Locked([&] {
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;
    screen.Click(wv::win::MouseButton::kLeft, Centre(list));
  });
  ASSERT_TRUE(Locked([&] { return list->GetDroppedState(); }));
  const int before = Locked([&] { return list->GetHighlight(); });
  EXPECT_EQ(before, Locked([&] { return list->GetCurSel(); }));
  Call(vst::effSetProgram, other);
  Call(vst::effEditIdle);
  Locked([&] {
    EXPECT_TRUE(list->GetDroppedState());
    EXPECT_NE(list->GetCurSel(), before);
    EXPECT_EQ(list->GetHighlight(), list->GetCurSel()) << "the highlight follows the program";
  });
}

}  // namespace
}  // namespace editor_keyboard_test
