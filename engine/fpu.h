// Floating-point control for the few modules that convert floats to integers with the
// processor's current rounding mode (lrintf and friends) and rely on rounding down.
//
// On x86-64 all float arithmetic runs on SSE, so the control word that matters is MXCSR. The
// words are read once at start (InitFpuControlWords); a module wraps its conversion code in
// ScopedRoundDown, which loads the rounding-down word and restores the word in force afterwards.
// All exceptions stay masked in both variants. Audio thread; never allocates.
#pragma once

#include <cstdint>

// Records the control word in force and its two variants (round towards zero, round down).
// Called once at start; later calls change nothing.
void InitFpuControlWords();

// Whether the processor has SSE (always true on x86-64; kept for modules that ask).
bool CpuHasSse();

struct FpuControlWords {
  std::uint32_t original;
  std::uint32_t round_towards_zero;
  std::uint32_t round_down;
};
const FpuControlWords& GetFpuControlWords();

class ScopedRoundDown {
 public:
  ScopedRoundDown();
  ~ScopedRoundDown();
  ScopedRoundDown(const ScopedRoundDown&) = delete;
  ScopedRoundDown& operator=(const ScopedRoundDown&) = delete;

 private:
  std::uint32_t saved_;
};
