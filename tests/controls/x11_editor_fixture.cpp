/*
 * Runs a plug-in and its editor under a virtual X server through the VST2 dispatcher calls a host
 * makes. RequireXvfb has to come first, because it sets the DISPLAY; OpenEditor then fills
 * `effect`, `a` and `frame`, which the input, idle and audio methods use without a null check.
 * Pointer input goes through xdotool, while panel state is read under the locks.
 */
#include "tests/controls/x11_editor_fixture.h"

#include <cstdlib>

namespace wvtest {

void X11EditorTest::RequireXvfb(bool xclip) {
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  const std::string missing = Xvfb::MissingXdoTool() + (xclip ? Xvfb::MissingXClip() : "");
  if (!missing.empty()) GTEST_SKIP() << missing;
  setenv("DISPLAY", server.Display().c_str(), 1);
}

void X11EditorTest::OpenEditor(wv::vst2::audioMasterCallback host,
                               const std::vector<std::uint8_t>& design,
                               const std::function<void()>& before_open) {
  bool failed = true;
  effect = new WvVst(host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
  ASSERT_FALSE(failed);
  a = effect->GetAEffect();
  if (before_open) Locked(before_open);
  a->dispatcher(a, wv::vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  a->dispatcher(a, wv::vst2::effSetBlockSize, 0, 64, nullptr, 0.0f);
  // The value 1 switches processing on, so the sample rate and block size are set before it.
  a->dispatcher(a, wv::vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
  std::string error;
  frame = wv::vsthost::EditorFrame::Open(server.Display().c_str(), 0, 0, 530, 330, &error);
  ASSERT_NE(frame, nullptr) << error;
  ASSERT_EQ(
      a->dispatcher(a, wv::vst2::effEditOpen, 0, 0,
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Window())), 0.0f),
      1);
  Idle();
}

void X11EditorTest::TearDown() {
  // `a` is still null when a test was skipped before OpenEditor. `frame` is a member, so it
  // outlives this call.
  if (a != nullptr) a->dispatcher(a, wv::vst2::effClose, 0, 0, nullptr, 0.0f);
}

void X11EditorTest::Idle() { a->dispatcher(a, wv::vst2::effEditIdle, 0, 0, nullptr, 0.0f); }

bool X11EditorTest::PointAt(wv::win::Window* window, int x, int y) {
  // Locks are held only for reading the rectangle, not while xdotool runs. With the window's left
  // edge at 100, x = 5 moves the pointer to 105.
  const wv::gfx::RECT r = Locked([&] { return window->GetWindowRect(); });
  return Xdo({"mousemove", std::to_string(r.left + x), std::to_string(r.top + y)});
}

bool X11EditorTest::PointAt(BenchControlHost* host, int x, int y) {
  return PointAt(dynamic_cast<wv::win::Window*>(host->GetControl()), x, y);
}

void X11EditorTest::RunBlocks() {
  std::vector<float> silence(64), out0(64), out1(64);
  float* ins[] = {silence.data(), silence.data()};
  float* outs[] = {out0.data(), out1.data()};
  // 8 x 64 = 512 frames; 64 matches the block size set in OpenEditor.
  for (int i = 0; i < 8; ++i) a->processReplacing(a, ins, outs, 64);
}

std::u16string X11EditorTest::DspValue(BenchControlHost* host) {
  effect->App().OnIdle();
  RunBlocks();
  return Locked([&] { return DspValueTextOf(*host); });
}

}  // namespace wvtest
