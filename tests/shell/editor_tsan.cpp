// Two effects with their editors open under Xvfb, each in a host window of its own, called as a
// host calls them from several threads for a bounded time: one thread calls effEditIdle on both;
// another runs idle passes (beside the real 25 ms timer), sets and reads the parameter the
// panel's bar follows, so the bar repaints from whichever thread pumps the editor, and raises
// messages, which show in an editor's message window; a third runs blocks on both. Meanwhile the
// user clicks, scrolls and opens context menus in both editors (xdotool, when installed), so
// events are handled by whichever thread pumps, and the one menu of the process moves from one
// editor's connection to the other's (the documents carry an about text, so every spot offers
// "About..."), and the space bar over the key bar the clicks focus goes on to the host's window
// while the blocks run; the host's own GUI thread meets X errors on its connection,
// which must all reach its handler while the editors trap theirs; and the host closes one editor
// and opens it again, now one, now the other. At the end the editors and the effects close while
// nothing else runs.
#include "tests/shell/editor_tsan.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel/design_views.h"
#include "platform/system/idle_timer.h"
#include "platform/system/message_box.h"
#include "platform/vst2/aeffect.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "tests/shell/panel_designs.h"
#include "tests/shell/tsan_notifier.h"
#include "tests/support/test_bar.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros (None, Bool, ...) must not reach the declarations above.
#include <X11/Xlib.h>

namespace editor_tsan {
namespace editor_tsan_cpp {
namespace {

namespace vst = wv::vst2;

constexpr auto kDuration = std::chrono::seconds(2);
constexpr auto kReopenEvery = std::chrono::milliseconds(300);
constexpr int kBlock = 128;
constexpr int kWidth = 530;
constexpr int kHeight = 330;
constexpr int kFrameStep = kHeight + 30;  // the frames one above the other on the screen

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::intptr_t Call(vst::AEffect* a, std::int32_t opcode, std::int32_t index = 0,
                   std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
  return a->dispatcher(a, opcode, index, value, ptr, opt);
}

// One effect and the host window its editor opens into.
struct Instance {
  vst::AEffect* a = nullptr;
  std::unique_ptr<wvtest::HostWindow> frame;

  bool OpenEditor() {
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Id()));
    return Call(a, vst::effEditOpen, 0, 0, parent) == 1;
  }
};

vst::AEffect* OpenEffect(const std::vector<std::uint8_t>& design) {
  bool failed = true;
  auto* effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
  if (failed) {
    delete effect;
    return nullptr;
  }
  return effect->GetAEffect();
}

}  // namespace
}  // namespace editor_tsan_cpp

