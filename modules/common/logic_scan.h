// Finding where a logic input changes level (the rule of UpdateLogicState: a high level goes low
// below 1/6, a low one high above 1/3; thresholds and NaN keep it), four samples at a time.
//
// Audio thread; never allocates.
#pragma once

#include <emmintrin.h>

// The index of the first of `count` samples that changes `level`, or `count` when none does.
inline int FindLogicChange(const float* in, int count, bool level) noexcept {
  constexpr float kLow = 1.0f / 6.0f;
  constexpr float kHigh = 1.0f / 3.0f;
  int i = 0;
  if (level) {
    const __m128 low = _mm_set1_ps(kLow);
    for (; i + 4 <= count; i += 4) {
      if (_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(in + i), low)) != 0) break;
    }
    while (i < count && !(in[i] < kLow)) ++i;
  } else {
    const __m128 high = _mm_set1_ps(kHigh);
    for (; i + 4 <= count; i += 4) {
      if (_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(in + i), high)) != 0) break;
    }
    while (i < count && !(in[i] > kHigh)) ++i;
  }
  return i;
}
