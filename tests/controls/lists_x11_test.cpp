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
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace wvtest {
namespace lists_x11_test {
namespace {

namespace vst = wv::vst2;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class ListsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    const std::string missing = Xvfb::MissingXdoTool();
    if (!missing.empty()) GTEST_SKIP() << missing;
    setenv("DISPLAY", server.Display().c_str(), 1);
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
  bool PointAt(wv::win::Window* window, int x, int y) {
    const wv::gfx::RECT r = Locked([&] { return window->GetWindowRect(); });
    return Xdo({"mousemove", std::to_string(r.left + x), std::to_string(r.top + y)});
  }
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
  for (int i = 0; i < 100 && popups.empty(); ++i) {
    Idle();
    popups = probe.Popups();
  }
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_TRUE(popups[0].override_redirect);
  EXPECT_EQ(popups[0].rect, list);
  EXPECT_EQ(popups[0].rect.top, field.bottom) << "just below the field";
  EXPECT_EQ(popups[0].rect.left, field.left);

  ASSERT_TRUE(Xdo({"key", "Down", "Return"}));
  EXPECT_TRUE(IdleUntil([&] { return combo_host->Parameter().GetValueText() == u"1"; }));
  EXPECT_NEAR(a->getParameter(a, 0), 0.5f, 1e-6f) << "the host parameter";
  EXPECT_EQ(DspValue(combo_host), u"1");
  EXPECT_TRUE(IdleUntil([&] { return probe.Popups().empty(); }));

  ASSERT_TRUE(PointAt(combo, 10, 10));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return combo->GetDroppedState(); }));
  ASSERT_TRUE(Xdo({"key", "Down", "Escape"}));
  EXPECT_TRUE(IdleUntil([&] { return !combo->GetDroppedState(); }));
  EXPECT_EQ(Locked([&] { return combo_host->Parameter().GetValueText(); }), u"1");

  // The slider's thumb, at the bottom for 0, dragged up by 40 px.
  const wv::gfx::RECT thumb = Locked([&] { return slider->GetThumbRect(); });
  const int cy = (thumb.top + thumb.bottom) / 2;
  ASSERT_TRUE(PointAt(slider, 15, cy));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(PointAt(slider, 15, cy - 40));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return slider->GetPos() < 100 && !slider->IsDragging(); }));
  const int position = Locked([&] { return slider->GetPos(); });
  EXPECT_LT(position, 70);
  const float value = static_cast<float>(100 - position) / 100.0f;
  EXPECT_NEAR(a->getParameter(a, 1), value, 1e-6f) << "the host parameter";
  const std::u16string dsp = DspValue(slider_host);
  EXPECT_NEAR(std::stof(std::string(dsp.begin(), dsp.end())), value, 1e-6f);
}

}  // namespace
}  // namespace lists_x11_test
}  // namespace wvtest
