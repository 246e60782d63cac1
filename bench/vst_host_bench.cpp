// What the test host adds to a plug-in's own processing. The same plug-in runs its blocks
// directly (processReplacing on our buffers) and through HostedPlugin::ProcessBlock; the render
// benchmark reports the host's share of a whole render as "host_percent" (target: under 1).
// MaGigaverb is a light plug-in (about 4% of real time), so this is a demanding ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "tools/vst_host/vst_host.h"

namespace vst_host_bench {
namespace {

constexpr const char* kGigaverb = "/usr/lib/vst/MaGigaverb-vst.so";
constexpr int kBlock = 512;

std::unique_ptr<wv::vsthost::HostedPlugin> Start(benchmark::State& state) {
  if (!std::filesystem::exists(kGigaverb)) {
    state.SkipWithError("MaGigaverb-vst.so not installed");
    return nullptr;
  }
  std::string error;
  auto plugin = wv::vsthost::HostedPlugin::Load(kGigaverb, &error);
  if (!plugin) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  plugin->Open();
  plugin->SetSampleRate(44100);
  plugin->SetBlockSize(kBlock);
  plugin->Resume();
  return plugin;
}

struct Buffers {
  std::vector<std::vector<float>> data{4, std::vector<float>(kBlock)};
  float* in[2] = {data[0].data(), data[1].data()};
  float* out[2] = {data[2].data(), data[3].data()};
  Buffers() {
    for (int i = 0; i < kBlock; ++i) data[0][i] = data[1][i] = std::sin(i * 0.05f) * 0.3f;
  }
};

void BM_GigaverbBlockDirect(benchmark::State& state) {
  auto plugin = Start(state);
  if (!plugin) return;
  Buffers b;
  wv::vst2::AEffect* effect = plugin->effect();
  for (auto _ : state) {
    effect->processReplacing(effect, b.in, b.out, kBlock);
    benchmark::DoNotOptimize(b.out[0][0]);
  }
}
BENCHMARK(BM_GigaverbBlockDirect);

void BM_GigaverbBlockThroughHost(benchmark::State& state) {
  auto plugin = Start(state);
  if (!plugin) return;
  Buffers b;
  for (auto _ : state) {
    plugin->ProcessBlock(b.in, b.out, kBlock);
    benchmark::DoNotOptimize(b.out[0][0]);
  }
}
BENCHMARK(BM_GigaverbBlockThroughHost);

// Ten seconds through Render, silent (argument 0) or fed from a ten-second input in memory
// (argument 1); the counter is the host's time as a share of the plug-in's.
void BM_RenderHostShare(benchmark::State& state) {
  auto plugin = Start(state);
  if (!plugin) return;
  const std::int64_t frames = 441000;
  std::vector<float> input(frames);
  for (std::int64_t i = 0; i < frames; ++i) input[i] = std::sin(i * 0.05f) * 0.3f;
  std::vector<std::vector<float>> in{input};
  double host = 0.0, inside = 0.0;
  for (auto _ : state) {
    wv::vsthost::RenderTiming timing;
    std::string error;
    const std::vector<std::vector<float>> none;
    wv::vsthost::Render(*plugin, frames, {}, state.range(0) ? in : none, {}, &error, &timing);
    host += timing.HostSeconds();
    inside += timing.plugin_seconds;
  }
  state.counters["host_percent"] = inside > 0.0 ? 100.0 * host / inside : 0.0;
}
BENCHMARK(BM_RenderHostShare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vst_host_bench
