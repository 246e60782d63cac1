// What the run-time host of a newer-interface module (ug_plugin3) costs beyond the module: the
// test library's "WvTest Amp3" (Signal Out = Signal In x Gain) with a stream into its input,
// 96-sample sub-blocks without events. Target: at most 0.5 ns a sample beyond the module's own
// Process. Asleep (the module called Sleep), nothing of the module is called. And the panel
// parts' canvas copying a 400 x 300 image (put_pixels).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/ug_plugin3.h"
#include "hosting/wvm_canvas_host.h"
#include "hosting/xml/xml_tree.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/text/codepage.h"
#include "tests/hosting/wvm3/test_module3_description.h"

namespace sdk3_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;
using Clock = std::chrono::steady_clock;

std::string LibraryPath() { return wvtest::TestModule3Path(); }

using Hook = void (*)(const char*, gmpi::IMpUnknown*, int);
long g_calls = 0;
bool g_sleep = false;
void CountAndSleep(const char* where, gmpi::IMpUnknown* host, int) {
  if (std::string_view(where) != "process") return;
  ++g_calls;
  void* h = nullptr;
  if (g_sleep && host->QueryInterface(gmpi::MP_IID_HOST, &h) == 0)
    static_cast<gmpi::IMpHost*>(h)->Sleep();
}

// The library's controls, and the rig with the module streaming.
class Rig {
 public:
  Rig() : library_(dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) return;
    reinterpret_cast<void (*)(int)>(dlsym(library_, "wvm3_test_set_quiet"))(1);
    reinterpret_cast<void (*)(Hook)>(dlsym(library_, "wvm3_test_set_hook"))(&CountAndSleep);
    rig_.registry.RegisterModule(
        wvtest::ReadTestModule3(u"WvTest Amp3", wv::Utf8ToUtf16(LibraryPath())));
    module_ = dynamic_cast<ug_plugin3*>(rig_.Add(u"WvTest Amp3"));
    if (module_ == nullptr) return;
    rig_.StreamInto(module_, 0, [](long n) { return 0.001f * static_cast<float>(n % 1000); });
    rig_.Start();
  }
  ~Rig() {
    if (library_ == nullptr) return;
    reinterpret_cast<void (*)(Hook)>(dlsym(library_, "wvm3_test_set_hook"))(nullptr);
    reinterpret_cast<void (*)(int)>(dlsym(library_, "wvm3_test_set_quiet"))(0);
    dlclose(library_);
  }
  ug_plugin3* module() { return module_; }
  wvbench::ModuleRig& rig() { return rig_; }

 private:
  void* library_;
  wvbench::ModuleRig rig_;
  ug_plugin3* module_ = nullptr;
};

void BM_Sdk3Module(benchmark::State& state) {
  g_sleep = false;
  Rig rig;
  if (rig.module() == nullptr) {
    state.SkipWithError("the test module library is not built (build the tests)");
    return;
  }
  ScopedFpuGuard fpu;
  // The module's own Process over one sub-block.
  constexpr int kCalls = 200000;
  gmpi::IMpDspModule* dsp = rig.module()->GetModule();
  auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    dsp->Process(kBlock, nullptr);
    benchmark::ClobberMemory();
  }
  const double alone =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls / kBlock;
  start = Clock::now();
  for (auto _ : state) {
    rig.module()->DoProcess(0, kBlock);
    benchmark::ClobberMemory();
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations()) / kBlock;
  state.counters["ns_per_sample"] = ns;
  state.counters["module_ns_per_sample"] = alone;
  state.counters["beyond_ns_per_sample"] = ns - alone;
}
BENCHMARK(BM_Sdk3Module);

// The module asleep: 512-sample blocks of the engine, and the module's calls meanwhile (0).
void BM_Sdk3ModuleAsleep(benchmark::State& state) {
  g_sleep = true;
  Rig rig;
  g_sleep = false;
  if (rig.module() == nullptr) {
    state.SkipWithError("the test module library is not built (build the tests)");
    return;
  }
  g_calls = 0;
  rig.rig().MeasureBlocks(state, 1);
  state.counters["module_calls"] = static_cast<double>(g_calls);
}
BENCHMARK(BM_Sdk3ModuleAsleep);

// A painted panel part copying a 400 x 300 image with put_pixels through the canvas both hosts
// give (into a 400 x 300 panel part, half of it clipped off).
void BM_CanvasPutPixels400x300(benchmark::State& state) {
  constexpr int kWidth = 400;
  constexpr int kHeight = 300;
  std::vector<uint32_t> image(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint32_t>(i * 2654435761u);
  wv::gfx::Surface surface(kWidth + 40, kHeight + 40);
  wv::gfx::DeviceContext dc(&surface);
  dc.SetViewportOrg(20, 20);
  dc.IntersectClipRect(0, 0, kWidth / 2, kHeight);
  WvmCanvasHost canvas(dc, kWidth, kHeight, nullptr);
  const wvm_canvas* table = canvas.Table();
  for (auto _ : state) {
    table->put_pixels(table->context, 0, 0, kWidth, kHeight, image.data(), kWidth);
    benchmark::ClobberMemory();
  }
  if (surface.At(20, 20) != (image[0] & 0xFFFFFFu)) state.SkipWithError("nothing was copied");
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CanvasPutPixels400x300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sdk3_bench
