// The window system's idle cost: a pump with nothing pending runs in every editor idle call and
// every 25 ms idle pass, for every open editor.
#include <benchmark/benchmark.h>

#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

namespace {

using namespace wv::win;

// A panel-like tree (a view, a scrolling window, 20 controls), painted once, then idle.
void BM_IdlePumpHeadless(benchmark::State& state) {
  HeadlessScreen screen(SIZE{1024, 768});
  auto top = TopLevel::OpenHeadless(screen, POINT{0, 0}, SIZE{800, 600});
  Window view;
  Window scroller;
  std::vector<Window> controls(20);
  view.Create(*top, WS_VISIBLE, RECT{0, 0, 800, 600});
  scroller.Create(view, WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT{0, 0, 800, 600});
  for (int i = 0; i < 20; ++i)
    controls[static_cast<std::size_t>(i)].Create(scroller, WS_VISIBLE,
                                                 RECT{10 + 30 * i, 10, 40 + 30 * i, 40});
  scroller.SetTimer(1, 30000);
  top->Pump();
  for (auto _ : state) top->Pump();
}
BENCHMARK(BM_IdlePumpHeadless);

}  // namespace
