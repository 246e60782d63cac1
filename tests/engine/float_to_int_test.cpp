#include "engine/float_to_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/fpu.h"

namespace float_to_int_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr double k2To32 = 4294967296.0;

struct Case {
  double x;
  std::uint32_t wrap;
  std::int32_t truncate;
  std::int32_t floor;
};

// Each value through every conversion, in double and (where the value is a float) in float.
TEST(FloatToInt, EveryInputHasItsValue) {
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {0.75, 0, 0, 0},
      {-0.75, 0, 0, -1},
      {2.5, 2, 2, 2},
      {-2.5, 0xFFFFFFFE, -2, -3},
      {-1.0, 0xFFFFFFFF, -1, -1},
      // Phase offsets: a quarter cycle, minus a quarter, one and a quarter cycles.
      {0.25 * k2To32, 0x40000000, 1073741824, 1073741824},
      {-0.25 * k2To32, 0xC0000000, -1073741824, -1073741824},
      {1.25 * k2To32, 0x40000000, kMax, kMax},
      {3.0 * k2To32 + 7.0, 7, kMax, kMax},
      // The int32 edges.
      {2147483647.0, 0x7FFFFFFF, kMax, kMax},
      {2147483648.0, 0x80000000, kMax, kMax},
      {-2147483648.0, 0x80000000, kMin, kMin},
      {-2147483648.5, 0x80000000, kMin, kMin},
      {-2147483649.0, 0x7FFFFFFF, kMin, kMin},
      // Beyond 64 bits, and the values without a number.
      {9223372036854775808.0, 0, kMax, kMax},
      {-9223372036854775808.0, 0, kMin, kMin},
      {1e30, 0, kMax, kMax},
      {-1e30, 0, kMin, kMin},
      {kInf, 0, kMax, kMax},
      {-kInf, 0, kMin, kMin},
      {kNaN, 0, 0, 0},
      {-kNaN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    EXPECT_EQ(TruncateWrap32(c.x), c.wrap);
    EXPECT_EQ(TruncateSaturate32(c.x), c.truncate);
    EXPECT_EQ(FloorSaturate32(c.x), c.floor);
    const auto f = static_cast<float>(c.x);
    if (static_cast<double>(f) == c.x || std::isnan(c.x)) {
      EXPECT_EQ(TruncateWrap32(f), c.wrap);
      EXPECT_EQ(TruncateSaturate32(f), c.truncate);
      EXPECT_EQ(FloorSaturate32(f), c.floor);
    }
  }
  // The largest float below 2^31 converts exactly; float 2^31 - 1 is 2^31 and saturates.
  EXPECT_EQ(TruncateSaturate32(2147483520.0f), 2147483520);
  EXPECT_EQ(TruncateSaturate32(2147483647.0f), kMax);
  EXPECT_EQ(FloorSaturate32(-2147483520.5), -2147483521);
}

// Inside the int32 range, FloorSaturate32 is the conversion under the rounding-down control word.
TEST(FloatToInt, FloorMatchesTheRoundingDownControlWord) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> spread(-3e9, 3e9);
  std::uniform_real_distribution<float> near(-4.0f, 4.0f);
  ScopedRoundDown down;
  for (int i = 0; i < 20000; ++i) {
    const volatile double d = i % 2 == 0 ? spread(rng) : near(rng);
    const volatile float f = near(rng);
    if (d > -2147483648.0 && d < 2147483648.0) {
      ASSERT_EQ(FloorSaturate32(static_cast<double>(d)), std::lrint(d)) << d;
    }
    ASSERT_EQ(FloorSaturate32(static_cast<float>(f)), std::lrintf(f)) << f;
  }
}

}  // namespace

}  // namespace float_to_int_test
