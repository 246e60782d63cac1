// The patch-memory chunk on the panel side: saving and loading a bank of 200 float parameters
// over 128 programs (with 128 names) each cost under 10 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/patch_rig.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "platform/archive/archive.h"

namespace patch_chunk_bench {
namespace {

// Times GetChunk and LoadPatchMemory separately, each on a bank that MakeBank fills before the
// timed loop starts. The load side gets its input from one untimed GetChunk call, so it reads back
// what the save path wrote.
constexpr int kParameters = 200;

// Parameter i gets (i + program) * 0.01, so parameter 3 in program 5 holds 0.08 and neighbouring
// programs differ. AddFloatParameters runs the callback after CreateStorage, so StoreRaw has a
// store to write to.
std::unique_ptr<CPatchManager> MakeBank() {
  auto manager = std::make_unique<CPatchManager>();
  wvbench::AddFloatParameters(*manager, kParameters, [](PatchParameterFloat& p, int i) {
    for (int program = 0; program < CPatchManager::kPatches; ++program) {
      const float value = static_cast<float>(i + program) * 0.01f;
      p.StoreRaw(&value, 4, 0, program);
    }
  });
  for (int program = 0; program < CPatchManager::kPatches; ++program) {
    manager->SetPatchName(program, u"Program name");
  }
  return manager;
}

void BM_SavePatchBank(benchmark::State& state) {
  auto manager = MakeBank();
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes = manager->GetChunk(false);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_SavePatchBank)->Unit(benchmark::kMillisecond);

// Each pass builds its own archive over the same bytes, so that construction counts in the
// measured time.
void BM_LoadPatchBank(benchmark::State& state) {
  auto manager = MakeBank();
  const std::vector<std::uint8_t> bytes = manager->GetChunk(false);
  for (auto _ : state) {
    wv::Archive archive(bytes);
    manager->LoadPatchMemory(archive, false);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_LoadPatchBank)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace patch_chunk_bench
