// Loading designs that would be costly if loading were not bounded by its input:
// - a design of about 1 MB whose module type record and plugs name a few hundred long pin
//   descriptions over and over (target: loads in under 100 ms);
// - a design of 100,000 wires between one output and one input (target: loads, and comes apart,
//   in well under a second).
// Each load starts from a registry of its own holding the test types.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/document/design_fixture.h"
#include "tests/document/design_samples.h"

namespace design_load_bench {
namespace {

void Load(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool time_unload) {
  for (auto _ : state) {
    state.PauseTiming();
    auto registry = std::make_unique<ModuleDatabase>();
    wvtest::RegisterTestTypes(*registry);
    state.ResumeTiming();
    auto root = wvtest::LoadTestDesign(bytes, *registry);
    benchmark::DoNotOptimize(root.get());
    if (!time_unload) state.PauseTiming();
    root.reset();
    registry.reset();
    if (!time_unload) state.ResumeTiming();
  }
  state.counters["design_bytes"] = static_cast<double>(bytes.size());
}

// 128 descriptions of 1500 characters, each listed 200 times by the type record and named by a
// plug of each of 600 modules: about 1 MB.
const std::vector<std::uint8_t>& SharedDesign() {
  static const std::vector<std::uint8_t> bytes =
      wvtest::SharedDescriptionsDesign(128, 1500, 200, 600);
  return bytes;
}

void BM_LoadSharedDescriptions(benchmark::State& state) { Load(state, SharedDesign(), false); }
BENCHMARK(BM_LoadSharedDescriptions)->Unit(benchmark::kMillisecond);

void BM_LoadManyWires(benchmark::State& state) {
  (void)wvtest::Types();
  Load(state, wvtest::ManyWiresDesign(static_cast<int>(state.range(0))), false);
}
BENCHMARK(BM_LoadManyWires)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadAndUnloadManyWires(benchmark::State& state) {
  (void)wvtest::Types();
  Load(state, wvtest::ManyWiresDesign(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_LoadAndUnloadManyWires)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace design_load_bench
