#include "engine/fpu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Fpu, RoundDownIsScopedAndRestored) {
  InitFpuControlWords();
  // Volatile, so the compiler cannot fold the conversions under its own rounding assumption.
  volatile float minus_two_and_a_half = -2.5f;
  volatile float two_point_seven = 2.7f;
  EXPECT_EQ(std::lrintf(minus_two_and_a_half), -2);  // nearest even outside the scope
  {
    ScopedRoundDown down;
    EXPECT_EQ(std::lrintf(minus_two_and_a_half), -3);
    EXPECT_EQ(std::lrintf(two_point_seven), 2);
  }
  EXPECT_EQ(std::lrintf(two_point_seven), 3);
}

}  // namespace
