// Voices of one "All Pass", "Parametric EQ", "SV Filter", "1 Pole LP" or "1 Pole HP" computed side
// by side in lanes give every voice the per-clone bits: each case of the table is played per
// clone, in SSE2 and in AVX2 lanes at several voice counts and host blocks, with notes starting
// inside blocks, some voices released to settle and sleep, and the voices compared bit for bit.
// On the lane roads the filter's clones must have run in group calls (every case has a group form
// for at least part of the play). And for every filter, one clone alone: its output does not
// depend on how the host cuts its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/wv_audio_master.h"
#include "modules/built_in_modules.h"
#include "modules/common/filter_frame.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_filter_1pole.h"
#include "modules/signal/ug_filter_allpass.h"
#include "modules/signal/ug_filter_biquad.h"
#include "modules/signal/ug_filter_eq_parametric.h"
#include "modules/signal/ug_filter_sv.h"
#include "tests/support/module_bench.h"
#include "tests/support/noise.h"
#include "tests/support/test_modules.h"

namespace wvtest {
namespace filter_groups_test {
namespace {

// How "Pitch" comes: held (changed once, inside a block), or per voice from the voice's saw
// (-1 .. 1: on "1 Volt/Octave" lanes reading the tables beside lanes taking the formula).
enum class Pitch { kHeld, kVoiceSaw };

struct FilterCase {
  const char* name;
  const char16_t* type;
  const char16_t* output;  // the one output wired (the SV filter's variant follows from it)
  Pitch pitch;
  float held_pitch;       // kHeld: from the start; then 0.3 from sample 1200
  bool stream_resonance;  // "Resonance" streams (a slow sine) rather than holding 0.4
  std::int16_t scale;
  bool mixed_scales;  // odd voices on "1 Volt/kHz": clones that differ run one at a time
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const FilterCase kCases[] = {
    {"AllPassFixedOctave", u"All Pass", u"Output", Pitch::kHeld, 0.55f, false, filter::kVoltsPerOctave, false},
    {"AllPassFixedIdentity", u"All Pass", u"Output", Pitch::kHeld, -0.1f, false, filter::kVoltsPerKhz, false},
    {"AllPassModulatedOctave", u"All Pass", u"Output", Pitch::kVoiceSaw, 0.0f, true, filter::kVoltsPerOctave, false},
    {"AllPassModulatedKhz", u"All Pass", u"Output", Pitch::kVoiceSaw, 0.0f, true, filter::kVoltsPerKhz, false},
    {"AllPassModulatedMixedScales", u"All Pass", u"Output", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, true},
    {"EqFixedBoost", u"Parametric EQ", u"Output", Pitch::kHeld, 0.55f, false, filter::kVoltsPerOctave, false},
    {"EqFixedIdentity", u"Parametric EQ", u"Output", Pitch::kHeld, 0.0f, false, filter::kVoltsPerKhz, false},
    {"EqFixedMixedScales", u"Parametric EQ", u"Output", Pitch::kHeld, 0.2f, false, filter::kVoltsPerKhz, true},
    {"SvModulatedOctave", u"SV Filter", u"Band Pass", Pitch::kVoiceSaw, 0.0f, true, filter::kVoltsPerOctave, false},
    {"SvModulatedKhz", u"SV Filter", u"Band Reject", Pitch::kVoiceSaw, 0.0f, true, filter::kVoltsPerKhz, false},
    {"SvModulatedMixedScales", u"SV Filter", u"Band Pass", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, true},
    {"SvModulatedHeldPitch", u"SV Filter", u"Band Reject", Pitch::kHeld, 0.55f, false, filter::kVoltsPerOctave, false},
    {"SvLowPassModulatedOctave", u"SV Filter", u"Low Pass", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, false},
    {"SvLowPassModulatedKhz", u"SV Filter", u"Low Pass", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerKhz, false},
    {"SvLowPassModulatedMixedScales", u"SV Filter", u"Low Pass", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, true},
    {"SvLowPassHeld", u"SV Filter", u"Low Pass", Pitch::kHeld, 0.55f, false, filter::kVoltsPerOctave, false},
    {"SvHighPassHeld", u"SV Filter", u"Hi Pass", Pitch::kHeld, -0.1f, false, filter::kVoltsPerKhz, false},
    {"OnePoleLowPassHeld", u"1 Pole LP", u"Output", Pitch::kHeld, 0.55f, false, filter::kVoltsPerOctave, false},
    {"OnePoleHighPassHeld", u"1 Pole HP", u"Output", Pitch::kHeld, 0.12f, false, filter::kVoltsPerKhz, false},
    {"OnePoleLowPassModulatedOctave", u"1 Pole LP", u"Output", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, false},
    {"OnePoleLowPassModulatedKhz", u"1 Pole LP", u"Output", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerKhz, false},
    {"OnePoleHighPassModulatedOctave", u"1 Pole HP", u"Output", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, false},
    {"OnePoleHighPassModulatedKhz", u"1 Pole HP", u"Output", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerKhz, false},
    {"OnePoleModulatedMixedScales", u"1 Pole LP", u"Output", Pitch::kVoiceSaw, 0.0f, false, filter::kVoltsPerOctave, true},
};
// clang-format on

struct Playing {
  int voices;
  int host_block;
};
const Playing kRuns[] = {{3, 64}, {5, 7}, {9, 512}, {16, 1}};

struct Played {
  std::vector<std::vector<float>> voices;
  std::int64_t grouped_runs = 0;  // of the filter's clones
};

Played PlayVoices(const FilterCase& c, const Playing& run, LaneMode mode) {
  constexpr int kLength = 2500;
  ModuleBench bench(run.host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Engine().SetLaneMode(mode);
  auto* saw = bench.Add<VoiceSaw>(0.002f);
  ug_base* filter = bench.Add(c.type);
  auto* tap = bench.Add<Tap>(kLength);
  ug_base* combiner = bench.Root().CreateModule(u"Voice Combiner");
  auto* sink = bench.Add<Sink>();
  bench.Connect(saw->GetPlug(0), bench.Pin(filter, u"Signal"));
  if (c.pitch == Pitch::kVoiceSaw) {
    bench.Connect(saw->GetPlug(0), bench.Pin(filter, u"Pitch"));
  } else {
    bench.Drive(filter, u"Pitch").Hold(c.held_pitch).Hold(0.3, 1200);
  }
  if (c.stream_resonance) {
    bench.Drive(filter, u"Resonance").Stream([](SampleTime t) {
      return 0.5f + 0.45f * std::sin(0.003f * static_cast<float>(t));
    });
  } else if (!std::u16string_view(c.type).starts_with(u"1 Pole")) {
    bench.Drive(filter, u"Resonance").Hold(0.4);
  }
  bench.Drive(filter, u"Freq Scale").Hold(c.scale);
  if (c.type == std::u16string_view(u"Parametric EQ")) bench.Drive(filter, u"Boost/Cut").Hold(0.12);
  bench.Connect(bench.Pin(filter, c.output), tap->GetPlug(0));
  bench.Connect(tap->GetPlug(1), combiner->GetPlug(1));
  bench.Connect(combiner->GetPlug(0), sink->GetPlug(0));
  bench.Root().SetPolyphony(run.voices);
  bench.Root().SetPolyphonyReserve(0);
  // The run-time type of the filter's clones (GetTypeName answers the class name).
  const std::u16string filter_type = filter->GetTypeName();
  if (c.mixed_scales) {
    bench.At(1, [&bench, &filter_type] {
      for (ug_base* m : bench.Root().ListModules()) {
        if (m->GetTypeName() != filter_type || m->voiceNumber % 2 == 0) continue;
        *bench.Pin(m, u"Freq Scale")->VariableAs<std::int16_t>() = filter::kVoltsPerKhz;
      }
    });
  }
  for (int v = 0; v < run.voices; ++v) {
    const SampleTime on = 5 + 29 * v;
    const SampleTime off = v % 3 == 1 ? 700 + 13 * v : 0;
    bench.At(on,
             [&bench, on, v] { bench.Root().NoteOn(on, 40 + v, 100, VoiceList::kSoftSteal, v); });
    if (off > 0) bench.At(off, [&bench, off, v] { bench.Root().NoteOff(off, 40 + v, 0); });
  }
  bench.Run(kLength);
  Played played;
  played.voices.resize(static_cast<std::size_t>(run.voices));
  for (Tap* t : bench.ModulesOf<Tap>())
    played.voices[static_cast<std::size_t>(t->voiceNumber)] = t->samples;
  for (ug_base* m : bench.Root().ListModules()) {
    if (m->GetTypeName() == filter_type) played.grouped_runs += m->groupedRuns;
  }
  return played;
}

class FilterGroupsTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterGroupsTest, EveryVoiceGetsItsPerCloneBits) {
  for (const Playing& run : kRuns) {
    SCOPED_TRACE(testing::Message() << run.voices << " voices, host block " << run.host_block);
    const Played played = PlayVoices(GetParam(), run, LaneMode::kPerClone);
    const auto& per_clone = played.voices;
    EXPECT_EQ(played.grouped_runs, 0);
    for (const auto& voice : per_clone) {
      for (float x : voice) ASSERT_TRUE(std::isfinite(x));
      EXPECT_TRUE(std::any_of(voice.begin(), voice.end(), [](float x) { return x != 0.0f; }))
          << "every voice sounds";
    }
    for (const LaneMode mode : {LaneMode::kSse2, LaneMode::kAvx2}) {
      const Played lanes = PlayVoices(GetParam(), run, mode);
      const auto& grouped = lanes.voices;
      EXPECT_GT(lanes.grouped_runs, 0) << (mode == LaneMode::kSse2 ? "SSE2" : "AVX2");
      for (std::size_t v = 0; v < per_clone.size(); ++v) {
        EXPECT_EQ(std::memcmp(per_clone[v].data(), grouped[v].data(),
                              per_clone[v].size() * sizeof(float)),
                  0)
            << "voice " << v << (mode == LaneMode::kSse2 ? " SSE2" : " AVX2");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterGroupsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FilterCase>& info) {
                           return std::string(info.param.name);
                         });

// The filters by their run-time class, the outputs read (the state-variable filter wired at
// "Low Pass" alone takes its low-pass road) and their control inputs besides "Pitch".
struct LadderFilter {
  using Module = ug_filter_biquad;
  static constexpr const char* kName = "Ladder";
  static constexpr const char16_t* kId = u"Moog Filter";
  static constexpr const char16_t* kOutputs[] = {u"Output"};
  static constexpr bool kResonance = true;
};
struct AllPassFilter {
  using Module = ug_filter_allpass;
  static constexpr const char* kName = "AllPass";
  static constexpr const char16_t* kId = u"All Pass";
  static constexpr const char16_t* kOutputs[] = {u"Output"};
  static constexpr bool kResonance = true;
};
struct OnePoleLowPass {
  using Module = ug_filter_1pole;
  static constexpr const char* kName = "OnePoleLowPass";
  static constexpr const char16_t* kId = u"1 Pole LP";
  static constexpr const char16_t* kOutputs[] = {u"Output"};
  static constexpr bool kResonance = false;
};
struct OnePoleHighPass {
  using Module = ug_filter_1pole_hp;
  static constexpr const char* kName = "OnePoleHighPass";
  static constexpr const char16_t* kId = u"1 Pole HP";
  static constexpr const char16_t* kOutputs[] = {u"Output"};
  static constexpr bool kResonance = false;
};
struct StateVariableFilter {
  using Module = ug_filter_sv;
  static constexpr const char* kName = "StateVariable";
  static constexpr const char16_t* kId = u"SV Filter";
  static constexpr const char16_t* kOutputs[] = {u"Low Pass", u"Hi Pass", u"Band Pass",
                                                 u"Band Reject"};
  static constexpr bool kResonance = true;
};
struct StateVariableLowPass {
  using Module = ug_filter_sv;
  static constexpr const char* kName = "StateVariableLowPass";
  static constexpr const char16_t* kId = u"SV Filter";
  static constexpr const char16_t* kOutputs[] = {u"Low Pass"};
  static constexpr bool kResonance = true;
};
struct ParametricEq {
  using Module = ug_filter_eq_parametric;
  static constexpr const char* kName = "ParametricEq";
  static constexpr const char16_t* kId = u"Parametric EQ";
  static constexpr const char16_t* kOutputs[] = {u"Output"};
  static constexpr bool kResonance = true;
};

struct FilterName {
  template <typename Filter>
  static std::string GetName(int) {
    return Filter::kName;
  }
};

template <typename Filter>
class FilterHostBlocksTest : public testing::Test {};
using Filters = testing::Types<LadderFilter, AllPassFilter, OnePoleLowPass, OnePoleHighPass,
                               StateVariableFilter, StateVariableLowPass, ParametricEq>;
TYPED_TEST_SUITE(FilterHostBlocksTest, Filters, FilterName);

// Noise through the filter while "Pitch" sweeps on both scales, through negative pitches (the
// direct formulas) and above fs / 2 (per octave -0.2 .. 1.2, per kHz -0.2 .. 2.6), with a
// streaming "Resonance": the same finite output bits at every host block (a sub-block of one
// sample computes each coefficient alone, wider ones four at a time where a filter can).
TYPED_TEST(FilterHostBlocksTest, ModulatedOutputIsTheSameAtEveryHostBlock) {
  using Filter = TypeParam;
  constexpr int kLength = 6000;
  for (const std::int16_t scale : {filter::kVoltsPerOctave, filter::kVoltsPerKhz}) {
    SCOPED_TRACE(scale);
    std::vector<float> reference;
    for (const int host_block : kHostBlocks) {
      ModuleBench bench(host_block);
      RegisterSignalModules(bench.Registry());
      auto* filter = bench.AddAs<typename Filter::Module>(Filter::kId);
      ASSERT_NE(filter, nullptr);
      bench.Drive(filter, u"Signal").Stream(Noise(kLength, 1.0f, 31337));
      const float span = scale == filter::kVoltsPerKhz ? 2.8f : 1.4f;
      bench.Drive(filter, u"Pitch").Stream([span](SampleTime t) {
        return -0.2f + span * static_cast<float>(t % 3000) / 3000.0f;
      });
      if (Filter::kResonance) {
        bench.Drive(filter, u"Resonance").Stream([](SampleTime t) {
          return 0.5f + 0.4f * std::sin(0.003f * static_cast<float>(t));
        });
      }
      if constexpr (std::is_same_v<Filter, ParametricEq>) {
        bench.Drive(filter, u"Boost/Cut").Hold(0.12);
      }
      bench.Drive(filter, u"Freq Scale").Hold(scale);
      std::vector<Recorder*> outputs;
      for (const char16_t* name : Filter::kOutputs) outputs.push_back(&bench.Record(filter, name));
      bench.Run(kLength);
      std::vector<float> played;
      for (const Recorder* out : outputs) {
        played.insert(played.end(), out->samples.begin(), out->samples.end());
      }
      for (float x : played) ASSERT_TRUE(std::isfinite(x));
      if (reference.empty()) {
        reference = played;
      } else {
        ASSERT_EQ(played, reference) << "host block " << host_block;
      }
    }
  }
}

}  // namespace
}  // namespace filter_groups_test
}  // namespace wvtest
