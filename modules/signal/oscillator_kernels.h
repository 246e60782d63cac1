// One sample of the oscillator's table generators over a small plain state: the per-clone
// process functions of "Oscillator" and its group form (clones side by side in SIMD lanes) run
// this same arithmetic, so both give the same bits.
//
// A generator reads its table at the phase and then advances the phase by the step of that
// sample (the increment, plus the change of the phase-modulation offset when "Phase Mod"
// streams). All phase arithmetic is modulo 2^32.
#pragma once

#include <cstdint>

#include "engine/float_to_int.h"
#include "kit/lanes.h"
#include "modules/signal/wavetable.h"

struct OscillatorState {
  std::uint32_t phase = 0;
  // The phase-modulation offset applied at the last sample, in 2^-32 cycles.
  std::int32_t pm_offset = 0;
};

// pm x depth cycles in 2^-32 units: single(pm x depth x 2^32), truncated through 64 bits and
// taken modulo 2^32, NaN as 0 (0.5 x 1.0 is half a cycle, 0x80000000).
inline std::int32_t PhaseModOffset(float pm, float depth) noexcept {
  return static_cast<std::int32_t>(TruncateWrap32(pm * depth * 4294967296.0f));
}

// The phase distance between the two saw reads of the pulse: single((1 - w) x 2^31) for the
// width w (1.0 = 10 V) held to -0.99..0.99, NaN as -0.99. Its high part lasts offset / 2^32 of
// the cycle: 0.005 at w = 0.99, a square at 0, 0.995 at -0.99.
inline std::uint32_t PulseOffset(float width) noexcept {
  if (!(width > -0.99f)) width = -0.99f;
  if (!(width < 0.99f)) width = 0.99f;
  return TruncateWrap32((1.0f - width) * 2147483648.0f);
}

// Sine, Saw and Triangle: the table at the phase.
inline float WaveStep(OscillatorState& s, const float* table, std::uint32_t step) noexcept {
  const float out = WavetableRead(table, s.phase);
  s.phase += step;
  return out;
}

// Ramp: exactly minus the saw.
inline float RampStep(OscillatorState& s, const float* table, std::uint32_t step) noexcept {
  return -WaveStep(s, table, step);
}

// Pulse: two saw reads `offset` apart.
inline float PulseStep(OscillatorState& s, const float* table, std::uint32_t step,
                       std::uint32_t offset) noexcept {
  const float out = PulseRead(table, s.phase, offset);
  s.phase += step;
  return out;
}

// After a sample, while "Phase Mod" streams: the phase moves by the old offset less the new, so
// the phase read is the free-running phase less pm x depth cycles, one sample late.
inline void PhaseModStep(OscillatorState& s, float pm, float depth) noexcept {
  const std::int32_t offset = PhaseModOffset(pm, depth);
  s.phase += static_cast<std::uint32_t>(s.pm_offset) - static_cast<std::uint32_t>(offset);
  s.pm_offset = offset;
}

