/*
 * Checks the measurements against signals whose answer is known beforehand: sines of chosen
 * frequency and amplitude, a ramp with one click, constant levels and silence. Tone makes the
 * sines, so a tolerance covers float rounding plus the error of the method under test. The WAV
 * test goes the other way round: it writes a file into a temporary folder, lets sox measure it,
 * and picks the numbers out of the captured report with Field.
 */
#include "tests/support/measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace wvtest {
namespace measure_test {
namespace {

// sum of amplitude x sin(2 pi hz t / rate + phase) over the partials.
struct Partial {
  double hz;
  double amplitude;
  // In radians, added to the sine's argument.
  double phase = 0.0;
};
// The angle is worked out afresh from the sample index rather than accumulated, so its error does
// not build up over a long tone, and the sum is rounded to float once, after the last partial.
std::vector<float> Tone(std::vector<Partial> partials, double rate, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    double v = 0.0;
    for (const Partial& p : partials) {
      v += p.amplitude *
           std::sin(2.0 * std::numbers::pi * p.hz * static_cast<double>(i) / rate + p.phase);
    }
    out[i] = static_cast<float>(v);
  }
  return out;
}

TEST(Measure, DftAndGoertzelAgreeOnTheAmplitudeOfEachBin) {
  const double rate = 1000.0;
  const std::size_t n = 1000;  // bins of 1 Hz
  // With 1000 samples at 1000 Hz every partial has a whole number of periods in the block, so
  // nothing leaks from bins 10 and 25 into bin 40, which must read 0.
  const auto x = Tone({{10.0, 0.3, 0.4}, {25.0, 0.1}, {0.0, 0.0}}, rate, n);
  for (const auto& [bin, amplitude] : {std::pair{10, 0.3}, {25, 0.1}, {40, 0.0}}) {
    // A sine of amplitude A puts A N / 2 into its bin: 0.3 gives 150, and 2 x 150 / 1000 gives 0.3
    // back.
    const double dft = 2.0 * std::abs(DftBin(x, bin)) / static_cast<double>(n);
    const double goertzel = GoertzelAmplitude(x, bin, rate);
    EXPECT_NEAR(dft, amplitude, 1e-6) << bin;
    // Both methods see the same rounded samples, so they must agree far more closely with each
    // other than with the ideal amplitude.
    EXPECT_NEAR(goertzel, dft, 1e-9) << bin;
  }
  std::vector<float> dc(100, 0.2f);
  // A constant has no mirror bin, hence no factor 2: the sum 0.2 x 100 over 100 samples is 0.2.
  EXPECT_NEAR(GoertzelAmplitude(dc, 0.0, rate), 0.2, 1e-7);
  EXPECT_EQ(GoertzelAmplitude({}, 10.0, rate), 0.0);
}

TEST(Measure, PitchOfPureTonesByPeakZeroCrossingsAndAutocorrelation) {
  const struct {
    double hz;
    double rate;
  } cases[] = {{440.7, 44100.0}, {1234.5, 48000.0}, {55.0, 96000.0}, {100.25, 22050.0}};
  // The tones do not sit on whole bins: 440.7 Hz falls near bin 81.86 of an 8192-sample block, so
  // an answer without interpolation would miss the tolerance.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
    const auto x = Tone({{c.hz, 0.5, 0.3}}, c.rate, 8192);
    // For 55 Hz at 96 kHz this allows 0.011 Hz, about a thousandth of the block's 11.7 Hz bin.
    EXPECT_NEAR(PitchFromFftPeak(x, c.rate), c.hz, c.hz * 2e-4);
    EXPECT_NEAR(PitchFromZeroCrossings(x, c.rate), c.hz, c.hz * 1e-5);
    // The autocorrelation searches from 40 Hz up, so a lower tone added to the table would skip
    // this check; the four there now all reach it.
    if (c.hz >= 40.0 && c.rate / 2.0 > c.hz) {
      EXPECT_NEAR(EstimatePitch(x, c.rate), c.hz, c.hz * 2e-3);
    }
  }
  // A tone whose second partial is the strongest: the peak finds the partial, the
  // autocorrelation the fundamental.
  const auto rich = Tone({{220.0, 0.2}, {440.0, 0.5}, {660.0, 0.1}}, 44100.0, 8192);
  EXPECT_NEAR(PitchFromFftPeak(rich, 44100.0), 440.0, 0.2);
  // 220 Hz is an octave below A4, so 69 - 12 = 57; taking the stronger partial at 440 Hz would
  // give 69.
  EXPECT_EQ(NearestKey(EstimatePitch(rich, 44100.0)), 57);
  // Silence and too little signal have no pitch.
  const std::vector<float> silence(4096, 0.0f);
  EXPECT_EQ(PitchFromFftPeak(silence, 44100.0), 0.0);
  EXPECT_EQ(PitchFromZeroCrossings(silence, 44100.0), 0.0);
  EXPECT_EQ(EstimatePitch(silence, 44100.0), 0.0);
  // One rising crossing marks no period; two are needed.
  EXPECT_EQ(PitchFromZeroCrossings(std::vector<float>{-1.0f, 1.0f}, 44100.0), 0.0);
}

