#include "engine/fpu.h"

#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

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

void InitFpuControlWords() {
  std::call_once(g_once, [] {
    const std::uint32_t original = ReadControlWord();
    const std::uint32_t masked = (original & ~kRoundingBits) | kExceptionMasks;
    g_words = {original, masked | kRoundTowardsZero, masked | kRoundDown};
  });
}

const FpuControlWords& GetFpuControlWords() {
  InitFpuControlWords();
  return g_words;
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

std::uint32_t ReadFpuControlWord() { return ReadControlWord(); }

void WriteFpuControlWord(std::uint32_t word) { WriteControlWord(word); }

ScopedFpuGuard::ScopedFpuGuard() : saved_(ReadControlWord()) {
  WriteControlWord(kBlockControlWord);
}

ScopedFpuGuard::~ScopedFpuGuard() { WriteControlWord(saved_); }

ScopedRoundDown::ScopedRoundDown() : saved_(ReadControlWord()) {
  // Keep the caller's flush-to-zero and denormal bits; change only the rounding.
  WriteControlWord((saved_ & ~kRoundingBits) | kExceptionMasks | kRoundDown);
}

ScopedRoundDown::~ScopedRoundDown() { WriteControlWord(saved_); }
