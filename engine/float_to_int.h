// Float-to-integer conversions with every input defined. Module code converts samples, phases,
// times and counts that may be NaN, infinite or far outside the integer range; a plain cast of
// such a value is undefined behaviour in C++ (the processor itself answers its "integer
// indefinite" value, 0x80000000). These functions never depend on the processor's rounding mode.
//
// - TruncateWrap32: truncated towards zero to a 64-bit integer, then taken modulo 2^32 (the low
//   32 bits): the conversion of phase accumulators, where 1.25 x 2^32 reads as 0.25 x 2^32 and
//   -1 as 0xFFFFFFFF. NaN, infinities and magnitudes of 2^63 or more have no 64-bit value and
//   give 0, which is also what the processor's 64-bit conversion (0x8000000000000000) leaves in
//   the low 32 bits.
// - TruncateSaturate32: truncated towards zero, limited to INT32_MIN..INT32_MAX; NaN gives 0.
// - FloorSaturate32: rounded towards minus infinity, limited the same way; NaN gives 0. It gives
//   what a conversion under the rounding-down control word (ScopedRoundDown, engine/fpu.h) gives
//   inside the int32 range, without touching the control word.
//
// Any thread; inline, never allocates.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

template <std::floating_point F>
constexpr std::uint32_t TruncateWrap32(F x) noexcept {
  constexpr F kTwoTo63 = static_cast<F>(9223372036854775808.0);
  if (!(x > -kTwoTo63 && x < kTwoTo63)) return 0;  // also NaN
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)));
}

template <std::floating_point F>
constexpr std::int32_t TruncateSaturate32(F x) noexcept {
  if (x != x) return 0;
  // -2^31 is exact in every floating type; 2^31 - 1 rounds up to 2^31 in float, and anything at
  // or above it saturates either way.
  if (x <= static_cast<F>(-2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (x >= static_cast<F>(2147483647.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

template <std::floating_point F>
constexpr std::int32_t FloorSaturate32(F x) noexcept {
  if (x != x) return 0;
  if (x < static_cast<F>(-2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  if (x >= static_cast<F>(2147483647.0)) return std::numeric_limits<std::int32_t>::max();
  const auto t = static_cast<std::int32_t>(x);
  // The truncation of a float or double is exact in that type, so the comparison is exact; t is
  // above -2^31 whenever it is above x, so t - 1 cannot overflow.
  return static_cast<F>(t) > x ? t - 1 : t;
}
