// The editors that take typed input, in the plug-in's editor under Xvfb as a host shows it (the
// host library's frame, which holds the keyboard until the editor takes it), driven by xdotool:
// an effect built from design bytes with an envelope editor, a formula wave shaper (its formula in
// an editable label) and the automator's four programs. Each takes the keys on the click that
// selects or opens it; typing not yet committed goes to the program it was typed in when the host
// changes the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "controls/envelope_editor.h"
#include "controls/envelope_text.h"
#include "controls/my_edit.h"
#include "controls/text_labels.h"
#include "controls/wave_shape.h"
#include "document/iterators.h"
#include "panel/owner_drawn.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_app.h"
#include "shell/wv_vst_editor.h"
#include "tests/controls/x11_editor_fixture.h"
#include "tests/shell/panel_designs.h"
#include "tools/designs/graph_writer.h"

namespace wvtest {
namespace editor_keys_x11_test {
namespace {

namespace vst = wv::vst2;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

constexpr char16_t kDefaultFormula[] = u"5 * sin(x/PI)";
constexpr char16_t kDefaultEnvelope[] =
    u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)";

// The envelope editor (300 x 100) and the formula shaper beside it, each feeding an output, and a
// "WV Patch Automator": four programs.
std::vector<std::uint8_t> EditorsDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto env = g.Add(u"Multistage Env", u"Envelope", "Ctl_Env_Edit", {10, 10, 310, 110});
  const auto formula = g.Add(u"WaveShaper2", u"Formula", "Ctl_WaveShape2", {330, 10, 430, 150});
  g.Set(formula, u"Signal In", u"2.5");
  g.Add(u"WV Patch Automator", u"Automator");
  g.BoundaryPin(u"Env", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Formula", DR_OUT, DT_AUDIO);
  g.Connect(env, u"Signal Out", g.IoMod(), u"Env");
  g.Connect(formula, u"Signal Out", g.IoMod(), u"Formula");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Editors";
  header.program_count = 4;
  return g.Finish(header, {u"One", u"Two", u"Three", u"Four"});
}

class EditorKeysX11Test : public X11EditorTest {
 protected:
  void SetUp() override {
    RequireXvfb();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(OpenEditor(&Host, EditorsDesign()));
    Locked([&] {
      it_doc_ob_recursive walk(effect->GetRootContainer());
      for (walk.First(); !walk.IsDone(); walk.Next()) {
        if (auto* e = dynamic_cast<Ctl_Env_Edit*>(walk.CurrentItem())) env = e;
        if (auto* f = dynamic_cast<Ctl_WaveShape2*>(walk.CurrentItem())) formula = f;
      }
      CVisualOb* view = &effect->Editor()->View();
      for (CMyOwnerDrawn* window : panel_designs::Find<CMyOwnerDrawn>(view)) {
        if (window->GetDrawer() == static_cast<hasOwnerDrawn*>(env)) env_window = window;
      }
      const auto labels = panel_designs::Find<CMyTextLabel3>(view);
      if (!labels.empty()) label = labels[0];
      editor = effect->Editor()->View().Top()->NativeWindow();
    });
    ASSERT_NE(env_window, nullptr);
    ASSERT_NE(label, nullptr);
    // The host's window has the keyboard, as the window a musician works in.
    ASSERT_TRUE(frame->TakeFocus());
  }
  bool Click() { return Xdo({"click", "1"}); }
  // Idle calls until the keyboard is with `window` (the editor's or the host's).
  bool KeysWith(std::uint64_t window) {
    return IdleUntil([&] { return frame->FocusWindow() == window; });
  }
  std::u16string EnvelopeText() {
    return Locked([&] { return env->GetValueText(-1); });
  }
  std::u16string Formula() {
    return Locked([&] { return formula->GetShapeText(); });
  }
  void Program(int program) { a->dispatcher(a, vst::effSetProgram, 0, program, nullptr, 0.0f); }

