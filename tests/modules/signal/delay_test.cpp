// "Delay" and "Delay2" on the module bench, at every host block and at 44.1 and 48 kHz: outputs
// bit for bit against the delay rule (impulses with feedback, interpolation, every process
// variant against a model), line lengths and read positions at and beyond their limits, a fresh
// line on a new "Delay Time (secs)", the silence wrapper, and the recovery from non-finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/fpu.h"
#include "modules/signal/signal_modules.h"
#include "modules/signal/ug_delay.h"
#include "tests/support/module_bench.h"

namespace delay_test {
namespace {

using wvtest::Driver;
using wvtest::ModuleBench;
using wvtest::Recorder;
using wvtest::StateChange;

using Param = std::tuple<int, float>;  // host block, sample rate

std::string ParamName(const testing::TestParamInfo<Param>& info) {
  return "HostBlock" + std::to_string(std::get<0>(info.param)) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The delay rule one sample at a time, written plainly: the reference the module is held to.
struct ModelInput {
  int length;
  float modulation_offset;
  bool interpolate;
  std::function<float(int)> x, v, g;  // input, modulation, feedback gain at sample n
};

std::vector<float> Model(const ModelInput& in, int samples) {
  ScopedFpuGuard fpu;  // the engine's floating-point mode
  std::vector<float> line(static_cast<std::size_t>(in.length), 0.0f);
  std::vector<float> out;
  int w = 0;
  float last = 0.0f;
  for (int n = 0; n < samples; ++n) {
    const float t = (in.modulation_offset - in.v(n)) * static_cast<float>(in.length);
    const float whole = std::trunc(t);
    int offset =
        static_cast<int>(std::isnan(t) || whole < 1.0f            ? 1.0f
                         : whole >= static_cast<float>(in.length) ? static_cast<float>(in.length)
                                                                  : whole);
    const float fraction = std::isfinite(t) ? t - whole : 0.0f;
    line[w] = last * in.g(n) + in.x(n);
    const int r = (w + offset) % in.length;
    float y = in.interpolate ? line[r] * (1.0f - fraction) + line[(r + 1) % in.length] * fraction
                             : line[r];
    y = (y + 1e-18f) - 1e-18f;
    out.push_back(y);
    w = (w + 1) % in.length;
    last = std::isfinite(y) ? y : 0.0f;
  }
  return out;
}

// "Delay Time (secs)" for a line of `length` samples at `rate`.
double SecondsFor(int length, float rate) { return (length + 0.5) / static_cast<double>(rate); }

float Noise(SampleTime t) {
  return 0.3f * std::sin(0.37f * static_cast<float>(t)) + 0.1f * std::cos(0.011f * t);
}

// The type's declared pin defaults held on the inputs nothing drives yet, as a design's
// defaults hold them (audio: the number / 10).
void DriveDeclaredDefaults(ModuleBench& bench, ug_base* module) {
  kit::PinList pins;
  module->ListInterface(pins);
  for (std::size_t i = 0; i < pins.size(); ++i) {
    const std::u16string& text = pins[i]->GetDefaultRef();
    UPlug* plug = module->GetPlug(static_cast<int>(i));
    if (text.empty() || plug->direction != DR_IN || plug->IsConnected()) continue;
    const double value = std::stod(std::string(text.begin(), text.end()));
    bench.Drive(plug).Hold(plug->datatype == DT_AUDIO ? value / 10.0 : value);
  }
}

class DelayTest : public testing::TestWithParam<Param> {
 protected:
  DelayTest() : bench(std::get<0>(GetParam()), std::get<1>(GetParam())) {
    RegisterSignalModules(bench.Registry());
  }
  float Rate() const { return std::get<1>(GetParam()); }
  ug_delay* AddDelay(const char16_t* type) { return bench.AddAs<ug_delay>(type); }

  ModuleBench bench;
};

// Impulses of 1 at time 0 as one table: the output is feedback^(k-1) at k (d + 1) - 1 for a delay
// of d samples, and exactly 0 everywhere else. "Delay" at +5 V (its default) reads offset 1, a
// delay of L - 1; at -5 V the current input; "Delay2" at 5 V reads half way (24000 samples of a
// 1-second line at 48 kHz); "Delay2" with both its defaults (10 V, 1.0 s) reads L - 1.
TEST_P(DelayTest, ImpulsesComeOutBitForBit) {
  struct Case {
    const char16_t* type;
    double seconds;     // NaN: the type's default
    double modulation;  // NaN: the type's default
    double feedback;
    int (*delay)(int length);
  };
  const double deflt = std::nan("");
  const Case cases[] = {
      {u"Delay", 0.01, deflt, 0.0, [](int l) { return l - 1; }},
      {u"Delay", 0.01, 0.5, 0.5, [](int l) { return l - 1; }},
      {u"Delay", 0.01, -0.5, 0.5, [](int) { return 0; }},
      {u"Delay", 0.01, 0.0, 0.5, [](int l) { return l - l / 2; }},
      {u"Delay2", deflt, 0.5, 0.0, [](int l) { return l - l / 2; }},
      {u"Delay2", deflt, deflt, 0.0, [](int l) { return l - 1; }},
      {u"Delay2", 0.003, 0.0, 0.25, [](int) { return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.type[5] == u'2' ? "Delay2" : "Delay") << " seconds "
                                    << c.seconds << " modulation " << c.modulation);
    ModuleBench local(std::get<0>(GetParam()), Rate());
    RegisterSignalModules(local.Registry());
    auto* delay = local.AddAs<ug_delay>(c.type);
    local.Drive(delay, u"Signal In").Stream(std::vector<float>{1.0f, 0.0f});
    if (!std::isnan(c.seconds)) local.Drive(delay, u"Delay Time (secs)").Hold(c.seconds);
    if (!std::isnan(c.modulation)) local.Drive(delay, u"Modulation").Hold(c.modulation);
    local.Drive(delay, u"Feedback").Hold(c.feedback);
    Recorder& out = local.Record(delay, u"Signal Out");
    DriveDeclaredDefaults(local, delay);
    local.Run(1);
    const int length = delay->LineLength();
    const int d = c.delay(length);
    if (c.type[5] == u'2' && std::isnan(c.seconds) && c.modulation == 0.5 && Rate() == 48000.0f) {
      EXPECT_EQ(d, 24000);
    }
    const int samples = c.feedback == 0.0 ? d + 50 : 4 * (d + 1) + 50;
    local.Run(samples - 1);
    std::vector<float> expected(static_cast<std::size_t>(samples), 0.0f);
    {
      ScopedFpuGuard fpu;
      float level = 1.0f;  // each pass scaled by the feedback and flushed of denormals
      for (int k = 1; k * (d + 1) - 1 < samples && level != 0.0f; ++k) {
        expected[static_cast<std::size_t>(k * (d + 1) - 1)] = level;
        level = ((level * static_cast<float>(c.feedback)) + 1e-18f) - 1e-18f;
      }
    }
    ASSERT_EQ(out.samples.size(), expected.size());
    for (int n = 0; n < samples; ++n) ASSERT_EQ(out.samples[n], expected[n]) << "sample " << n;
  }
}

// A line of 1002 samples, "Delay2" at 2.5 V with interpolation: t = 751.5, read offset 751,
// fraction 0.5, and each output the mean of the entries written 251 and 250 samples before.
TEST_P(DelayTest, InterpolationTakesTheMeanOfTheTwoEntries) {
  ug_delay* delay = AddDelay(u"Delay2");
  bench.Drive(delay, u"Signal In").Stream(Noise);
  bench.Drive(delay, u"Delay Time (secs)").Hold(SecondsFor(1002, Rate()));
  bench.Drive(delay, u"Modulation").Hold(0.25);
  bench.Drive(delay, u"Interpolate Output").Hold(1.0);
  Recorder& out = bench.Record(delay, u"Signal Out");
  bench.Run(1500);
  EXPECT_EQ(delay->LineLength(), 1002);
  EXPECT_EQ(delay->ReadOffset(), 751);
  EXPECT_EQ(delay->ReadFraction(), 0.5f);
  for (int n = 0; n < 1500; ++n) {
    const float older = n >= 251 ? Noise(n - 251) : 0.0f;
    const float newer = n >= 250 ? Noise(n - 250) : 0.0f;
    const float mean = older * 0.5f + newer * 0.5f;
    ASSERT_EQ(out.samples[n], (mean + 1e-18f) - 1e-18f) << "sample " << n;
  }
}

// Line lengths as one table: trunc(seconds x fs), at least 1, at most 10 x trunc(fs); NaN,
// negative and huge or infinite times are limited before any conversion, and the module runs on
// the line it gets.
TEST_P(DelayTest, LineLengthsStayBetweenOneSampleAndTenSeconds) {
  const int fs = static_cast<int>(Rate());
  struct Case {
    float seconds;
    int length;
  };
  const Case cases[] = {
      {0.0f, 1},  {0.25f, fs / 4}, {10.0f, 10 * fs}, {20.0f, 10 * fs}, {-1.0f, 1},
      {-kInf, 1}, {kNaN, 1},       {1e30f, 10 * fs}, {kInf, 10 * fs},  {1e-9f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seconds " << c.seconds);
    ModuleBench local(std::get<0>(GetParam()), Rate());
    RegisterSignalModules(local.Registry());
    auto* delay = local.AddAs<ug_delay>(u"Delay");
    local.Drive(delay, u"Signal In").Stream(Noise);
    local.Drive(delay, u"Delay Time (secs)").Hold(c.seconds);
    Recorder& out = local.Record(delay, u"Signal Out");
    local.Run(300);
    EXPECT_EQ(delay->LineLength(), c.length);
    for (float y : out.samples) ASSERT_TRUE(std::isfinite(y));
  }
  EXPECT_EQ(10 * fs, Rate() == 48000.0f ? 480000 : 441000);
}

// Read positions of a 1000-sample "Delay" as one table: the offset is trunc(t) limited to
// 1 .. 1000 in floating point (NaN as t = 0); the fraction is that of the unlimited t (negative
// below the range), 0 for a non-finite t.
TEST_P(DelayTest, ReadPositionsAreLimitedBeforeConversion) {
  ug_delay* delay = AddDelay(u"Delay");
  bench.Drive(delay, u"Signal In").Stream(Noise);
  bench.Drive(delay, u"Delay Time (secs)").Hold(SecondsFor(1000, Rate()));
  Driver& modulation = bench.Drive(delay, u"Modulation");
  Recorder& out = bench.Record(delay, u"Signal Out");
  struct Case {
    float v;
    int offset;
  };
  const Case cases[] = {
      {0.5f, 1},     {-0.5f, 1000}, {0.25f, 250},   {0.0f, 500},  {0.1234f, 376},
      {0.5003f, 1},  {-0.6f, 1000}, {0.95f, 1},     {kNaN, 1},    {kInf, 1},
      {-kInf, 1000}, {1e30f, 1},    {-1e30f, 1000}, {0.4995f, 1}, {-0.4999f, 999},
  };
  SampleTime at = 0;
  for (const Case& c : cases) {
    modulation.Hold(c.v, at);
    bench.Run(20);
    at += 20;
    SCOPED_TRACE(testing::Message() << "modulation " << c.v);
    EXPECT_EQ(delay->ReadOffset(), c.offset);
    const float t = (0.5f - c.v) * 1000.0f;
    const float fraction = std::isfinite(t) ? t - std::trunc(t) : 0.0f;
    EXPECT_EQ(delay->ReadFraction(), fraction);
  }
  EXPECT_LT(delay->ReadFraction(), 1.0f);
  for (float y : out.samples) ASSERT_TRUE(std::isfinite(y));
}

// The eight variants against the model: "Modulation" held or streaming (through and beyond its
// range), "Feedback" held or starting to stream at sample 100 while the rest holds, interpolation
// off or on. Bit for bit, and nothing allocated once running.
TEST_P(DelayTest, EveryVariantFollowsTheModel) {
  constexpr int kLength = 200;
  constexpr int kSamples = 1200;
  constexpr SampleTime kFeedbackStarts = 100;
  const auto swept = [](SampleTime t) { return 0.6f * std::sin(0.013f * static_cast<float>(t)); };
  const auto gain = [](SampleTime t) { return 0.5f + 0.3f * std::sin(0.05f * t); };
  for (int variant = 0; variant < 8; ++variant) {
    const bool modulation_streams = (variant & 4) != 0;
    const bool feedback_streams = (variant & 2) != 0;
    const bool interpolate = (variant & 1) != 0;
    SCOPED_TRACE(testing::Message()
                 << "modulation streams " << modulation_streams << ", feedback streams "
                 << feedback_streams << ", interpolate " << interpolate);
    ModuleBench local(std::get<0>(GetParam()), Rate());
    RegisterSignalModules(local.Registry());
    auto* delay = local.AddAs<ug_delay>(u"Delay");
    local.Drive(delay, u"Signal In").Stream(Noise);
    local.Drive(delay, u"Delay Time (secs)").Hold(SecondsFor(kLength, Rate()));
    local.Drive(delay, u"Interpolate Output").Hold(interpolate ? 1.0 : 0.0);
    if (modulation_streams) {
      local.Drive(delay, u"Modulation").Stream(swept);
    } else {
      local.Drive(delay, u"Modulation").Hold(0.123);
    }
    if (feedback_streams) {
      local.Drive(delay, u"Feedback").Hold(0.0).Stream(gain, kFeedbackStarts);
    } else {
      local.Drive(delay, u"Feedback").Hold(0.7);
    }
    Recorder& out = local.Record(delay, u"Signal Out");
    local.Run(kSamples / 2);
    local.Run(kSamples / 2);
    EXPECT_EQ(local.Allocations(), 0);
    const std::vector<float> expected =
        Model({kLength, 0.5f, interpolate, [](int n) { return Noise(n); },
               [&](int n) { return modulation_streams ? swept(n) : 0.123f; },
               [&](int n) {
                 if (!feedback_streams) return 0.7f;
                 return n < kFeedbackStarts ? 0.0f : gain(n);
               }},
              kSamples);
    ASSERT_EQ(out.samples.size(), expected.size());
    for (int n = 0; n < kSamples; ++n) ASSERT_EQ(out.samples[n], expected[n]) << "sample " << n;
  }
}

// A new "Delay Time (secs)" at sample 300 gives a fresh cleared line of the new length (nothing
// of the old line or of the fed-back output comes out again) and keeps the variant.
TEST_P(DelayTest, ANewDelayTimeGivesAFreshLineAndKeepsTheVariant) {
  ug_delay* delay = AddDelay(u"Delay");
  bench.Drive(delay, u"Signal In").Stream(Noise);
  bench.Drive(delay, u"Delay Time (secs)")
      .Hold(SecondsFor(100, Rate()))
      .Hold(SecondsFor(50, Rate()), 300);
  bench.Drive(delay, u"Modulation").Hold(0.1);
  bench.Drive(delay, u"Feedback").Hold(0.5);
  Recorder& out = bench.Record(delay, u"Signal Out");
  bench.Run(300);
  const ug_base::ProcessFunction before = delay->GetProcess();
  bench.Run(300);
  EXPECT_EQ(delay->GetProcess(), before);
  EXPECT_EQ(delay->LineLength(), 50);
  const auto held = [](int) { return 0.1f; };
  const auto gain = [](int) { return 0.5f; };
  const std::vector<float> first =
      Model({100, 0.5f, false, [](int n) { return Noise(n); }, held, gain}, 300);
  const std::vector<float> second =
      Model({50, 0.5f, false, [](int n) { return Noise(300 + n); }, held, gain}, 300);
  for (int n = 0; n < 600; ++n) {
    ASSERT_EQ(out.samples[n], n < 300 ? first[n] : second[n - 300]) << "sample " << n;
  }
}

// After the input stops, one whole line length of exactly-zero output (at a sub-block of 1 to the
// sample; else counted in sub-blocks), then "Signal Out" ST_STATIC and the module off the run list.
TEST_P(DelayTest, SleepsAfterOneLineLengthOfSilence) {
  constexpr int kLength = 1000;
  ug_delay* delay = AddDelay(u"Delay");
  std::vector<float> burst(300);
  for (int n = 0; n < 300; ++n) burst[n] = 0.1f + 0.001f * static_cast<float>(n);
  burst.push_back(0.0f);
  bench.Drive(delay, u"Signal In").Stream(burst);
  bench.Drive(delay, u"Delay Time (secs)").Hold(SecondsFor(kLength, Rate()));
  DriveDeclaredDefaults(bench, delay);
  Recorder& out = bench.Record(delay, u"Signal Out");
  bench.Run(5000);
  int last_sound = -1;
  for (int n = 0; n < 5000; ++n) {
    if (out.samples[n] != 0.0f) last_sound = n;
  }
  ASSERT_EQ(last_sound, 300 + kLength - 2);  // the burst's last sample, L - 1 later
  ASSERT_FALSE(out.states.empty());
  const StateChange sleep = out.states.back();
  EXPECT_EQ(sleep.state, ST_STATIC);
  const SampleTime silent_from = last_sound + 1;
  EXPECT_GE(sleep.time, silent_from + kLength);
  EXPECT_LT(sleep.time, silent_from + kLength + 2 * bench.SubBlock());
  if (bench.SubBlock() == 1) {
    EXPECT_EQ(sleep.time, silent_from + kLength);
  }
  EXPECT_FALSE(bench.OnRunList(delay));
  bench.Run(3000);
  EXPECT_FALSE(bench.OnRunList(delay));
  EXPECT_EQ(bench.Allocations(), 0);
}

// A held non-zero input keeps the output non-zero, so the module keeps running.
TEST_P(DelayTest, AHeldNonZeroInputKeepsItRunning) {
  ug_delay* delay = AddDelay(u"Delay");
  bench.Drive(delay, u"Signal In").Hold(0.3);
  bench.Drive(delay, u"Delay Time (secs)").Hold(SecondsFor(100, Rate()));
  Recorder& out = bench.Record(delay, u"Signal Out");
  bench.Run(1000);
  EXPECT_TRUE(bench.OnRunList(delay));
  EXPECT_EQ(out.samples.back(), 0.3f);
  for (const StateChange& change : out.states) EXPECT_EQ(change.state, ST_RUN);
}

// Non-finite samples leave the line: one NaN at the input with feedback 0.9, and a feedback of 2
// run to infinity, each show once at the output and are fed back as 0; the output is finite (and
// silent) after, and the module then sleeps.
TEST_P(DelayTest, NonFiniteSamplesDoNotCirculate) {
  constexpr int kLength = 100;
  struct Case {
    float input_at_10;
    double feedback;
  };
  for (const Case& c : {Case{kNaN, 0.9}, Case{1.0f, 2.0}}) {
    SCOPED_TRACE(testing::Message() << "feedback " << c.feedback);
    ModuleBench local(std::get<0>(GetParam()), Rate());
    RegisterSignalModules(local.Registry());
    auto* delay = local.AddAs<ug_delay>(u"Delay");
    std::vector<float> input(11, 0.0f);
    input[10] = c.input_at_10;
    input.push_back(0.0f);
    local.Drive(delay, u"Signal In").Stream(input);
    local.Drive(delay, u"Delay Time (secs)").Hold(SecondsFor(kLength, Rate()));
    local.Drive(delay, u"Feedback").Hold(c.feedback);
    local.Drive(delay, u"Modulation").Hold(0.5);  // a delay of 99 samples
    Recorder& out = local.Record(delay, u"Signal Out");
    local.Run(30000);
    int last_non_finite = -1;
    int non_finite = 0;
    for (int n = 0; n < 30000; ++n) {
      if (!std::isfinite(out.samples[n])) {
        last_non_finite = n;
        ++non_finite;
      }
    }
    if (std::isnan(c.input_at_10)) {
      ASSERT_EQ(last_non_finite, 10 + kLength - 1);
    } else {
      ASSERT_GT(last_non_finite, 100 * kLength);  // 2^128 after 128 passes of 100 samples
    }
    EXPECT_EQ(non_finite, 1);
    for (int n = last_non_finite + 1; n < 30000; ++n) ASSERT_EQ(out.samples[n], 0.0f) << n;
    EXPECT_FALSE(local.OnRunList(delay));
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocksAndRates, DelayTest,
                         testing::Combine(testing::ValuesIn(wvtest::kHostBlocks),
                                          testing::Values(44100.0f, 48000.0f)),
                         ParamName);

}  // namespace
}  // namespace delay_test
