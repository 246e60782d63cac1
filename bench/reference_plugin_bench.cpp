// The reference patch (wavoric-designs reference N) stamped into the built template plug-in and
// played offline through it with the test host, as a host plays it: 44.1 kHz, every voice on a
// key of its own (ReferenceKey) at velocity 100, all N voices struck at every whole second and
// released 0.8 s later, each at its exact sample, so all N voices sound all the time. One iteration
// renders 10 s of audio. Reported: ns per voice-sample (CPU time / (N x frames)) as
// "per_voice_sample". Arguments: N (1, 4, 16, 64 and 128 voices); the road (0 one clone at a time,
// 1 lanes of 4 (SSE2), 2 lanes of 8 (AVX2; skipped on a processor without it)), chosen through
// WAVORIC_LANES when the plug-in's engine is built; the host block (32, 64 and 512 samples).
// Targets in AVX2: at most 4 ns per voice-sample at 16 and 64 voices (6 in SSE2).
// BM_ReferencePluginLoad is the one-off cost: the library loaded, the effect opened and resumed
// (its design read and its engine built) and the first block run, at 512-sample blocks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/reference_keys.h"
#include "engine/wv_audio_master.h"
#include "tools/designs/designs.h"
#include "tools/pack/pack.h"
#include "tools/vst_host/vst_host.h"

namespace reference_plugin_bench {
namespace {

namespace fs = std::filesystem;
using wv::vsthost::HostedPlugin;
using wv::vsthost::TimedMidi;

constexpr double kRate = 44100.0;
constexpr int kLoadHostBlock = 512;
constexpr int kSeconds = 10;
// Whole host blocks covering the ten seconds.
int Blocks(int host_block) { return (kSeconds * 44100 + host_block - 1) / host_block; }

// The reference patch of `voices` voices stamped into the template, once per process; the
// folder goes when the process ends. Empty, with the reason in `error`, when packing fails.
std::string ReferencePlugin(int voices, std::string* error) {
  struct Folder {
    Folder() {
      path = fs::temp_directory_path() / ("wavoric-reference-" + std::to_string(::getpid()));
      fs::create_directories(path);
    }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    fs::path path;
  };
  static Folder folder;
  static std::map<int, std::string> made;
  if (auto found = made.find(voices); found != made.end()) return found->second;
  const std::string name = "reference-" + std::to_string(voices);
  const fs::path design = folder.path / (name + ".wvd");
  const std::vector<std::uint8_t> bytes = wvdesigns::ReferencePatch(voices);
  std::ofstream(design, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  wvtools::PackRequest request;
  request.template_path = WAVORIC_PLUGIN_PATH;
  request.design_path = design.string();
  request.output_path = (folder.path / (name + ".so")).string();
  if (!wvtools::Pack(request, error)) return {};
  return made[voices] = request.output_path;
}

// A stamped plug-in loaded, opened, set to 44.1 kHz and host blocks of `host_block` samples and
// resumed, its engine on the road `lanes` names (nullptr: the engine's default).
std::unique_ptr<HostedPlugin> Start(const std::string& path, const char* lanes, int host_block,
                                    std::string* error) {
  if (lanes != nullptr) ::setenv("WAVORIC_LANES", lanes, 1);
  auto plugin = HostedPlugin::Load(path, error);
  if (plugin != nullptr) {
    plugin->Open();
    plugin->SetSampleRate(kRate);
    plugin->SetBlockSize(host_block);
    plugin->Resume();
  }
  if (lanes != nullptr) ::unsetenv("WAVORIC_LANES");
  return plugin;
}

// Ten seconds of notes for `voices` voices, cut into host blocks (frames relative to each block).
std::vector<std::vector<TimedMidi>> NoteBlocks(int voices, int host_block) {
  std::vector<std::vector<TimedMidi>> blocks(static_cast<std::size_t>(Blocks(host_block)));
  auto add = [&](double seconds, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    const auto frame = static_cast<std::int64_t>(std::llround(seconds * kRate));
    blocks[static_cast<std::size_t>(frame / host_block)].push_back(
        {frame % host_block, {status, key, velocity}});
  };
  for (int second = 0; second < kSeconds; ++second) {
    for (int i = 0; i < voices; ++i) add(second, 0x90, ReferenceKey(i), 100);
    for (int i = 0; i < voices; ++i) add(second + 0.8, 0x80, ReferenceKey(i), 0);
  }
  return blocks;
}

void BM_ReferencePlugin(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int road = static_cast<int>(state.range(1));
  const int host_block = static_cast<int>(state.range(2));
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  static constexpr const char* kRoads[] = {"clone", "sse2", "avx2"};
  std::string error;
  const std::string path = ReferencePlugin(voices, &error);
  auto plugin = path.empty() ? nullptr : Start(path, kRoads[road], host_block, &error);
  if (plugin == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<std::vector<TimedMidi>> blocks = NoteBlocks(voices, host_block);
  std::vector<std::vector<float>> buffers(static_cast<std::size_t>(plugin->NumOutputs()),
                                          std::vector<float>(static_cast<std::size_t>(host_block)));
  std::vector<float*> outputs;
  for (auto& buffer : buffers) outputs.push_back(buffer.data());
  double energy = 0.0;
  for (auto _ : state) {
    for (const auto& midi : blocks) {
      if (!plugin->ProcessBlock({}, outputs, host_block, midi)) {
        state.SkipWithError("the plug-in refused a block");
        return;
      }
      if (!outputs.empty()) energy += outputs[0][host_block / 2] * outputs[0][host_block / 2];
    }
  }
  if (!(energy > 0.0)) {
    state.SkipWithError("the plug-in gave no sound");
    return;
  }
  state.counters["per_voice_sample"] = benchmark::Counter(
      static_cast<double>(voices) * static_cast<double>(blocks.size()) *
          static_cast<double>(host_block) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferencePlugin)
    ->ArgsProduct({{1, 4, 16, 64, 128}, {0, 1, 2}, {32, 64, 512}})
    ->ArgNames({"voices", "road", "block"})
    ->Unit(benchmark::kMillisecond);

void BM_ReferencePluginLoad(benchmark::State& state) {
  std::string error;
  const std::string path = ReferencePlugin(static_cast<int>(state.range(0)), &error);
  if (path.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<float> buffer(kLoadHostBlock);
  for (auto _ : state) {
    auto plugin = Start(path, nullptr, kLoadHostBlock, &error);
    if (plugin == nullptr) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::vector<float*> outputs(static_cast<std::size_t>(plugin->NumOutputs()), buffer.data());
    plugin->ProcessBlock({}, outputs, kLoadHostBlock);
    state.PauseTiming();
    plugin.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReferencePluginLoad)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace reference_plugin_bench