  Ctl_Env_Edit* env = nullptr;
  Ctl_WaveShape2* formula = nullptr;
  CMyOwnerDrawn* env_window = nullptr;
  CMyTextLabel3* label = nullptr;
  std::uint64_t editor = 0;
};

// A click on the sustain point (0.4 s, 0.8) selects it and takes the keys from the host: the arrow
// keys then move it a pixel each, and the envelope's text takes it; the host's window hears none
// of them. The space bar, which the point does not use, goes on to the host's window as if it had
// the keys (its transport's key), and the sound engine runs on. A click on the envelope away from
// its points gives the keys back.
TEST_F(EditorKeysX11Test, AClickedEnvelopePointTakesTheArrowKeysAndPassesTheSpaceBarOn) {
  KeysHeard host_keys(server.Display(), frame->Window());
  ASSERT_TRUE(host_keys.Valid());
  const wv::gfx::SIZE size = Locked([&] { return ClientSizeOf(env_window); });
  ASSERT_GT(size.cx, 30);
  ASSERT_TRUE(PointAt(env_window, size.cx * 4 / 30, size.cy / 2 - size.cy * 4 / 10));
  ASSERT_TRUE(Click());
  ASSERT_TRUE(IdleUntil([&] { return env->Selected() == 1; }));
  ASSERT_TRUE(KeysWith(editor)) << "the selected point takes the keys";
  ASSERT_EQ(EnvelopeText(), kDefaultEnvelope);
  host_keys.Clear();
  ASSERT_TRUE(Xdo({"key", "Right", "Up"}));
  const double time = 0.4 + 3.0 / size.cx;
  const double level = 0.8 + 1.0 / (size.cy / 2);
  ASSERT_TRUE(IdleUntil([&] {
    const EnvelopeShape& shape = env->Shape();
    return std::abs(shape.points[1].level - level) < 1e-5;
  })) << wv::Utf16ToUtf8(EnvelopeText());
  Locked([&] {
    EXPECT_NEAR(env->Shape().points[1].time, time, 1e-5);
    EXPECT_EQ(env->GetValueText(-1), PrintEnvelopeText(env->Shape())) << "the text takes it";
  });

  // The space bar while the host's audio thread plays blocks (a stop would wait for one).
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop.load()) {
      RunBlocks();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(Xdo({"key", "space"}));
  bool heard = false;
  for (int i = 0; i < 300 && !heard; ++i) {
    Idle();
    heard = host_keys.Presses("space") == 1 && host_keys.Releases("space") == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.store(true);
  audio.join();
  EXPECT_TRUE(heard) << "the host's window hears the space bar";
  EXPECT_TRUE(effect->App().IsEngineRunning());
  EXPECT_EQ(host_keys.AllPresses(), 1) << "and nothing else: the arrows are the point's";
  EXPECT_EQ(frame->FocusWindow(), editor) << "the point keeps the keys";

  ASSERT_TRUE(PointAt(env_window, size.cx * 9 / 10, size.cy * 9 / 10));
  ASSERT_TRUE(Click());
  EXPECT_TRUE(KeysWith(frame->Window())) << "a click away from the points gives the keys back";
}

// The formula's label opens its editor on the first click with the keys: "-x" and Return become
// the formula. Typed again and left without Return, the text goes to the program it was typed in
// when the host changes the program; the other program keeps its own.
TEST_F(EditorKeysX11Test, TheLabelsEditorTakesTheKeysAtTheFirstClickAndTypingStaysInItsProgram) {
  const wv::gfx::RECT r = Locked([&] { return label->GetRect(); });
  const auto click_label = [&] {
    const wv::gfx::POINT at =
        Locked([&] { return label->LocalToScreen(r.Width() / 2, r.Height() / 2); });
    return Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)}) && Click();
  };
  ASSERT_EQ(Formula(), kDefaultFormula);
  ASSERT_TRUE(click_label());
  ASSERT_TRUE(IdleUntil([&] { return CMyEdit2::InstanceCount() == 1; })) << "the editor opens";
  ASSERT_TRUE(KeysWith(editor)) << "with the keys";
  ASSERT_TRUE(Xdo({"type", "--", "-x"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(IdleUntil([&] { return formula->GetShapeText() == u"-x"; }))
      << wv::Utf16ToUtf8(Formula());

  ASSERT_TRUE(click_label());
  ASSERT_TRUE(KeysWith(editor));
  ASSERT_TRUE(Xdo({"type", "x*2"}));
  ASSERT_TRUE(IdleUntil([&] {
    const auto edits = panel_designs::Find<CMyEdit2>(&effect->Editor()->View());
    return edits.size() == 1 && edits[0]->GetWindowText() == u"x*2";
  }));
  Program(1);
  EXPECT_EQ(Formula(), kDefaultFormula) << "program 1 keeps its own";
  Program(0);
  EXPECT_EQ(Formula(), u"x*2") << "the typing went to program 0";
}

}  // namespace
}  // namespace editor_keys_x11_test
}  // namespace wvtest
