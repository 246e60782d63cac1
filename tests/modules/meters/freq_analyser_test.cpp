// "Freq Analyser" on the module bench at 44.1 and 48 kHz, with sub-blocks of 96 and of the prime
// 1021: the transform against the DFT, the magnitudes of a constant, a sine on bin 100 and its
// display smoothing, the floors, the pacing by the refresh flag, and the frames handed to the
// design object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kit/spectrum_exchange.h"
#include "modules/meters/meters_modules.h"
#include "modules/meters/ug_freq_anal.h"
#include "tests/modules/common/sub_block_params.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace freq_analyser_test {
namespace {

using wvtest::ModuleBench;

using Param = std::tuple<int, float>;  // host block (= sub-block), sample rate

// A design object that shows spectra: what a panel's analyser display gives the module. The
// bench clears its refresh mark at each "refr", as the panel would.
class SpectrumDesign final : public IModuleDesignObject, public ISpectrumDisplay {
 public:
  explicit SpectrumDesign(int handle) : handle_(handle) {}
  std::u16string GetTitle() const override { return u"Freq Analyser"; }
  int GetHandle() const override { return handle_; }
  std::atomic<bool>& RefreshPending() override { return pending_; }
  SpectrumExchange& Spectrum() override { return exchange_; }

 private:
  int handle_;
  std::atomic<bool> pending_{false};
  SpectrumExchange exchange_;
};

const float kSpectrumFloor = 10.0f * std::log10(1e-11f * 0.008398438f);  // about -130.8
const float kBandFloor = 10.0f * std::log10(1e-11f * 0.1025390625f);     // about -119.9

// The transform against the DFT on noise: bins 0 and 512 first, then the real and imaginary
// parts of bins 1..511 (with the e^(+i) sign convention), within 1e-4 of the largest magnitude.
TEST(FreqAnalyserFftTest, MatchesTheDftInPackedLayout) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> samples(1024);
  for (float& s : samples) s = noise(random);
  const std::vector<std::complex<double>> dft = wvtest::Spectrum(samples);
  std::vector<float> data = samples;
  ug_freq_anal::RealFft(data.data(), 1024, 1);
  double largest = 0.0;
  for (int k = 0; k <= 512; ++k) largest = std::max(largest, std::abs(dft[k]));
  const double tolerance = 1e-4 * largest;
  EXPECT_NEAR(data[0], dft[0].real(), tolerance);
  EXPECT_NEAR(data[1], dft[512].real(), tolerance);
  for (int k = 1; k < 512; ++k) {
    EXPECT_NEAR(data[2 * k], dft[k].real(), tolerance) << k;
    EXPECT_NEAR(data[2 * k + 1], -dft[k].imag(), tolerance) << k;
  }
}

class FreqAnalyserTest : public testing::TestWithParam<Param> {
 protected:
  FreqAnalyserTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())), design(4242) {
    RegisterMetersModules(bench.Registry());
    analyser = bench.AddAs<ug_freq_anal>(u"Freq Analyser");
    bench.AttachDesignObject(analyser, &design);
  }
  float Rate() const { return std::get<1>(GetParam()); }

  ModuleBench bench;
  SpectrumDesign design;
  ug_freq_anal* analyser = nullptr;
};

// The display after n analyses of the same level: 3/4 of the distance from -100 kept each time.
float Smoothed(float level, int n) { return level + (-100.0f - level) * std::pow(0.75f, n); }

// A constant v: M[0] = M[1] = 256 |v| (the window sums to 512), so the display entries 0 and 1
// move towards that level while the others hold rounding only; only bands below bin position 2
// carry more than rounding. (The first capture ends at sample 1024, where the analysis Open
// scheduled runs again on the same buffer.)
TEST_P(FreqAnalyserTest, AConstantFillsBinsZeroAndOne) {
  bench.Drive(analyser, u"Signal in").Hold(0.5);
  bench.Run(1024 + 1);
  const int n = analyser->Analyses();
  ASSERT_EQ(n, 2);
  const float level = 10.0f * std::log10(128.0f * 0.008398438f);
  EXPECT_NEAR(analyser->Spectrum()[0], Smoothed(level, n), 1e-3f);
  EXPECT_NEAR(analyser->Spectrum()[1], Smoothed(level, n), 1e-3f);
  // The rest is rounding: far below.
  for (int k = 3; k < 512; ++k) EXPECT_LT(analyser->Spectrum()[k], Smoothed(level, n) - 8.0f) << k;
  const auto lower_edge = [this](int b) {
    return 10.0 * std::exp2((b - 0.5) / 48.0) * 1024.0 / Rate() + 0.5;
  };
  float low = kBandFloor;
  for (int b = 0; lower_edge(b) < 2.0; ++b) low = std::max(low, analyser->Bands()[b]);
  EXPECT_GT(low, kBandFloor + 100.0f);
  for (int b = 0; b < ug_freq_anal::kBandCount; ++b) {
    if (lower_edge(b) > 3.0) {
      EXPECT_LT(analyser->Bands()[b], low - 45.0f) << b;
    }
  }
}

