// The controls in the plug-in's editor under Xvfb, as a host shows them: an effect built from
// design bytes with an edit and a button on two 0..1 float parameters, opened into the host
// library's frame, driven by xdotool and xclip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "controls/my_button.h"
#include "controls/my_edit.h"
#include "panel/ui_lock.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace wvtest {
namespace controls_x11_test {
namespace {

namespace vst = wv::vst2;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class ControlsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    const std::string missing = Xvfb::MissingXdoTool() + Xvfb::MissingXClip();
    if (!missing.empty()) GTEST_SKIP() << missing;
    setenv("DISPLAY", server.Display().c_str(), 1);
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
    bool failed = true;
    effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    a->dispatcher(a, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
    a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::string error;
    frame = wv::vsthost::EditorFrame::Open(server.Display().c_str(), 0, 0, 530, 330, &error);
    ASSERT_NE(frame, nullptr) << error;
    ASSERT_EQ(
        a->dispatcher(a, vst::effEditOpen, 0, 0,
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Window())), 0.0f),
        1);
    Idle();
    {
      std::lock_guard gui(effect->App().GuiLock());
      wv::panel::UiLock ui;
      for (BenchControlHost* host :
           panel_designs::Find<BenchControlHost>(&effect->Editor()->View())) {
        SpanZeroToOne(*host);
        if (dynamic_cast<CMyEdit*>(host->GetControl()) != nullptr) edit = host;
        if (dynamic_cast<CMyButton*>(host->GetControl()) != nullptr) button = host;
      }
    }
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr);
  }
  void TearDown() override {
    if (a != nullptr) a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
  }
  void Idle() { a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f); }
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard gui(effect->App().GuiLock());
    wv::panel::UiLock ui;
    return f();
  }
  template <typename F>
  bool IdleUntil(F&& done) {
    for (int i = 0; i < 300; ++i) {
      Idle();
      if (Locked(done)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Xdo(const std::vector<std::string>& args) { return server.XdoTool(args) == 0; }
  // Moves the pointer over a point of the control's window.
  bool PointAt(BenchControlHost* host, int x, int y) {
    const wv::gfx::RECT r =
        Locked([&] { return dynamic_cast<wv::win::Window*>(host->GetControl())->GetWindowRect(); });
    return Xdo({"mousemove", std::to_string(r.left + x), std::to_string(r.top + y)});
  }
  std::u16string Value(BenchControlHost* host) {
    return Locked([&] { return host->Parameter().GetValueText(); });
  }
  // An idle pass sends what the panel queued; blocks deliver it; the DSP value is read.
  std::u16string DspValue(BenchControlHost* host) {
    effect->App().OnIdle();
    std::vector<float> silence(64), out0(64), out1(64);
    float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {out0.data(), out1.data()};
    for (int i = 0; i < 8; ++i) a->processReplacing(a, ins, outs, 64);
    return Locked([&] { return DspValueTextOf(*host); });
  }

  Xvfb server;
  std::unique_ptr<wv::vsthost::EditorFrame> frame;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
  BenchControlHost* edit = nullptr;
  BenchControlHost* button = nullptr;
};

TEST_F(ControlsX11Test, TypingPastingAndHoldingReachTheHostAndTheEngine) {
  ASSERT_TRUE(PointAt(edit, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return CVisualOb::s_keyboardFocus == edit->GetControl(); }));
  ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "5", "0.5"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(IdleUntil([&] { return edit->Parameter().GetValueText() == u"0.5"; }));
  EXPECT_NEAR(a->getParameter(a, 0), 0.5f, 1e-6f) << "the host parameter";
  EXPECT_EQ(DspValue(edit), u"0.5");

  ASSERT_EQ(server.SetClipboard("0.75"), 0);
  ASSERT_TRUE(PointAt(edit, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(Xdo({"key", "ctrl+a", "ctrl+v"}));
  EXPECT_TRUE(IdleUntil([&] {
    return dynamic_cast<CMyEdit*>(edit->GetControl())->GetWindowText() == u"0.75";
  })) << "xclip's text arrives with Ctrl+V";
  ASSERT_TRUE(Xdo({"key", "Return"}));
  EXPECT_TRUE(IdleUntil([&] { return edit->Parameter().GetValueText() == u"0.75"; }));

  ASSERT_TRUE(PointAt(button, 10, 8));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  EXPECT_TRUE(IdleUntil([&] { return button->Parameter().GetValueText() == u"1"; }));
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
