// "1 KHz Tone" on the module bench, at every host block and at 44.1 and 48 kHz: the samples
// against a model that keeps the same float phase, the level, the pitch by Goertzel and by zero
// crossings over ten seconds, and the output streaming for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_test_tone.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace test_tone_test {
namespace {

using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

// The tone as its rules give it: the phase steps first (a float), then sin(phase) x 0.5, then
// the wrap by 2 pi rounded to a float once the phase passes 2 pi (compared in double).
struct ToneModel {
  explicit ToneModel(float rate)
      : step(static_cast<float>(6283.1855 / static_cast<double>(rate))) {}
  float Next() {
    phase += step;
    const double out = std::sin(static_cast<double>(phase)) * 0.5;
    if (phase > 6.283185307179586) phase -= 6.2831854820251465f;
    return static_cast<float>(out);
  }
  float step;
  float phase = 0.0f;
};

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

class TestToneTest : public testing::TestWithParam<Param> {
 protected:
  TestToneTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterSignalModules(bench.Registry());
    tone = bench.AddAs<ug_test_tone>(u"1 KHz Tone");
    out = &bench.Record(tone, u"Signal Out");
  }
  ModuleBench bench;
  ug_test_tone* tone = nullptr;
  Recorder* out = nullptr;
};

// Every sample within 1e-6 of the model (the sine may come from libm's float or double sine);
// the phase sequence bit for bit. The first sample is sin(step) x 0.5, not 0. The output streams
// from Open and the module stays on the run list, allocating nothing.
TEST_P(TestToneTest, SamplesFollowTheFloatPhaseAndStreamForGood) {
  const float rate = std::get<1>(GetParam());
  constexpr int kSamples = 3000;
  bench.Run(kSamples);
  bench.Run(500);
  EXPECT_EQ(bench.Allocations(), 0);

  ToneModel model(rate);
  EXPECT_EQ(tone->Step(), model.step);
  if (rate == 44100.0f) {
    EXPECT_NEAR(model.step, 0.142476, 1e-6);
  }
  ASSERT_EQ(out->samples.size(), kSamples + 500u);
  EXPECT_NEAR(out->samples[0], std::sin(model.step) * 0.5, 1e-6);
  for (std::size_t n = 0; n < out->samples.size(); ++n) {
    ASSERT_NEAR(out->samples[n], model.Next(), 1e-6) << n;
  }
  EXPECT_EQ(tone->Phase(), model.phase);
  EXPECT_EQ(out->states, (std::vector<StateChange>{{0, ST_RUN}}));
  EXPECT_TRUE(bench.OnRunList(tone));
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, TestToneTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

// Ten seconds: peak 0.5, an amplitude of 0.5 at 1000 Hz by Goertzel, and 1000 Hz within 0.01 %
// by zero crossings, at both rates.
TEST(TestToneLevelTest, TenSecondsAtOneKilohertzAndHalfScale) {
  for (const float rate : {44100.0f, 48000.0f}) {
    SCOPED_TRACE(rate);
    ModuleBench bench(4096, rate);
    RegisterSignalModules(bench.Registry());
    ug_base* tone = bench.Add(u"1 KHz Tone");
    Recorder& out = bench.Record(tone, u"Signal Out");
    const int samples = static_cast<int>(rate) * 10;
    bench.Run(samples);
    const std::vector<float>& x = out.samples;
    float peak = 0.0f;
    for (float s : x) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.5f, 1e-5);
    EXPECT_LE(peak, 0.5f);
    // One second, a whole number of periods at both rates.
    const std::span<const float> second(x.data(), static_cast<std::size_t>(rate));
    EXPECT_NEAR(wvtest::GoertzelAmplitude(second, 1000.0, rate), 0.5, 1e-3);
    EXPECT_LT(wvtest::GoertzelAmplitude(second, 990.0, rate), 1e-3);
    EXPECT_NEAR(wvtest::PitchFromZeroCrossings(x, rate), 1000.0, 0.1);
    EXPECT_TRUE(bench.OnRunList(tone));
  }
}

}  // namespace
}  // namespace test_tone_test
