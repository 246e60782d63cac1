// The group roads of "Oscillator", "ADSR" and "VCA": each in every voice of a container, fed by a
// polyphonic source and summed by the voice combiner, every voice playing, the module with a
// clone in every voice (checked). Reported as ns per voice-sample of the whole graph (source and
// combiner included); 512-sample host blocks
// (sub-blocks of 128). The last argument is the road: 0 one clone at a time, 1 lanes of 4
// (SSE2), 2 lanes of 8 (AVX2). Targets on the group road at 16 voices: Saw with a held pitch
// under 2 ns, with a streaming pitch under 1.5 ns; an ADSR in a ramp under 0.7 ns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/voice_rig.h"
#include "engine/fpu.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "kit/module_kit.h"
#include "modules/built_in_modules.h"
#include "tests/support/test_modules.h"

namespace voice_groups_bench {
namespace {

constexpr int kHostBlock = 512;

// A polyphonic source: from a note-on "Held" holds the key's pitch and "Gate" 1 V; "Streaming"
// streams the key's pitch with a slight vibrato (a block written once, no work per sample).
class VoiceSource : public ug_base {
 public:
  VoiceSource() { flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC | UGF_CLONED; }
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<VoiceSource>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    for (auto [name, block] :
         {std::pair{u"Held", &held_}, {u"Streaming", &streaming_}, {u"Gate", &gate_}}) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       name, DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                       block));
    }
  }
  int Open() override {
    ug_base::Open();
    for (int p = 0; p < 3; ++p) {
      GetPlug(p)->GetSampleBlock()->SetAll(0.0f);
      GetPlug(p)->SetState(0, ST_STATIC);
    }
    SetProcess(&ug_base::ProcessNothing);
    return 0;
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType != UET_NOTE_ON) {
      ug_base::HandleEvent(e);
      return;
    }
    const float pitch = 0.4f + 0.01f * static_cast<float>(e->parm1 % 24);
    for (int i = 0; i < BlockSize(); ++i) {
      held_[i] = pitch;
      gate_[i] = 0.1f;
      streaming_[i] = pitch + 0.002f * std::sin(0.05f * static_cast<float>(i));
    }
    GetPlug(0)->SetState(e->timeStamp, ST_STATIC);
    GetPlug(1)->SetState(e->timeStamp, ST_RUN);
    GetPlug(2)->SetState(e->timeStamp, ST_STATIC);
  }

 private:
  float* held_ = nullptr;
  float* streaming_ = nullptr;
  float* gate_ = nullptr;
};

// Gives every unwired input of the module its declared default, or the text in `values`.
void GiveDefaults(ug_base* module, const std::vector<std::pair<int, std::u16string>>& values,
                  const std::vector<int>& wired) {
  kit::PinList declared;
  module->ListInterface(declared);
  for (std::size_t p = 0; p < declared.size(); ++p) {
    const int pin = static_cast<int>(p);
    if (declared[p]->GetDirection() != DR_IN ||
        std::find(wired.begin(), wired.end(), pin) != wired.end()) {
      continue;
    }
    std::u16string text = declared[p]->GetDefaultRef();
    for (const auto& [id, value] : values) {
      if (id == pin) text = value;
    }
    module->FindPlugById(pin)->SetDefault(text);
  }
}

// Builds the voice with `build` (which adds the module and wires it from the source, answering
// its output), plays every voice and measures.
void RunVoices(benchmark::State& state, int voices, int road,
               const std::function<UPlug*(ug_container&, VoiceSource*)>& build) {
  if (road == 2 && !ProcessorHasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {});
  WvAudioMaster engine;
  engine.SetLaneMode(road == 0 ? LaneMode::kPerClone
                               : (road == 1 ? LaneMode::kSse2 : LaneMode::kAvx2));
  engine.SetBlockSize(kHostBlock);
  {
    ug_container root(&registry);
    root.master = &engine;
    auto* source = wvtest::AddModule(root, std::make_unique<VoiceSource>());
    UPlug* out = build(root, source);
    ug_base* combiner = root.CreateModule(u"Voice Combiner");
    auto* sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
    ug_base::ConnectPlugs(out, combiner->GetPlug(1));
    ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
    root.SetPolyphony(voices);
    root.SetPolyphonyReserve(0);
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    if (!voice_rig::HasClonePerVoice(state, out->owner, voices)) return;
    engine.Start(&root);
    engine.SetRunning(true);
    ScopedFpuGuard fpu;  // as every caller of the engine's block
    engine.ProcessBlock(kHostBlock * 2);
    for (int key = 0; key < voices; ++key) {
      root.NoteOn(engine.GetNow(), 40 + key, 100, VoiceList::kSoftSteal);
    }
    engine.ProcessBlock(kHostBlock * 4);  // past the table fades of the first notes
    for (auto _ : state) engine.ProcessBlock(kHostBlock);
    benchmark::DoNotOptimize(sink->total);
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        static_cast<double>(voices) * kHostBlock * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine.SetRunning(false);
    root.Close();
  }
}

// Args: waveform (1 Saw, 4 Pulse), pitch streams, voices, road.
void BM_OscillatorVoices(benchmark::State& state) {
  const int waveform = static_cast<int>(state.range(0));
  const bool streams = state.range(1) != 0;
  RunVoices(
      state, static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
      [&](ug_container& root, VoiceSource* source) {
        ug_base* osc = root.CreateModule(u"Oscillator");
        ug_base::ConnectPlugs(source->GetPlug(streams ? 1 : 0), osc->GetPlug(0));
        GiveDefaults(osc, {{2, std::u16string(1, static_cast<char16_t>(u'0' + waveform))}}, {0});
        return osc->GetPlug(3);
      });
}
BENCHMARK(BM_OscillatorVoices)
    ->ArgNames({"waveform", "pitch_streams", "voices", "road"})
    ->ArgsProduct({{1}, {0, 1}, {16}, {0, 1, 2}})
    ->ArgsProduct({{4}, {0}, {16}, {0, 1, 2}});

// Every envelope in an attack at 20 V (it lasts hours), all pins held: a counted ramp.
void BM_AdsrRampVoices(benchmark::State& state) {
  RunVoices(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
            [](ug_container& root, VoiceSource* source) {
              ug_base* adsr = root.CreateModule(u"ADSR");
              ug_base::ConnectPlugs(source->GetPlug(2), adsr->GetPlug(0));
              GiveDefaults(adsr, {{1, u"20"}}, {0});
              return adsr->GetPlug(6);
            });
}
BENCHMARK(BM_AdsrRampVoices)->ArgNames({"voices", "road"})->ArgsProduct({{16}, {0, 1, 2}});

// A streaming signal times a streaming volume; curve 2 Linear, 1 Exponential (a table).
void BM_VcaVoices(benchmark::State& state) {
  const int curve = static_cast<int>(state.range(0));
  RunVoices(
      state, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
      [curve](ug_container& root, VoiceSource* source) {
        ug_base* vca = root.CreateModule(u"VCA");
        ug_base::ConnectPlugs(source->GetPlug(1), vca->GetPlug(0));
        ug_base::ConnectPlugs(source->GetPlug(1), vca->GetPlug(1));
        GiveDefaults(vca, {{3, std::u16string(1, static_cast<char16_t>(u'0' + curve))}}, {0, 1});
        return vca->GetPlug(2);
      });
}
BENCHMARK(BM_VcaVoices)
    ->ArgNames({"curve", "voices", "road"})
    ->ArgsProduct({{2, 1}, {16}, {0, 1, 2}});

}  // namespace

}  // namespace voice_groups_bench
