// "Monostable" on the module bench, at sub-blocks of 96 and of a prime 1021, at 44.1 and 48 kHz,
// with "Signal in" held (values changing at their samples) and streamed: pulse lengths (the
// default 10 ms, one second, one sample for 0, negative and NaN lengths, an infinite one), no
// retrigger during a pulse, a pulse exactly one sub-block long, and an edge on the very sample a
// pulse ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "modules/logic/logic_modules.h"
#include "modules/logic/ug_monostable.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace monostable_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRateStreamed;

constexpr float kHigh = 0.5f;
using Script = std::vector<std::pair<SampleTime, float>>;

class MonostableTest : public testing::TestWithParam<Param> {
 protected:
  MonostableTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterLogicModules(bench.Registry());
  }
  float Rate() const { return std::get<1>(GetParam()); }

  // A monostable whose "Signal in" plays the script (held or streamed, `length` samples) and
  // whose "Pulse Length" holds `pulse_length` (a sample value; 0.01 is the default 0.1 V).
  ug_base* Add(const Script& script, float pulse_length, int length) {
    ug_base* module = bench.Add(u"Monostable");
    wvtest::Driver& in = bench.Drive(module, u"Signal in");
    if (std::get<2>(GetParam())) {
      std::vector<float> samples(static_cast<std::size_t>(length), 0.0f);
      for (const auto& [time, value] : script)
        std::fill(samples.begin() + time, samples.end(), value);
      in.Stream(samples);
    } else {
      in.Hold(0.0);
      for (const auto& [time, value] : script) in.Hold(value, time);
    }
    bench.Drive(module, u"Pulse Length").Hold(pulse_length);
    return module;
  }
  // The pulse length in samples for a "Pulse Length" sample value: the float product, truncated.
  SampleTime Length(float pulse_length) const {
    return static_cast<SampleTime>(Rate() * pulse_length);
  }
  // The output is 5 V exactly on the pulses [start, end), each change announced at its sample
  // (an end at the last recorded sample or later is not reached).
  static void ExpectPulses(const Recorder& out,
                           const std::vector<std::pair<SampleTime, SampleTime>>& pulses,
                           const std::string& what) {
    const auto recorded = static_cast<SampleTime>(out.samples.size());
    std::vector<StateChange> states{{0, ST_STATIC}};
    for (const auto& [start, end] : pulses) {
      if (states.back().time != start) states.push_back({start, ST_STATIC});
      if (end < recorded) states.push_back({end, ST_STATIC});
    }
    for (SampleTime t = 0; t < static_cast<SampleTime>(out.samples.size()); ++t) {
      bool high = false;
      for (const auto& [start, end] : pulses) high |= t >= start && t < end;
      ASSERT_EQ(out.samples[t], high ? kHigh : 0.0f) << what << ", sample " << t;
    }
    EXPECT_EQ(out.states, states) << what;
  }

  ModuleBench bench;
};

// The default "0.1" (0.1 V) gives 441 samples at 44.1 kHz and 480 at 48 kHz from the edge's
// sample; through the pin's own default road as well. 10 V gives one second.
TEST_P(MonostableTest, PulseLengthsFromTheEdgesSample) {
  const int length = static_cast<int>(Rate()) + 3000;
  ug_base* by_default = bench.Add(u"Monostable");
  wvtest::Driver& in = bench.Drive(by_default, u"Signal in");
  if (std::get<2>(GetParam())) {
    in.Stream([](SampleTime t) { return t >= 123 ? 0.334f : 0.0f; });
  } else {
    in.Hold(0.0).Hold(0.334, 123);
  }
  by_default->GetPlug(ug_monostable::kPulseLength)->SetDefault(u"0.1");
  Recorder& default_out = bench.Record(by_default, u"Signal Out");
  ug_base* second = Add({{200, kHigh}}, 1.0f, length);
  Recorder& second_out = bench.Record(second, u"Signal Out");
  bench.Run(length);
  const SampleTime ten_ms = Rate() == 44100.0f ? 441 : 480;
  ASSERT_EQ(Length(0.01f), ten_ms);
  ExpectPulses(default_out, {{123, 123 + ten_ms}}, "default length");
  ExpectPulses(second_out, {{200, 200 + static_cast<SampleTime>(Rate())}}, "10 V");
  if (!std::get<2>(GetParam())) {
    bench.Run(3 * bench.SubBlock());
    EXPECT_FALSE(bench.OnRunList(by_default));
    EXPECT_FALSE(bench.OnRunList(second));
  }
  EXPECT_EQ(bench.Allocations(), 0);
}

