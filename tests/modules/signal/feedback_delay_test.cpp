// "Feedback Delay" on the module bench: the two halves joined as the design object joins them,
// the output exactly one sub-block late in a loop and into a sink read straight from the output
// half (sub-blocks 1, 16, 96 and a prime 97), "Delay Time Out", the states relayed one sub-block
// late and the input half's sleep, a half without a partner, and every voice of a polyphonic
// container playing its own linked pair.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_feedback_delay.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/modules/signal/feedback_delay_pair.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_bench.h"

namespace feedback_delay_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

struct Pair {
  ug_feedback_delay* in = nullptr;
  ug_feedback_delay_out* out = nullptr;
};

// The input half by its registered id, and its output half joined to it as "Feedback Delay"'s
// design object joins them.
Pair AddPair(ModuleBench& bench) {
  Pair pair;
  pair.in = bench.AddAs<ug_feedback_delay>(u"Feedback Delay");
  if (pair.in != nullptr) pair.out = wvtest::JoinOutputHalf(pair.in, bench.Root());
  return pair;
}

// A sink that records "In" and sleeps one sub-block after its input holds, like any module with
// nothing to do; a stream wakes it, and a module waking joins the run list behind the modules
// of its own order.
class SleepySink : public ug_base {
 public:
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<SleepySink>(); }
  std::u16string GetTypeName() const override { return u"sleepy sink"; }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                     u"In", DR_IN, DT_AUDIO, u"0", u"", 0));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&SleepySink::Record);
    return 0;
  }
  void OnPlugStateChange(SampleTime, connector*, state_type state) override {
    if (state == ST_RUN) {
      SetProcess(&SleepySink::Record);
    } else {
      StartStaticHold<&SleepySink::Record>();
    }
  }
  void Record(int buffer_offset, int sample_count) {
    wvtest::DoNotCountAllocations storage;
    const auto start = static_cast<std::size_t>(clock);
    if (samples.size() < start + sample_count) samples.resize(start + sample_count, -1.0f);
    const float* in = GetPlug(0)->GetSamplePtr();
    for (int i = 0; i < sample_count; ++i) samples[start + i] = in ? in[buffer_offset + i] : 0.0f;
  }
  std::vector<float> samples;  // -1 where the sink slept
};

float Impulses(SampleTime t) { return t == 5 || t == 230 || t == 231 || t == 600 ? 1.0f : 0.0f; }

using Param = std::tuple<int, bool>;  // sub-block (= host block), a loop through an adder

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "SubBlock" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) ? "_Loop" : "_Sink");
}

class FeedbackDelayLatency : public testing::TestWithParam<Param> {};

// Each sample comes out exactly one sub-block later, at the same block position. In the loop,
// "Audio Out" feeds back into the adder that feeds "Audio In" (y[t] = x[t] + y[t - B]) and a
// recorder also reads "Audio Out" directly: a sink of the same order as the input half. Without
// the loop, a sink that sleeps while the input holds and wakes when it streams again reads it.
TEST_P(FeedbackDelayLatency, OutputIsTheInputOneSubBlockLater) {
  const auto [block, loop] = GetParam();
  ModuleBench bench(block);
  RegisterSignalModules(bench.Registry());
  ASSERT_EQ(bench.SubBlock(), block);
  const Pair pair = AddPair(bench);
  ASSERT_NE(pair.out, nullptr);
  Recorder* input = nullptr;
  if (loop) {
    ug_base* adder = bench.Add(u"Float Adder2");
    bench.Drive(adder, u"In").Stream(Impulses);
    bench.Connect(bench.Pin(pair.in, u"Audio Out"), bench.Pin(adder, u"In"));
    bench.Connect(bench.Pin(adder, u"Out"), bench.Pin(pair.in, u"Audio In"));
    input = &bench.Record(adder, u"Out");
  } else {
    bench.Drive(pair.in, u"Audio In").Stream(Impulses).Hold(0.0, 300).Stream(Impulses, 500);
  }
  Recorder& out = bench.Record(pair.in, u"Audio Out");
  auto* sink = bench.Add<SleepySink>();
  bench.Connect(bench.Pin(pair.in, u"Audio Out"), sink->GetPlug(0));
  constexpr int kSamples = 1200;
  bench.Run(kSamples);
  ASSERT_GE(out.samples.size(), static_cast<std::size_t>(kSamples));
  ASSERT_GE(sink->samples.size(), static_cast<std::size_t>(kSamples));
  bool slept = false;
  for (int t = 0; t < kSamples; ++t) {
    const float earlier = t >= block ? (loop ? input->samples[t - block] : Impulses(t - block)) : 0;
    ASSERT_EQ(out.samples[t], earlier) << "t " << t;
    if (loop) {
      ASSERT_EQ(input->samples[t], Impulses(t) + earlier) << "t " << t;
    }
    slept = slept || sink->samples[t] == -1.0f;
    if (sink->samples[t] != -1.0f) {
      ASSERT_EQ(sink->samples[t], earlier) << "sink, t " << t;
    }
  }
  EXPECT_EQ(slept, !loop);
  if (!loop) {
    EXPECT_EQ(sink->samples[600 + block], 1.0f) << "awake again";
  }
  bench.Run(block * 4);
  EXPECT_EQ(bench.Allocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Wirings, FeedbackDelayLatency,
                         testing::Combine(testing::Values(1, 16, 96, 97), testing::Bool()),
                         ParamName);

// "Delay Time Out": the sub-block in milliseconds / 10, written once; the output half sleeps.
TEST(FeedbackDelay, DelayTimeOutIsTheSubBlockInMilliseconds) {
  struct Case {
    int block;
    float rate;
    float volts;
  };
  for (const Case& c : {Case{96, 44100.0f, 0.2177f}, Case{64, 48000.0f, 0.1333f}}) {
    ModuleBench bench(c.block, c.rate);
    RegisterSignalModules(bench.Registry());
    const Pair pair = AddPair(bench);
    ASSERT_NE(pair.out, nullptr);
    Recorder& time = bench.Record(pair.in, u"Delay Time Out");
    bench.Run(c.block * 5);
    EXPECT_NEAR(time.samples.front(), c.volts, 5e-5f) << c.block;
    EXPECT_EQ(time.samples.back(), static_cast<float>(c.block) * 100.0f / c.rate);
    EXPECT_EQ(time.states, (std::vector<StateChange>{{0, ST_STATIC}}));
    EXPECT_FALSE(bench.OnRunList(pair.out)) << "the output half sleeps";
  }
}

// The input's states reach "Audio Out" one sub-block late; the input half copies one more
// sub-block after its input holds and then sleeps, leaving the held value in the line; a new
// stream wakes it.
TEST(FeedbackDelay, StatesFollowOneSubBlockLateAndTheInputHalfSleeps) {
  constexpr int kBlock = 64;
  ModuleBench bench(kBlock);
  RegisterSignalModules(bench.Registry());
  const Pair pair = AddPair(bench);
  ASSERT_NE(pair.out, nullptr);
  auto ramp = [](SampleTime t) { return 0.001f * static_cast<float>(t); };
  bench.Drive(pair.in, u"Audio In").Hold(0.0).Stream(ramp, 100).Hold(0.25, 300).Stream(ramp, 700);
  Recorder& out = bench.Record(pair.in, u"Audio Out");
  bench.Run(300 + kBlock - 1);
  EXPECT_TRUE(bench.OnRunList(pair.in)) << "still copying the held value";
  bench.Run(kBlock + 1);
  EXPECT_FALSE(bench.OnRunList(pair.in)) << "asleep one sub-block after the input holds";
  EXPECT_FALSE(bench.OnRunList(pair.out));
  bench.Run(1000);
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_STATIC},
                                                  {kBlock, ST_STATIC},
                                                  {100 + kBlock, ST_RUN},
                                                  {300 + kBlock, ST_STATIC},
                                                  {700 + kBlock, ST_RUN}}));
  EXPECT_EQ(out.samples[299 + kBlock], ramp(299));
  for (int t = 300 + kBlock; t < 700 + kBlock; ++t) ASSERT_EQ(out.samples[t], 0.25f) << t;
  EXPECT_EQ(out.samples[900 + kBlock], ramp(900));
  EXPECT_TRUE(bench.OnRunList(pair.in));
}

