// The filter frame every filter shares: the exponentials behind the pitch rule and the
// coefficients, the pitch rule with its clamps, the table read, the shared tables and the flush.
#include "modules/common/filter_frame.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/ug_base.h"
#include "engine/wv_audio_master.h"

namespace filter_frame_test {
namespace {

// Distance in units in the last place between two finite floats of one sign.
std::int64_t UlpDistance(float a, float b) {
  return std::abs(std::int64_t{std::bit_cast<std::int32_t>(a)} - std::bit_cast<std::int32_t>(b));
}

bool IsDenormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

// Both exponentials within one unit in the last place of the correctly rounded result over the
// whole range the filters may hand them.
TEST(FilterFrameTest, ExponentialsAreWithinOneUnitInTheLastPlace) {
  struct Case {
    const char* name;
    float (*function)(float);
    double (*reference)(double);
    double from, to;
  };
  const Case cases[] = {
      {"Exp", [](float x) { return filter::Exp(x); }, [](double x) { return std::exp(x); }, -86.9,
       86.9},
      {"Exp2", [](float x) { return filter::Exp2(x); }, [](double x) { return std::exp2(x); },
       -125.9, 125.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t worst = 0;
    constexpr int kSteps = 2000003;
    for (int i = 0; i <= kSteps; ++i) {
      const auto x = static_cast<float>(c.from + (c.to - c.from) * i / kSteps);
      const auto expected = static_cast<float>(c.reference(x));
      worst = std::max(worst, UlpDistance(c.function(x), expected));
    }
    EXPECT_LE(worst, 1);
  }
  // Whole powers of two are exact: the pitch rule meets them at every octave.
  EXPECT_EQ(filter::Exp2(-6.0f), 0.015625f);
  EXPECT_EQ(filter::Exp(0.0f), 1.0f);
}

// Four lanes compute exactly what four floats compute, special values included.
TEST(FilterFrameTest, LanesGiveTheFloatBits) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> inputs = {kNaN, kInf, -kInf, 0.0f, -0.0f, 1e-30f, -200.0f, 200.0f, 87.5f};
  for (int i = 0; i < 40000; ++i) inputs.push_back(-130.0f + 260.0f * i / 40000.0f);
  while (inputs.size() % 4 != 0) inputs.push_back(0.5f);
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  for (std::size_t i = 0; i < inputs.size(); i += 4) {
    const filter::Lanes4 x = filter::Lanes4::Load(&inputs[i]);
    float exp[4], exp2[4], clamped[4], flushed[4];
    filter::Exp(x).Store(exp);
    filter::Exp2(x).Store(exp2);
    filter::ClampHz(x * filter::Lanes4(1000.0f), filter::Lanes4(21829.5f)).Store(clamped);
    filter::Flush(x * filter::Lanes4(1e-20f)).Store(flushed);
    for (int j = 0; j < 4; ++j) {
      const float v = inputs[i + j];
      ASSERT_EQ(bits(exp[j]), bits(filter::Exp(v))) << v;
      ASSERT_EQ(bits(exp2[j]), bits(filter::Exp2(v))) << v;
      ASSERT_EQ(bits(clamped[j]), bits(filter::ClampHz(v * 1000.0f, 21829.5f))) << v;
      ASSERT_EQ(bits(flushed[j]), bits(filter::Flush(v * 1e-20f))) << v;
    }
  }
}

TEST(FilterFrameTest, PitchToFrequencyAndTheDirectClamp) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float pitch;
    std::int16_t scale;
    float hz;  // before the clamp
  };
  const Case cases[] = {
      {0.5f, filter::kVoltsPerOctave, 440.0f},   {-0.1f, filter::kVoltsPerOctave, 6.875f},
      {1.0f, filter::kVoltsPerOctave, 14080.0f}, {0.0f, filter::kVoltsPerOctave, 13.75f},
      {0.1f, filter::kVoltsPerKhz, 1000.0f},     {0.25f, filter::kVoltsPerKhz, 2500.0f},
      {3.0f, filter::kVoltsPerKhz, 30000.0f},    {0.5f, 7, 440.0f},  // unknown scales: per octave
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " scale " << c.scale);
    EXPECT_NEAR(filter::PitchToHz(c.pitch, c.scale), c.hz, c.hz * 2e-7f);
  }
  const float upper = filter::UpperHz(44100.0f);
  EXPECT_EQ(upper, 21829.5f);
  const std::pair<float, float> clamps[] = {
      {2500.0f, 2500.0f}, {30000.0f, upper}, {kNaN, upper},
      {kInf, upper},      {-10.0f, 0.0f},  // a negative "1 Volt/kHz" pitch stops at 0 Hz
      {-kInf, 0.0f},
  };
  for (const auto& [hz, clamped] : clamps) {
    EXPECT_EQ(filter::ClampHz(hz, upper), clamped) << hz;
  }
  EXPECT_EQ(filter::ClampHz(filter::PitchToHz(-0.5f, filter::kVoltsPerKhz), upper), 0.0f);
}

