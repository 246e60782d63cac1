// The control modules in the plug-in's editor under Xvfb, as a host shows them: a design from
// the design writer (built-in types only) whose "Slider" knob feeds the plug-in's output and
// whose "List Entry" combo box drives an envelope's list input, opened into the host library's
// frame and driven by xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/drop_lists.h"
#include "controls/image_controls.h"
#include "controls/list_selector.h"
#include "controls/slider_module.h"
#include "panel/ui_lock.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst_editor.h"
#include "tests/controls/x11_editor_fixture.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_skin.h"
#include "tools/designs/graph_writer.h"

namespace wvtest {
namespace control_modules_x11_test {
namespace {

namespace vst = wv::vst2;

std::mutex g_mutex;
std::vector<std::pair<int, float>> g_automation;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t, void*,
                   float opt) {
  if (opcode == vst::audioMasterAutomate) {
    std::lock_guard lock(g_mutex);
    g_automation.emplace_back(index, opt);
  }
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::vector<std::uint8_t> Design() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Out L", DR_OUT, DT_AUDIO);
  const auto slider = g.Add(u"Slider", u"Level", "Ctl_Slider", {20, 20, 120, 120});
  g.Set(slider, u"Appearance", u"3");
  g.Set(slider, u"Show Title On Panel", u"0");
  g.Connect(slider, u"Signal Out", g.IoMod(), u"Out L");
  const auto list = g.Add(u"List Entry", u"Segment", "Ctl_Combo", {200, 20, 360, 44});
  g.Set(list, u"Show Title On Panel", u"0");
  const auto envelope = g.Add(u"8 Stage Env", u"Env");
  g.Connect(list, u"Choice", envelope, u"Sus Seg");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Controls";
  header.program_count = 1;
  return g.Finish(header, {u"One"});
}

class ControlModulesX11Test : public X11EditorTest {
 protected:
  void SetUp() override {
    RequireXvfb();
    if (IsSkipped()) return;
    {
      std::lock_guard lock(g_mutex);
      g_automation.clear();
    }
    // The effect gives the skin manager its own folder: the test skin goes back before the
    // editor opens.
    ASSERT_NO_FATAL_FAILURE(OpenEditor(&Host, Design(), [] { UseTestSkin(); }));
    Locked([&] {
      for (CMyBmpCtrl3* image : panel_designs::Find<CMyBmpCtrl3>(&effect->Editor()->View())) {
        knob = image;
      }
      for (CMyCombobox* box : panel_designs::Find<CMyCombobox>(&effect->Editor()->View())) {
        combo = box;
      }
    });
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(combo, nullptr);
  }
  // A point of a painted object's own coordinates on the screen.
  bool PointAtObject(CVisualOb* object, int x, int y) {
    const wv::gfx::POINT p = Locked([&] {
      const wv::gfx::RECT in_window = object->GetRectInWindow();
      const wv::gfx::RECT window = object->GetHostWnd()->GetWindowRect();
      return wv::gfx::POINT{window.left + in_window.left + x, window.top + in_window.top + y};
    });
    return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)});
  }
  // The last sample of output 0 after eight blocks.
  float Output() {
    std::vector<float> silence(64), out0(64), out1(64);
    float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {out0.data(), out1.data()};
    effect->App().OnIdle();
    for (int i = 0; i < 40; ++i) a->processReplacing(a, ins, outs, 64);
    return out0[63];
  }
  std::vector<std::pair<int, float>> Automation() {
    std::lock_guard lock(g_mutex);
    return g_automation;
  }

  CMyBmpCtrl3* knob = nullptr;
  CMyCombobox* combo = nullptr;
};

TEST_F(ControlModulesX11Test, AKnobDragRaisesTheParameterAndTheOutputAndTheHostMovesTheKnob) {
  if (IsSkipped()) return;
  EXPECT_EQ(Output(), 0.0f);
  const float before = Locked([&] { return knob->Position(); });
  ASSERT_TRUE(PointAtObject(knob, 16, 16));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(PointAtObject(knob, 16, 6));
  ASSERT_TRUE(PointAtObject(knob, 16, -4));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return knob->Position() > before + 0.09f; }));
  EXPECT_NEAR(Locked([&] { return knob->Position(); }), 0.1f, 1e-5f);
  // The host hears of the drag from an idle pass, which may come after the knob has moved.
  ASSERT_TRUE(IdleUntil([&] { return !Automation().empty(); }));
  const auto reports = Automation();
  const int index = reports.back().first;
  EXPECT_NEAR(a->getParameter(a, index), 0.1f, 1e-5f);
  EXPECT_NEAR(Output(), 0.1f, 1e-5f) << "1 V";

  // A host change, then only the process-wide timer's idle passes: the next picture of the frame
  // shows the knob's frame for 0.5.
  a->setParameter(a, index, 0.5f);
  bool moved = false;
  for (int i = 0; i < 300 && !moved; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    moved = Locked([&] { return knob->Position() == 0.5f; });
  }
  ASSERT_TRUE(moved);
  const wv::gfx::POINT centre = Locked([&] {
    const wv::gfx::RECT in_window = knob->GetRectInWindow();
    const wv::gfx::RECT window = knob->GetHostWnd()->GetWindowRect();
    return wv::gfx::POINT{window.left + in_window.left + 16, window.top + in_window.top + 16};
  });
  const wv::gfx::COLORREF expected = TestSkinColour(u"knob_med", 32);  // 0x00BBGGRR
  const std::uint32_t rgb =
      ((expected & 0xFF) << 16) | (expected & 0xFF00) | ((expected >> 16) & 0xFF);
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    frame->Drain();
    const wv::gfx::Surface shot = frame->Grab();
    shown = shot.Width() > centre.x && shot.Height() > centre.y &&
            (shot.At(centre.x, centre.y) & 0xFFFFFF) == rgb;
  }
  EXPECT_TRUE(shown) << "the frame for 0.5 on the screen";
}

TEST_F(ControlModulesX11Test, AComboChoiceReachesItsHostParameter) {
  if (IsSkipped()) return;
  const wv::gfx::RECT field = Locked([&] { return combo->GetWindowRect(); });
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(field.left + 10), std::to_string(field.top + 5)}));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return combo->GetDroppedState(); }));
  // The list's first row: "None" (10).
  const wv::gfx::RECT list = Locked([&] { return combo->GetDroppedRect(); });
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(list.left + 10), std::to_string(list.top + 3)}));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return !combo->GetDroppedState() && combo->GetCurSel() == 0; }));
  effect->App().OnIdle();
  const auto reports = Automation();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().second, 0.0f);
  EXPECT_EQ(a->getParameter(a, reports.back().first), 0.0f) << "the first of nine items";
}

}  // namespace
}  // namespace control_modules_x11_test
}  // namespace wvtest
