// Dense MIDI: what one event costs as the events a block carries grow from 100 to 10,000 (a dense
// MIDI file, a controller storm, a host's note-off flush). Goal: a few microseconds an event,
// flat in the count.
// BM_DefaultPluginMidiDensity/events:E: the built default plug-in (plugin/Wavoric.so, 16 voices)
// through its VST 2 entry with the test host, 44.1 kHz, host blocks of 512 samples; each block
// carries E note events spread evenly over its frames, in time order as hosts give them: a
// note-on and its note-off in turn, the keys climbing through all 128, so voices are taken,
// released and stolen all the time. Reported: µs a block (`us_per_block`; real time is 11610 µs),
// the events of a block the plug-in keeps and plays (`events_played`: those beyond the room it
// keeps for one block are dropped, so 10,000 given play fewer) and µs an event played beyond a
// block of the same plug-in without events (`us_per_event`). The count played is what the same
// effect built in this process keeps of the block's list (its count of dropped events).
// BM_VstPluginMidiDensity/events:E: the hosted road, "VST Plugin" on the module rig holding the
// test plug-in, which sends every event it gets back (its echo) into a "MIDI Filter": E events
// posted on "MIDI In" over each 512-sample block (sub-blocks of 96) go through the module to the
// plug-in and back out on "MIDI Out" (at most 1024 a sub-block: the budget). Reported: µs a block,
// µs an event beyond a block without events (events in and out counted), and the events back out
// dropped a block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/module_rig.h"
#include "bench/test_plugin_rig.h"
#include "engine/fpu.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/ug_vst_plugin.h"
#include "platform/text/codepage.h"
#include "platform/vst2/vst_event_list.h"
#include "tests/shell/effect_in_process.h"
#include "tests/support/test_vst_plugin.h"
#include "tools/designs/designs.h"
#include "tools/vst_host/vst_host.h"

