// The controls in the plug-in's editor under Xvfb, as a host shows them: an effect built from
// design bytes with an edit and a button on two 0..1 float parameters, opened into the host
// library's frame, driven by xdotool and xclip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "controls/my_button.h"
#include "controls/my_edit.h"
#include "panel/ui_lock.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/controls/x11_editor_fixture.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace wvtest {
namespace controls_x11_test {
namespace {

namespace vst = wv::vst2;

// Answers the version query with 2400 and every other opcode with 0, so automation reports are
// dropped here; the test reads parameters back through the effect instead.
std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class ControlsX11Test : public X11EditorTest {
 protected:
  // The skip check has to follow at once, because a skip raised inside RequireXvfb only leaves
  // that helper and SetUp would otherwise go on without a display.
  void SetUp() override {
    RequireXvfb(/*xclip=*/true);
    if (IsSkipped()) return;
    // The design written below refers to its controls by these names, so both are registered
    // before the editor is opened from it.
    RegisterBenchControl(u"Edit", [](generic_parameter* p) {
      auto* edit = new CMyEdit();
      edit->SetParameter(p);
      return edit;
    });
    RegisterBenchControl(u"Button", [](generic_parameter* p) {
      auto* button = new CMyButton(u"Hold");
      button->SetParameter(p);
      return button;
    });
    const std::vector<std::uint8_t> design =
        WriteBenchDesign({{.control = u"Edit", .initial = {}, .rect = {20, 20, 120, 44}},
                          {.control = u"Button", .initial = {}, .rect = {20, 80, 100, 100}}});
    ASSERT_NO_FATAL_FAILURE(OpenEditor(&Host, design));
    {
      // Both locks are held while the view tree is walked and the parameter ranges are changed.
      std::lock_guard gui(effect->App().GuiLock());
      wv::panel::UiLock ui;
      for (BenchControlHost* host :
           panel_designs::Find<BenchControlHost>(&effect->Editor()->View())) {
        SpanZeroToOne(*host);
        // The hosts look alike from outside, so the type of the control inside tells them apart.
        // The design has one of each, so neither pointer is set twice.
        if (dynamic_cast<CMyEdit*>(host->GetControl()) != nullptr) edit = host;
        if (dynamic_cast<CMyButton*>(host->GetControl()) != nullptr) button = host;
      }
    }
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr);
  }
  std::u16string Value(BenchControlHost* host) {
    return Locked([&] { return host->Parameter().GetValueText(); });
  }
  BenchControlHost* edit = nullptr;
  BenchControlHost* button = nullptr;
};

TEST_F(ControlsX11Test, TypingPastingAndHoldingReachTheHostAndTheEngine) {
  ASSERT_TRUE(PointAt(edit, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  // Keys go to whatever has the focus, so typing waits until the click has reached the edit.
  ASSERT_TRUE(IdleUntil([&] { return CVisualOb::s_keyboardFocus == edit->GetControl(); }));
  // Selecting everything first makes the typed text replace the old text instead of being added to
  // it.
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "0.5"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(IdleUntil([&] { return edit->Parameter().GetValueText() == u"0.5"; }));
  // Stays -1 if no parameter has that name, and the assertion after the loop then stops the test
  // before the index is used.
  int index = -1;  // the host lists each control's parameter by the control's title
  for (int i = 0; i < a->numParams; ++i) {
    char name[64] = {};
    a->dispatcher(a, vst::effGetParamName, i, 0, name, 0.0f);
    if (std::string(name) == "Edit") index = i;
  }
  ASSERT_GE(index, 0);
  EXPECT_NEAR(a->getParameter(a, index), 0.5f, 1e-6f) << "the host parameter";
  // The same value is checked in three places: the panel parameter, the host's view of it and the
  // engine side.
  EXPECT_EQ(DspValue(edit), u"0.5");

  ASSERT_EQ(server.SetClipboard("0.75"), 0);
  ASSERT_TRUE(PointAt(edit, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(Xdo({"key", "ctrl+a", "ctrl+v"}));
  // Before Return only the edit's window text is checked; the parameter is checked after Return.
  EXPECT_TRUE(IdleUntil([&] {
    return dynamic_cast<CMyEdit*>(edit->GetControl())->GetWindowText() == u"0.75";
  })) << "xclip's text arrives with Ctrl+V";
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(IdleUntil([&] { return edit->Parameter().GetValueText() == u"0.75"; }));

  ASSERT_TRUE(PointAt(button, 10, 8));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  EXPECT_TRUE(IdleUntil([&] { return button->Parameter().GetValueText() == u"1"; }));
  // Ten idle passes about 10 ms apart give the value time to fall back by itself; it must stay 1
  // until the mouse button is released.
  for (int i = 0; i < 10; ++i) {
    Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Value(button), u"1") << "held while the button is down";
  EXPECT_EQ(DspValue(button), u"1");
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(IdleUntil([&] { return button->Parameter().GetValueText() == u"0"; }));
  EXPECT_EQ(DspValue(button), u"0");
}

}  // namespace
}  // namespace controls_x11_test
}  // namespace wvtest
