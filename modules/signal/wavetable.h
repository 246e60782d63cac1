// Band-limited wave tables and the pitch conversions of the table oscillators ("Oscillator",
// "Phase Dist Osc").
//
// Phases are unsigned 32-bit, a full cycle being 2^32; an increment is f x 2^32 / rate. A table
// holds 514 entries: entries 0 to 511 are one cycle, entry 512 starts the next cycle (the right
// neighbour of entry 511) and entry 513 is computed like the others and never read. The top 9
// bits of a phase pick the entry, the low 23 bits interpolate (WavetableRead).
//
// A bank holds one waveform at falling harmonic content, richest table first. A table built up to
// harmonic h serves increments up to 2^31 / h x 2^(-1/6): its highest harmonic then stays two
// semitones below half the rate. A fresh selection takes the richest table that can serve the
// increment; a table in use is kept until the increment passes its own limit upwards, or falls a
// semitone below the point where a richer table would serve (the hysteresis of
// Uwavetable::keep_min_increment).
//
// The banks do not depend on the rate: each is built once per process, on its first use
// (std::call_once), and only read afterwards, by every engine on every thread. The pitch lookup
// "osc pitch lookup" does depend on the rate; it lives in each engine's shared tables.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "engine/lookup_table.h"

class ug_base;

// Entries per table and per pitch lookup: 512 points and two guard entries.
inline constexpr int kWavetableSize = 514;
inline constexpr int kOscPitchLookupSize = 514;

// Harmonic series of BuildWavetableBank (amplitudes as stored; h the harmonic number):
// sine and cosine, one partial of 0.5; saw, harmonics 1 to 256 of -0.32 / h (the saw rises from
// -0.5 to 0.5 over the cycle); triangle, odd harmonics 1 to 255 of +-0.405 / h^2 (peaks +-0.5).
enum WaveShape : int {
  kShapeSine = 0,
  kShapeCosine = 1,  // each partial a cosine
  kShapeSaw = 2,
  kShapeTriangle = 5,
};

// Richest table first.
using WavetableBank = std::vector<Uwavetable>;

// Empties the bank and fills it with the tables of the shape: each table's highest harmonic is
// the first one at least half an octave above the previous table's (the last partial when none
// is), so a saw bank holds 15 tables (highest harmonics 256, 210, ..., 2, 1) and a triangle bank
// 14. With `smooth` the partials of each table are rolled off along half a cosine window
// (0.54 + 0.46 cos(pi (h - 1) / (k + 1)), k + 1 the table's partial count), which takes the
// ringing off the edges. An unknown shape leaves the bank empty. Allocates; set-up only.
void BuildWavetableBank(WavetableBank& bank, int shape, bool smooth);

// The process-wide banks, each built on its first call and never changed afterwards. Any thread;
// the first call of each builds (tens of milliseconds), so engines call them while they open.
const WavetableBank& SineBank();       // sine, smooth: one table
const WavetableBank& SawBankSmooth();  // saw, smooth: 15 tables
const WavetableBank& SawBank();        // saw, plain: 15 tables
const WavetableBank& TriangleBank();   // triangle, plain: 14 tables
const WavetableBank& CosineBank();     // cosine, smooth: one table
// 514 zeros: what an increment above every table of a bank plays. It is kept from the sine
// table's limit upwards (keep and minimum increment) to the largest increment.
const Uwavetable& SilenceTable();

