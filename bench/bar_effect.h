// A running effect of one "Test Bar" for the benchmarks of panel objects: 44100 Hz, 64-frame
// blocks, its editor open on a headless screen; closed when it goes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst2/aeffect.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/effect_in_process.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_bar.h"
#include "values/gui_pin_typed.h"

namespace wvbench {

// `bar` and its "Level" pin are null when the design did not make them.
struct BarEffect {
  BarEffect() {
    RegisterPluginTypes();
    RegisterTestBar();
    wvtest::panel_designs::InstallTestParts();
    wv_vst_editor::SetTopLevelOpener([this](std::uint64_t, wv::gfx::SIZE size, std::string*) {
      return wv::win::TopLevel::OpenHeadless(screen, {0, 0}, size);
    });
    wvtest::panel_designs::Writer d;
    const std::vector<std::uint8_t> design = d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36})});
    bool failed = true;
    effect = new WvVst(&wvtest::VersionOnlyHost,
                       {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    a = effect->GetAEffect();
    a->dispatcher(a, wv::vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    a->dispatcher(a, wv::vst2::effSetBlockSize, 0, 64, nullptr, 0.0f);
    a->dispatcher(a, wv::vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    a->dispatcher(a, wv::vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f);
    const auto bars = wvtest::panel_designs::Find<TestBar>(&effect->Editor()->View());
    bar = bars.size() == 1 ? bars[0] : nullptr;
    pin = bar != nullptr ? dynamic_cast<GuiPinIn<float>*>(bar->FindPin(1)) : nullptr;
  }
  ~BarEffect() {
    a->dispatcher(a, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
    wv_vst_editor::SetTopLevelOpener({});
  }
  // An idle pass sends the GUI-to-DSP queue; a block serves it.
  void ServeQueue() {
    effect->App().OnIdle();
    float* ins[] = {silence.data(), silence.data()};
    float* outs[] = {out0.data(), out1.data()};
    a->processReplacing(a, ins, outs, 64);
  }

  wv::win::HeadlessScreen screen{{800, 400}};
  WvVst* effect = nullptr;
  wv::vst2::AEffect* a = nullptr;
  TestBar* bar = nullptr;
  GuiPinIn<float>* pin = nullptr;
  std::vector<float> silence = std::vector<float>(64);
  std::vector<float> out0 = silence;
  std::vector<float> out1 = silence;
};

}  // namespace wvbench
