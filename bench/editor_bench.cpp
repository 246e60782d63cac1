// The editor as a host meets it, through the effect's dispatcher: opening the editor of a design
// with 100 panel objects (effEditOpen, the first effEditIdle that paints it, effEditClose), an
// effEditIdle with nothing to do, and a full repaint of an 800 x 600 panel. Under Xvfb the editor
// opens its own X11 connection into the host library's frame, and the repaint includes copying
// the image to the server and waiting for it. The "Headless" variants open into a headless screen:
// the panel's own share, and the only ones when the X11 benchmarks are not built.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "panel/panel_box.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/test_bar.h"

#ifdef WAVORIC_BENCH_X11
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"
#endif

namespace editor_bench {
namespace {

namespace vst = wv::vst2;
using wvtest::panel_designs::Writer;
using wvtools::Writes;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::u16string Number(int n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// The stored skin "default": an 800 x 600 background (a gradient) and the group boxes' "lines"
// (an 11 x 11 frame cell with its 2-px line pieces), as a packed design carries them.
wvtools::SkinRecord PanelSkin() {
  wvtools::SkinImageRecord background;
  background.name = u"background";
  background.width = kWidth;
  background.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      background.pixels.push_back(
          static_cast<std::uint32_t>((x * 255 / kWidth) << 16 | (y * 255 / kHeight) << 8 | 0x60));
  wvtools::SkinImageRecord lines;
  lines.name = u"lines";
  lines.frame_width = 11;
  lines.frame_height = 11;
  lines.segment_count = 3;
  lines.width = 13;
  lines.height = 13;
  for (int y = 0; y < lines.height; ++y)
    for (int x = 0; x < lines.width; ++x) {
      const bool line = x == 0 || y == 0 || x >= 10 || y >= 10;
      lines.pixels.push_back(line ? 0x00303030u : 0xFF000000u);  // else transparent
    }
  return {.name = u"default", .images = {background, lines}, .styles = {}};
}

// An 800 x 600 panel of 100 modules with panel objects over the skin's background: ten captioned
// group boxes in two rows of five, each holding nine "Test Bar" modules that show their titles
// (a label above each bar).
std::vector<std::uint8_t> HundredObjectDesign() {
  wvtools::DocumentHeaderRecord header = Writer::Header();
  header.panel_width = kWidth;
  header.panel_height = kHeight;
  header.skins = {PanelSkin()};
  Writer d(header);
  std::vector<Writes> objects;
  for (int box = 0; box < 10; ++box) {
    const int x = 5 + 160 * (box % 5);
    const int y = 5 + 295 * (box / 5);
    objects.push_back(d.Panel(u"Panel Group2", u"Box " + Number(box),
                              {{0, u"Group " + Number(box)}}, {x, y, x + 155, y + 290}));
    for (int i = 0; i < 9; ++i) {
      const int top = y + 24 + 29 * i;
      objects.push_back(d.Bar(u"Bar " + Number(box * 9 + i), {}, {x + 10, top, x + 145, top + 16}));
    }
  }
  return d.Design(objects);
}

void RegisterOnce() {
  static const bool done = [] {
    RegisterPluginTypes();
    RegisterTestBar();
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    return true;
  }();
  (void)done;
}

// The effect of the 100-object design and a host's parent window for its editor: a window of a
// headless screen, or the host library's frame on Xvfb. `error` is set when there is no parent.
class Rig {
 public:
  explicit Rig(bool x11) {
    RegisterOnce();
    if (x11) {
      OpenFrame();
    } else {
      wv_vst_editor::SetTopLevelOpener([this](std::uint64_t, wv::gfx::SIZE size, std::string*) {
        return wv::win::TopLevel::OpenHeadless(screen_, {0, 0}, size);
      });
      parent_ = 1;
    }
    if (!error.empty()) return;
    bool failed = true;
    effect_ = new WvVst(&Host, {.plugin_path = {}, .bytes = design_, .complete = {}}, failed);
    a_ = effect_->GetAEffect();
    if (failed) error = "the design did not load";
  }
  ~Rig() {
    if (a_ != nullptr) Call(vst::effClose);
    wv_vst_editor::SetTopLevelOpener({});
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::intptr_t Call(std::int32_t opcode) {
    void* ptr = opcode == vst::effEditOpen ? reinterpret_cast<void*>(parent_) : nullptr;
    return a_->dispatcher(a_, opcode, 0, 0, ptr, 0.0f);
  }
  // Reads the host's pending events, as a host's loop does.
  void Drain() {
#ifdef WAVORIC_BENCH_X11
    if (frame_ != nullptr) frame_->Drain();
#endif
  }
  // Opens the editor and lets the server's first events (mapping, exposure) arrive and be
  // answered, so nothing is left to do.
  bool OpenAndSettle() {
    if (Call(vst::effEditOpen) != 1) return false;
    for (int i = 0; i < 20; ++i) {
      Call(vst::effEditIdle);
      Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Whether the open editor shows the design's bars and group boxes.
  bool ShowsThePanel() {
    CWavoricViewVST& view = effect_->Editor()->View();
    return wvtest::panel_designs::Find<TestBar>(&view).size() == 90 &&
           wvtest::panel_designs::Find<CPanelBoxWnd>(&view).size() == 10;
  }
  WvVst& Effect() { return *effect_; }

  std::string error;

 private:
  void OpenFrame();

  const std::vector<std::uint8_t> design_ = HundredObjectDesign();
  wv::win::HeadlessScreen screen_{{1024, 768}};
#ifdef WAVORIC_BENCH_X11
  std::unique_ptr<wv::vsthost::EditorFrame> frame_;
#endif
  std::uintptr_t parent_ = 0;
  WvVst* effect_ = nullptr;
  vst::AEffect* a_ = nullptr;
};

#ifdef WAVORIC_BENCH_X11
// One Xvfb for these benchmarks, started on first use and stopped at exit.
wvtest::Xvfb* Server() {
  static wvtest::Xvfb server(1024, 768, 24);
  return server.Available() ? &server : nullptr;
}

void Rig::OpenFrame() {
  wvtest::Xvfb* server = Server();
  if (server == nullptr) {
    error = "Xvfb is not available";
    return;
  }
  // The editor opens its own connection to $DISPLAY, as in a host.
  setenv("DISPLAY", server->Display().c_str(), 1);
  frame_ = wv::vsthost::EditorFrame::Open(server->Display().c_str(), 0, 0, kWidth, kHeight, &error);
  if (frame_ != nullptr) parent_ = frame_->Window();
}
#else
void Rig::OpenFrame() { error = "the X11 benchmarks are not built"; }
#endif

// Opens the editor, lets it settle and checks that it shows the design; false (the benchmark
// skipped with the reason) when it cannot.
bool OpenEditor(benchmark::State& state, Rig& rig) {
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return false;
  }
  if (!rig.OpenAndSettle()) {
    state.SkipWithError("the editor did not open");
    return false;
  }
  if (!rig.ShowsThePanel()) {
    state.SkipWithError("the editor lacks the design's panel objects");
    return false;
  }
  return true;
}

// effEditOpen, the first effEditIdle (which paints the whole panel) and effEditClose. The GUI
// lock is held across the three, so the idle timer's pass cannot paint the panel instead.
void EditorOpen100Objects(benchmark::State& state, bool x11) {
  Rig rig(x11);
  if (!OpenEditor(state, rig)) return;
  rig.Call(vst::effEditClose);
  for (auto _ : state) {
    std::lock_guard gui(rig.Effect().App().GuiLock());
    if (rig.Call(vst::effEditOpen) != 1) {
      state.SkipWithError("the editor did not open");
      break;
    }
    rig.Call(vst::effEditIdle);
    rig.Call(vst::effEditClose);
    rig.Drain();
  }
}

// effEditIdle on an open editor with nothing invalid and no events waiting.
void EditorIdleNothingToDo(benchmark::State& state, bool x11) {
  Rig rig(x11);
  if (!OpenEditor(state, rig)) return;
  for (auto _ : state) rig.Call(vst::effEditIdle);
}

// The whole 800 x 600 panel invalidated, then the effEditIdle that paints it and copies it to the
// server (waiting for it). The GUI lock is held across both, so the idle timer's pass cannot paint
// in between.
void EditorFullRepaint800x600(benchmark::State& state, bool x11) {
  Rig rig(x11);
  if (!OpenEditor(state, rig)) return;
  CWavoricViewVST& view = rig.Effect().Editor()->View();
  for (auto _ : state) {
    std::lock_guard gui(rig.Effect().App().GuiLock());
    view.InvalidateRect(nullptr, false);
    rig.Call(vst::effEditIdle);
  }
  rig.Drain();
}

#ifdef WAVORIC_BENCH_X11
void BM_EditorOpen100Objects(benchmark::State& state) { EditorOpen100Objects(state, true); }
BENCHMARK(BM_EditorOpen100Objects)->Unit(benchmark::kMillisecond);
void BM_EditorIdleNothingToDo(benchmark::State& state) { EditorIdleNothingToDo(state, true); }
BENCHMARK(BM_EditorIdleNothingToDo)->Unit(benchmark::kMicrosecond);
void BM_EditorFullRepaint800x600(benchmark::State& state) { EditorFullRepaint800x600(state, true); }
BENCHMARK(BM_EditorFullRepaint800x600)->Unit(benchmark::kMillisecond);
#endif

void BM_EditorOpen100ObjectsHeadless(benchmark::State& state) {
  EditorOpen100Objects(state, false);
}
BENCHMARK(BM_EditorOpen100ObjectsHeadless)->Unit(benchmark::kMillisecond);
void BM_EditorIdleNothingToDoHeadless(benchmark::State& state) {
  EditorIdleNothingToDo(state, false);
}
BENCHMARK(BM_EditorIdleNothingToDoHeadless)->Unit(benchmark::kMicrosecond);
void BM_EditorFullRepaint800x600Headless(benchmark::State& state) {
  EditorFullRepaint800x600(state, false);
}
BENCHMARK(BM_EditorFullRepaint800x600Headless)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace editor_bench
