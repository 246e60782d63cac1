// "Quantiser": "Signal In" rounded to the nearest multiple of "Step Size" (halves upwards); steps
// of 1e-9 or less (0, negative, NaN) count as 1e-9, so nothing divides by less.
//
// Audio thread once open; never allocates.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "modules/maths/ug_math_base.h"

// One sample: s := b above 1e-9 (the single-precision constant), else 1e-9; q := (a + s/2) / s
// rounded to a float; y := s x floor(q), the floor a float. The floor truncates through a 64-bit
// integer where that is exact, else (huge, infinite, NaN) it is std::floor.
inline float Quantise(float a, float b) noexcept {
  const float s = b > 1e-9f ? b : 1e-9f;
  const auto sd = static_cast<double>(s);
  const auto q = static_cast<float>((static_cast<double>(a) + sd * 0.5) / sd);
  float whole;
  if (std::fabs(q) < 4.0e15f) {
    whole = static_cast<float>(static_cast<std::int64_t>(q));
    if (whole > q) whole -= 1.0f;
    whole = std::copysign(whole, q);
  } else {
    whole = std::floor(q);
  }
  return static_cast<float>(sd * static_cast<double>(whole));
}

// Quantise for `count` samples, four at a time where every quotient lies within 32-bit integers
// (else each sample takes Quantise); `b` is read at every sample, or only b[0] when `b_held`.
inline void QuantiseBlock(const float* a, const float* b, bool b_held, float* out,
                          int count) noexcept {
  const __m128 smallest = _mm_set1_ps(1e-9f);
  const __m128 limit = _mm_set1_ps(2147483648.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128 held = _mm_set1_ps(b[0]);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 bv = b_held ? held : _mm_loadu_ps(b + i);
    const __m128 above = _mm_cmpgt_ps(bv, smallest);  // NaN is not above
    const __m128 s = _mm_or_ps(_mm_and_ps(above, bv), _mm_andnot_ps(above, smallest));
    const __m128 av = _mm_loadu_ps(a + i);
    const __m128d s_lo = _mm_cvtps_pd(s);
    const __m128d s_hi = _mm_cvtps_pd(_mm_movehl_ps(s, s));
    const __m128d q_lo = _mm_div_pd(_mm_add_pd(_mm_cvtps_pd(av), _mm_mul_pd(s_lo, half)), s_lo);
    const __m128d q_hi =
        _mm_div_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(av, av)), _mm_mul_pd(s_hi, half)), s_hi);
    const __m128 q = _mm_movelh_ps(_mm_cvtpd_ps(q_lo), _mm_cvtpd_ps(q_hi));
    if (_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, q), limit)) != 0xF) {
      for (int k = i; k < i + 4; ++k) out[k] = Quantise(a[k], b_held ? b[0] : b[k]);
      continue;
    }
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(q));
    whole = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, q), one));
    whole = _mm_or_ps(_mm_andnot_ps(sign, whole), _mm_and_ps(sign, q));
    const __m128 y_lo = _mm_cvtpd_ps(_mm_mul_pd(s_lo, _mm_cvtps_pd(whole)));
    const __m128 y_hi = _mm_cvtpd_ps(_mm_mul_pd(s_hi, _mm_cvtps_pd(_mm_movehl_ps(whole, whole))));
    _mm_storeu_ps(out + i, _mm_movelh_ps(y_lo, y_hi));
  }
  for (; i < count; ++i) out[i] = Quantise(a[i], b_held ? b[0] : b[i]);
}

class ug_quantiser : public kit::Module<ug_quantiser, ug_math_base> {
 public:
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  void ProcessBothStreaming(int offset, int count) override;
  void ProcessInput2Static(int offset, int count) override;
  void ProcessInput1Static(int offset, int count) override;
};
