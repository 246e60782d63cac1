// The group roads of "Oscillator", the envelopes ("ADSR", "8 Stage Env", "Multistage Env" on
// the envelope base) and "VCA": voices computed side by
// side in SIMD lanes give every voice the bits of the per-clone road, with notes starting inside
// host blocks, releases, sleep and replays, at 1 to 128 voices, host blocks of 1, 7, 64 and 512,
// in lanes of 4 (SSE2) and of 8 (AVX2). Every case plays 1, 3, 4, 5, 8, 9 and 16 voices at each
// host block, and 17, 52, 60, 64, 65 and 128 at 512 (17 and 65 at 7 too); the sanitizer build
// plays the lane-group edges of that (wvtest::PlayedInThisBuild).
//
// Each voice: a source (gate, pitch, a modulation signal) -> "Oscillator" -> "VCA" Signal, and
// the source's gate -> "ADSR" -> "VCA" Volume; a tap after each of the three records that
// module's output per voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/interface_object.h"
#include "engine/wv_audio_master.h"
#include "kit/module_kit.h"
#include "modules/built_in_modules.h"
#include "modules/signal/envelope_segments.h"
#include "tests/support/fake_envelope_editor.h"
#include "tests/support/module_bench.h"
#include "tests/support/voice_matrices.h"
#include "tests/support/voice_script.h"

namespace voice_groups_test {

constexpr int kLength = 3600;  // samples each script runs

// A polyphonic source. From a note-on: "Gate" holds 1 V; "Pitch" holds the key's pitch, or
// streams it with a vibrato of the voice's own rate; "Mod", streaming from the start, runs a
// triangle of the voice's own rate between 0.2 and 1.3. From a note-off: "Gate" holds 0 (the
// others go on).
class VoiceSource : public ug_base {
 public:
  explicit VoiceSource(bool pitch_streams) : pitch_streams_(pitch_streams) {
    flags |= UGF_POLY_SOURCE | UGF_POLYPHONIC | UGF_CLONED;
  }
  std::unique_ptr<ug_base> Create() const override {
    return std::make_unique<VoiceSource>(pitch_streams_);
  }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    for (auto [name, block] : {std::pair{u"Gate", &gate_}, {u"Pitch", &pitch_}, {u"Mod", &mod_}}) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       name, DR_OUT, DT_AUDIO, u"0", u"", 0, u"",
                                                       block));
    }
  }
  int Open() override {
    ug_base::Open();
    for (int p = 0; p < 3; ++p) {
      GetPlug(p)->GetSampleBlock()->SetAll(0.0f);
      GetPlug(p)->SetState(0, p == 2 ? ST_RUN : ST_STATIC);
    }
    SetProcess(&VoiceSource::Write);
    return 0;
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_NOTE_ON) {
      const int key = e->parm1;
      gate_value_ = 0.1f;
      pitch_value_ = 0.3f + 0.0137f * static_cast<float>(key % 23);
      rate_ = 0.0011f * static_cast<float>(1 + key % 13);
      playing_ = true;
      GetPlug(0)->SetState(e->timeStamp, ST_STATIC);
      GetPlug(1)->SetState(e->timeStamp, pitch_streams_ ? ST_RUN : ST_STATIC);
    } else if (e->eventType == UET_NOTE_OFF) {
      gate_value_ = 0.0f;
      GetPlug(0)->SetState(e->timeStamp, ST_STATIC);
    } else {
      ug_base::HandleEvent(e);
    }
  }
  void Write(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) {
      gate_[i] = gate_value_;
      if (playing_) {
        phase_ += rate_;
        if (phase_ >= 1.0f) phase_ -= 1.0f;
      }
      const float triangle = phase_ < 0.5f ? phase_ : 1.0f - phase_;
      mod_[i] = 0.2f + 2.2f * triangle;
      pitch_[i] = pitch_streams_ ? pitch_value_ + 0.01f * (triangle - 0.25f) : pitch_value_;
    }
  }

 private:
  bool pitch_streams_;
  bool playing_ = false;
  float gate_value_ = 0.0f;
  float pitch_value_ = 0.0f;
  float rate_ = 0.0f;
  float phase_ = 0.0f;
  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* mod_ = nullptr;
};

// wvtest::Tap (it passes its input on and keeps every sample); `kind` tells the taps of the
// three modules apart.
class Tap : public wvtest::Tap {
 public:
  explicit Tap(int tapped) : wvtest::Tap(kLength), kind(tapped) {}
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<Tap>(kind); }
  const int kind;
};

