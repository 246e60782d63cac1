// What "VST Plugin" costs beyond the plug-in it hosts: the test plug-in, set to do nothing in its
// calls, stereo in and out, 96-sample sub-blocks. Targets: at most 0.5 ns a sample beyond the
// plug-in's own calls in the direct routine (copies of the inputs included), 2 ns in the staged
// one ("Data Alignment Fix"); a MIDI event into the plug-in (from the module's queue through the
// ring to effProcessEvents) at most 30 ns; a plug-in flooding "MIDI Out" well inside real time.
// The module never sleeps: a plug-in's output is no function of its inputs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/module_rig.h"
#include "bench/test_plugin_rig.h"
#include "engine/fpu.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "platform/text/codepage.h"
#include "tests/support/test_vst_plugin.h"

namespace vst_plugin_bench {
namespace {

using namespace wv::vst2;

constexpr int kBlock = wvbench::ModuleRig::kBlock;

class Host final : public VST_HostApp {
 public:
  void RequestIdle() override {}
  void StopIdle() override {}
  void ProcessEvents(const VstEvents* events) override {
    if (module != nullptr) module->ReceiveFromPlugin(events);
  }
  const VstTimeInfo* GetTime(int) override { return &time; }
  int GetSampleRate() override { return 44100; }
  int GetBlockSize() override { return kBlock; }
  int OpenFileSelector(bool, std::u16string_view, std::u16string*) override { return 0; }
  VstHostedPlugin plugin{this};
  ug_vst_plugin* module = nullptr;
  VstTimeInfo time{};
};

// The module as the design object builds it: stereo in and out, the options last. The plug-in
// does nothing in its calls unless a behaviour is given; `midi_to_filter` wires "MIDI Out" to a
// "MIDI Filter".
class Rig {
 public:
  explicit Rig(bool staged, const wvtest::TestPluginBehaviour* given = nullptr,
               bool midi_to_filter = false) {
    RegisterHostingModules(rig_.registry);
    wvtest::TestPluginBehaviour behaviour;
    behaviour.doNothing = true;
    if (given != nullptr) behaviour = *given;
    ok_ = control_.Configure(behaviour) &&
          host_.plugin.Load(wv::Utf8ToUtf16(WAVORIC_TEST_VST_PLUGIN)) == 0;
    if (!ok_) return;
    std::vector<wvtest::ModuleBench::DesignPin> pins = {
        {DR_IN, DT_MIDI, true, ug_vst_plugin::kMidiIn},
        {DR_IN, DT_ENUM, true, ug_vst_plugin::kChannel},
        {DR_OUT, DT_MIDI, true, ug_vst_plugin::kMidiOut},
    };
    for (int i = 0; i < 2; ++i) pins.push_back({DR_IN, DT_AUDIO, true, ug_vst_plugin::kSignalIn});
    for (int i = 0; i < 2; ++i) pins.push_back({DR_OUT, DT_AUDIO, true, ug_vst_plugin::kSignalOut});
    for (int id = ug_vst_plugin::kReplacingFix; id <= ug_vst_plugin::kControlsOnPanel; ++id) {
      pins.push_back({DR_IN, DT_BOOL, true, id});
    }
    module_ = static_cast<ug_vst_plugin*>(rig_.bench.AddWithPins(u"VST Plugin", pins));
    module_->SetPlugin(&host_.plugin, nullptr);
    host_.module = module_;
    for (int i = 0; i < 2; ++i) {
      rig_.StreamInto(module_, 3 + i, [](long n) { return 0.001f * static_cast<float>(n % 1000); });
    }
    if (staged) module_->FindPlugById(ug_vst_plugin::kAlignmentFix)->SetDefault(u"1");
    if (midi_to_filter) {
      ug_base* filter = rig_.Add(u"MIDI Filter");
      ug_base::ConnectPlugs(module_->FindPlugById(ug_vst_plugin::kMidiOut), filter->GetPlug(0));
    }
    rig_.Start();
  }
  bool ok() const { return ok_; }
  WvAudioMaster& engine() { return rig_.engine; }
  ug_vst_plugin* module() { return module_; }
  VstHostedPlugin& plugin() { return host_.plugin; }

