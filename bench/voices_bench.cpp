// What voices cost while they sleep: one graph (note source -> per-voice shaper -> voice
// combiner -> sink) run with one voice playing, built once with a single voice and once with 128
// voices of which 127 sleep. Target: the 128-voice graph costs under 1% more per block than the
// single-voice one (sleeping voices are off the run list and their combiner inputs are folded
// into a constant).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/module_registry.h"
#include "engine/samp_block.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"

namespace {

class BenchNoteSource : public ug_base {
 public:
  BenchNoteSource() { flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC | UGF_CLONED; }
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<BenchNoteSource>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    GetPlug(0)->GetSampleBlock()->SetAll(0.0f);
    GetPlug(0)->SetState(0, ST_STATIC);
    SetProcess(&BenchNoteSource::Stream);
    return 0;
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_NOTE_ON) {
      increment = static_cast<float>(e->parm1) / 12800.0f;
      GetPlug(0)->SetState(e->timeStamp, ST_RUN);
    } else if (e->eventType == UET_NOTE_OFF) {
      increment = 0.0f;
      GetPlug(0)->SetState(e->timeStamp, ST_STATIC);
    } else {
      ug_base::HandleEvent(e);
    }
  }
  // A sawtooth: some work per sample.
  void Stream(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) {
      phase += increment;
      if (phase >= 1.0f) phase -= 1.0f;
      out_[i] = phase;
    }
  }

 private:
  float* out_ = nullptr;
  float phase = 0.0f;
  float increment = 0.0f;
};

class BenchShaper : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<BenchShaper>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"", 0, u"",
                                                     &in_));
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"Out", DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                     &out_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&BenchShaper::Shape);
    return 0;
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type state) override {
    GetPlug(1)->SetState(time, state);
  }
  void Shape(int offset, int count) {
    for (int i = offset; i < offset + count; ++i)
      out_[i] = in_[i] * (1.5f - 0.5f * in_[i] * in_[i]);
  }

 private:
  float* in_ = nullptr;
  float* out_ = nullptr;
};

class BenchSink : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"",
                                                     IO_LINEAR_INPUT, u"", &in_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&BenchSink::Sum);
    return 0;
  }
  void Sum(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) total += in_[i];
  }
  float total = 0.0f;

 private:
  float* in_ = nullptr;
};

template <typename T>
T* Add(ug_container& c, std::unique_ptr<T> module) {
  T* raw = module.get();
  c.AddModule(std::move(module));
  raw->SetupFromModuleInfo(nullptr);
  return raw;
}

void RunVoices(benchmark::State& state, int voices) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetBlockSize(96);
  {
    ug_container root(&registry);
    root.master = &engine;
    auto* source = Add(root, std::make_unique<BenchNoteSource>());
    auto* shaper = Add(root, std::make_unique<BenchShaper>());
    ug_base* combiner = root.CreateModule(u"Voice Combiner");
    auto* sink = Add(root, std::make_unique<BenchSink>());
    ug_base::ConnectPlugs(source->GetPlug(0), shaper->GetPlug(0));
    ug_base::ConnectPlugs(shaper->GetPlug(1), combiner->GetPlug(1));
    ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    engine.Start(&root);  // opens the container and every voice
    engine.SetRunning(true);
    engine.ProcessBlock(96 * 4);  // every voice falls asleep
    root.NoteOn(engine.GetNow(), 60, 100, VoiceList::kSoftSteal);
    engine.ProcessBlock(96 * 4);
    for (auto _ : state) engine.ProcessBlock(512);
    benchmark::DoNotOptimize(sink->total);
    state.counters["voices"] = root.GetVoiceCount();
    engine.SetRunning(false);
    root.Close();
  }
}

void BM_OneActiveVoiceOfOne(benchmark::State& state) { RunVoices(state, 1); }
BENCHMARK(BM_OneActiveVoiceOfOne);

void BM_OneActiveVoiceOf128(benchmark::State& state) { RunVoices(state, 128); }
BENCHMARK(BM_OneActiveVoiceOf128);

}  // namespace