// A second rising edge 5 ms into a 10 ms pulse is ignored and the pulse still ends on time; a
// trigger that stays high gives one pulse. Lengths of 0, negative and NaN give one sample; an
// infinite or huge length is limited to 2^31 - 1 samples (its end is that far after its start)
// and runs on.
TEST_P(MonostableTest, NoRetriggerAndShortestAndLongestLengths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const SampleTime ten_ms = Length(0.01f);
  const SampleTime start = 300;
  const int length = 2000;
  ug_base* retrigger =
      Add({{start, kHigh}, {start + ten_ms / 4, 0.0f}, {start + ten_ms / 2, kHigh}}, 0.01f, length);
  Recorder& retrigger_out = bench.Record(retrigger, u"Signal Out");
  std::vector<Recorder*> shortest;
  for (float pulse_length : {0.0f, -0.1f, nan}) {
    ug_base* module =
        Add({{start, kHigh}, {start + 50, 0.0f}, {start + 60, kHigh}}, pulse_length, length);
    shortest.push_back(&bench.Record(module, u"Signal Out"));
  }
  ug_base* endless = Add({{start, kHigh}}, inf, length);
  Recorder& endless_out = bench.Record(endless, u"Signal Out");
  ug_base* huge = Add({{start, kHigh}}, 1.0e6f, length);  // 10^7 seconds
  bench.Run(length);
  for (ug_base* module : {endless, huge}) {
    EXPECT_EQ(static_cast<ug_monostable*>(module)->pulse_end(), start + 2147483647);
  }
  ExpectPulses(retrigger_out, {{start, start + ten_ms}}, "second edge in a pulse");
  for (Recorder* out : shortest) {
    ExpectPulses(*out, {{start, start + 1}, {start + 60, start + 61}}, "one-sample pulses");
  }
  ExpectPulses(endless_out, {{start, length}}, "an infinite length");
}

// A pulse exactly one sub-block long ends on time, also when the module has run out its
// countdown and has no other event than the timed end.
TEST_P(MonostableTest, APulseOfOneSubBlockEndsOnTime) {
  const int sub_block = bench.SubBlock();
  float pulse_length = static_cast<float>(sub_block) / Rate();
  while (Length(pulse_length) < sub_block) pulse_length = std::nextafter(pulse_length, 1.0f);
  while (Length(pulse_length) > sub_block) pulse_length = std::nextafter(pulse_length, 0.0f);
  ASSERT_EQ(Length(pulse_length), sub_block);
  const SampleTime start = 2 * sub_block + 5;
  const int length = 6 * sub_block;
  ug_base* module = Add({{start, kHigh}}, pulse_length, length);
  Recorder& out = bench.Record(module, u"Signal Out");
  bench.Run(length);
  ExpectPulses(out, {{start, start + sub_block}}, "one sub-block");
  if (!std::get<2>(GetParam())) {
    EXPECT_FALSE(bench.OnRunList(module));
  }
}

// A rising edge on the very sample a long pulse (longer than a sub-block, ended by the timed
// call) ends starts the next pulse at once.
TEST_P(MonostableTest, AnEdgeOnTheSampleAPulseEndsStartsTheNext) {
  const float pulse_length = 0.05f;  // 0.5 V: 50 ms, longer than either sub-block
  const SampleTime l = Length(pulse_length);
  ASSERT_GE(l, bench.SubBlock());
  const SampleTime start = 150;
  const int length = static_cast<int>(start + 3 * l);
  ug_base* module =
      Add({{start, kHigh}, {start + 10, 0.0f}, {start + l, kHigh}}, pulse_length, length);
  Recorder& out = bench.Record(module, u"Signal Out");
  bench.Run(length);
  std::vector<StateChange> states{
      {0, ST_STATIC}, {start, ST_STATIC}, {start + l, ST_STATIC}, {start + 2 * l, ST_STATIC}};
  EXPECT_EQ(out.states, states);
  for (SampleTime t = 0; t < length; ++t) {
    ASSERT_EQ(out.samples[t], t >= start && t < start + 2 * l ? kHigh : 0.0f) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(SubBlocksRatesAndInputs, MonostableTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates), testing::Bool()),
                         wvtest::SubBlockRateInputName);

}  // namespace
}  // namespace monostable_test
