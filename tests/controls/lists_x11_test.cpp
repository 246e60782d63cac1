// The drop-down list and the slider in the plug-in's editor under Xvfb, as a host shows them: an
// effect built from design bytes with a CMyCombobox on an enum parameter and a CMySliderCtrl on a
// 0..1 float parameter, opened into the host library's frame and driven by xdotool. The open list
// is an override-redirect window just below the field (XQueryTree and its attributes).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "controls/drop_lists.h"
#include "controls/slider_spin.h"
#include "panel/ui_lock.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/controls/x11_editor_fixture.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace wvtest {
namespace lists_x11_test {
namespace {

namespace vst = wv::vst2;

// Answers only the version query, with 2400; every other opcode gets 0, so nothing the effect
// sends to the host is recorded here.
std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// SetUp opens the editor on a two-control design and finds both controls in its view tree. The
// tests drive them by pointer and keys and read the results back through the parameters.
class ListsX11Test : public X11EditorTest {
 protected:
  void SetUp() override {
    RequireXvfb();
    // A skip inside RequireXvfb only returns from that call, so SetUp has to leave by itself
    // before it opens the editor.
    if (IsSkipped()) return;
    // The design below refers to each factory by this name, so the two strings must match.
    RegisterBenchControl(u"X11 Combobox", [](generic_parameter* p) {
      auto* box = new CMyCombobox();
      box->SetParameter(p);
      return box;
    });
    RegisterBenchControl(u"X11 Slider", [](generic_parameter* p) {
      auto* slider = new CMySliderCtrl();
      slider->SetParameter(p);
      return slider;
    });
    const std::vector<std::uint8_t> design =
        WriteBenchDesign({{.datatype = BenchDatatype::kEnum,
                           .control = u"X11 Combobox",
                           .initial = {},
                           .rect = {20, 20, 140, 44}},
                          {.control = u"X11 Slider", .initial = {}, .rect = {200, 20, 230, 130}}});
    ASSERT_NO_FATAL_FAILURE(OpenEditor(&Host, design));
    {
      // Both locks are held while the view tree is walked, the effect's GUI lock first, and the
      // block releases them before the assertions.
      std::lock_guard gui(effect->App().GuiLock());
      wv::panel::UiLock ui;
      for (BenchControlHost* host :
           panel_designs::Find<BenchControlHost>(&effect->Editor()->View())) {
        SpanZeroToOne(*host);
        if (auto* b = dynamic_cast<CMyCombobox*>(host->GetControl())) {
          combo_host = host;
          combo = b;
        }
        if (auto* s = dynamic_cast<CMySliderCtrl*>(host->GetControl())) {
          slider_host = host;
          slider = s;
        }
      }
    }
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(slider, nullptr);
  }
  // Null until SetUp finds the controls in the open editor's view; the fixture doesn't delete
  // them.
  BenchControlHost* combo_host = nullptr;
  BenchControlHost* slider_host = nullptr;
  CMyCombobox* combo = nullptr;
  CMySliderCtrl* slider = nullptr;
};

TEST_F(ListsX11Test, TheListIsAnOverrideRedirectWindowBelowTheFieldAndTheThumbDrags) {
  HostWindow probe(server.Display(), wv::gfx::RECT{1000, 740, 1004, 744});
  ASSERT_TRUE(probe.Valid());
  ASSERT_TRUE(PointAt(combo, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return combo->GetDroppedState(); }));
  const wv::gfx::RECT field = Locked([&] { return combo->GetWindowRect(); });
  const wv::gfx::RECT list = Locked([&] { return combo->GetDroppedRect(); });
  std::vector<HostWindow::Attributes> popups;
  // The dropped state can be set before the X window shows up, so this idles up to 100 times until
  // a popup is listed.
  for (int i = 0; i < 100 && popups.empty(); ++i) {
    Idle();
    popups = probe.Popups();
  }
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_TRUE(popups[0].override_redirect);
  EXPECT_EQ(popups[0].rect, list);
  EXPECT_EQ(popups[0].rect.top, field.bottom) << "just below the field";
  EXPECT_EQ(popups[0].rect.left, field.left);

  // Down steps from the first entry to "1" and Return commits it; the parameter text, the host's
  // value and the DSP's value must then agree.
  ASSERT_TRUE(Xdo({"key", "Down", "Return"}));
  EXPECT_TRUE(IdleUntil([&] { return combo_host->Parameter().GetValueText() == u"1"; }));
  EXPECT_NEAR(a->getParameter(a, 0), 0.5f, 1e-6f) << "the host parameter";
  EXPECT_EQ(DspValue(combo_host), u"1");
  EXPECT_TRUE(IdleUntil([&] { return probe.Popups().empty(); }));

  ASSERT_TRUE(PointAt(combo, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return combo->GetDroppedState(); }));
  // Down moves off the entry chosen above, but Escape closes the list without committing, so the
  // text stays "1".
  ASSERT_TRUE(Xdo({"key", "Down", "Escape"}));
  EXPECT_TRUE(IdleUntil([&] { return !combo->GetDroppedState(); }));
  EXPECT_EQ(Locked([&] { return combo_host->Parameter().GetValueText(); }), u"1");

  // The slider's thumb, at the bottom for 0, dragged up by 40 px.
  const wv::gfx::RECT thumb = Locked([&] { return slider->GetThumbRect(); });
  // The press must land on the thumb, so y is its middle; x 15 is the middle of the 30 px wide
  // slider.
  const int cy = (thumb.top + thumb.bottom) / 2;
  ASSERT_TRUE(PointAt(slider, 15, cy));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(PointAt(slider, 15, cy - 40));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  // Waits for the drag to end as well as for movement, so the position read next is the final one.
  ASSERT_TRUE(IdleUntil([&] { return slider->GetPos() < 100 && !slider->IsDragging(); }));
  const int position = Locked([&] { return slider->GetPos(); });
  EXPECT_LT(position, 70);
  // Positions count down from 100 at the bottom, which is value 0: position 60, for example, gives
  // 0.4.
  const float value = static_cast<float>(100 - position) / 100.0f;
  EXPECT_NEAR(a->getParameter(a, 1), value, 1e-6f) << "the host parameter";
  const std::u16string dsp = DspValue(slider_host);
  // Narrowing each UTF-16 unit to a char is enough for a number's ASCII text.
  EXPECT_NEAR(std::stof(std::string(dsp.begin(), dsp.end())), value, 1e-6f);
}

}  // namespace
}  // namespace lists_x11_test
}  // namespace wvtest
