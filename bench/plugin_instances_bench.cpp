// Instances of the built default plug-in (plugin/Wavoric.so) as a host makes them, through the
// test host: loaded, opened, set to 44.1 kHz and host blocks of 512, resumed (design read, engine
// built) and one block run. No editor is opened.
// BM_DefaultPluginFirstInstance: the first instance of a process, the library loaded with it
// (each iteration in a child process of its own, timed there).
// BM_DefaultPluginFurtherInstance: one more instance beside one already running; the library
// stays loaded. Target: under 10 ms.
// BM_DefaultPluginInstanceMemory: the heap (malloc's bytes in use, mallinfo2) and the resident
// memory each of 8 further instances adds, reported per instance: "heap" and "rss" in all,
// "heap_open" up to the resume (the document, the host parameters, the editor object) and
// "heap_engine" from the resume through the first block (the engine with its modules and
// buffers). Target: under 1 MB per further instance beyond the engine's own buffers.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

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

void BM_DefaultPluginFirstInstance(benchmark::State& state) {
  if (LibraryLoaded()) {
    state.SkipWithError("the library is loaded already: run this benchmark first");
    return;
  }
  for (auto _ : state) {
    // A child process per instance: a library that ran an instance stays loaded (its
    // thread-local destructors keep it until the thread that ran them ends).
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      std::vector<float> buffer(kHostBlock);
      std::string error;
      const auto start = std::chrono::steady_clock::now();
      auto plugin = Start(&error, buffer);
      double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (plugin == nullptr) seconds = -1.0;
      if (::write(pipe_ends[1], &seconds, sizeof seconds) != sizeof seconds) seconds = -1.0;
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    double seconds = -1.0;
    const bool read = child > 0 && ::read(pipe_ends[0], &seconds, sizeof seconds) ==
                                       static_cast<ssize_t>(sizeof seconds);
    ::close(pipe_ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (!read || seconds < 0.0) {
      state.SkipWithError("the instance did not start");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_DefaultPluginFirstInstance)->UseManualTime()->Unit(benchmark::kMillisecond);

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

void BM_DefaultPluginInstanceMemory(benchmark::State& state) {
  std::vector<float> buffer(kHostBlock);
  std::string error;
  auto first = Start(&error, buffer);
  if (first == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  double heap_open = 0.0;
  double heap_engine = 0.0;
  double rss = 0.0;
  bool first_round = true;
  for (auto _ : state) {
    std::vector<std::unique_ptr<HostedPlugin>> further;
    const double rss_before = ResidentBytes();
    for (int i = 0; i < kFurther; ++i) {
      const double before = HeapBytes();
      auto plugin = Open(&error);
      if (plugin == nullptr) {
        state.SkipWithError(error.c_str());
        return;
      }
      const double opened = HeapBytes();
      FirstBlock(*plugin, buffer);
      heap_open += opened - before;
      heap_engine += HeapBytes() - opened;
      further.push_back(std::move(plugin));
    }
    // Later rounds reuse the pages the first one freed.
    if (first_round) rss = (ResidentBytes() - rss_before) / kFurther;
    first_round = false;
    state.PauseTiming();
    further.clear();
    state.ResumeTiming();
  }
  const double instances = static_cast<double>(kFurther) * static_cast<double>(state.iterations());
  state.counters["heap_open"] = heap_open / instances;
  state.counters["heap_engine"] = heap_engine / instances;
  state.counters["heap"] = (heap_open + heap_engine) / instances;
  state.counters["rss"] = rss;
}
BENCHMARK(BM_DefaultPluginInstanceMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace plugin_instances_bench
