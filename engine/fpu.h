// Floating-point control: the state the engine's block runs in (ScopedFpuGuard), and the
// rounding-down variant for the few modules that convert floats to integers with the processor's
// current rounding mode (lrintf and friends).
//
// On x86-64 all float arithmetic runs on SSE, so the control word that matters is MXCSR. The
// words are read once at start (InitFpuControlWords); a module wraps its conversion code in
// ScopedRoundDown, which loads the rounding-down word and restores the word in force afterwards.
// All exceptions stay masked in both variants. Conversions that need no control word at all are
// in engine/float_to_int.h. Audio thread; never allocates.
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

// The floating-point state of the engine's block: flush-to-zero and denormals-are-zero on,
// rounding to nearest, every exception masked. Every caller of WvAudioMaster::ProcessBlock holds
// one around the call: the plug-in's processing calls, the module bench of the tests, the
// benchmarks. Denormal numbers in decaying filter states and tails cost far more than normal
// ones, and a host may have left any state behind (some unmask exceptions or change the
// rounding). On exit the caller's MXCSR is restored as it was, its status flags included.
// Audio thread; never allocates.
class ScopedFpuGuard {
 public:
  // MXCSR inside the guard: exceptions masked (0x1F80), denormals-are-zero (0x40),
  // flush-to-zero (0x8000), rounding to nearest.
  static constexpr std::uint32_t kBlockControlWord = 0x9FC0;

  ScopedFpuGuard();
  ~ScopedFpuGuard();
  ScopedFpuGuard(const ScopedFpuGuard&) = delete;
  ScopedFpuGuard& operator=(const ScopedFpuGuard&) = delete;

 private:
  std::uint32_t saved_;
};

// The MXCSR in force (0 on processors without SSE control).
std::uint32_t ReadFpuControlWord();
void WriteFpuControlWord(std::uint32_t word);
