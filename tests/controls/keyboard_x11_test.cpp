// The panel keyboard in the plug-in's editor under Xvfb, played as a user plays it: an effect
// built from design bytes whose "KeyBoard" (stored as its own design object, "Ctl_Keyboard2", at
// its panel rectangle) feeds the root container's "MIDI Out", opened into the host library's frame
// and driven by xdotool. The host records the MIDI the effect hands it through the VST 2 entry.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/keyboards.h"
#include "panel/owner_drawn.h"
#include "panel/ui_lock.h"
#include "platform/window/window.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst_editor.h"
#include "tests/controls/x11_editor_fixture.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/xvfb.h"
#include "tools/designs/graph_writer.h"
#include "tools/vst_host/editor_frame.h"

namespace wvtest {
namespace keyboard_x11_test {
namespace {

namespace vst = wv::vst2;
using Message = std::array<std::uint8_t, 3>;

// The MIDI the effect hands the host, in order. Only the thread running the blocks (the test's)
// reaches it.
std::vector<Message>& HostMidi() {
  static std::vector<Message> midi;
  return midi;
}

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr,
                   float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode != vst::audioMasterProcessEvents || ptr == nullptr) return 0;
  const auto* events = static_cast<const vst::VstEvents*>(ptr);
  for (int i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent* e = vst::EventPointers(*events)[i];
    if (e->type != vst::kVstMidiType) continue;
    const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
    HostMidi().push_back({static_cast<std::uint8_t>(m->midiData[0]),
                          static_cast<std::uint8_t>(m->midiData[1]),
                          static_cast<std::uint8_t>(m->midiData[2])});
  }
  return 1;
}

constexpr Message kMiddleCOn{0x90, 60, 90};
constexpr Message kMiddleCOff{0x80, 60, 64};

// A 400 x 60 keyboard wired to the root container's "MIDI Out".
std::vector<std::uint8_t> KeyboardDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"MIDI Out", DR_OUT, DT_MIDI);
  const auto keys = g.Add(u"KeyBoard", u"Keys", "Ctl_Keyboard2", {20, 20, 420, 80});
  g.Connect(keys, u"MIDI Out", g.IoMod(), u"MIDI Out");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Keys";
  header.program_count = 1;
  return g.Finish(header, {}, false);
}

class KeyboardX11Test : public X11EditorTest {
 protected:
  void SetUp() override {
    RequireXvfb();
    if (IsSkipped()) return;
    HostMidi().clear();
    ASSERT_NO_FATAL_FAILURE(OpenEditor(&Host, KeyboardDesign()));
    Locked([&] {
      for (CMyOwnerDrawn* h : panel_designs::Find<CMyOwnerDrawn>(&effect->Editor()->View())) {
        if (auto* k = dynamic_cast<Ctl_Keyboard2*>(h->GetOwner())) {
          host = h;
          keyboard = k;
        }
      }
    });
    ASSERT_NE(keyboard, nullptr) << "the design's keyboard draws in an owner-drawn window";
  }
  // Editor idle calls and blocks of sound (the engine takes the panel's notifications as it
  // services its queue) until the host has received `count` messages; false after three seconds.
  bool RunUntilHostHas(std::size_t count, int tries = 300) {
    for (int i = 0; i < tries; ++i) {
      Idle();
      RunBlocks();
      if (HostMidi().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Runs blocks a while longer (about half a second): what arrives now is more than was asked
  // for.
  void RunOn() { RunUntilHostHas(HostMidi().size() + 1, 40); }

  CMyOwnerDrawn* host = nullptr;
  Ctl_Keyboard2* keyboard = nullptr;
};

// Middle C is the 15th white key from the left (note 36): on 400 px with 12-px keys x 168..179,
// played in the lower half, away from the black keys' zones. The click leaves the keys with the
// host; once the host gives them to the editor, q plays middle C.
TEST_F(KeyboardX11Test, AClickAndTheQKeyPlayMiddleCAndLosingTheFocusReleasesAHeldKey) {
  const wv::gfx::RECT r = Locked([&] { return host->GetWindowRect(); });
  ASSERT_EQ(r.Width(), 400);
  ASSERT_EQ(r.Height(), 60);
  ASSERT_EQ(Ctl_Keyboard2::NoteAt(174, 45, 400, 60), 60);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(r.left + 174), std::to_string(r.top + 45)}));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(RunUntilHostHas(2));
  RunOn();
  EXPECT_EQ(HostMidi(), (std::vector<Message>{kMiddleCOn, kMiddleCOff}));
  EXPECT_FALSE(Locked([&] { return keyboard->IsDown(60); }));
  const std::uint64_t editor =
      Locked([&] { return effect->Editor()->View().Top()->NativeWindow(); });
  EXPECT_NE(frame->FocusWindow(), editor) << "the click leaves the keys with the host";

  // The host gives the editor's window the keys: they play the keyboard, the key listener (once
  // the editor heard it has them: it then takes key events).
  ASSERT_TRUE(frame->TakeFocus(editor));
  ASSERT_TRUE(IdleUntil([] { return wv::win::Window::GetFocus() != nullptr; }));
  HostMidi().clear();
  ASSERT_TRUE(Xdo({"key", "q"}));
  ASSERT_TRUE(RunUntilHostHas(2));
  RunOn();
  EXPECT_EQ(HostMidi(), (std::vector<Message>{kMiddleCOn, kMiddleCOff})) << "typed q";

  // q held; the focus goes to the host's frame, so q's key-up never reaches the editor.
  HostMidi().clear();
  ASSERT_TRUE(Xdo({"keydown", "q"}));
  ASSERT_TRUE(RunUntilHostHas(1));
  EXPECT_EQ(HostMidi(), (std::vector<Message>{kMiddleCOn}));
  ASSERT_TRUE(Xdo({"windowfocus", std::to_string(frame->Window())}));
  const bool released = RunUntilHostHas(2);
  ASSERT_TRUE(Xdo({"keyup", "q"}));
  EXPECT_TRUE(released) << "the note-off came with the focus lost, before q's key-up";
  RunOn();
  EXPECT_EQ(HostMidi(), (std::vector<Message>{kMiddleCOn, kMiddleCOff}));
  EXPECT_FALSE(Locked([&] { return keyboard->IsDown(60); }));
}

}  // namespace
}  // namespace keyboard_x11_test
}  // namespace wvtest
