/*
 * Reads and writes the calling thread's SSE control word, directly or through two scope guards.
 * Each guard saves the whole word when built and puts it back when destroyed, so nested guards
 * must end in reverse order, on the thread that made them. The recorded words in g_words are
 * separate: the guards neither use nor need them.
 */
#include "engine/fpu.h"

#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fpu_cpp {
namespace {

// MXCSR: exception masks in bits 7-12, rounding control in bits 13-14 (01 down, 11 towards zero).
constexpr std::uint32_t kExceptionMasks = 0x1F80;
constexpr std::uint32_t kRoundingBits = 0x6000;
constexpr std::uint32_t kRoundDown = 0x2000;
constexpr std::uint32_t kRoundTowardsZero = 0x6000;

std::uint32_t ReadControlWord() {
#if defined(__x86_64__) || defined(__i386__)
  return _mm_getcsr();
#else
  // Off x86 every read gives 0 and writes do nothing, so the guards have no effect there.
  return 0;
#endif
}

void WriteControlWord(std::uint32_t word) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(word);
#else
  (void)word;
#endif
}

FpuControlWords g_words{};
std::once_flag g_once;

}  // namespace
}  // namespace fpu_cpp

void InitFpuControlWords() {
  std::call_once(fpu_cpp::g_once, [] {
    const std::uint32_t original = fpu_cpp::ReadControlWord();
    // Rounding bits are cleared first because OR alone cannot turn 11 into 01. An original of
    // 0x1F80 gives 0x7F80 and 0x3F80.
    const std::uint32_t masked = (original & ~fpu_cpp::kRoundingBits) | fpu_cpp::kExceptionMasks;
    fpu_cpp::g_words = {original, masked | fpu_cpp::kRoundTowardsZero,
                        masked | fpu_cpp::kRoundDown};
  });
}

const FpuControlWords& GetFpuControlWords() {
  // Fills the words on first use; concurrent callers wait in call_once until they are complete.
  InitFpuControlWords();
  return fpu_cpp::g_words;
}

bool CpuHasSse() {
#if defined(__x86_64__)
  return true;
#elif defined(__i386__)
  return __builtin_cpu_supports("sse");
#else
  return false;
#endif
}

std::uint32_t ReadFpuControlWord() { return fpu_cpp::ReadControlWord(); }

void WriteFpuControlWord(std::uint32_t word) { fpu_cpp::WriteControlWord(word); }

ScopedFpuGuard::ScopedFpuGuard() : saved_(fpu_cpp::ReadControlWord()) {
  fpu_cpp::WriteControlWord(kBlockControlWord);
}

ScopedFpuGuard::~ScopedFpuGuard() { fpu_cpp::WriteControlWord(saved_); }

ScopedRoundDown::ScopedRoundDown() : saved_(fpu_cpp::ReadControlWord()) {
  // Keep the caller's flush-to-zero and denormal bits; change only the rounding.
  fpu_cpp::WriteControlWord((saved_ & ~fpu_cpp::kRoundingBits) | fpu_cpp::kExceptionMasks |
                            fpu_cpp::kRoundDown);
}

ScopedRoundDown::~ScopedRoundDown() { fpu_cpp::WriteControlWord(saved_); }