int Run() {
  wvtest::Xvfb server;
  if (!server.Available()) {
    std::printf("skipped: %s\n", server.Reason().c_str());
    return kSkipped;
  }
  // Each editor opens its own connection to $DISPLAY, as in a host.
  setenv("DISPLAY", server.Display().c_str(), 1);
  wvtest::QuietNotifier notifier;
  wv::SetMessageNotifier(&notifier);
  RegisterPluginTypes();
  RegisterKeyBar();
  InstallPanelDesignViews().Parts() = StandardDesignViewParts();
  wvtest::panel_designs::Writer writer;
  // The key bar lies under the user's clicks.
  const std::vector<std::uint8_t> design =
      writer.Design({writer.Bar(u"Level", {}, {20, 20, 220, 36}),
                     writer.Panel(u"Test Key Bar", u"Keys", {}, {100, 150, 420, 180})});

  editor_tsan_cpp::Instance instances[2];
  const auto close_all = [&] {
    for (editor_tsan_cpp::Instance& in : instances) {
      if (in.a != nullptr) editor_tsan_cpp::Call(in.a, wv::vst2::effClose);
      in.a = nullptr;
    }
    wv::SetMessageNotifier(nullptr);
  };
  for (int i = 0; i < 2; ++i) {
    editor_tsan_cpp::Instance& in = instances[i];
    in.a = editor_tsan_cpp::OpenEffect(design);
    if (in.a == nullptr || in.a->numParams < 1) {
      std::printf("effect %d did not open with the bar's parameter\n", i);
      close_all();
      return 1;
    }
    {
      WvVst* effect = WvVst::FromAEffect(in.a);
      std::lock_guard gui(effect->App().GuiLock());
      effect->App().GetDocument()->SetAboutText(u"Two editors");
    }
    in.frame = std::make_unique<wvtest::HostWindow>(
        server.Display(),
        wv::gfx::RECT{0, i * editor_tsan_cpp::kFrameStep, editor_tsan_cpp::kWidth,
                      i * editor_tsan_cpp::kFrameStep + editor_tsan_cpp::kHeight});
    editor_tsan_cpp::Call(in.a, wv::vst2::effOpen);
    editor_tsan_cpp::Call(in.a, wv::vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    editor_tsan_cpp::Call(in.a, wv::vst2::effSetBlockSize, 0, editor_tsan_cpp::kBlock);
    editor_tsan_cpp::Call(in.a, wv::vst2::effMainsChanged, 0, 1);
    if (!in.frame->Valid() || !in.OpenEditor()) {
      std::printf("editor %d did not open\n", i);
      close_all();
      return 1;
    }
  }

  std::atomic<bool> done{false};
  std::atomic<long> idles{0}, ticks{0}, changes{0}, blocks{0}, reopened{0};

  // The host's editor idle, as fast as a busy host calls it.
  std::thread editor_idle([&] {
    while (!done.load()) {
      for (editor_tsan_cpp::Instance& in : instances)
        editor_tsan_cpp::Call(in.a, wv::vst2::effEditIdle);
      idles.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  // Idle passes and the host's parameter traffic: the bar follows each change.
  std::thread passes([&] {
    long round = 0;
    char text[64];
    while (!done.load()) {
      wv::RunIdleTick();
      ticks.fetch_add(1);
      for (editor_tsan_cpp::Instance& in : instances) {
        in.a->setParameter(in.a, 0, static_cast<float>(round % 11) / 10.0f);
        (void)in.a->getParameter(in.a, 0);
        editor_tsan_cpp::Call(in.a, wv::vst2::effGetParamDisplay, 0, 0, text);
        changes.fetch_add(1);
      }
      // Messages raised off the editors' threads: a plain one shows in the newest editor, a
      // question goes to the notifier before.
      if (round % 50 == 0) wv::ShowMessage(u"Level changed");
      if (round % 50 == 25) wv::ShowMessage(u"Keep the level?", wv::kMbYesNo);
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // The host's own GUI work on a connection of its own, asking about a window it has destroyed:
  // each of those errors must reach the host's handler, whatever the editors do meanwhile.
  std::atomic<long> host_failures{0};
  std::thread host_gui([&] {
    Display* display = XOpenDisplay(server.Display().c_str());
    if (display == nullptr) return;
    const ::Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
    XDestroyWindow(display, gone);
    while (!done.load()) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, gone, &attributes) == 0) host_failures.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    XCloseDisplay(display);
  });

  std::thread audio([&] {
    std::vector<float> in(editor_tsan_cpp::kBlock, 0.25f), out0(editor_tsan_cpp::kBlock),
        out1(editor_tsan_cpp::kBlock);
    while (!done.load()) {
      for (editor_tsan_cpp::Instance& instance : instances) {
        float* ins[] = {in.data(), in.data()};
        float* outs[] = {out0.data(), out1.data()};
        instance.a->processReplacing(instance.a, ins, outs, editor_tsan_cpp::kBlock);
        blocks.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });

  // The user clicks, scrolls and opens context menus in one editor after the other.
  const std::string missing_xdotool = wvtest::Xvfb::MissingXdoTool();
  if (!missing_xdotool.empty()) std::printf("no input: %s\n", missing_xdotool.c_str());
  std::atomic<long> gestures{0};
  std::thread user([&] {
    for (long n = 0; missing_xdotool.empty() && !done.load(); ++n) {
      const int i = static_cast<int>(n % 2);
      // A new place each time: xdotool waits a while for a move that goes nowhere.
      const std::string x =
          std::to_string(editor_tsan_cpp::kWidth / 4 + static_cast<int>(n % 13) * 20);
      const std::string y = std::to_string(i * editor_tsan_cpp::kFrameStep +
                                           editor_tsan_cpp::kHeight / 2 + static_cast<int>(n % 3));
      if (server.XdoTool({"mousemove", x, y, "mousedown", "1", "mouseup", "1", "mousedown", "5",
                          "mouseup", "5", "mousedown", "4", "mouseup", "4", "mousedown", "3",
                          "mouseup", "3"}) == 0)
        gestures.fetch_add(1);
      if (n % 3 == 2) server.XdoTool({"key", "Escape"});
      if (n % 4 == 1) server.XdoTool({"key", "space"});
    }
  });

  // The host closes an editor and opens it again while the other threads keep going.
  bool reopened_ok = true;
  const auto end = std::chrono::steady_clock::now() + editor_tsan_cpp::kDuration;
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    std::this_thread::sleep_for(editor_tsan_cpp::kReopenEvery);
    editor_tsan_cpp::Instance& in = instances[round % 2];
    editor_tsan_cpp::Call(in.a, wv::vst2::effEditClose);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reopened_ok = in.OpenEditor() && reopened_ok;
    reopened.fetch_add(1);
  }
  done = true;
  user.join();
  host_gui.join();
  editor_idle.join();
  passes.join();
  audio.join();

  bool windows_ok = true;
  for (editor_tsan_cpp::Instance& in : instances) {
    editor_tsan_cpp::Call(in.a, wv::vst2::effEditIdle);
    windows_ok = windows_ok && in.frame->Children().size() == 1;
    editor_tsan_cpp::Call(in.a, wv::vst2::effEditClose);
    windows_ok = windows_ok && in.frame->Children().empty();
    editor_tsan_cpp::Call(in.a, wv::vst2::effMainsChanged, 0, 0);
  }
  close_all();
  const bool joined = !wv::IdleTimerRunning();
  std::printf(
      "editor idles %ld, idle ticks %ld, parameter changes %ld, blocks %ld, gestures %ld, "
      "host errors %ld, editors reopened %ld, messages %ld, timer joined %d\n",
      idles.load(), ticks.load(), changes.load(), blocks.load(), gestures.load(),
      host_failures.load(), reopened.load(), notifier.shown.load(), joined ? 1 : 0);
  if (!reopened_ok) std::printf("an editor did not open again\n");
  const bool host_errors_ok = wvtest::HostWindow::HostErrors() == host_failures.load();
  if (!host_errors_ok)
    std::printf("the host's handler saw %d of its %ld errors\n", wvtest::HostWindow::HostErrors(),
                host_failures.load());
  if (!windows_ok) std::printf("an editor left the wrong windows in its host window\n");
  return idles.load() > 0 && ticks.load() > 0 && changes.load() > 0 && blocks.load() > 0 &&
                 reopened.load() > 0 && reopened_ok && windows_ok && host_errors_ok && joined
             ? 0
             : 1;
}

}  // namespace editor_tsan