// A sine on bin 100: the display peaks at entry 100 and climbs to its level by 3/4 steps from
// -100; bands above Nyquist stay at the floor; the frames reach the design object whole.
TEST_P(FreqAnalyserTest, ASineOnBinHundredPeaksThereAndSmooths) {
  const double w = 2.0 * 3.141592653589793 * 100.0 / 1024.0;
  bench.Drive(analyser, u"Signal in").Stream([w](SampleTime t) {
    return static_cast<float>(0.5 * std::sin(w * static_cast<double>(t)));
  });
  const float level = 10.0f * std::log10(128.0f * 0.008398438f);  // 0.5 x 512 / 2
  float previous = -100.0f;
  for (int i = 0; i < 6; ++i) {
    const int before = analyser->Analyses();
    bench.Run(2048);
    ASSERT_GT(analyser->Analyses(), before);
    const auto& s = analyser->Spectrum();
    EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), 100);
    EXPECT_GT(s[100], previous);
    EXPECT_NEAR(s[100], Smoothed(level, analyser->Analyses()), 0.05f);
    previous = s[100];
  }
  EXPECT_EQ(bench.Allocations(), 0);
  for (int b = 0; b < ug_freq_anal::kBandCount; ++b) {
    const float lower_edge = 10.0f * std::exp2((b - 0.5f) / 48.0f) * 1024.0f / Rate() + 0.5f;
    if (lower_edge > 512.0f) {
      EXPECT_NEAR(analyser->Bands()[b], kBandFloor, 1e-4f) << b;
    }
  }
  const SpectrumExchange::Frame* frame = design.Spectrum().TakeNewest();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->serial, static_cast<std::uint64_t>(analyser->Analyses()));
  EXPECT_EQ(frame->spectrum, analyser->Spectrum());
  EXPECT_EQ(frame->bands, analyser->Bands());
}

// Unconnected, the analysis runs on 0: every entry moves from -100 towards the floor (-130.8)
// by a quarter of the distance per analysis.
TEST_P(FreqAnalyserTest, SilenceMovesTowardsTheFloor) {
  bench.Run(4 * 1024 + 1);
  const int n = analyser->Analyses();
  ASSERT_GE(n, 2);
  const float expected = kSpectrumFloor + (-100.0f - kSpectrumFloor) * std::pow(0.75f, n);
  for (int k = 0; k < 512; ++k) EXPECT_NEAR(analyser->Spectrum()[k], expected, 1e-3f) << k;
  for (int b = 0; b < ug_freq_anal::kBandCount; ++b)
    EXPECT_NEAR(analyser->Bands()[b], kBandFloor, 1e-4f);
}

// While the redraw request stays pending (a panel that takes nothing), nothing is captured or
// analysed; once taken, capturing resumes.
TEST_P(FreqAnalyserTest, NoCaptureWhileTheRefreshIsPending) {
  bench.HoldGuiMessages(true);
  bench.Run(10 * 1024);
  EXPECT_LE(analyser->Analyses(), 2) << "the first capture and the one scheduled at Open";
  EXPECT_TRUE(design.RefreshPending().load());
  const int held = analyser->Analyses();
  bench.HoldGuiMessages(false);
  bench.Service();
  bench.Run(4 * 1024);
  EXPECT_GT(analyser->Analyses(), held);
}

INSTANTIATE_TEST_SUITE_P(Rates, FreqAnalyserTest,
                         testing::Combine(testing::Values(96, 1021),
                                          testing::Values(44100.0f, 48000.0f)),
                         wvtest::SubBlockRateName);

// Without a design object the module analyses and hands nothing (no frame, no refresh).
TEST(FreqAnalyserNoDesignTest, HandsNothing) {
  ModuleBench bench(96);
  RegisterMetersModules(bench.Registry());
  auto* analyser = bench.AddAs<ug_freq_anal>(u"Freq Analyser");
  analyser->designObject = nullptr;
  bench.Drive(analyser, u"Signal in").Hold(0.5);
  bench.Run(8 * 1024);
  EXPECT_GE(analyser->Analyses(), 7);
  EXPECT_TRUE(bench.GuiMessages("refr").empty());
}

}  // namespace
}  // namespace freq_analyser_test
