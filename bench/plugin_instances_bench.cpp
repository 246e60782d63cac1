// Instances of the built default plug-in (plugin/Wavoric.so) as a host makes them, through the
// test host: loaded, opened, set to 44.1 kHz and host blocks of 512, resumed (design read, engine
// built) and one block run. No editor is opened.
// BM_DefaultPluginFirstInstance: the first instance of a process, the library loaded with it.
// BM_DefaultPluginInstanceMemory: what the first instance and each of 8 further ones add to the
// heap (malloc's bytes in use, mallinfo2) and to the resident memory: "first_heap", "first_rss"
// (the library's pages included), and per further instance "heap" and "rss", "heap" split into
// "heap_open" up to the resume (the document, the host parameters, the editor object) and
// "heap_engine" from the resume through the first block (the engine with its modules and their
// buffers). Target: under 1 MB per further instance beyond the engine's own buffers.
// Both run each iteration in a child process of their own (a library that ran an instance stays
// loaded: its thread-local destructors keep it until the thread that ran them ends), so they run
// first, before anything has loaded the library into this process.
// BM_DefaultPluginFurtherInstance: one more instance beside one already running; the library
// stays loaded. Target: under 10 ms.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/vst_host/vst_host.h"

namespace plugin_instances_bench {
namespace {

using wv::vsthost::HostedPlugin;

constexpr int kHostBlock = 512;
constexpr int kFurther = 8;

// Loaded and opened, not yet resumed.
std::unique_ptr<HostedPlugin> Open(std::string* error) {
  auto plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, error);
  if (plugin == nullptr) return nullptr;
  plugin->Open();
  plugin->SetSampleRate(44100.0);
  plugin->SetBlockSize(kHostBlock);
  return plugin;
}

// Resumed and one block run.
void FirstBlock(HostedPlugin& plugin, std::vector<float>& buffer) {
  plugin.Resume();
  std::vector<float*> outputs(static_cast<std::size_t>(plugin.NumOutputs()), buffer.data());
  plugin.ProcessBlock({}, outputs, kHostBlock);
}

std::unique_ptr<HostedPlugin> Start(std::string* error, std::vector<float>& buffer) {
  auto plugin = Open(error);
  if (plugin != nullptr) FirstBlock(*plugin, buffer);
  return plugin;
}

bool LibraryLoaded() {
  void* handle = ::dlopen(WAVORIC_DEFAULT_PLUGIN_PATH, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

double HeapBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Runs `measure` in a child process and answers the numbers it gives (empty when it failed: it
// answers false or the child dies).
template <std::size_t N, typename Measure>
std::vector<double> InChild(Measure measure) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::array<double, N> numbers{};
    if (measure(numbers) && ::write(pipe_ends[1], numbers.data(), sizeof numbers) ==
                                static_cast<ssize_t>(sizeof numbers)) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  ::close(pipe_ends[1]);
  std::array<double, N> numbers{};
  const bool read = child > 0 && ::read(pipe_ends[0], numbers.data(), sizeof numbers) ==
                                     static_cast<ssize_t>(sizeof numbers);
  ::close(pipe_ends[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (!read) return {};
  return {numbers.begin(), numbers.end()};
}

void BM_DefaultPluginFirstInstance(benchmark::State& state) {
  if (LibraryLoaded()) {
    state.SkipWithError("the library is loaded already: run this benchmark first");
    return;
  }
  for (auto _ : state) {
    const std::vector<double> seconds = InChild<1>([](std::array<double, 1>& out) {
      std::vector<float> buffer(kHostBlock);
      std::string error;
      const auto start = std::chrono::steady_clock::now();
      auto plugin = Start(&error, buffer);
      out[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return plugin != nullptr;
    });
    if (seconds.empty()) {
      state.SkipWithError("the instance did not start");
      return;
    }
    state.SetIterationTime(seconds[0]);
  }
}
BENCHMARK(BM_DefaultPluginFirstInstance)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DefaultPluginInstanceMemory(benchmark::State& state) {
  if (LibraryLoaded()) {
    state.SkipWithError("the library is loaded already: run this benchmark first");
    return;
  }
  enum { kFirstHeap, kFirstRss, kHeapOpen, kHeapEngine, kRss, kCount };
  std::vector<double> sums(kCount, 0.0);
  for (auto _ : state) {
    const std::vector<double> numbers = InChild<kCount>([](std::array<double, kCount>& out) {
      std::vector<float> buffer(kHostBlock);
      std::string error;
      const double heap_start = HeapBytes();
      const double rss_start = ResidentBytes();
      auto first = Start(&error, buffer);
      if (first == nullptr) return false;
      out[kFirstHeap] = HeapBytes() - heap_start;
      out[kFirstRss] = ResidentBytes() - rss_start;
      std::vector<std::unique_ptr<HostedPlugin>> further;
      const double rss_before = ResidentBytes();
      for (int i = 0; i < kFurther; ++i) {
        const double before = HeapBytes();
        auto plugin = Open(&error);
        if (plugin == nullptr) return false;
        const double opened = HeapBytes();
        FirstBlock(*plugin, buffer);
        out[kHeapOpen] += (opened - before) / kFurther;
        out[kHeapEngine] += (HeapBytes() - opened) / kFurther;
        further.push_back(std::move(plugin));
      }
      out[kRss] = (ResidentBytes() - rss_before) / kFurther;
      return true;
    });
    if (numbers.empty()) {
      state.SkipWithError("the instances did not start");
      return;
    }
    for (int k = 0; k < kCount; ++k) sums[k] += numbers[k];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_heap"] = sums[kFirstHeap] / n;
  state.counters["first_rss"] = sums[kFirstRss] / n;
  state.counters["heap_open"] = sums[kHeapOpen] / n;
  state.counters["heap_engine"] = sums[kHeapEngine] / n;
  state.counters["heap"] = (sums[kHeapOpen] + sums[kHeapEngine]) / n;
  state.counters["rss"] = sums[kRss] / n;
}
BENCHMARK(BM_DefaultPluginInstanceMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DefaultPluginFurtherInstance(benchmark::State& state) {
  std::vector<float> buffer(kHostBlock);
  std::string error;
  auto first = Start(&error, buffer);
  if (first == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    auto plugin = Start(&error, buffer);
    if (plugin == nullptr) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.PauseTiming();
    plugin.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DefaultPluginFurtherInstance)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plugin_instances_bench
