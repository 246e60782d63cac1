// What the run-time host of a newer-interface module (ug_plugin3) costs beyond the module: the
// test library's "WvTest Amp3" (Signal Out = Signal In x Gain) with a stream into its input,
// 96-sample sub-blocks without events. Target: at most 0.5 ns a sample beyond the module's own
// Process. Asleep (the module called Sleep), nothing of the module is called.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/ug_plugin3.h"
#include "hosting/xml/xml_tree.h"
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

}  // namespace
}  // namespace sdk3_bench