TEST(Measure, KeysStepsAndLevels) {
  EXPECT_EQ(NearestKey(440.0), 69);
  EXPECT_EQ(NearestKey(261.63), 60);
  // Neither 0 nor NaN has a logarithm that can be converted to an int, so both must be answered
  // before that step.
  EXPECT_EQ(NearestKey(0.0), -1);
  EXPECT_EQ(NearestKey(std::nan("")), -1);

  std::vector<float> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01f * static_cast<float>(i);
  ramp[37] += 0.5f;  // a click: steps of 0.51 into it and 0.49 out of it
  const Step step = LargestStep(ramp);
  // The index names the later sample of a step: 37 is the step into the click, 38 would be the one
  // out of it.
  EXPECT_EQ(step.index, 37u);
  EXPECT_NEAR(step.size, 0.51, 1e-6);
  EXPECT_EQ(LargestStep(std::vector<float>{1.0f}).size, 0.0);

  // Three frames of 100, 100 and 50 samples. The levels 0.5 and 0.25 and their squares are exact
  // in binary, which is why the RMS values can be compared so tightly.
  std::vector<float> levels(250, 0.0f);
  for (std::size_t i = 0; i < 100; ++i) levels[i] = 0.5f;
  for (std::size_t i = 100; i < 200; ++i) levels[i] = i % 2 == 0 ? 0.25f : -0.25f;
  const std::vector<double> frames = RmsPerFrame(levels, 100);
  ASSERT_EQ(frames.size(), 3u) << "the short last frame counts";
  EXPECT_DOUBLE_EQ(frames[0], 0.5);
  EXPECT_DOUBLE_EQ(frames[1], 0.25);
  EXPECT_DOUBLE_EQ(frames[2], 0.0);
  EXPECT_TRUE(RmsPerFrame(levels, 0).empty());
  EXPECT_NEAR(Rms(Tone({{50.0, 1.0}}, 1000.0, 1000)), std::sqrt(0.5), 1e-6);
}

