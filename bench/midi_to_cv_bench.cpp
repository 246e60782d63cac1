// What "Midi to CV" costs: 16 voices in one container at 44.1 kHz, MIDI from a small source wired
// to every clone (as a design wires "MIDI In"), the voices freed by hand between notes as their
// monitors would free them.
// - BM_MidiToCvVoicesAsleep: no notes, every voice free, the engine running 512-sample host
//   blocks: ns per voice-sample of the engine's blocks with 16 sleeping voices. Target: nothing
//   measurable.
// - BM_MidiToCvHeldNotesAsleep: every voice holding a note (gate high, pitch and velocity
//   static): the same. Target: nothing measurable.
// - BM_MidiToCvNoteOn: one note-on at the start of a 64-sample host block, decoded by the master,
//   given a voice by the voice list and turned into that voice's gate (3 samples later), pitch
//   and velocity: the time of that block less the time of an idle block. Target: under 1 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/fpu.h"
#include "engine/interface_object.h"
#include "engine/midi_buffer.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_to_cv.h"

namespace midi_to_cv_bench {
namespace {

constexpr int kVoices = 16;
constexpr float kRate = 44100.0f;

// Sends MIDI between blocks to every module wired to its output; sleeps otherwise.
class MidiSource : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(&out_, VariableType::MidiOutput, u"Out",
                                                     DR_OUT, DT_MIDI, u""));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&MidiSource::SleepProcess);
    return 0;
  }
  void Send(SampleTime time, std::uint8_t status, int d1, int d2) {
    out_.Send(time,
              status | static_cast<std::uint32_t>(d1) << 8 | static_cast<std::uint32_t>(d2) << 16);
  }

 private:
  midi_output out_;
};

// 16 voices of "Midi to CV" fed by a MIDI source, every voice free, the engine running.
struct Synth {
  explicit Synth(int host_block) : root(&registry) {
    RegisterBuiltInModulesInto(registry, {});
    engine.SetBlockSize(host_block);
    engine.SetSampleRate(kRate);
    root.master = &engine;
    auto owned = std::make_unique<MidiSource>();
    source = owned.get();
    root.AddModule(std::move(owned));
    source->SetupFromModuleInfo(nullptr);
    master = root.CreateModule(u"Midi to CV");
    ug_base::ConnectPlugs(source->GetPlug(0), master->GetPlug(ug_midi_to_cv::kMidiIn));
    kit::PinList declared;
    master->ListInterface(declared);
    for (std::size_t p = 0; p < declared.size(); ++p) {
      UPlug* plug = master->FindPlugById(static_cast<int>(p));
      if (plug->direction == DR_IN && plug->datatype != DT_MIDI) {
        plug->SetDefault(declared[p]->GetDefaultRef());
      }
    }
    root.SetPolyphony(kVoices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);
    engine.SetRunning(true);
    engine.ProcessBlock(host_block);
    FreeVoices();
    engine.ProcessBlock(4 * host_block);
  }
  ~Synth() {
    engine.SetRunning(false);
    root.Close();
  }
  // What a voice's monitor does once the voice is released and silent.
  void FreeVoices() {
    for (const auto& v : root.voices) root.OnSuspendVoice(v.get(), engine.GetNow(), v->noteSerial);
  }
  int Awake() const {
    int awake = 0;
    for (const auto& v : root.voices) awake += v->noteReceiver->suspended ? 0 : 1;
    return awake;
  }

  ScopedFpuGuard fpu;  // as every caller of the engine's block
  ModuleDatabase registry;
  WvAudioMaster engine;
  ug_container root;
  MidiSource* source = nullptr;
  ug_base* master = nullptr;
};

void RunAsleep(benchmark::State& state, bool held) {
  constexpr int kHostBlock = 512;
  Synth synth(kHostBlock);
  if (held) {
    for (int i = 0; i < kVoices; ++i) synth.source->Send(synth.engine.GetNow(), 0x90, 40 + i, 100);
    synth.engine.ProcessBlock(4 * kHostBlock);
  }
  for (auto _ : state) synth.engine.ProcessBlock(kHostBlock);
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kVoices * kHostBlock,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["awake_voices"] = synth.Awake();
}

void BM_MidiToCvVoicesAsleep(benchmark::State& state) { RunAsleep(state, false); }
BENCHMARK(BM_MidiToCvVoicesAsleep);

void BM_MidiToCvHeldNotesAsleep(benchmark::State& state) { RunAsleep(state, true); }
BENCHMARK(BM_MidiToCvHeldNotesAsleep);

void BM_MidiToCvNoteOn(benchmark::State& state) {
  constexpr int kHostBlock = 64;
  Synth synth(kHostBlock);
  using Clock = std::chrono::steady_clock;
  int key = 0;
  double idle_total = 0.0;
  for (auto _ : state) {
    const auto idle_start = Clock::now();
    synth.engine.ProcessBlock(kHostBlock);
    const auto note_start = Clock::now();
    synth.source->Send(synth.engine.GetNow(), 0x90, 40 + key, 100);
    synth.engine.ProcessBlock(kHostBlock);
    const auto note_end = Clock::now();
    const double idle = std::chrono::duration<double>(note_start - idle_start).count();
    const double note = std::chrono::duration<double>(note_end - note_start).count();
    idle_total += idle;
    state.SetIterationTime(note > idle ? note - idle : 0.0);

    // Release the note and free its voice, as the voice's monitor would (not timed).
    synth.source->Send(synth.engine.GetNow(), 0x80, 40 + key, 0);
    synth.engine.ProcessBlock(4 * kHostBlock);
    synth.FreeVoices();
    key = (key + 5) % 48;
  }
  state.counters["idle_block_ns"] = idle_total * 1e9 / static_cast<double>(state.iterations());
  state.counters["awake_voices"] = synth.Awake();
}
BENCHMARK(BM_MidiToCvNoteOn)->UseManualTime();

}  // namespace

}  // namespace midi_to_cv_bench
