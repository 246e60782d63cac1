// The response curves of the VCA, the fade curves of "Pan" and "X-Mix", and the shared curve
// tables they read. A control value x (1.0 = 10 V) maps to a gain:
//
// - VcaTruncExpCurve, the truncated exponential: 1 - (1 - e^(-3 (1 - x))) / (1 - e^-3), 0 at
//   x = 0 and 1 at x = 1;
// - VcaDbCurve, the decibel law: 10^((x - 1) 3.8888888 / 2), 0 dB at 10 V and about 3.89 dB per
//   volt below it, with a quarter-sine taper below 1 V;
// - VcaDbCurveOld, the older decibel law: 10^f with f = 5 (x - 1), three times as steep below
//   f = -4 (2 V).
// Every intermediate result is a 32-bit float. The fade curves map a pan position p (0..1) to a
// gain: the square root ("Equal Power Curve") and the quarter sine ("Sin Equal Power Curve"), both
// 0 at p = 0 and 1 at p = 1.
//
// The tables hold 514 entries each, entry i standing for x = i / 512 (entry 513 only for the
// interpolation at x = 1). They are shared by name in the instance's table registry (key -1:
// they do not depend on the sample rate) and filled by the first module that asks, so every
// module of an instance reads the same bits. ReadCurveTable is the inline read of the audio
// loops (the same arithmetic as ULookup::GetInterpolated), so that voices computed together in
// SIMD lanes can run it unchanged.
//
// The Build functions run while the engine is built (they allocate); the curves and the read run
// anywhere and never allocate.
#pragma once

#include <emmintrin.h>

#include <cstdint>

class ug_base;
class ULookup;

inline constexpr int kCurveTableSize = 514;
inline constexpr char16_t kTruncExpCurveName[] = u"UVCA Trunc Exp Curve";
inline constexpr char16_t kDbCurveName[] = u"db Curve";
inline constexpr char16_t kDbCurveOldName[] = u"db Curve - old";
inline constexpr char16_t kEqualPowerCurveName[] = u"Equal Power Curve";
inline constexpr char16_t kSinEqualPowerCurveName[] = u"Sin Equal Power Curve";

float VcaTruncExpCurve(float x);
float VcaDbCurve(float x);
float VcaDbCurveOld(float x);

// The module's shared table of that curve, filled when it is not yet; null when the module's
// engine has no shared tables.
ULookup* BuildTruncExpCurve(ug_base* module);
ULookup* BuildDbCurve(ug_base* module);
ULookup* BuildDbCurveOld(ug_base* module);
ULookup* BuildEqualPowerCurve(ug_base* module);
ULookup* BuildSinEqualPowerCurve(ug_base* module);

// The table read at x with linear interpolation, 512 steps per unit: x below 0 and NaN read
// entry 0, x above 1 reads the entry of 1. `table` holds kCurveTableSize entries.
inline float ReadCurveTable(const float* table, float x) {
  x = x > 0.0f ? x : 0.0f;
  x = x < 1.0f ? x : 1.0f;
  const float position = 512.0f * x;
  const int n = static_cast<int>(position);
  return table[n] + (table[n + 1] - table[n]) * (position - static_cast<float>(n));
}

// ReadCurveTable of four values at once, every lane exactly its arithmetic (max and min answer 0
// for NaN and +0 for -0, as the comparisons do). Each lane's two neighbouring entries come in one
// 8-byte load (the table is contiguous), and two shuffles sort them into the low and high
// entries of the four lanes.
inline __m128 ReadCurveTable4(const float* table, __m128 x) {
  x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128 position = _mm_mul_ps(_mm_set1_ps(512.0f), x);
  const __m128i whole = _mm_cvttps_epi32(position);
  const __m128 fraction = _mm_sub_ps(position, _mm_cvtepi32_ps(whole));
  // The indices are 0..512: unsigned, they need no sign extension on the way to an address.
  alignas(16) std::uint32_t n[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(n), whole);
  const auto pair = [table](std::uint32_t i) { return reinterpret_cast<const __m64*>(table + i); };
  // `first` holds entries n0, n0 + 1, n1, n1 + 1; `second` the same for n2 and n3.
  const __m128 first = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(n[0])), pair(n[1]));
  const __m128 second = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(n[2])), pair(n[3]));
  const __m128 low = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 high = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
  return _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(high, low), fraction));
}
