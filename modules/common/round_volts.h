// Rounding to whole volts for "Ceil" and "Floor". The input in volts (10 x) is moved by 6e-7 (the
// single-precision constant) towards the rounding direction's opposite, rounded to a whole
// number and scaled back by the single-precision 0.1, all in double and stored as a float: a
// value that missed a whole volt by a float rounding step is not pushed on to the next volt.
//
// Whole numbers come from truncation through an integer, corrected by one and given the
// sign of the value (so a zero keeps its sign, as std::ceil and std::floor give it); values too
// large for that, infinities and NaN take std::ceil / std::floor. Nothing depends on the
// processor's rounding mode.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace round_volts {
inline constexpr double kNudge = static_cast<double>(6e-7f);
inline constexpr double kTenth = static_cast<double>(0.1f);
inline constexpr double kExactLimit = 4.0e15;  // below 2^52: every double here is whole or not
}  // namespace round_volts

inline float CeilVolts(float x) noexcept {
  const double v = static_cast<double>(x) * 10.0 - round_volts::kNudge;
  double whole;
  if (std::fabs(v) < round_volts::kExactLimit) {
    whole = static_cast<double>(static_cast<std::int64_t>(v));
    if (whole < v) whole += 1.0;
    whole = std::copysign(whole, v);
  } else {
    whole = std::ceil(v);
  }
  return static_cast<float>(round_volts::kTenth * whole);
}

inline float FloorVolts(float x) noexcept {
  const double v = static_cast<double>(x) * 10.0 + round_volts::kNudge;
  double whole;
  if (std::fabs(v) < round_volts::kExactLimit) {
    whole = static_cast<double>(static_cast<std::int64_t>(v));
    if (whole > v) whole -= 1.0;
    whole = std::copysign(whole, v);
  } else {
    whole = std::floor(v);
  }
  return static_cast<float>(round_volts::kTenth * whole);
}

namespace round_volts {
// Four samples at a time, each exactly as CeilVolts (kCeil) or FloorVolts gives it: when all four
// lie within 32-bit integers they are truncated together, else each takes the one-sample road.
template <bool kCeil>
inline void RoundBlock(const float* in, float* out, int count) noexcept {
  const __m128d ten = _mm_set1_pd(10.0);
  const __m128d nudge = _mm_set1_pd(kCeil ? -kNudge : kNudge);
  const __m128d tenth = _mm_set1_pd(kTenth);
  const __m128d limit = _mm_set1_pd(2147483647.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d one = _mm_set1_pd(1.0);
  auto whole = [&](__m128d v) {
    __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
    if constexpr (kCeil) {
      t = _mm_add_pd(t, _mm_and_pd(_mm_cmplt_pd(t, v), one));
    } else {
      t = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, v), one));
    }
    return _mm_or_pd(_mm_andnot_pd(sign, t), _mm_and_pd(sign, v));  // the sign of v
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(in + i);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(x), ten), nudge);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), ten), nudge);
    const int inside = _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, lo), limit)) &
                       _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, hi), limit));
    if (inside != 3) {
      for (int k = i; k < i + 4; ++k) out[k] = kCeil ? CeilVolts(in[k]) : FloorVolts(in[k]);
      continue;
    }
    const __m128 rlo = _mm_cvtpd_ps(_mm_mul_pd(tenth, whole(lo)));
    const __m128 rhi = _mm_cvtpd_ps(_mm_mul_pd(tenth, whole(hi)));
    _mm_storeu_ps(out + i, _mm_movelh_ps(rlo, rhi));
  }
  for (; i < count; ++i) out[i] = kCeil ? CeilVolts(in[i]) : FloorVolts(in[i]);
}
}  // namespace round_volts
