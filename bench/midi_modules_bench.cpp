// What the MIDI message modules cost. Targets: every type without traffic off the run list; a
// "MIDI Filter" decision under 50 ns a message; "Controllers" under 200 ns from a message to its
// ramp and under 1.5 ns a ramping sample; a "Drum Trigger" note-on under 1 us; "Trigger to MIDI"
// under 0.5 ns a sample scanning a streaming gate; a "MIDI Monitor" line under 2 us formatted
// and queued.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/module_rig.h"
#include "engine/fpu.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_filter.h"
#include "modules/midi/ug_midi_monitor.h"
#include "modules/signal/ug_cv_midi.h"

namespace midi_modules_bench {
namespace {

constexpr int kBlock = wvbench::ModuleRig::kBlock;

// Every type of the batch, no traffic: what a 512-sample block costs per module and sample.
void BM_MidiModulesIdle(benchmark::State& state) {
  wvbench::ModuleRig rig;
  const char16_t* types[] = {u"MIDI Filter",     u"Controllers", u"MIDI In",      u"MIDI Out",
                             u"Trigger to MIDI", u"KeyBoard",    u"MIDI Monitor", u"Drum Trigger"};
  for (const char16_t* type : types) rig.root->CreateModule(type);
  rig.MeasureAsleep(state, static_cast<int>(std::size(types)));
}
BENCHMARK(BM_MidiModulesIdle);

// One filter decision on a note-on that passes (nothing wired to "MIDI Out").
void BM_MidiFilterMessage(benchmark::State& state) {
  wvbench::ModuleRig rig;
  auto* filter = static_cast<ug_midi_filter*>(rig.root->CreateModule(u"MIDI Filter"));
  rig.Start();
  std::uint8_t note[3] = {0x91, 60, 100};
  for (auto _ : state) {
    note[1] = static_cast<std::uint8_t>((note[1] + 1) & 0x7F);
    filter->OnMidiData(3, note);
    benchmark::DoNotOptimize(note);
  }
}
BENCHMARK(BM_MidiFilterMessage);

// A control change to the start of its ramp.
void BM_ControllersMessageToRamp(benchmark::State& state) {
  wvbench::ModuleRig rig;
  auto* controllers = static_cast<ug_midi_controllers*>(rig.root->CreateModule(u"Controllers"));
  rig.Start();
  std::uint8_t cc[3] = {0xB0, 1, 0};
  for (auto _ : state) {
    cc[2] = static_cast<std::uint8_t>((cc[2] + 1) & 0x7F);
    controllers->OnMidiData(3, cc);
  }
}
BENCHMARK(BM_ControllersMessageToRamp);

// Four controllers ramping at once, per ramping sample.
void BM_ControllersRamp(benchmark::State& state) {
  wvbench::ModuleRig rig;
  auto* controllers = static_cast<ug_midi_controllers*>(rig.root->CreateModule(u"Controllers"));
  rig.Start();
  ScopedFpuGuard fpu;
  std::uint8_t value = 0;
  long ramping = 0;
  for (auto _ : state) {
    state.PauseTiming();
    value = static_cast<std::uint8_t>((value + 64) & 0x7F);
    for (std::uint8_t number = 1; number <= 4; ++number) {
      const std::uint8_t cc[3] = {0xB0, number, value};
      controllers->OnMidiData(3, cc);
    }
    state.ResumeTiming();
    for (int run = 0; run < 7; ++run) controllers->ProcessOutputs(0, kBlock);  // 672 < 735
    ramping += 4 * 7 * kBlock;
  }
  state.counters["ns_per_ramp_sample"] = benchmark::Counter(
      static_cast<double>(ramping), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ControllersRamp);

// A drum note-on from MIDI to its trigger rise, with the sub-block it plays in (the snare wired
// to a "Trigger to MIDI", which scans it in the snare's voice).
void BM_DrumTriggerNoteOn(benchmark::State& state) {
  wvbench::ModuleRig rig;
  auto* drum = static_cast<ug_drum_trigger*>(rig.root->CreateModule(u"Drum Trigger"));
  ug_base* sink = rig.root->CreateModule(u"Trigger to MIDI");
  ug_base::ConnectPlugs(drum->GetPlug(ug_drum_trigger::kSnareTrig),
                        sink->GetPlug(ug_cv_midi::kGate));
  rig.Start();
  if (drum->DrumVoice(1) != 1) state.SkipWithError("the snare has no voice");
  ScopedFpuGuard fpu;
  for (auto _ : state) {
    drum->PostEvent(rig.engine.GetNow(), UET_EVENT_MIDI, 0, 3, 0x640099 | 38 << 8);
    rig.engine.ProcessBlock(kBlock);
  }
}
BENCHMARK(BM_DrumTriggerNoteOn);

// Scanning a streaming gate that stays low.
void BM_TriggerToMidiScan(benchmark::State& state) {
  wvbench::ModuleRig rig;
  ug_base* module = rig.root->CreateModule(u"Trigger to MIDI");
  rig.StreamInto(module, ug_cv_midi::kGate, [](long n) { return -0.1f - 1e-9f * n; });
  rig.Start();
  wvbench::ModuleRig::MeasureProcess(state, module);
}
BENCHMARK(BM_TriggerToMidiScan);

// One monitor line formatted and handed to the engine's DSP-to-GUI path.
void BM_MidiMonitorLine(benchmark::State& state) {
  wvbench::ModuleRig rig;
  auto* monitor = static_cast<ug_midi_monitor*>(rig.root->CreateModule(u"MIDI Monitor"));
  rig.Start();
  const std::uint8_t cc[3] = {0xB3, 7, 100};
  for (auto _ : state) monitor->FormatMessage(3, cc);
}
BENCHMARK(BM_MidiMonitorLine);

}  // namespace
}  // namespace midi_modules_bench
