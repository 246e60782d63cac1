// Panel objects: tiled painting of a whole window and hit testing in a large tree.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <random>
#include <vector>

#include "panel/groups.h"
#include "panel/paint_object.h"
#include "panel/wnd_ob.h"
#include "platform/gfx/device_context.h"

namespace panel_bench {
namespace {

using wv::gfx::RECT;

// A painted object as a simple control paints: a filled face and a 1-px frame.
class Face : public CPaintObject {
 public:
  explicit Face(wv::gfx::COLORREF colour) : colour_(colour) {}
  wv::gfx::SIZE Measure(int, int) override { return ClampMeasuredSize(190, 10, 190, 10, 190, 10); }
  void Paint(wv::gfx::DeviceContext& dc) override {
    const RECT client = GetClientArea();
    dc.FillRect(client, wv::gfx::Brush(colour_));
    const wv::gfx::Pen previous = dc.SelectObject(wv::gfx::Pen(1, 0x404040));
    const wv::gfx::POINT frame[] = {{0, 0},
                                    {client.right - 1, 0},
                                    {client.right - 1, client.bottom - 1},
                                    {0, client.bottom - 1},
                                    {0, 0}};
    dc.Polyline(frame);
    dc.SelectObject(previous);
  }

 private:
  wv::gfx::COLORREF colour_;
};

// A window object whose window is not needed: PaintTiled draws into any context.
class Host : public CWndOb {
 public:
  ~Host() override { DeleteOwnedChildren(); }
  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }

 private:
  std::list<CVisualOb*> children_;
};

// 800 x 600: a background and 200 objects of 40 x 30 on a grid, overlapping their neighbours.
void BM_PaintTiled800x600With200Objects(benchmark::State& state) {
  Host host;
  for (int i = 0; i < 200; ++i) {
    auto* face = new Face(0x102030u * static_cast<unsigned>(i % 7 + 1));
    host.AddOwnedChild(face);
    const int x = (i % 20) * 39 + 5;
    const int y = (i / 20) * 58 + 10;
    face->SetRect(RECT{x, y, x + 40, y + 30});
  }
  auto* background = new Face(0xF0F0F0);
  host.AddOwnedChild(background);  // behind the others of its layer
  background->SetRect(RECT{0, 0, 800, 600});
  host.Show();
  wv::gfx::Surface window(800, 600);
  wv::gfx::DeviceContext dc(&window);
  for (auto _ : state) {
    host.PaintTiled(dc);
    benchmark::DoNotOptimize(window.Row(0));
  }
}
BENCHMARK(BM_PaintTiled800x600With200Objects)->Unit(benchmark::kMillisecond);

// 1,000 objects: 20 stacked groups of 50 controls each in a loose group, as a large panel of
// module frames; random points over it.
void BM_HitTest1000Objects(benchmark::State& state) {
  GroupLoose root;
  root.SetRect(RECT{0, 0, 1000, 1000});
  for (int g = 0; g < 20; ++g) {
    auto* group = new CGroupStack();
    group->SetSpacing(0, 0);
    root.AddOwnedChild(group);
    for (int c = 0; c < 49; ++c) group->AddOwnedChild(new Face(0));
    group->Measure(20000, 20000);
    const int x = (g % 5) * 200;
    const int y = (g / 5) * 250;
    group->SetRect(RECT{x, y, x + 190, y + 49 * 10});
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 999);
  std::vector<wv::gfx::POINT> points(1024);
  for (auto& p : points) p = {coordinate(random), coordinate(random)};
  std::size_t i = 0;
  bool hit = false;
  for (auto _ : state) {
    const wv::gfx::POINT p = points[i++ & 1023];
    benchmark::DoNotOptimize(root.HitTest(p.x, p.y, &hit));
  }
  root.DeleteOwnedChildren();
}
BENCHMARK(BM_HitTest1000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace panel_bench
