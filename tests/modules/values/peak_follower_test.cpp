// "Peak Follower" on the module bench, at every host block and at 44.1 and 48 kHz: the
// coefficients of the default times, the time constants of a step up and down, bit for bit
// against a float model, the shortest time for times at or below 0.01 ms, the streaming times'
// road against the held one, the output streaming for good; and the step itself without the
// floating-point guard.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "modules/values/ug_peak_det.h"
#include "modules/values/values_modules.h"
#include "tests/support/module_bench.h"

namespace peak_follower_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rules as written: c(v) = exp(-100 / (max(v, 0.001) x rate)), the quotient a float, the
// result a float; level := a + (level - a) c, then (level + 1e-18) - 1e-18.
float ModelCoefficient(float v, float rate) {
  const float time = v > 0.001f ? v : 0.001f;
  return std::exp(-100.0f / (time * rate));
}
std::vector<float> ModelFollow(const std::vector<float>& in, float attack, float decay) {
  std::vector<float> out;
  float level = 0.0f;
  for (float x : in) {
    const float a = std::fabs(x);
    level = a + (level - a) * (a > level ? attack : decay);
    level = (level + 1e-18f) - 1e-18f;
    out.push_back(level);
  }
  return out;
}

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

// A follower with a recorder on "Signal Out"; "Attack" and "Decay" hold their defaults unless a
// test drives them.
struct Rig {
  Rig(int host_block, float rate) : bench(host_block, rate) {
    RegisterValuesModules(bench.Registry());
    module = bench.AddAs<ug_peak_det>(u"Peak Follower");
    out = &bench.Record(module, u"Signal Out");
  }
  ModuleBench bench;
  ug_peak_det* module = nullptr;
  Recorder* out = nullptr;
};

class PeakFollowerTest : public testing::TestWithParam<Param> {
 protected:
  int HostBlock() const { return std::get<0>(GetParam()); }
  float Rate() const { return std::get<1>(GetParam()); }
};

// The defaults (8 V, 7 V) give exp(-1/352.8) and exp(-1/308.7) at 44.1 kHz. A step from 0 to 0.5
// reaches 1 - 1/e of it after 8 ms and, back at 0, falls to 1/e of it after 7 ms, each within a
// sample; -0.5 is followed as 0.5; every sample is the model's. The output streams from Open and
// the module never leaves the run list.
TEST_P(PeakFollowerTest, StepsRiseAndFallWithTheirTimeConstants) {
  constexpr SampleTime kUp = 100;
  constexpr SampleTime kDown = 10100;
  constexpr int kEnd = 20000;
  for (const float height : {0.5f, -0.5f}) {
    SCOPED_TRACE(height);
    Rig rig(HostBlock(), Rate());
    auto input = [height](SampleTime t) { return t >= kUp && t < kDown ? height : 0.0f; };
    rig.bench.Drive(rig.module, u"Signal in").Stream(input);
    rig.bench.Run(kEnd);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    const double rate = Rate();
    if (Rate() == 44100.0f) {
      EXPECT_NEAR(rig.module->Attack(), std::exp(-1.0 / 352.8), 1e-7 * std::exp(-1.0 / 352.8));
      EXPECT_NEAR(rig.module->Decay(), std::exp(-1.0 / 308.7), 1e-7 * std::exp(-1.0 / 308.7));
    }
    std::vector<float> in;
    for (SampleTime t = 0; t < kEnd; ++t) in.push_back(input(t));
    const std::vector<float> expected =
        ModelFollow(in, ModelCoefficient(0.8f, Rate()), ModelCoefficient(0.7f, Rate()));
    ASSERT_EQ(rig.out->samples, expected);

    // Time constants: 8 ms and 7 ms, within a sample.
    const std::vector<float>& out = rig.out->samples;
    SampleTime rise = kUp;
    while (out[rise] < 0.5 * (1.0 - std::exp(-1.0))) ++rise;
    EXPECT_NEAR(static_cast<double>(rise - kUp + 1), 0.008 * rate, 1.0);
    SampleTime fall = kDown;
    while (out[fall] > out[kDown - 1] * std::exp(-1.0)) ++fall;
    EXPECT_NEAR(static_cast<double>(fall - kDown + 1), 0.007 * rate, 1.0);
    EXPECT_EQ(rig.out->states, (std::vector<StateChange>{{0, ST_RUN}}));
    EXPECT_TRUE(rig.bench.OnRunList(rig.module));
  }
}