 private:
  wvbench::TestPluginControl control_;
  Host host_;
  wvbench::ModuleRig rig_;  // after the host: the modules close before the plug-in goes
  ug_vst_plugin* module_ = nullptr;
  bool ok_ = false;
};

using Clock = std::chrono::steady_clock;

// The plug-in's own calls of one sub-block, straight through the wrapper: ns a sample.
double PluginAloneNsPerSample(VstHostedPlugin& plugin) {
  std::vector<float> buffers(4 * kBlock, 0.0f);
  float* inputs[] = {buffers.data(), buffers.data() + kBlock};
  float* outputs[] = {buffers.data() + 2 * kBlock, buffers.data() + 3 * kBlock};
  constexpr int kCalls = 200000;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    plugin.ProcessReplacing(inputs, outputs, kBlock);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls / kBlock;
}

// The module's processing routine over one sub-block: ns a sample, and beyond the plug-in's own
// calls (`beyond_ns_per_sample`). staged: 0 direct, 1 "Data Alignment Fix".
void BM_VstPluginModule(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  if (!rig.ok()) {
    state.SkipWithError("the test plug-in is not built (build the tests)");
    return;
  }
  ScopedFpuGuard fpu;
  const double alone = PluginAloneNsPerSample(rig.plugin());
  const ug_base::ProcessFunction process = rig.module()->GetProcess();
  const auto start = Clock::now();
  for (auto _ : state) {
    (rig.module()->*process)(0, kBlock);
    benchmark::ClobberMemory();
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations()) / kBlock;
  state.counters["ns_per_sample"] = ns;
  state.counters["plugin_ns_per_sample"] = alone;
  state.counters["beyond_ns_per_sample"] = ns - alone;
}
BENCHMARK(BM_VstPluginModule)->ArgName("staged")->Arg(0)->Arg(1);

// One MIDI event into the plug-in: a sub-block with a note in the module's queue against one
// without, less what queueing the note costs its sender (`post_ns`): `ns_per_event` is the
// module's part, from its queue through the ring and the event list to effProcessEvents.
void BM_VstPluginMidiEvent(benchmark::State& state) {
  Rig rig(false);
  if (!rig.ok()) {
    state.SkipWithError("the test plug-in is not built (build the tests)");
    return;
  }
  ScopedFpuGuard fpu;
  ug_vst_plugin* module = rig.module();
  const int midi_in = module->FindPlugById(ug_vst_plugin::kMidiIn)->index;
  std::uint8_t note[3] = {0x90, 60, 100};
  constexpr int kQuiet = 100000;
  auto start = Clock::now();
  for (int i = 0; i < kQuiet; ++i) module->DoProcess(0, kBlock);
  const double quiet =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kQuiet;
  // What the sender pays to queue the note (and the queue to drop it): not the module's part.
  start = Clock::now();
  for (int i = 0; i < kQuiet; ++i) {
    module->PostPinEvent(module->clock + 17, midi_in, DT_MIDI, note, 3);
    module->ClearEvents();
  }
  const double post =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kQuiet;
  start = Clock::now();
  for (auto _ : state) {
    note[1] = static_cast<std::uint8_t>(40 + (note[1] + 1) % 40);
    module->PostPinEvent(module->clock + 17, midi_in, DT_MIDI, note, 3);
    module->DoProcess(0, kBlock);
  }
  const double with_event = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                            static_cast<double>(state.iterations());
  state.counters["post_ns"] = post;
  state.counters["ns_per_event"] = with_event - quiet - post;
}
BENCHMARK(BM_VstPluginMidiEvent);

// A plug-in that sends MIDI back on every call (args: events a call, SysEx bytes each or 0 for
// note-ons, and the note-ons' order: 0 all at delta 0, 1 spread in time order, 2 in reverse
// order, 3 scrambled) into a "MIDI Filter": what one sub-block of the engine costs
// (`us_per_block`; real time is 2177 us for 96 samples at 44.1 kHz), an event of it
// (`ns_per_event`, of those that passed) and what the module dropped of it
// (`dropped_per_block`), holding each sub-block to 1024 events and 65536 bytes.
void BM_VstPluginMidiFlood(benchmark::State& state) {
  wvtest::TestPluginBehaviour behaviour;
  behaviour.floodEvents = static_cast<std::int32_t>(state.range(0));
  behaviour.floodSysexBytes = static_cast<std::int32_t>(state.range(1));
  behaviour.floodOrder = static_cast<wvtest::TestPluginBehaviour::FloodOrder>(state.range(2));
  Rig rig(false, &behaviour, true);
  if (!rig.ok()) {
    state.SkipWithError("the test plug-in is not built (build the tests)");
    return;
  }
  ScopedFpuGuard fpu;
  const std::int64_t dropped_before = rig.module()->DroppedFromPlugin();
  const auto start = Clock::now();
  for (auto _ : state) rig.engine().ProcessBlock(kBlock);
  const double blocks = static_cast<double>(state.iterations());
  const double us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / blocks;
  const double dropped =
      static_cast<double>(rig.module()->DroppedFromPlugin() - dropped_before) / blocks;
  state.counters["us_per_block"] = us;
  state.counters["dropped_per_block"] = dropped;
  const double passed = static_cast<double>(state.range(0)) - dropped;
  state.counters["ns_per_event"] = passed > 0 ? us * 1000.0 / passed : 0.0;
}
BENCHMARK(BM_VstPluginMidiFlood)
    ->ArgNames({"events", "sysex_bytes", "order"})
    ->Args({1024, 0, 0})
    ->Args({1024, 0, 1})
    ->Args({1024, 0, 2})
    ->Args({1024, 0, 3})
    ->Args({10000, 0, 0})
    ->Args({64, 1000, 0})
    ->Args({64, 1 << 20, 0})
    ->Args({1024, 1 << 20, 0});

}  // namespace
}  // namespace vst_plugin_bench