// The lane forms (kit/lanes.h): one clone's phase in each lane of an integer vector, each lane
// reading its own clone's table. Every lane does exactly the arithmetic of the steps above.
struct Phases4 {
  __m128i v;
  static Phases4 Load(const std::uint32_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
  }
  void Store(std::uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // The bits of a float vector (a transposed load of 32-bit steps).
  static Phases4 FromBits(kit::Lanes4 x) { return {_mm_castps_si128(x.v)}; }
};
inline Phases4 operator+(Phases4 a, Phases4 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline Phases4 operator-(Phases4 a, Phases4 b) { return {_mm_sub_epi32(a.v, b.v)}; }

struct Phases8 {
  __m256i v;
  WV_TARGET_AVX2 static Phases8 Load(const std::uint32_t* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
  }
  WV_TARGET_AVX2 void Store(std::uint32_t* p) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  WV_TARGET_AVX2 static Phases8 FromBits(kit::Lanes8 x) { return {_mm256_castps_si256(x.v)}; }
};
WV_TARGET_AVX2 inline Phases8 operator+(Phases8 a, Phases8 b) {
  return {_mm256_add_epi32(a.v, b.v)};
}
WV_TARGET_AVX2 inline Phases8 operator-(Phases8 a, Phases8 b) {
  return {_mm256_sub_epi32(a.v, b.v)};
}

template <typename V>
struct PhaseLanes;
template <>
struct PhaseLanes<kit::Lanes4> {
  using Type = Phases4;
};
template <>
struct PhaseLanes<kit::Lanes8> {
  using Type = Phases8;
};

// -x in every lane (the sign bit flipped, as the unary minus does).
inline kit::Lanes4 Negate(kit::Lanes4 x) {
  return kit::Lanes4(_mm_xor_ps(x.v, _mm_set1_ps(-0.0f)));
}
WV_TARGET_AVX2 inline kit::Lanes8 Negate(kit::Lanes8 x) {
  return kit::Lanes8(_mm256_xor_ps(x.v, _mm256_set1_ps(-0.0f)));
}

// WavetableRead of every lane, lane k reading tables[k].
inline kit::Lanes4 WavetableRead(const float* const* tables, Phases4 phase) noexcept {
  alignas(16) std::uint32_t j[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(j), _mm_srli_epi32(phase.v, 23));
  const __m128i mantissa =
      _mm_or_si128(_mm_and_si128(phase.v, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000));
  const __m128 f = _mm_sub_ps(_mm_castsi128_ps(mantissa), _mm_set1_ps(1.0f));
  const __m128 t0 = _mm_setr_ps(tables[0][j[0]], tables[1][j[1]], tables[2][j[2]], tables[3][j[3]]);
  const __m128 t1 = _mm_setr_ps(tables[0][j[0] + 1], tables[1][j[1] + 1], tables[2][j[2] + 1],
                                tables[3][j[3] + 1]);
  return kit::Lanes4(_mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), f)));
}
WV_TARGET_AVX2 inline kit::Lanes8 WavetableRead(const float* const* tables,
                                                Phases8 phase) noexcept {
  alignas(32) std::uint32_t j[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(j), _mm256_srli_epi32(phase.v, 23));
  const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(phase.v, _mm256_set1_epi32(0x7FFFFF)),
                                           _mm256_set1_epi32(0x3F800000));
  const __m256 f = _mm256_sub_ps(_mm256_castsi256_ps(mantissa), _mm256_set1_ps(1.0f));
  const __m256 t0 =
      _mm256_setr_ps(tables[0][j[0]], tables[1][j[1]], tables[2][j[2]], tables[3][j[3]],
                     tables[4][j[4]], tables[5][j[5]], tables[6][j[6]], tables[7][j[7]]);
  const __m256 t1 = _mm256_setr_ps(tables[0][j[0] + 1], tables[1][j[1] + 1], tables[2][j[2] + 1],
                                   tables[3][j[3] + 1], tables[4][j[4] + 1], tables[5][j[5] + 1],
                                   tables[6][j[6] + 1], tables[7][j[7] + 1]);
  return kit::Lanes8(_mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(t1, t0), f)));
}

// PulseRead of every lane.
template <typename V, typename P>
inline V PulseRead(const float* const* tables, P phase, P offset) noexcept {
  return WavetableRead(tables, phase - offset) - WavetableRead(tables, phase);
}

// PulseOffset of every lane: the width held to -0.99..0.99 (NaN as -0.99), then the product,
// below 2^32 and positive, truncated as unsigned (from 2^31 on less 2^31, the top bit set back).
inline Phases4 PulseOffset(kit::Lanes4 width) noexcept {
  const kit::Lanes4 w = kit::MinOr(kit::MaxOr(width, -0.99f), 0.99f);
  const __m128 x = ((kit::Lanes4(1.0f) - w) * kit::Lanes4(2147483648.0f)).v;
  const __m128 top = _mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f));
  const __m128i low = _mm_cvttps_epi32(_mm_sub_ps(x, _mm_and_ps(top, _mm_set1_ps(2147483648.0f))));
  return {_mm_or_si128(low, _mm_slli_epi32(_mm_castps_si128(top), 31))};
}
WV_TARGET_AVX2 inline Phases8 PulseOffset(kit::Lanes8 width) noexcept {
  const kit::Lanes8 w = kit::MinOr(kit::MaxOr(width, kit::Lanes8(-0.99f)), kit::Lanes8(0.99f));
  const __m256 x = ((kit::Lanes8(1.0f) - w) * kit::Lanes8(2147483648.0f)).v;
  const __m256 top = _mm256_cmp_ps(x, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
  const __m256i low =
      _mm256_cvttps_epi32(_mm256_sub_ps(x, _mm256_and_ps(top, _mm256_set1_ps(2147483648.0f))));
  return {_mm256_or_si256(low, _mm256_slli_epi32(_mm256_castps_si256(top), 31))};
}
