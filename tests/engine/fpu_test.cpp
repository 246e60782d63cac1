#include "engine/fpu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fpu_test {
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

namespace {

// MXCSR without its six sticky status flags, which arithmetic may raise at any time.
std::uint32_t Controls(std::uint32_t word) { return word & ~0x3Fu; }

TEST(Fpu, GuardFlushesDenormalsAndRestoresTheCallersState) {
  const std::uint32_t start = ReadFpuControlWord();
  // Callers: the default state, flush-to-zero already on, both denormal bits with rounding
  // towards zero, and a host that unmasked the divide-by-zero exception.
  for (std::uint32_t caller : {0x1F80u, 0x9F80u, 0xFFC0u, 0x1D80u}) {
    SCOPED_TRACE(testing::Message() << std::hex << caller);
    WriteFpuControlWord(caller);
    {
      ScopedFpuGuard guard;
      EXPECT_EQ(Controls(ReadFpuControlWord()), ScopedFpuGuard::kBlockControlWord);
      volatile float denormal = 1e-40f;
      volatile float tiny = 1e-30f;
      volatile float zero = 0.0f;
      volatile float two_and_a_half = 2.5f;
      EXPECT_EQ(denormal * 1.0f, 0.0f) << "denormal inputs read as zero";
      EXPECT_EQ(tiny * 1e-10f, 0.0f) << "denormal results flush to zero";
      EXPECT_TRUE(std::isinf(1.0f / zero)) << "masked: no trap";
      EXPECT_EQ(std::lrintf(two_and_a_half), 2) << "rounding to nearest";
    }
    const std::uint32_t after = ReadFpuControlWord();
    WriteFpuControlWord(start);
    EXPECT_EQ(Controls(after), caller);
  }
  volatile float denormal = 1e-40f;
  EXPECT_GT(denormal * 1.0f, 0.0f) << "outside the guard denormals stay";
}

}  // namespace

}  // namespace fpu_test