struct Case {
  const char* name;
  int waveform;
  bool pitch_streams;
  bool kilohertz;
  bool width_streams;
  bool phase_mod_streams;  // "Phase Mod" from "Mod": no group form
  bool overall_streams;    // "Overall Level" of the ADSR from "Mod" (else 10 V held)
  int curve;               // "Response Curve"
  bool oscillator_groups;
  // The envelope type: every envelope on the segment machine shares its group form.
  const char16_t* envelope = u"ADSR";
};

using Note = wvtest::VoiceNote;

enum Module { kOscillator = 0, kAdsr = 1, kVca = 2, kModules = 3 };
const char* const kModuleNames[] = {"Oscillator", "ADSR", "VCA"};

struct Played {
  // [module][voice]: the module's output, by voice number.
  std::vector<std::vector<float>> out[kModules];
  std::vector<bool> asleep_before_again[kModules];
  int grouped[kModules] = {};  // clones seen in a process function with a group form
  // Runs that group calls computed, over every clone of the module (counted by the engine).
  std::int64_t grouped_runs[kModules] = {};
};

// Gives every unwired input of the module its declared default, or the text in `values`.
void GiveDefaults(wvtest::ModuleBench& bench, ug_base* module,
                  const std::map<std::u16string, std::u16string>& values,
                  const std::vector<std::u16string>& wired) {
  kit::PinList declared;
  module->ListInterface(declared);
  for (std::size_t p = 0; p < declared.size(); ++p) {
    const std::u16string& name = declared[p]->GetNameRef();
    if (declared[p]->GetDirection() != DR_IN ||
        std::find(wired.begin(), wired.end(), name) != wired.end()) {
      continue;
    }
    const auto it = values.find(name);
    bench.Pin(module, name)
        ->SetDefault(it != values.end() ? it->second : declared[p]->GetDefaultRef());
  }
}

