// The 2-D layer's hot paths while a panel repaints: filling a 128 x 128 tile, drawing many short
// 1-pixel lines (grids, scales, envelopes) and drawing a label with a warm glyph cache.
#include <benchmark/benchmark.h>

#include "platform/gfx/device_context.h"

namespace gfx_bench {
namespace {

using namespace wv::gfx;

void BM_FillTile(benchmark::State& state) {
  Surface tile(128, 128);
  DeviceContext dc(&tile);
  const Brush brush(0xF0F0F0);
  for (auto _ : state) {
    dc.FillRect({0, 0, 128, 128}, brush);
    benchmark::DoNotOptimize(tile.Row(0));
  }
}
BENCHMARK(BM_FillTile);

// 1,000 segments of 50 pixels in every direction, in the tile walk's clip.
void BM_ThousandLines(benchmark::State& state) {
  Surface tile(128, 128);
  DeviceContext dc(&tile);
  dc.SelectObject(Pen(1, 0x006400));
  POINT ends[1000];
  for (int i = 0; i < 1000; ++i) {
    const int d = i % 100 - 50;
    ends[i] = (i / 100) % 2 == 0 ? POINT{50, d} : POINT{d, 50};
    if ((i / 200) % 2 != 0) ends[i] = {-ends[i].x, -ends[i].y};
  }
  for (auto _ : state) {
    for (const POINT& e : ends) {
      dc.MoveTo(64, 64);
      dc.LineTo(64 + e.x, 64 + e.y);
    }
    benchmark::DoNotOptimize(tile.Row(0));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandLines);

// A 20-character label at 12 pixels, its glyphs already cached (the fonts are the machine's).
void BM_Text20Characters(benchmark::State& state) {
  Surface tile(128, 128);
  DeviceContext dc(&tile);
  FontDescription description;
  description.face = u"Arial";
  description.height = -12;
  dc.SelectObject(Font(description));
  dc.SetBkMode(TRANSPARENT);
  const std::u16string_view text = u"Cutoff 1250 Hz Q 0.7";
  dc.TextOut(0, 40, text);  // warms the glyph cache
  for (auto _ : state) {
    dc.TextOut(2, 40, text);
    benchmark::DoNotOptimize(tile.Row(0));
  }
}
BENCHMARK(BM_Text20Characters);

}  // namespace

}  // namespace gfx_bench