// "Attack" at 0 V, negative or NaN is the shortest time, 0.001 (0.01 ms), bit for bit; so is
// 0.001 itself.
TEST_P(PeakFollowerTest, AttackAtOrBelowTheShortestTimeUsesIt) {
  auto input = [](SampleTime t) { return 0.3f * std::sin(0.01f * static_cast<float>(t)); };
  std::vector<float> reference;
  for (const float attack : {0.001f, 0.0f, -0.4f, kNaN}) {
    SCOPED_TRACE(attack);
    Rig rig(HostBlock(), Rate());
    rig.bench.Drive(rig.module, u"Signal in").Stream(input);
    rig.bench.Drive(rig.module, u"Attack").Hold(attack);
    rig.bench.Run(2000);
    EXPECT_EQ(rig.module->Attack(), ModelCoefficient(0.001f, Rate()));
    if (reference.empty()) {
      reference = rig.out->samples;
    } else {
      EXPECT_EQ(rig.out->samples, reference);
    }
  }
}

// "Attack" and "Decay" streaming but constant (two exponentials a sample) give the held road's
// output bit for bit; changing held times take effect at their samples.
TEST_P(PeakFollowerTest, StreamingTimesMatchTheHeldRoad) {
  auto input = [](SampleTime t) {
    return 0.4f * std::sin(0.003f * static_cast<float>(t)) *
           std::sin(0.11f * static_cast<float>(t));
  };
  std::vector<float> played[2];
  for (int streams = 0; streams < 2; ++streams) {
    Rig rig(HostBlock(), Rate());
    rig.bench.Drive(rig.module, u"Signal in").Stream(input);
    if (streams != 0) {
      rig.bench.Drive(rig.module, u"Attack").Stream([](SampleTime t) {
        return t < 1500 ? 0.2f : 0.05f;
      });
      rig.bench.Drive(rig.module, u"Decay").Stream([](SampleTime) { return 1.5f; });
    } else {
      rig.bench.Drive(rig.module, u"Attack").Hold(0.2).Hold(0.05, 1500);
      rig.bench.Drive(rig.module, u"Decay").Hold(1.5);
    }
    rig.bench.Run(3000);
    EXPECT_EQ(rig.bench.Allocations(), 0);
    played[streams] = rig.out->samples;
  }
  EXPECT_EQ(played[0], played[1]);
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, PeakFollowerTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

// The step without the floating-point guard (flush-to-zero and denormals-are-zero off): no level
// of a decay towards a silent input is ever a denormal number (by bit pattern). The flush rounds
// a small level to a multiple of the spacing of floats near 1e-18 (about 1.03e-25); a level then
// ends exactly at 0 when each step takes at least half a spacing off (the shortest time), and
// otherwise settles at the first multiple whose step takes off less: at 7 ms about 1.6e-23
// (-460 dB), at 1 s about 2.3e-22, where it stays.
TEST(PeakFollowerKernelTest, DecayNeverTurnsDenormal) {
  ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the test runs with flush-to-zero off";
  for (const float rate : {44100.0f, 48000.0f}) {
    for (const float time : {0.001f, 0.7f, 10.0f}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, time " << time);
      const float decay = ug_peak_det::Coefficient(time, rate);
      float level = 0.5f;
      float previous = -1.0f;
      long steps = 0;
      for (; level != previous && steps < 10'000'000; ++steps) {
        previous = level;
        level = PeakFollowStep(level, 0.0f, 0.0f, decay);
        const auto bits = std::bit_cast<std::uint32_t>(level);
        ASSERT_FALSE((bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0)
            << "denormal after " << steps << " steps";
      }
      ASSERT_EQ(level, previous) << "the level settles";
      if (time == 0.001f) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(level), 0u);
      } else {
        EXPECT_GT(level, 0.0f);
        EXPECT_LT(level, 1e-21f);
        EXPECT_EQ(std::fpclassify(level), FP_NORMAL);
      }
    }
  }
}

}  // namespace
}  // namespace peak_follower_test
