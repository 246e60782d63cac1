// What the "VST Plugin" design object costs beyond the plug-ins it hosts:
// - a design holding two hosted plug-ins (Debian's Kars and MaGigaverb) read by the effect, less
//   what loading and unloading the two plug-ins alone costs (target: at most 20 ms beyond);
// - a bank of 128 programs of 100 values of the tests' plug-in saved to an .fxb file and loaded
//   again (target: at most 5 ms for both);
// - one idle pass of the design object while the plug-in's editor is open, less the plug-in's own
//   idle calls (target: at most 20 us beyond).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/test_plugin_rig.h"
#include "engine/module_registry.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "platform/text/codepage.h"
#include "platform/vst2/aeffect.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "tests/shell/panel_designs.h"

namespace vst_design_bench {
namespace {

namespace fs = std::filesystem;
namespace vst = wv::vst2;
using Clock = std::chrono::steady_clock;

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
constexpr const char* kGigaverb = "/usr/lib/vst/MaGigaverb-vst.so";

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times of the whole step and of the plug-in's own part of it, summed over the iterations; the
// iteration's time is the whole step's.
struct Split {
  double whole = 0.0;
  double own = 0.0;
  void Add(benchmark::State& state, Clock::time_point start, Clock::time_point middle,
           Clock::time_point end) {
    whole += Seconds(middle - start);
    own += Seconds(end - middle);
    state.SetIterationTime(Seconds(middle - start));
  }
  // Averages as counters: `whole`, `own` and what the step costs beyond the plug-in, in `scale`
  // units of a second.
  void Report(benchmark::State& state, const char* whole_name, const char* own_name,
              const char* beyond_name, double scale) const {
    const double n = static_cast<double>(state.iterations());
    state.counters[whole_name] = whole / n * scale;
    state.counters[own_name] = own / n * scale;
    state.counters[beyond_name] = (whole - own) / n * scale;
  }
};

// The top container holding one "VST Plugin" per stored file name.
std::vector<std::uint8_t> TwoPluginDesign() {
  RegisterPluginTypes();
  wvtest::panel_designs::Writer d;
  std::vector<wvtools::Writes> children;
  int handle = 5000;
  for (const char16_t* name : {u"Kars-vst.so", u"MaGigaverb-vst.so"}) {
    wvtools::VstPluginRecord record;
    record.file_name = name;
    const std::vector<wvtools::Writes> plugs = d.Plugs(u"VST Plugin", {});
    const wvtools::Writes doc_ob = d.DocOb(u"VST Plugin", handle++);
    children.push_back([&d, plugs, doc_ob, record] {
      wvtools::WriteVstPlugin(d.w, wvtest::TreeWriter::kVersion, doc_ob, plugs, record);
    });
  }
  return d.Finish(d.Container(u"Top", children));
}

class NoHost final : public VST_HostApp {
 public:
  void RequestIdle() override {}
  void StopIdle() override {}
  void ProcessEvents(const vst::VstEvents*) override {}
  const vst::VstTimeInfo* GetTime(int) override { return &time_; }
  int GetSampleRate() override { return 44100; }
  int GetBlockSize() override { return 96; }
  int OpenFileSelector(bool, std::u16string_view, std::u16string*) override { return 0; }

 private:
  vst::VstTimeInfo time_{};
};

void BM_TwoHostedPluginsDesignLoad(benchmark::State& state) {
  if (!fs::exists(kKars) || !fs::exists(kGigaverb)) {
    state.SkipWithError("dpf-plugins-vst is not installed");
    return;
  }
  for (const char* path : {kKars, kGigaverb}) {
    GetModuleDatabase().AddModuleFile(wv::Utf8ToUtf16(path));
  }
  const std::vector<std::uint8_t> design = TwoPluginDesign();
  Split split;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    bool failed = true;
    auto* effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    vst::AEffect* a = effect->GetAEffect();
    a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
    const Clock::time_point loaded = Clock::now();
    // The two plug-ins loaded and unloaded on their own.
    NoHost host;
    for (const char* path : {kKars, kGigaverb}) {
      VstHostedPlugin plugin(&host);
      plugin.Load(wv::Utf8ToUtf16(path));
      plugin.Unload();
    }
    split.Add(state, start, loaded, Clock::now());
  }
  split.Report(state, "design_ms", "plugins_ms", "beyond_ms", 1e3);
}
BENCHMARK(BM_TwoHostedPluginsDesignLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

// The tests' plug-in with 128 programs of 100 parameters, loaded into a design object.
struct BankRig {
  explicit BankRig(const wvtest::TestPluginBehaviour& behaviour) {
    ok = control.Configure(behaviour) && module.LocateAndLoad(Name());
  }
  static std::u16string Name() {
    static const bool listed = [] {
      GetModuleDatabase().AddModuleFile(wv::Utf8ToUtf16(WAVORIC_TEST_VST_PLUGIN));
      return true;
    }();
    (void)listed;
    return wv::Utf8ToUtf16(fs::path(WAVORIC_TEST_VST_PLUGIN).filename().string());
  }
  wvbench::TestPluginControl control;
  Ctl_VST_Plugin module;
  bool ok = false;
};

void BM_HostedBankSaveAndLoad(benchmark::State& state) {
  wvtest::TestPluginBehaviour behaviour;
  behaviour.numPrograms = 128;
  behaviour.numParams = 100;
  behaviour.programState = true;
  BankRig rig(behaviour);
  if (!rig.ok) {
    state.SkipWithError("the tests' plug-in did not load");
    return;
  }
  const fs::path file =
      fs::temp_directory_path() / ("wv-bench-bank-" + std::to_string(::getpid()) + ".fxb");
  const std::u16string path = wv::Utf8ToUtf16(file.string());
  for (auto _ : state) {
    rig.module.SaveFxPlain(false, path);
    rig.module.LoadFxPlain(false, path);
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
  fs::remove(file);
}
BENCHMARK(BM_HostedBankSaveAndLoad)->Unit(benchmark::kMillisecond);

// One idle pass of the design object with the plug-in's editor open (the plug-in's effEditIdle,
// and effIdle while it asks), against those calls made on the plug-in directly.
void BM_HostedEditorIdlePass(benchmark::State& state) {
  wvtest::TestPluginBehaviour behaviour;
  behaviour.hasEditor = true;
  behaviour.needIdleOnOpen = true;
  behaviour.idleAnswer = 1;
  BankRig rig(behaviour);
  if (!rig.ok || rig.module.Plugin().EditOpen(0x1234) == 0) {
    state.SkipWithError("the tests' plug-in did not open its editor");
    return;
  }
  const bool asks = rig.module.Plugin().NeedIdle();
  Split split;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(rig.module.OnIdle());
    const Clock::time_point done = Clock::now();
    rig.module.Plugin().Dispatch(vst::effEditIdle);
    if (asks) rig.module.Plugin().Dispatch(vst::effIdle);
    split.Add(state, start, done, Clock::now());
  }
  split.Report(state, "pass_us", "plugin_us", "beyond_us", 1e6);
  rig.module.Plugin().EditClose();
}
BENCHMARK(BM_HostedEditorIdlePass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vst_design_bench