// The table at a phase: t[j] + (t[j + 1] - t[j]) x f with j the top 9 bits of the phase and f
// its low 23 bits as a fraction (the float with that mantissa and exponent 0, minus 1).
inline float WavetableRead(const float* table, std::uint32_t phase) noexcept {
  const std::uint32_t j = phase >> 23;
  const float f = std::bit_cast<float>((phase & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
  return table[j] + (table[j + 1] - table[j]) * f;
}

// The difference of two saw reads `offset` apart (phases modulo 2^32): a band-limited pulse
// free of DC whose high part lasts offset / 2^32 of the cycle.
inline float PulseRead(const float* table, std::uint32_t phase, std::uint32_t offset) noexcept {
  return WavetableRead(table, phase - offset) - WavetableRead(table, phase);
}

// Fills the pitch lookup for a rate: entry i is the increment of 3520 x 2^(i/512) Hz, one octave
// from 8 V up, computed as trunc(440 x 2^(10 v - 5) x 2^32 / rate + 0.5) with v = 0.8 + i x 0.1 /
// 512, where v, 10 v - 5, the power and the product with 440 are single-precision values. An
// increment beyond 32 bits (rates below about 7 kHz) is held at 0xFFFFFFFF. Marks the table
// initialised. Allocates; set-up only.
void FillOscPitchLookup(ULookup_Integer& table, float sample_rate);
// The module's engine's "osc pitch lookup" (keyed by the rate, truncated), filled when it is not
// initialised; null when the engine has no shared tables. Set-up only (the registry locks).
ULookup_Integer* GetOscPitchLookup(ug_base* module);

// 1 V per octave (pitch 1.0 = 10 V, 0.5 = 440 Hz) to an increment, through the pitch lookup: the
// double pitch x 10 + 1.5 x 2^20 carries the voltage's fraction in its low 32 bits (in units of
// 2^-32) and its floor in the upper word less 0x41380000. The fraction's top 9 bits pick the
// lookup entry and its low 23 bits interpolate; the floor c then shifts by c - 8 octaves. A
// right shift of 32 bits or more gives 0; a left shift of more than 8 bits, or one that would
// push set bits out, gives 0xFFFFFFFF. So 8 V reads the lookup, every volt less halves, every
// volt more doubles up to the 32-bit limit, and -24 V or less (and minus infinity) gives 0. NaN
// gives 0xFFFFFFFF. Any thread; never allocates.
inline std::uint32_t OctavePitchToIncrement(const std::int32_t* lookup, float pitch) noexcept {
  if (pitch != pitch) return 0xFFFFFFFFu;
  const std::uint64_t bits =
      std::bit_cast<std::uint64_t>(static_cast<double>(pitch) * 10.0 + 1572864.0);
  const std::uint32_t low = static_cast<std::uint32_t>(bits);
  // Outside the voltages the double's layout carries, the upper word lands far below (a smaller
  // exponent, or the sign bit: 0) or far above (a larger exponent: 0xFFFFFFFF).
  const std::int64_t octave =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32) - 0x41380000u);
  const std::uint32_t j = low >> 23;
  const std::int64_t fraction = low & 0x7FFFFFu;
  const std::int64_t t0 = static_cast<std::uint32_t>(lookup[j]);
  const std::int64_t t1 = static_cast<std::uint32_t>(lookup[j + 1]);
  const auto base = static_cast<std::uint32_t>(t0 + ((fraction * (t1 - t0)) >> 23));
  // The shift by octave - 8, taken as base x 2^8 shifted right by 16 - octave in 64 bits: a right
  // shift of 40 or more (8 - octave of 32 or more) leaves 0, and a result beyond 32 bits (set
  // bits shifted out) is the largest increment.
  if (octave > 16) return 0xFFFFFFFFu;
  const std::uint64_t wide = static_cast<std::uint64_t>(base) << 8;
  const std::uint64_t shifted = wide >> std::min<std::int64_t>(16 - octave, 63);
  return shifted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(shifted);
}