// BS.1770's own figures: a 0 dBFS 997 Hz sine in one channel reads -3.01 LUFS, in both 0.00, at
// 44.1, 48 and 96 kHz; EBU's 1 kHz stereo sine at -23 dBFS reads -23.0; the K-weighting's high-pass
// takes 20 Hz down by more than 10 dB and its shelf lifts 10 kHz 3.35 dB above 997 Hz. Silence
// around a tone is gated away (-70 LUFS), and so is a part 20 LU quieter (10 LU below the mean;
// the few blocks across the step stay, a tenth of a decibel); silence alone, or less than one
// 400 ms block, reads -inf.
TEST(Measure, IntegratedLoudnessAsBs1770MeasuresIt) {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    // Three seconds hold 27 overlapping blocks, so the filters settling in the first one weigh
    // little.
    const auto n = static_cast<std::size_t>(3.0 * rate);
    const std::vector<float> tone = Tone({{997.0, 1.0}}, rate, n);
    const std::vector<float> silence(n, 0.0f);
    EXPECT_NEAR(IntegratedLoudness({tone}, rate), -3.01, 0.02);
    // Channel powers are summed, not averaged: a second equal channel adds 3.01 dB, and a silent
    // one, below, changes nothing.
    EXPECT_NEAR(IntegratedLoudness({tone, tone}, rate), 0.0, 0.02);
    EXPECT_NEAR(IntegratedLoudness({tone, silence}, rate), -3.01, 0.02);
    // One channel at -23 dBFS reads -26.01, and the pair 3.01 more, which gives -23.0.
    const std::vector<float> ebu = Tone({{1000.0, std::pow(10.0, -23.0 / 20.0)}}, rate, n);
    EXPECT_NEAR(IntegratedLoudness({ebu, ebu}, rate), -23.0, 0.05);
    const std::vector<float> low = Tone({{20.0, 1.0}}, rate, n);
    EXPECT_LT(IntegratedLoudness({low}, rate), -3.01 - 10.0);
    const std::vector<float> high = Tone({{10000.0, 1.0}}, rate, n);
    EXPECT_NEAR(IntegratedLoudness({high}, rate), -3.01 + 3.35, 0.05);
  }
  constexpr double kRate = 48000.0;
  // The 50 s are 1 s of silence, 20 s loud, 20 s quiet and 9 s of silence. Without gating the
  // result would be about -6.9, and with the -70 LUFS gate alone about -6.0, so the 0.1 tolerance
  // shows that both gates work.
  std::vector<float> gated(static_cast<std::size_t>(50.0 * kRate), 0.0f);
  const std::vector<float> loud = Tone({{997.0, 1.0}}, kRate, 20 * 48000);
  const std::vector<float> quiet = Tone({{997.0, 0.1}}, kRate, 20 * 48000);
  std::copy(loud.begin(), loud.end(), gated.begin() + 48000);
  std::copy(quiet.begin(), quiet.end(), gated.begin() + 21 * 48000);
  EXPECT_NEAR(IntegratedLoudness({gated}, kRate), -3.01, 0.1);
  EXPECT_EQ(IntegratedLoudness({std::vector<float>(48000, 0.0f)}, kRate),
            -std::numeric_limits<double>::infinity());
  EXPECT_EQ(IntegratedLoudness({std::vector<float>(100, 1.0f)}, kRate),
            -std::numeric_limits<double>::infinity());
  EXPECT_EQ(IntegratedLoudness({}, kRate), -std::numeric_limits<double>::infinity());
}

// sox prints the stat effect's report on stderr, so stderr is folded into the pipe. An empty
// string comes back when the pipe cannot be opened.
std::string RunSox(const std::string& arguments) {
  const std::string command = "sox " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// The number after the first colon that follows the label. The label must match sox's spacing
// exactly; a missing one gives NaN, which fails every EXPECT_NEAR.
double Field(const std::string& report, const std::string& name) {
  const auto at = report.find(name);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(report.c_str() + report.find(':', at) + 1, nullptr);
}

TEST(Measure, WavFilesReadBackInSox) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
  }
  const auto folder = std::filesystem::temp_directory_path() / "wavoric_measure_test";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "tone.wav").string();
  const auto left = Tone({{1000.0, 0.5}}, 48000.0, 48000);
  const auto right = Tone({{250.0, 0.25}}, 48000.0, 24000);  // shorter: padded with silence
  std::string error;
  ASSERT_TRUE(WriteWav(path, {left, right}, 48000, &error)) << error;

  const std::string info = RunSox("--i " + path);
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
  EXPECT_NE(info.find("32-bit Floating Point PCM"), std::string::npos) << info;
  EXPECT_NE(info.find("48000 samples"), std::string::npos) << info;
  const std::string l = RunSox(path + " -n remix 1 stat");
  EXPECT_NEAR(Field(l, "RMS     amplitude"), 0.5 / std::sqrt(2.0), 1e-4) << l;
  EXPECT_NEAR(Field(l, "Rough   frequency"), 1000.0, 5.0) << l;
  const std::string r = RunSox(path + " -n remix 2 stat");
  // Half of the right channel is padding, which halves the mean square and so divides the RMS by a
  // second root of 2: 0.125.
  EXPECT_NEAR(Field(r, "RMS     amplitude"), 0.25 / std::sqrt(2.0) / std::sqrt(2.0), 1e-4) << r;

  // The folder "missing" was never created, so opening the file fails.
  EXPECT_FALSE(WriteWav((folder / "missing" / "x.wav").string(), {left}, 48000, &error));
  EXPECT_EQ(error, "the file cannot be created");
  EXPECT_FALSE(WriteWav(path, {}, 48000, &error));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace measure_test
}  // namespace wvtest