Played Play(const Case& c, int host_block, LaneMode mode, const std::vector<Note>& notes) {
  wvtest::ModuleBench bench(host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Engine().SetLaneMode(mode);
  auto* source = bench.Add<VoiceSource>(c.pitch_streams);
  ug_base* modules[kModules] = {bench.Add(u"Oscillator"), bench.Add(c.envelope), bench.Add(u"VCA")};
  Tap* taps[kModules];
  for (int k = 0; k < kModules; ++k) taps[k] = bench.Add<Tap>(k);
  ug_base* combiner = bench.Add(u"Voice Combiner");
  auto* sink = bench.Add<wvtest::Sink>();
  ug_base* osc = modules[kOscillator];
  ug_base* adsr = modules[kAdsr];
  ug_base* vca = modules[kVca];
  std::vector<std::u16string> osc_wired = {u"Pitch"};
  bench.Connect(source->GetPlug(1), bench.Pin(osc, u"Pitch"));
  if (c.width_streams) {
    bench.Connect(source->GetPlug(2), bench.Pin(osc, u"Pulse Width"));
    osc_wired.push_back(u"Pulse Width");
  }
  if (c.phase_mod_streams) {
    bench.Connect(source->GetPlug(2), bench.Pin(osc, u"Phase Mod"));
    osc_wired.push_back(u"Phase Mod");
  }
  GiveDefaults(bench, osc,
               {{u"Waveform", std::u16string(1, static_cast<char16_t>(u'0' + c.waveform))},
                {u"Freq Scale", c.kilohertz ? u"1" : u"0"},
                {u"Pulse Width", u"3"}},
               osc_wired);
  std::vector<std::u16string> adsr_wired = {u"Gate"};
  bench.Connect(source->GetPlug(0), bench.Pin(adsr, u"Gate"));
  if (c.overall_streams) {
    bench.Connect(source->GetPlug(2), bench.Pin(adsr, u"Overall Level"));
    adsr_wired.push_back(u"Overall Level");
  }
  // Segments short enough that a released voice rests and sleeps before it is played again.
  std::map<std::u16string, std::u16string> envelope_values = {{u"Decay", u"3"}, {u"Release", u"1"}};
  for (int k = 1; k <= 8; ++k) envelope_values[u"Rate " + std::u16string(1, u'0' + k)] = u"1";
  GiveDefaults(bench, adsr, envelope_values, adsr_wired);
  if (std::u16string_view(c.envelope) == u"Multistage Env") {
    // Up to 10 V in 5 ms, down to 8 V at 12 ms and hold, down to 0 at 30 ms.
    auto* editor = bench.AttachDesignObject<wvtest::FakeEnvelopeEditor>(adsr);
    editor->SetModule(adsr);
    EnvelopeShape shape;
    shape.points = {{0.005f, 1.0f}, {0.012f, 0.8f}, {0.03f, 0.0f}};
    shape.sustain_point = 1;
    editor->Publish(BuildEnvelopeSegmentTable(shape));
  }
  GiveDefaults(bench, vca,
               {{u"Response Curve", std::u16string(1, static_cast<char16_t>(u'0' + c.curve))}},
               {u"Signal", u"Volume"});
  bench.Connect(bench.Pin(osc, u"Audio Out"), taps[kOscillator]->GetPlug(0));
  bench.Connect(bench.Pin(adsr, u"Signal Out"), taps[kAdsr]->GetPlug(0));
  bench.Connect(taps[kOscillator]->GetPlug(1), bench.Pin(vca, u"Signal"));
  bench.Connect(taps[kAdsr]->GetPlug(1), bench.Pin(vca, u"Volume"));
  bench.Connect(bench.Pin(vca, u"Output"), taps[kVca]->GetPlug(0));
  bench.Connect(taps[kVca]->GetPlug(1), combiner->GetPlug(1));
  bench.Connect(combiner->GetPlug(0), sink->GetPlug(0));
  const int voices = static_cast<int>(notes.size());
  bench.Root().SetPolyphony(voices);
  bench.Root().SetPolyphonyReserve(0);

  Played played;
  for (auto& a : played.asleep_before_again) a.resize(notes.size());
  // Which clones of each module run in a process function with a group form, now and then.
  const auto look = [&bench, &played, &modules] {
    for (ug_base* m : bench.Root().ListModules()) {
      for (int k = 0; k < kModules; ++k) {
        if (m->voiceNumber >= 0 && typeid(*m) == typeid(*modules[k]) && m->HasGroupForm()) {
          ++played.grouped[k];
        }
      }
    }
  };
  SampleTime first_again = kLength;
  for (int v = 0; v < voices; ++v) {
    const Note& n = notes[static_cast<std::size_t>(v)];
    const int key = wvtest::VoiceKey(v);
    bench.At(n.on, [&bench, n, key, v] {
      bench.Root().NoteOn(n.on, key, 100, VoiceList::kSoftSteal, v);
    });
    if (n.off > 0) bench.At(n.off, [&bench, n, key] { bench.Root().NoteOff(n.off, key, 0); });
    if (n.again > 0) {
      first_again = std::min(first_again, n.again);
      bench.At(n.again, [&bench, n, key, v] {
        bench.Root().NoteOn(n.again, key, 100, VoiceList::kSoftSteal, v);
      });
    }
  }
  for (SampleTime t : {300, 700, 1400, 2000}) bench.At(t, look);
  bench.At(first_again - 1, [&] {
    for (ug_base* m : bench.Root().ListModules()) {
      for (int k = 0; k < kModules; ++k) {
        if (m->voiceNumber >= 0 && typeid(*m) == typeid(*modules[k])) {
          played.asleep_before_again[k][static_cast<std::size_t>(m->voiceNumber)] = m->IsAsleep();
        }
      }
    }
  });
  bench.Run(kLength);
  for (int k = 0; k < kModules; ++k) {
    played.out[k].resize(notes.size());
    for (Tap* t : bench.ModulesOf<Tap>()) {
      if (t->kind == k) played.out[k][static_cast<std::size_t>(t->voiceNumber)] = t->samples;
    }
  }
  for (ug_base* m : bench.Root().ListModules()) {
    for (int k = 0; k < kModules; ++k) {
      if (typeid(*m) == typeid(*modules[k])) played.grouped_runs[k] += m->groupedRuns;
    }
  }
  // Once every voice has played, playing them all again allocates nothing on either road.
  for (int v = 0; v < voices; ++v) {
    bench.At(kLength + 3 * v, [&bench, v] {
      bench.Root().NoteOn(kLength + 3 * v, wvtest::VoiceKey(v + 40), 100, VoiceList::kSoftSteal, v);
    });
  }
  bench.Run(1000);
  EXPECT_EQ(bench.Allocations(), 0);
  return played;
}

// Curves: 0 Decibel (old), 1 Exponential, 2 Linear, 3 Decibel. Waveforms: 0 Sine, 1 Saw, 2 Ramp,
// 3 Triangle, 4 Pulse.
// clang-format off
const Case kCases[] = {
    {"SawHeld",              1, false, false, false, false, false, 1, true},
    {"RampOctave",           2, true,  false, false, false, true,  2, true},
    {"PulseHeldWidth",       4, false, false, false, false, false, 3, true},
    {"PulseStreamingWidth",  4, true,  false, true,  false, true,  0, true},
    {"SineKilohertz",        0, true,  true,  false, false, false, 1, true},
    {"TriangleHeld",         3, false, false, false, false, true,  2, true},
    {"SawPhaseMod",          1, true,  false, false, true,  false, 1, false},
    {"SawEightStage",        1, false, false, false, false, false, 1, true, u"8 Stage Env"},
    {"RampEightStageLevel",  2, true,  false, false, false, true,  2, true, u"8 Stage Env"},
    {"SawMultistage",        1, false, false, false, false, false, 1, true, u"Multistage Env"},
};
// clang-format on

struct Param {
  int which;  // index into kCases
  int voices;
  int host_block;
};

class VoiceGroupsTest : public testing::TestWithParam<Param> {};

TEST_P(VoiceGroupsTest, EveryVoiceHasThePerCloneBits) {
  const auto [which, voices, host_block] = GetParam();
  const Case& c = kCases[which];
  const std::vector<Note> notes = wvtest::VoiceScript(voices);
  const Played per_clone = Play(c, host_block, LaneMode::kPerClone, notes);
  for (int k = 0; k < kModules; ++k) EXPECT_EQ(per_clone.grouped_runs[k], 0) << kModuleNames[k];
  for (int v = 0; v < voices; ++v) {
    const auto& env = per_clone.out[kAdsr][static_cast<std::size_t>(v)];
    const auto on = static_cast<std::size_t>(notes[static_cast<std::size_t>(v)].on);
    EXPECT_EQ(env[on - 1], 0.0f) << "voice " << v << " is silent before its note";
    EXPECT_NE(env[on + 1], 0.0f) << "voice " << v << " starts at its note's sample";
    EXPECT_EQ(per_clone.asleep_before_again[kAdsr][static_cast<std::size_t>(v)], v % 3 == 1)
        << "voice " << v << ": released envelopes are asleep";
  }
  for (LaneMode mode : {LaneMode::kSse2, LaneMode::kAvx2}) {
    if (mode == LaneMode::kAvx2 && !ProcessorHasAvx2()) {
      GTEST_SKIP() << "no AVX2 on this processor: the AVX2 road is not compared";
    }
    SCOPED_TRACE(mode == LaneMode::kSse2 ? "SSE2" : "AVX2");
    const Played grouped = Play(c, host_block, mode, notes);
    EXPECT_GT(grouped.grouped[kAdsr], 0);
    EXPECT_GT(grouped.grouped[kVca], 0);
    EXPECT_EQ(grouped.grouped[kOscillator] > 0, c.oscillator_groups);
    // With two voices or more the engine computed clones in lanes: the envelope and the VCA
    // always, the oscillator where its process function has a group form.
    if (voices > 1) {
      EXPECT_GT(grouped.grouped_runs[kAdsr], 0);
      EXPECT_GT(grouped.grouped_runs[kVca], 0);
      EXPECT_EQ(grouped.grouped_runs[kOscillator] > 0, c.oscillator_groups);
    }
    for (int k = 0; k < kModules; ++k) {
      EXPECT_EQ(grouped.asleep_before_again[k], per_clone.asleep_before_again[k])
          << kModuleNames[k];
      for (int v = 0; v < voices; ++v) {
        const auto& a = per_clone.out[k][static_cast<std::size_t>(v)];
        const auto& b = grouped.out[k][static_cast<std::size_t>(v)];
        ASSERT_EQ(a.size(), static_cast<std::size_t>(kLength));
        EXPECT_EQ(wvtest::FirstDifference(a, b), -1) << kModuleNames[k] << ", voice " << v;
      }
    }
  }
}

std::vector<Param> Params() {
  std::vector<Param> params;
  const auto add = [&params](int which, int voices, int block) {
    if (wvtest::PlayedInThisBuild(voices, block)) params.push_back({which, voices, block});
  };
  for (int which = 0; which < static_cast<int>(std::size(kCases)); ++which) {
    for (int voices : {1, 3, 4, 5, 8, 9, 16}) {
      for (int block : {1, 7, 64, 512}) add(which, voices, block);
    }
    // Counts around whole lane groups, up to every voice a container holds.
    for (int voices : {17, 52, 60, 64, 65, 128}) add(which, voices, 512);
    for (int voices : {17, 65}) add(which, voices, 7);
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(CasesVoicesAndBlocks, VoiceGroupsTest, testing::ValuesIn(Params()),
                         [](const testing::TestParamInfo<Param>& info) {
                           return std::string(kCases[info.param.which].name) + "Voices" +
                                  std::to_string(info.param.voices) + "Block" +
                                  std::to_string(info.param.host_block);
                         });

}  // namespace voice_groups_test