// The inline read is the engine's interpolated read over 0..1, bit for bit.
TEST(FilterFrameTest, TableReadMatchesTheEnginesInterpolation) {
  ULookup table;
  table.SetSize(filter::kTableSize);
  for (int i = 0; i < filter::kTableSize; ++i) table.SetValue(i, std::sin(0.37f * i) + 0.001f * i);
  for (int i = 0; i <= 100000; ++i) {
    const float v = i / 100000.0f;
    ASSERT_EQ(filter::ReadTable(table.data(), v), table.GetInterpolated(v)) << v;
  }
  EXPECT_EQ(filter::ReadTable(table.data(), 1.0f), table.GetValue(512));
  // Four lanes read the same bits, up to the table's last point.
  std::vector<float> v;
  for (int i = 0; i <= 40000; ++i) v.push_back(i / 40000.0f);
  v.insert(v.end(), {0.0f, 1.0f, 511.5f / 512.0f, 1.0f});
  while (v.size() % 4 != 0) v.push_back(0.5f);
  for (std::size_t i = 0; i < v.size(); i += 4) {
    float four[4];
    filter::ReadTable(table.data(), filter::Lanes4::Load(&v[i])).Store(four);
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(four[j]),
                std::bit_cast<std::uint32_t>(filter::ReadTable(table.data(), v[i + j])))
          << v[i + j];
    }
  }
}

// Tables are shared by name and key within one instance and filled again for a new rate without
// pulling the entries from under a module that holds the old ones; an engine without shared
// tables gives a module tables of its own.
TEST(FilterFrameTest, SharedTablesByNameAndRate) {
  WvAudioMaster engine;
  ug_base first(&engine);
  ug_base second(&engine);
  int fills = 0;
  const auto fill = [&fills](float v) {
    ++fills;
    return std::array<float, 2>{v, -v};
  };
  const std::array<std::u16string_view, 2> names = {u"Test A", u"Test B"};
  auto a = filter::SharedTables<2>(first, names, 44100, fill);
  EXPECT_EQ(fills, filter::kTableSize);
  auto b = filter::SharedTables<2>(second, names, 44100, fill);
  EXPECT_EQ(fills, filter::kTableSize) << "the second module shares the filled tables";
  EXPECT_EQ(a[0].data(), b[0].data());
  EXPECT_EQ(a[1].GetValue(256), -0.5f);
  EXPECT_EQ(a[1].GetValue(513), -513.0f / 512.0f);

  auto c = filter::SharedTables<2>(second, names, 48000, [](float v) {
    return std::array<float, 2>{2 * v, -2 * v};
  });
  EXPECT_EQ(c[0].GetValue(256), 1.0f);
  EXPECT_EQ(c[1].GetValue(256), -1.0f);
  EXPECT_EQ(a[0].GetValue(256), 0.5f) << "the first module's copy keeps its entries";

  ug_base lone;  // no engine
  auto own = filter::SharedTables<2>(lone, names, 44100, fill);
  ASSERT_EQ(own[0].size, filter::kTableSize);
  EXPECT_EQ(own[0].GetValue(512), 1.0f);
}

// The flush must survive the compiler: without flush-to-zero, values far below 1e-18 become 0
// and nothing tiny comes out as a denormal number.
TEST(FilterFrameTest, FlushZeroesTinyValuesWithoutFlushToZero) {
  ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the test thread runs without flush-to-zero";
  volatile float tiny = 1e-30f;  // volatile: no folding at compile time
  EXPECT_EQ(filter::Flush(static_cast<float>(tiny)), 0.0f);
  volatile float denormal = 1e-40f;
  ASSERT_TRUE(IsDenormal(denormal));
  EXPECT_EQ(filter::Flush(static_cast<float>(denormal)), 0.0f);
  EXPECT_EQ(filter::Flush(-static_cast<float>(denormal)), 0.0f);
  for (volatile float x : {1.0f, -0.25f, 3e-5f, 1e-10f}) {
    EXPECT_EQ(filter::Flush(static_cast<float>(x)), x);
  }
  // The state's flush skips the arithmetic from 2^-34 up, where it changes nothing: every float
  // of the binades on both sides of that bound, of both signs, gives the same bits both ways.
  for (std::uint32_t b = std::bit_cast<std::uint32_t>(0x1p-36f);
       b < std::bit_cast<std::uint32_t>(0x1p-32f); b += 3) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float x = std::bit_cast<float>(b | sign);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(filter::FlushState(x)),
                std::bit_cast<std::uint32_t>(filter::Flush(x)))
          << x;
    }
  }
  // Between the two, values are rounded to the spacing of floats near 1e-18; none is denormal.
  for (float x = 1e-17f; x > 1e-44f; x *= 0.9f) {
    const float flushed = filter::Flush(x);
    ASSERT_FALSE(IsDenormal(flushed)) << x;
    ASSERT_NEAR(flushed, x, std::max(1.1e-25f, x * 1.2e-7f)) << x;
  }
}

}  // namespace

}  // namespace filter_frame_test