namespace midi_density_bench {
namespace {

using Clock = std::chrono::steady_clock;
using wv::vsthost::HostedPlugin;
using wv::vsthost::TimedMidi;

constexpr int kHostBlock = 512;

// E note events over one block: note-on and note-off in turn, key k struck at event 2k and
// released at event 2k + 1, the keys climbing through all 128.
std::vector<TimedMidi> DenseNotes(int events) {
  std::vector<TimedMidi> block;
  block.reserve(static_cast<std::size_t>(events));
  for (int i = 0; i < events; ++i) {
    const auto key = static_cast<std::uint8_t>((i / 2) % 128);
    const std::int64_t frame = static_cast<std::int64_t>(i) * kHostBlock / events;
    if (i % 2 == 0) {
      block.push_back({frame, {0x90, key, 100}});
    } else {
      block.push_back({frame, {0x80, key, 0}});
    }
  }
  return block;
}

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// How many of `notes` the default instrument keeps for one block and plays: the same effect made
// in this process from the design's bytes, given the list once.
std::int64_t EventsPlayed(const std::vector<TimedMidi>& notes) {
  wvtest::EffectInProcess effect(&wvtest::VersionOnlyHost, wvdesigns::DefaultDesign());
  if (effect.Failed()) return 0;
  effect.Start(44100.0f, kHostBlock);
  wv::vst2::VstEventList list(static_cast<int>(notes.size()));
  for (const TimedMidi& note : notes) {
    list.Add(static_cast<std::int32_t>(note.frame), note.bytes.data(),
             static_cast<int>(note.bytes.size()));
  }
  const std::int64_t dropped = effect.Effect().KeptHostEvents().DroppedEvents();
  effect.Call(wv::vst2::effProcessEvents, 0, 0, list.Block());
  return list.Size() - (effect.Effect().KeptHostEvents().DroppedEvents() - dropped);
}

void BM_DefaultPluginMidiDensity(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  std::string error;
  std::unique_ptr<HostedPlugin> plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  if (plugin == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin->Open();
  plugin->SetSampleRate(44100.0);
  plugin->SetBlockSize(kHostBlock);
  plugin->Resume();
  std::vector<std::vector<float>> buffers(static_cast<std::size_t>(plugin->NumOutputs()),
                                          std::vector<float>(kHostBlock));
  std::vector<float*> outputs;
  for (auto& buffer : buffers) outputs.push_back(buffer.data());
  const std::vector<TimedMidi> notes = DenseNotes(events);
  const std::int64_t played = EventsPlayed(notes);
  if (played <= 0) {
    state.SkipWithError("the plug-in keeps none of the events");
    return;
  }
  // A block without events, once the voices have rung out: what the events are measured against.
  constexpr int kQuiet = 400;
  for (int i = 0; i < kQuiet; ++i) plugin->ProcessBlock({}, outputs, kHostBlock);
  auto start = Clock::now();
  for (int i = 0; i < kQuiet; ++i) plugin->ProcessBlock({}, outputs, kHostBlock);
  const double quiet = Microseconds(Clock::now() - start) / kQuiet;
  start = Clock::now();
  for (auto _ : state) {
    if (!plugin->ProcessBlock({}, outputs, kHostBlock, notes)) {
      state.SkipWithError("the plug-in refused a block");
      return;
    }
    benchmark::ClobberMemory();
  }
  const double block = Microseconds(Clock::now() - start) / static_cast<double>(state.iterations());
  state.counters["us_per_block"] = block;
  state.counters["events_played"] = static_cast<double>(played);
  state.counters["us_per_event"] = (block - quiet) / static_cast<double>(played);
}
BENCHMARK(BM_DefaultPluginMidiDensity)
    ->ArgName("events")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

class Host final : public VST_HostApp {
 public:
  void RequestIdle() override {}
  void StopIdle() override {}
  void ProcessEvents(const wv::vst2::VstEvents* events) override {
    if (module != nullptr) module->ReceiveFromPlugin(events);
  }
  const wv::vst2::VstTimeInfo* GetTime(int) override { return &time; }
  int GetSampleRate() override { return 44100; }
  int GetBlockSize() override { return wvbench::ModuleRig::kBlock; }
  int OpenFileSelector(bool, std::u16string_view, std::u16string*) override { return 0; }
  VstHostedPlugin plugin{this};
  ug_vst_plugin* module = nullptr;
  wv::vst2::VstTimeInfo time{};
};

void BM_VstPluginMidiDensity(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  wvbench::TestPluginControl control;
  wvtest::TestPluginBehaviour behaviour;
  behaviour.numInputs = 0;
  behaviour.numOutputs = 1;
  behaviour.midiEcho = true;
  Host host;
  wvbench::ModuleRig rig;  // after the host: the modules close before the plug-in goes
  RegisterHostingModules(rig.registry);
  if (!control.Configure(behaviour) ||
      host.plugin.Load(wv::Utf8ToUtf16(WAVORIC_TEST_VST_PLUGIN)) != 0) {
    state.SkipWithError("the test plug-in is not built (build the tests)");
    return;
  }
  const std::vector<wvtest::ModuleBench::DesignPin> pins = {
      {DR_IN, DT_MIDI, true, ug_vst_plugin::kMidiIn},
      {DR_IN, DT_ENUM, true, ug_vst_plugin::kChannel},
      {DR_OUT, DT_MIDI, true, ug_vst_plugin::kMidiOut},
      {DR_OUT, DT_AUDIO, true, ug_vst_plugin::kSignalOut},
      {DR_IN, DT_BOOL, true, ug_vst_plugin::kReplacingFix},
      {DR_IN, DT_BOOL, true, ug_vst_plugin::kAlignmentFix},
      {DR_IN, DT_BOOL, true, ug_vst_plugin::kMidiAutomation},
      {DR_IN, DT_BOOL, true, ug_vst_plugin::kControlsOnPanel},
  };
  auto* module = static_cast<ug_vst_plugin*>(rig.bench.AddWithPins(u"VST Plugin", pins));
  module->SetPlugin(&host.plugin, nullptr);
  host.module = module;
  ug_base* filter = rig.Add(u"MIDI Filter");
  ug_base::ConnectPlugs(module->FindPlugById(ug_vst_plugin::kMidiOut), filter->GetPlug(0));
  rig.Start();
  ScopedFpuGuard fpu;
  const int midi_in = module->FindPlugById(ug_vst_plugin::kMidiIn)->index;
  const std::vector<TimedMidi> notes = DenseNotes(events);
  const std::int64_t played = EventsPlayed(notes);
  if (played <= 0) {
    state.SkipWithError("the plug-in keeps none of the events");
    return;
  }
  const auto post_block = [&] {
    const SampleTime start = rig.engine.GetNow();
    for (const TimedMidi& note : notes) {
      module->PostPinEvent(start + note.frame, midi_in, DT_MIDI, note.bytes.data(), 3);
    }
  };
  constexpr int kQuiet = 400;
  auto start = Clock::now();
  for (int i = 0; i < kQuiet; ++i) rig.engine.ProcessBlock(kHostBlock);
  const double quiet = Microseconds(Clock::now() - start) / kQuiet;
  // One block to grow the pools to the flood's size.
  post_block();
  rig.engine.ProcessBlock(kHostBlock);
  const std::int64_t dropped_before = module->DroppedFromPlugin();
  start = Clock::now();
  for (auto _ : state) {
    post_block();
    rig.engine.ProcessBlock(kHostBlock);
  }
  const double blocks = static_cast<double>(state.iterations());
  const double block = Microseconds(Clock::now() - start) / blocks;
  const double dropped = static_cast<double>(module->DroppedFromPlugin() - dropped_before) / blocks;
  state.counters["us_per_block"] = block;
  state.counters["us_per_event"] = (block - quiet) / (2.0 * events - dropped);
  state.counters["dropped_back_per_block"] = dropped;
}
BENCHMARK(BM_VstPluginMidiDensity)
    ->ArgName("events")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace midi_density_bench
