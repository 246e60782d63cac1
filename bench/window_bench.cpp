// The window system's costs that every editor pays: a pump with nothing pending (it runs in
// every editor idle call and every 25 ms idle pass, for every open editor), and copying a whole
// 800 x 600 image to the X server (a full repaint).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

#ifdef WAVORIC_BENCH_X11
#include "tests/support/xvfb.h"
#endif

namespace window_bench {
namespace {

using namespace wv::win;

// A panel-like tree: a view, a scrolling window with both bars, 20 controls, a timer.
struct Panel {
  explicit Panel(TopLevel& top) : controls(20) {
    view.Create(top, WS_VISIBLE, RECT{0, 0, 800, 600});
    scroller.Create(view, WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT{0, 0, 800, 600});
    for (int i = 0; i < 20; ++i)
      controls[static_cast<std::size_t>(i)].Create(scroller, WS_VISIBLE,
                                                   RECT{10 + 30 * i, 10, 40 + 30 * i, 40});
    scroller.SetTimer(1, 30000);
  }
  Window view;
  Window scroller;
  std::vector<Window> controls;
};

void BM_IdlePumpHeadless(benchmark::State& state) {
  HeadlessScreen screen(SIZE{1024, 768});
  auto top = TopLevel::OpenHeadless(screen, POINT{0, 0}, SIZE{800, 600});
  Panel panel(*top);
  top->Pump();
  for (auto _ : state) top->Pump();
}
BENCHMARK(BM_IdlePumpHeadless);

#ifdef WAVORIC_BENCH_X11

// One Xvfb for the process, started on first use and stopped at exit.
wvtest::Xvfb* Server() {
  static wvtest::Xvfb server(1024, 768, 24);
  return server.Available() ? &server : nullptr;
}

void Settle(TopLevel& top) {
  for (int i = 0; i < 50; ++i) {
    top.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void BM_IdlePumpX11(benchmark::State& state) {
  wvtest::Xvfb* server = Server();
  if (server == nullptr) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  wvtest::HostWindow host(server->Display(), RECT{0, 0, 800, 600});
  auto top = TopLevel::OpenX11(server->Display().c_str(), host.Id(), SIZE{800, 600}, nullptr);
  Panel panel(*top);
  Settle(*top);
  for (auto _ : state) top->Pump();
}
BENCHMARK(BM_IdlePumpX11);

// A window that paints nothing, invalidated whole: the pump's cost is copying its 800 x 600
// image to the server (XPutImage) and waiting for it (XSync).
void BM_Copy800x600ToXvfb(benchmark::State& state) {
  wvtest::Xvfb* server = Server();
  if (server == nullptr) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  wvtest::HostWindow host(server->Display(), RECT{0, 0, 800, 600});
  auto top = TopLevel::OpenX11(server->Display().c_str(), host.Id(), SIZE{800, 600}, nullptr);
  Window view;
  view.Create(*top, WS_VISIBLE, RECT{0, 0, 800, 600});
  Settle(*top);
  for (auto _ : state) {
    view.InvalidateRect(nullptr, false);
    top->Pump();
  }
}
BENCHMARK(BM_Copy800x600ToXvfb)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

}  // namespace window_bench
