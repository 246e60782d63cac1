// "Denormal Detector" and "Denormal Cleaner" on the module bench, at sub-blocks of 96 and of a
// prime 1021 and at 44.1 and 48 kHz: one table of bit patterns fed through a streaming input
// (a held value reaches a module as a double through the guarded engine, so only copied samples
// carry tiny patterns), and the held pattern of the one-in/one-out base.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/module_bench.h"

namespace denormal_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = wvtest::SubBlockRate;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float FromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

class DenormalTest : public testing::TestWithParam<Param> {
 protected:
  DenormalTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterSignalModules(bench.Registry());
  }
  ModuleBench bench;
};

constexpr std::uint32_t kUnchanged = 0xffffffffu;  // the cleaner passes the input's pattern

TEST_P(DenormalTest, PatternsAsOneTable) {
  struct Case {
    std::uint32_t in;
    float detected;
    std::uint32_t cleaned;  // kUnchanged: the input's own pattern
  };
  const Case cases[] = {
      {0x00000001u, 5.0f, 0u},
      {0x000fffffu, 5.0f, 0u},
      {0x80000001u, 5.0f, 0u},
      {0x80000000u, 0.0f, 0u},
      {0x00000000u, 0.0f, 0u},
      {0x00100000u, 0.0f, kUnchanged},
      {0x007fffffu, 0.0f, kUnchanged},
      {0x00700000u, 0.0f, kUnchanged},
      {Bits(1e-30f), 0.0f, kUnchanged},
      {Bits(1.0f), 0.0f, kUnchanged},
      {Bits(-1.0f), 0.0f, kUnchanged},
      {Bits(std::numeric_limits<float>::infinity()), 0.0f, kUnchanged},
      {0x7fc00001u, 0.0f, kUnchanged},  // a NaN with a payload
      {0xffc00000u, 0.0f, kUnchanged},
  };
  const auto n = static_cast<SampleTime>(std::size(cases));
  auto signal = [&](SampleTime t) { return FromBits(cases[t % n].in); };
  ug_base* detector = bench.Add(u"Denormal Detector");
  ug_base* cleaner = bench.Add(u"Denormal Cleaner");
  bench.Drive(detector, u"Signal in").Stream(signal);
  bench.Drive(cleaner, u"Signal in").Stream(signal);
  Recorder& detected = bench.Record(detector, u"Signal Out");
  Recorder& cleaned = bench.Record(cleaner, u"Signal Out");
  const int samples = 3 * bench.SubBlock();
  bench.Run(samples);
  EXPECT_EQ(bench.Allocations(), 0);
  for (SampleTime t = 0; t < samples; ++t) {
    const Case& c = cases[t % n];
    const std::uint32_t cleaned_model = c.cleaned == kUnchanged ? c.in : c.cleaned;
    ASSERT_EQ(Bits(detected.samples[t]), Bits(c.detected)) << std::hex << c.in << " at " << t;
    ASSERT_EQ(Bits(cleaned.samples[t]), cleaned_model) << std::hex << c.in << " at " << t;
  }
  EXPECT_EQ(detected.states, (std::vector<StateChange>{{0, ST_RUN}}));
  EXPECT_EQ(cleaned.states, (std::vector<StateChange>{{0, ST_RUN}}));
}

// A stream that turns into a held 2.5 V at sample 50: the output is announced static at that
// sample (the held value's own result), the module runs one more sub-block and sleeps.
TEST_P(DenormalTest, AHeldInputSleepsAfterOneSubBlock) {
  const int sub_block = bench.SubBlock();
  struct Probe {
    ug_base* module;
    Recorder* out;
    float held;  // the output for the held input
  };
  std::vector<Probe> probes;
  for (auto [type, held] : {std::pair{u"Denormal Detector", 0.0f}, {u"Denormal Cleaner", 0.25f}}) {
    ug_base* module = bench.Add(type);
    bench.Drive(module, u"Signal in")
        .Stream([](SampleTime) { return FromBits(1u); })
        .Hold(0.25, 50);
    probes.push_back({module, &bench.Record(module, u"Signal Out"), held});
  }
  const int first_sleep = 50 + sub_block;
  const int boundary = (first_sleep + sub_block - 1) / sub_block * sub_block;
  bench.Run(boundary);
  std::vector<bool> running;
  for (const Probe& p : probes) running.push_back(bench.OnRunList(p.module));
  bench.Run(sub_block);
  EXPECT_EQ(running, (std::vector<bool>{true, true}));
  for (const Probe& p : probes) {
    EXPECT_FALSE(bench.OnRunList(p.module));
    EXPECT_EQ(p.out->states, (std::vector<StateChange>{{0, ST_RUN}, {50, ST_STATIC}}));
    for (SampleTime t = 50; t < first_sleep; ++t) ASSERT_EQ(p.out->samples[t], p.held) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(SubBlocksAndRates, DenormalTest,
                         testing::Combine(testing::ValuesIn(wvtest::kSubBlocks),
                                          testing::ValuesIn(wvtest::kRates)),
                         wvtest::SubBlockRateName);

}  // namespace
}  // namespace denormal_test