// OctavePitchToIncrement for four pitches at once (SSE2), lane for lane the same results for a
// lookup whose entries never fall (every lookup FillOscPitchLookup makes). The octave shift is
// made by scaling in double precision, which is exact: base x 2^(octave - 8) has at most 41
// significant bits, and its floor is the shifted base.
inline __m128i OctavePitchToIncrement4(const std::int32_t* lookup, __m128 pitch) noexcept {
  const __m128d ten = _mm_set1_pd(10.0);
  const __m128d origin = _mm_set1_pd(1572864.0);
  const __m128d d01 = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(pitch), ten), origin);
  const __m128d d23 =
      _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(pitch, pitch)), ten), origin);
  const __m128i low = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castpd_ps(d01), _mm_castpd_ps(d23), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i high = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castpd_ps(d01), _mm_castpd_ps(d23), _MM_SHUFFLE(3, 1, 3, 1)));
  __m128i octave = _mm_sub_epi32(high, _mm_set1_epi32(0x41380000));
  // The lookup entries of the four fractions.
  alignas(16) std::uint32_t j[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(j), _mm_srli_epi32(low, 23));
  const __m128i t0 = _mm_setr_epi32(lookup[j[0]], lookup[j[1]], lookup[j[2]], lookup[j[3]]);
  const __m128i t1 =
      _mm_setr_epi32(lookup[j[0] + 1], lookup[j[1] + 1], lookup[j[2] + 1], lookup[j[3] + 1]);
  const __m128i fraction = _mm_and_si128(low, _mm_set1_epi32(0x7FFFFF));
  const __m128i difference = _mm_sub_epi32(t1, t0);
  // fraction x difference < 2^55, so (product >> 23) fits 32 bits.
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(fraction, difference), 23);
  const __m128i odd = _mm_srli_epi64(
      _mm_mul_epu32(_mm_srli_epi64(fraction, 32), _mm_srli_epi64(difference, 32)), 23);
  const __m128i step =
      _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
  const __m128i base = _mm_add_epi32(t0, step);
  // The common case, four pitches of one octave: one shift for all (a count beyond 31 leaves 0).
  const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(pitch, pitch));
  const __m128i first = _mm_shuffle_epi32(octave, 0);
  if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(octave, first))) == 0xF &&
      _mm_movemask_ps(_mm_castsi128_ps(nan)) == 0) {
    const int c = _mm_cvtsi128_si32(octave);
    if (c <= 8) return _mm_srl_epi32(base, _mm_cvtsi32_si128(c < -24 ? 32 : 8 - c));
    if (c > 16) return _mm_set1_epi32(-1);
    const __m128i lost = _mm_srl_epi32(base, _mm_cvtsi32_si128(40 - c));
    const __m128i kept = _mm_cmpeq_epi32(lost, _mm_setzero_si128());
    return _mm_or_si128(_mm_sll_epi32(base, _mm_cvtsi32_si128(c - 8)),
                        _mm_andnot_si128(kept, _mm_set1_epi32(-1)));
  }
  // Octaves above 16 (also +infinity and large voltages) and NaN give the largest increment;
  // octaves below -40 give 0 like -40 does.
  const __m128i above = _mm_or_si128(_mm_cmpgt_epi32(octave, _mm_set1_epi32(16)), nan);
  const __m128i below = _mm_cmplt_epi32(octave, _mm_set1_epi32(-40));
  octave = _mm_or_si128(_mm_andnot_si128(below, octave), _mm_and_si128(below, _mm_set1_epi32(-40)));
  octave = _mm_andnot_si128(above, octave);
  // 2^(octave - 8) and base as doubles (2^52 + base less 2^52).
  const __m128i exponent = _mm_slli_epi32(_mm_add_epi32(octave, _mm_set1_epi32(1023 - 8)), 20);
  const __m128i magic = _mm_set1_epi32(0x43300000);
  const __m128d two52 = _mm_set1_pd(4503599627370496.0);
  const __m128d scale01 = _mm_castsi128_pd(_mm_unpacklo_epi32(_mm_setzero_si128(), exponent));
  const __m128d scale23 = _mm_castsi128_pd(_mm_unpackhi_epi32(_mm_setzero_si128(), exponent));
  const __m128d v01 =
      _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(base, magic)), two52), scale01);
  const __m128d v23 =
      _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(base, magic)), two52), scale23);
  // Floor to 32 bits unsigned: values from 2^31 are converted less 2^31 (both non-negative, so
  // truncation is the floor) and get the top bit back; values from 2^32 are the largest.
  const __m128d half = _mm_set1_pd(2147483648.0);
  const __m128d big01 = _mm_cmpge_pd(v01, half);
  const __m128d big23 = _mm_cmpge_pd(v23, half);
  const __m128i r01 = _mm_cvttpd_epi32(_mm_sub_pd(v01, _mm_and_pd(big01, half)));
  const __m128i r23 = _mm_cvttpd_epi32(_mm_sub_pd(v23, _mm_and_pd(big23, half)));
  const __m128i r = _mm_unpacklo_epi64(r01, r23);
  const __m128i top =
      _mm_slli_epi32(_mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(big01), _mm_castpd_ps(big23),
                                                     _MM_SHUFFLE(2, 0, 2, 0))),
                     31);
  const __m128d full = _mm_set1_pd(4294967296.0);
  const __m128i over = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm_cmpge_pd(v01, full)),
                                                       _mm_castpd_ps(_mm_cmpge_pd(v23, full)),
                                                       _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm_or_si128(_mm_or_si128(r, top), _mm_or_si128(over, above));
}

// trunc(hz x 2^32 / rate + 0.5), held to 0..0xFFFFFFFF (NaN gives 0). Any thread.
inline std::uint32_t FrequencyToIncrement(double hz, float sample_rate) noexcept {
  const double increment = hz * 4294967296.0 / static_cast<double>(sample_rate) + 0.5;
  if (!(increment >= 1.0)) return 0;  // also NaN
  if (increment >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(increment);
}

// 1 V per kHz (pitch 0.1 = 1 V = 1000 Hz) to an increment: the frequency pitch x 10000 held to
// 0..half the rate (NaN as 0). Any thread.
inline std::uint32_t KilohertzPitchToIncrement(float pitch, float sample_rate) noexcept {
  float hz = pitch * 10000.0f;
  const float half = sample_rate * 0.5f;
  if (!(hz > 0.0f)) {
    hz = 0.0f;
  } else if (hz > half) {
    hz = half;
  }
  return FrequencyToIncrement(hz, sample_rate);
}
