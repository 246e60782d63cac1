// The common ground of the controls' tests under Xvfb: an effect built from design bytes, its
// editor opened into the host library's frame as a host shows it, driven by xdotool.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel/ui_lock.h"
#include "platform/window/window.h"
#include "shell/wv_vst.h"
#include "tests/support/control_bench.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace wvtest {

class X11EditorTest : public ::testing::Test {
 protected:
  // Skips the test without Xvfb or xdotool (or xclip, when asked for); else points DISPLAY at
  // the server. Callers return when IsSkipped().
  void RequireXvfb(bool xclip = false);
  // Makes the effect from `design` with `host`, running at 44100 Hz in 64-frame blocks, opens
  // its editor into a 530 x 330 frame and gives it one idle call. `before_open` runs under the
  // locks once the effect is made, before the editor opens (UseTestSkin: the effect gave the
  // skin manager its own folder).
  void OpenEditor(wv::vst2::audioMasterCallback host, const std::vector<std::uint8_t>& design,
                  const std::function<void()>& before_open = {});
  void TearDown() override;

  void Idle();
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard gui(effect->App().GuiLock());
    wv::panel::UiLock ui;
    return f();
  }
  // Idle calls until `done` (asked under the locks) holds; false after three seconds.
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
  // Moves the pointer over a point of `window`, or of the window of the host's control.
  bool PointAt(wv::win::Window* window, int x, int y);
  bool PointAt(BenchControlHost* host, int x, int y);
  // Eight blocks of silence, ins and outs of 64 frames.
  void RunBlocks();
  // An idle pass sends what the panel queued; blocks deliver it; the DSP value is read.
  std::u16string DspValue(BenchControlHost* host);

  Xvfb server;
  std::unique_ptr<wv::vsthost::EditorFrame> frame;
  WvVst* effect = nullptr;
  wv::vst2::AEffect* a = nullptr;
};

}  // namespace wvtest