// A "Feedback Delay" whose design object never joined it to an output half copies nothing and
// sleeps like a module whose inputs hold, whatever streams into it.
TEST(FeedbackDelay, AnInputHalfWithoutPartnerSleeps) {
  ModuleBench bench(64);
  RegisterSignalModules(bench.Registry());
  auto* alone = bench.AddAs<ug_feedback_delay>(u"Feedback Delay");
  ASSERT_NE(alone, nullptr);
  bench.Drive(alone, u"Audio In").Stream([](SampleTime t) { return 0.5f; }).Hold(0.1, 300);
  Recorder& out = bench.Record(alone, u"Audio Out");
  bench.Run(640);
  EXPECT_FALSE(bench.OnRunList(alone));
  for (float sample : out.samples) ASSERT_EQ(sample, 0.0f);
}

class FeedbackDelayVoices : public testing::TestWithParam<int> {};

// In a polyphonic container each voice has its own pair, linked to each other: every voice's
// "Audio Out" is that voice's gate one sub-block late, and no other voice's.
TEST_P(FeedbackDelayVoices, EveryVoiceGetsItsOwnLinkedPair) {
  ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* keys = bench.AddAs<ug_midi_to_cv>(u"Midi to CV");
  wvtest::Driver& midi = bench.Drive(keys, u"MIDI In");
  const Pair pair = AddPair(bench);
  ASSERT_NE(pair.out, nullptr);
  bench.Connect(keys->GetPlug(ug_midi_to_cv::kGate), bench.Pin(pair.in, u"Audio In"));
  auto logs = std::make_shared<wvtest::VoiceTap::Logs>();
  auto* tap = bench.Add<wvtest::VoiceTap>(logs);
  bench.Connect(keys->GetPlug(ug_midi_to_cv::kGate), tap->GetPlug(wvtest::VoiceTap::kGate));
  bench.Connect(bench.Pin(pair.in, u"Audio Out"), tap->GetPlug(wvtest::VoiceTap::kPitch));
  // A wire out of the voices: each voice gets its monitor, which frees it once silent.
  bench.Record(keys, u"Gate");
  wvtest::ApplyDeclaredDefaults(keys);
  bench.Root().SetPolyphony(4);
  bench.Root().SetPolyphonyReserve(0);
  // Notes start once the voice monitors have freed every voice.
  wvtest::PlayFourOverlappingNotes(midi);
  bench.Run(3000);
  EXPECT_TRUE(wvtest::PairsLinked(bench.ModulesOf<ug_feedback_delay>(), 4));
  EXPECT_EQ(wvtest::CountVoicesEchoingGate(*logs, bench.SubBlock(), 1.0f), 4);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, FeedbackDelayVoices, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace
}  // namespace feedback_delay_test
