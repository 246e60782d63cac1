// "Clipper" and "Comparator" on the module bench, at sub-blocks of 96 and of a prime 1021 and at
// 44.1 and 48 kHz: the clipper's rule as one table (defaults, crossed limits, NaN), the
// comparator's values and its four variants against the rule sample by sample, a change of an
// output value taking effect at once, and the held pattern (one sub-block, then sleep).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_clipper.h"
#include "modules/signal/ug_comparator.h"
#include "platform/text/numbers.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace clipper_comparator_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRate;

constexpr float Volts(double v) { return static_cast<float>(v / 10.0); }
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }
// An output value of `volts` as the comparator writes it.
float OutVal(double volts) { return static_cast<float>(volts * static_cast<double>(0.1f)); }

class ClipperComparatorTest : public testing::TestWithParam<Param> {
 protected:
  ClipperComparatorTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterSignalModules(bench.Registry());
  }
  // The declared default of input `pin` of `type`, as a number (volts).
  double DefaultOf(ug_base* module, int pin) {
    std::vector<std::unique_ptr<InterfaceObject>> declared;
    module->ListInterface(declared);
    return wv::ParseDouble(declared[static_cast<std::size_t>(pin)]->GetDefaultRef()).value;
  }
  ModuleBench bench;
};

// Held inputs (NaN: the limit's declared default): one value at sample 0, announced static, held,
// then asleep.
TEST_P(ClipperComparatorTest, ClipperAsOneTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in, hi, lo, out;  // volts; hi / lo NaN: the pin's default
  };
  const Case cases[] = {
      {7, nan, nan, 5}, {-3, nan, nan, -2}, {1, nan, nan, 1}, {5, nan, nan, 5},     {2, 1, 3, 1},
      {4, 1, 3, 1},     {0, 0, 3, 3},       {0, 1, 3, 3},     {nan, nan, nan, nan},
  };
  struct Probe {
    const Case* c;
    ug_base* module;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) {
    ug_base* module = bench.Add(u"Clipper");
    const double hi = std::isnan(c.hi) ? DefaultOf(module, ug_clipper::kHiLimit) : c.hi;
    const double lo = std::isnan(c.lo) ? DefaultOf(module, ug_clipper::kLoLimit) : c.lo;
    bench.Drive(module, u"Hi Limit").Hold(Volts(hi));
    bench.Drive(module, u"Lo Limit").Hold(Volts(lo));
    bench.Drive(module, u"Signal In").Hold(Volts(c.in));
    probes.push_back({&c, module, &bench.Record(module, u"Signal Out")});
  }
  bench.Run(4 * bench.SubBlock());
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Probe& p : probes) {
    const std::string what = "in " + std::to_string(p.c->in) + " hi " + std::to_string(p.c->hi) +
                             " lo " + std::to_string(p.c->lo);
    if (std::isnan(p.c->out)) {
      EXPECT_TRUE(std::isnan(p.out->samples[0])) << what;
    } else {
      EXPECT_EQ(Bits(p.out->samples[0]), Bits(Volts(p.c->out))) << what;
    }
    for (float s : p.out->samples) ASSERT_EQ(Bits(s), Bits(p.out->samples[0])) << what;
    EXPECT_EQ(p.out->states, (std::vector<StateChange>{{0, ST_STATIC}})) << what;
    EXPECT_FALSE(bench.OnRunList(p.module)) << what;
  }
}

// A streaming input against streaming limits: every sample by the rule, the output streams.
TEST_P(ClipperComparatorTest, ClipperStreamsSampleBySample) {
  auto in = [](SampleTime t) {
    return static_cast<float>(std::sin(0.01 * static_cast<double>(t)));
  };
  auto hi = [](SampleTime t) { return static_cast<float>(0.5 + 0.3 * std::cos(0.003 * t)); };
  auto lo = [](SampleTime t) { return static_cast<float>(-0.2 + 0.6 * std::sin(0.007 * t)); };
  ug_base* clipper = bench.Add(u"Clipper");
  bench.Drive(clipper, u"Signal In").Stream(in);
  bench.Drive(clipper, u"Hi Limit").Stream(hi);
  bench.Drive(clipper, u"Lo Limit").Stream(lo);
  Recorder& out = bench.Record(clipper, u"Signal Out");
  constexpr int kSamples = 5000;
  bench.Run(kSamples);
  EXPECT_EQ(bench.Allocations(), 0);
  for (SampleTime t = 0; t < kSamples; ++t) {
    const float x = in(t), h = hi(t), l = lo(t);
    const float model = h < x ? h : (x < l ? l : x);
    ASSERT_EQ(Bits(out.samples[t]), Bits(model)) << t;
  }
  EXPECT_EQ(out.states, (std::vector<StateChange>{{0, ST_RUN}}));
  EXPECT_TRUE(bench.OnRunList(clipper));
}

