// What an older-interface module costs: the SDK's example gain (tests/hosting builds it from
// sdk/examples/gain) run by ug_plugin2 in 96-sample sub-blocks without events, the example's own
// sub-process alone, a group of examples asleep on static input, and the registration of the
// tests' two-module library. Targets: the host at most 0.5 ns a sample beyond the module
// (beyond_ns_per_sample), the example at most 1 ns a sample, asleep nothing called (no module on
// the run list), registering the library at most 2 ms (it is mapped once, then stays).
#include <benchmark/benchmark.h>
#include <link.h>

#include <chrono>
#include <string>
#include <utility>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/sdk1/ug_plugin.h"
#include "platform/text/codepage.h"

namespace wvm_module_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;

std::u16string WvmFile(const char* name) {
  return wv::Utf8ToUtf16(std::string(WAVORIC_TEST_WVM_DIR) + "/" + name + ".wvm");
}

// A rig whose registry holds the example gain, with the hosting layer's library loader.
struct GainRig : wvbench::ModuleRig {
  GainRig() {
    InstallModuleLibraryLoader();
    registry.LoadModuleFile(u"", u"example_gain.wvm", WvmFile("example_gain"));
  }
};

void BM_ExampleGainInItsHost(benchmark::State& state) {
  GainRig rig;
  auto* gain = dynamic_cast<ug_plugin2*>(rig.Add(u"WvExample Gain"));
  if (gain == nullptr) {
    state.SkipWithError("the example gain is not registered");
    return;
  }
  rig.StreamInto(gain, 0, [](long n) { return static_cast<float>(n % 97) / 97.0f; });
  rig.Hold(gain, 1, u"0.5");
  rig.Start();
  ScopedFpuGuard fpu;
  // The example alone: its own sub-process on the same buffers.
  const wvm_module_struct* record = gain->GetRecord();
  constexpr int kAlone = 200000;
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kAlone; ++i) {
    record->sub_process(record->module_data, 0, kBlock);
    benchmark::ClobberMemory();
  }
  const double alone_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count() /
      (static_cast<double>(kAlone) * kBlock);
  // The host around it: the engine's call of the module for one sub-block.
  const auto host_begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gain->DoProcess(0, kBlock);
    benchmark::ClobberMemory();
  }
  const double host_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - host_begin)
          .count() /
      (static_cast<double>(state.iterations()) * kBlock);
  state.counters["module_ns_per_sample"] = alone_ns;
  state.counters["beyond_ns_per_sample"] = host_ns - alone_ns;
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExampleGainInItsHost);

// Sixteen examples on held inputs: once asleep the engine calls none of them.
void BM_ExampleGainAsleep(benchmark::State& state) {
  constexpr int kModules = 16;
  GainRig rig;
  std::vector<ug_base*> gains;
  for (int i = 0; i < kModules; ++i) {
    ug_base* gain = rig.Add(u"WvExample Gain");
    if (gain == nullptr) {
      state.SkipWithError("the example gain is not registered");
      return;
    }
    rig.Hold(gain, 0, u"2");
    rig.Hold(gain, 1, u"0.5");
    gains.push_back(gain);
  }
  rig.Start();
  for (ug_base* gain : gains) {
    for (EventProcessor* p = rig.engine.RunListHead(); p != nullptr; p = p->nextInRunList) {
      if (p == gain) {
        state.SkipWithError("an example on static input is still on the run list");
        return;
      }
    }
  }
  rig.MeasureBlocks(state, kModules);
}
BENCHMARK(BM_ExampleGainAsleep);

// Objects the dynamic loader has added and removed in this process so far.
std::pair<unsigned long long, unsigned long long> LoaderCounts() {
  std::pair<unsigned long long, unsigned long long> counts{0, 0};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::pair<unsigned long long, unsigned long long>*>(data) = {info->dlpi_adds,
                                                                                  info->dlpi_subs};
        return 1;
      },
      &counts);
  return counts;
}

// Registering the tests' two-module library into an empty registry, as another instance of the
// plug-in does: properties and pins of both modules. The library stays mapped from the first
// registration on (made before the measurement): the loop must map and unmap nothing.
void BM_RegisterTwoModuleLibrary(benchmark::State& state) {
  InstallModuleLibraryLoader();
  const std::u16string path = WvmFile("test_two");
  {
    ModuleDatabase first;
    first.LoadModuleFile(u"", u"test_two.wvm", path);
  }
  const auto loads = LoaderCounts();
  for (auto _ : state) {
    ModuleDatabase registry;
    registry.LoadModuleFile(u"", u"test_two.wvm", path);
    if (registry.ModuleCount() != 2) {
      state.SkipWithError("the library did not register two modules");
      return;
    }
  }
  if (LoaderCounts() != loads) state.SkipWithError("a registration mapped the library again");
}
BENCHMARK(BM_RegisterTwoModuleLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wvm_module_bench