// Held inputs: equal gives the low value, A 0.1 V above B the high value (defaults and own).
TEST_P(ClipperComparatorTest, ComparatorValuesAsOneTable) {
  struct Case {
    double a, b;    // volts
    double hi, lo;  // volts; NaN: the pin's default (5, -5)
    double out;     // volts
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {8, 8, nan, nan, -5}, {8.1, 8, nan, nan, 5}, {-1, 2, nan, nan, -5},
      {3, 3, 2, 1, 1},      {3.1, 3, 2, 1, 2},     {1, 0, 0.5, 0, 0.5},
  };
  struct Probe {
    const Case* c;
    ug_base* module;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (const Case& c : cases) {
    ug_base* module = bench.Add(u"Comparator");
    bench.Drive(module, u"Input A").Hold(Volts(c.a));
    bench.Drive(module, u"Input B").Hold(Volts(c.b));
    bench.Drive(module, u"Hi Out Val")
        .Hold(std::isnan(c.hi) ? DefaultOf(module, ug_comparator::kHiOutVal) : c.hi);
    bench.Drive(module, u"Lo Out Val")
        .Hold(std::isnan(c.lo) ? DefaultOf(module, ug_comparator::kLoOutVal) : c.lo);
    probes.push_back({&c, module, &bench.Record(module, u"Output")});
  }
  bench.Run(4 * bench.SubBlock());
  for (const Probe& p : probes) {
    const std::string what = "A " + std::to_string(p.c->a) + " B " + std::to_string(p.c->b);
    EXPECT_EQ(Bits(p.out->samples[0]), Bits(OutVal(p.c->out))) << what;
    for (float s : p.out->samples) ASSERT_EQ(Bits(s), Bits(p.out->samples[0])) << what;
    EXPECT_EQ(p.out->states, (std::vector<StateChange>{{0, ST_STATIC}})) << what;
    EXPECT_FALSE(bench.OnRunList(p.module)) << what;
  }
}

// The four combinations of streaming and held inputs, each sample against the rule, with the
// output values changed part way (taking effect at the change's sample).
TEST_P(ClipperComparatorTest, ComparatorEachVariantSampleBySample) {
  auto wave_a = [](SampleTime t) { return static_cast<float>(std::sin(0.013 * t)); };
  auto wave_b = [](SampleTime t) { return static_cast<float>(0.8 * std::sin(0.005 * t + 1.0)); };
  const float held_a = Volts(2);
  const float held_b = Volts(-1);
  constexpr int kSamples = 4000;
  constexpr SampleTime kChange = 1700;
  struct Probe {
    bool a_streams, b_streams;
    ug_base* module;
    Recorder* out;
  };
  std::vector<Probe> probes;
  for (bool a_streams : {true, false}) {
    for (bool b_streams : {true, false}) {
      ug_base* module = bench.Add(u"Comparator");
      auto& a = bench.Drive(module, u"Input A");
      auto& b = bench.Drive(module, u"Input B");
      if (a_streams)
        a.Stream(wave_a);
      else
        a.Hold(held_a);
      if (b_streams)
        b.Stream(wave_b);
      else
        b.Hold(held_b);
      bench.Drive(module, u"Hi Out Val").Hold(5).Hold(7, kChange);
      bench.Drive(module, u"Lo Out Val").Hold(-5).Hold(-3, kChange + 11);
      probes.push_back({a_streams, b_streams, module, &bench.Record(module, u"Output")});
    }
  }
  bench.Run(kSamples);
  for (const Probe& p : probes) {
    const std::string what = std::string(p.a_streams ? "A streams" : "A held") +
                             (p.b_streams ? ", B streams" : ", B held");
    const bool any = p.a_streams || p.b_streams;
    const SampleTime end = any ? kSamples : kChange + 11 + 1;
    for (SampleTime t = 0; t < end; ++t) {
      const float a = p.a_streams ? wave_a(t) : held_a;
      const float b = p.b_streams ? wave_b(t) : held_b;
      const float hi = OutVal(t < kChange ? 5 : 7);
      const float lo = OutVal(t < kChange + 11 ? -5 : -3);
      ASSERT_EQ(Bits(p.out->samples[t]), Bits(a > b ? hi : lo)) << what << " at " << t;
    }
    EXPECT_EQ(p.out->states.front(), (StateChange{0, any ? ST_RUN : ST_STATIC})) << what;
    EXPECT_EQ(bench.OnRunList(p.module), any) << what;
  }
}

// All held: one sub-block after the last change the comparator sleeps; a change of "Hi Out Val"
// wakes it, writes the new value from its sample and counts a full sub-block again.
TEST_P(ClipperComparatorTest, ComparatorValueChangeRestartsTheCountdown) {
  const int sub_block = bench.SubBlock();
  const SampleTime change = 3 * sub_block + 17;
  ug_base* module = bench.Add(u"Comparator");
  bench.Drive(module, u"Input A").Hold(Volts(1));
  bench.Drive(module, u"Input B").Hold(Volts(0));
  bench.Drive(module, u"Hi Out Val").Hold(5).Hold(2, change);
  bench.Drive(module, u"Lo Out Val").Hold(-5);
  Recorder& out = bench.Record(module, u"Output");
  bench.Run(2 * sub_block);
  const bool asleep_before = !bench.OnRunList(module);
  // The run holding the change and the full sub-block after it.
  const SampleTime awake_until = (change + sub_block + sub_block - 1) / sub_block * sub_block;
  bench.Run(static_cast<int>(awake_until - 2 * sub_block));
  const bool awake_after_change = bench.OnRunList(module);
  bench.Run(sub_block);
  EXPECT_TRUE(asleep_before);
  EXPECT_TRUE(awake_after_change);
  EXPECT_FALSE(bench.OnRunList(module));
  for (SampleTime t = 0; t < change; ++t) ASSERT_EQ(Bits(out.samples[t]), Bits(OutVal(5))) << t;
  for (SampleTime t = change; t < static_cast<SampleTime>(out.samples.size()); ++t) {
    ASSERT_EQ(Bits(out.samples[t]), Bits(OutVal(2))) << t;
  }
  EXPECT_EQ(out.states.back(), (StateChange{change, ST_STATIC}));
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, ClipperComparatorTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace clipper_comparator_test
