// The filter frame: the rules every filter module keeps (the four-pole ladder, the one-pole
// low- and high-pass, and the state-variable, all-pass and equaliser filters).
//
// F1 Pitch. A "Pitch" sample v gives 440 x 2^(10 v - 5) Hz on "1 Volt/Octave" (5 V = 440 Hz)
//    and 10000 v Hz on "1 Volt/kHz" (1 V = 1 kHz). The direct formulas clamp the frequency to
//    0 .. 0.495 fs; a NaN frequency takes 0.495 fs. The lower bound keeps a negative
//    "1 Volt/kHz" pitch from turning a stable filter into an unstable one.
// F2 Shared tables. "1 Volt/Octave" pitches from 0 to 10 V (v = 0 .. 1) read coefficients from
//    tables of 514 entries, entry i standing for v = i / 512 (entry 513 only for
//    interpolation), shared by name among the filters of one plug-in instance and keyed by the
//    engine's sample rate truncated to an integer. Negative pitches and "1 Volt/kHz" take the
//    direct formula. A module keeps a copy of its tables (ULookup copies share their entries),
//    so the entries it reads stay alive whatever happens to the registry's table.
// F3 Flush. (x + 1e-18) - 1e-18 in single precision turns a value far below 1e-18 into 0, so
//    decaying state never becomes a denormal number (slow on most processors) even without
//    flush-to-zero. It needs -ffp-contract=off and no -ffast-math, which the build keeps; the
//    filter tests check that it survives the compiler.
// F4 State changes. OnPlugStateChange of a filter, in this order: (a) a change of a control input
//    recomputes the coefficients from the present sample of every control input; (b) a change of
//    "Signal" sets the output(s) ST_RUN at the module's clock; (c) the process function follows
//    from which inputs now stream; (d) an idle decay watcher is started.
// F5 Decay watcher. A member function run as a timed self-call. Each run first clears
//    non-finite state; it stops when the watcher is idle, only re-schedules itself (one second
//    on) while "Signal" streams, and otherwise tests whether the filter has settled on its held
//    input: settled, it goes idle and puts the module to sleep (at once, or after writing its
//    settled output for one sub-block); not settled, it looks again later. Written once, as
//    filter::WatchDecay; each filter supplies its state's clearing and its test of settling.
// F6 Pins. Every filter declares "Signal" (linear, 0), "Pitch" (5), an output or several (0) and
//    "Freq Scale" (minimised, "1 Volt/Octave"), most of them "Resonance" (5), each type in the
//    order and with the texts that stored designs and its registry record keep: SignalIn,
//    PitchIn, ResonanceIn, FilterOut, FreqScaleIn.
//
// The per-sample kernels are templates over the value type V: float for one clone at a time, a
// vector of lanes for clones computed together. A lane type supplies +, -, *, / and
// construction from a float, plus the few helpers below (MinOr, MaxOr, Pow2FromRounded,
// ReadTable); every lane then performs exactly the float arithmetic of the one-clone road, so
// both give the same bits. None of the kernels calls out of line.
//
// Threads: the kernels and DecayWatch run on the audio thread and never allocate; SharedTables
// runs while the graph is opened (set-up).
#pragma once

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/lookup_table.h"
#include "engine/sample_time.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "kit/lanes.h"
#include "kit/module_kit.h"

namespace filter {

// "Freq Scale" values; any other value counts as "1 Volt/Octave".
inline constexpr std::int16_t kVoltsPerOctave = 0;
inline constexpr std::int16_t kVoltsPerKhz = 1;

// Pin texts every filter shares.
inline constexpr std::u16string_view kPitchNotes =
    u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable";
inline constexpr std::u16string_view kFreqScaleList = u"1 Volt/Octave, 1 Volt/kHz ";
inline constexpr std::u16string_view kFreqScaleNotes =
    u"Switches between 1 Volt per Octave or 1 Volt per kHz response.";
inline constexpr std::u16string_view kOctavePitchNotes =
    u"Controls the Filter's 'Cutoff'. 1 Volt per Octave";
inline constexpr std::u16string_view kResonanceNotes = u"Emphasises the Cutoff frequency";

// F6: the pins every filter declares (set-up; they allocate).
kit::Pin SignalIn(float** buffer);
kit::Pin PitchIn(float** buffer, std::u16string_view notes = kPitchNotes);
kit::Pin ResonanceIn(float** buffer, std::u16string_view notes = kResonanceNotes);
kit::Pin FilterOut(std::u16string name, float** buffer);
kit::Pin FreqScaleIn(std::int16_t* value);

// Value helpers. A lane type supplies the same three with the same NaN rules (kit/lanes.h).
using kit::MaxOr;
using kit::MinOr;
// 2^n for t = n + 1.5 x 2^23, n a whole number from -126 to 127 (so t's low mantissa bits hold
// n).
inline float Pow2FromRounded(float t) {
  const std::int32_t n = std::bit_cast<std::int32_t>(t) - 0x4B400000;
  return std::bit_cast<float>(static_cast<std::uint32_t>(n + 127) << 23);
}

// Four values side by side in an SSE register, each lane doing exactly the float arithmetic
// (one clone's coefficients for four samples at once, or four clones).
using kit::Lanes4;
inline Lanes4 Pow2FromRounded(Lanes4 t) {
  const __m128i n = _mm_sub_epi32(_mm_castps_si128(t.v), _mm_set1_epi32(0x4B400000 - 127));
  return Lanes4(_mm_castsi128_ps(_mm_slli_epi32(n, 23)));
}

WV_TARGET_AVX2 inline kit::Lanes8 Pow2FromRounded(kit::Lanes8 t) {
  const __m256i n = _mm256_sub_epi32(_mm256_castps_si256(t.v), _mm256_set1_epi32(0x4B400000 - 127));
  return kit::Lanes8(_mm256_castsi256_ps(_mm256_slli_epi32(n, 23)));
}

// F3.
template <typename V>
inline V Flush(V x) {
  return (x + V(1e-18f)) - V(1e-18f);
}

// F3 on a recursion's state, the same bits as Flush. Once |x| >= 2^-34, 1e-18 lies below half a
// unit in the last place on both sides of x, so both additions give x back; only smaller values
// need the arithmetic. One clone at a time the flush sits on the recursion's chain, where a
// predicted branch costs nothing and the two additions four cycles per sample. Lanes take Flush
// itself (FlushState's generic form), which gives the same values.
template <typename V>
inline V FlushState(V x) {
  return Flush(x);
}
inline float FlushState(float x) {
  if (std::fabs(x) < 0x1p-34f) [[unlikely]] {
    return Flush(x);
  }
  return x;
}

// e^r for |r| <= ln 2 / 2, within about one unit in the last place.
template <typename V>
inline V ExpReduced(V r) {
  const V z = r * r;
  V y = V(1.9875691500e-4f);
  y = y * r + V(1.3981999507e-3f);
  y = y * r + V(8.3334519073e-3f);
  y = y * r + V(4.1665795894e-2f);
  y = y * r + V(1.6666665459e-1f);
  y = y * r + V(5.0000001201e-1f);
  return (y * z + r) + V(1.0f);
}

// The rounding constant 1.5 x 2^23: adding it rounds a float of magnitude below 2^22 to a whole
// number (to nearest, ties to even) held in the low mantissa bits.
inline constexpr float kRoundingConstant = 12582912.0f;

// e^x, within about two units in the last place; x is kept to -87 .. 87 (NaN counts as 87).
template <typename V>
inline V Exp(V x) {
  x = MaxOr(MinOr(x, V(87.0f)), V(-87.0f));
  const V t = x * V(1.44269504f) + V(kRoundingConstant);
  const V n = t - V(kRoundingConstant);
  // x - n ln 2 in two parts (the first exact for these n), so r keeps x's precision.
  const V r = (x - n * V(0.693359375f)) - n * V(-2.12194440e-4f);
  return ExpReduced(r) * Pow2FromRounded(t);
}

// 2^y, within about two units in the last place; y is kept to -126 .. 126 (NaN counts as 126).
template <typename V>
inline V Exp2(V y) {
  y = MaxOr(MinOr(y, V(126.0f)), V(-126.0f));
  const V t = y + V(kRoundingConstant);
  const V n = t - V(kRoundingConstant);
  return ExpReduced((y - n) * V(0.693147181f)) * Pow2FromRounded(t);
}

// F1.
template <typename V>
inline V OctavePitchToHz(V v) {
  return Exp2(V(10.0f) * v - V(5.0f)) * V(440.0f);
}
template <typename V>
inline V KhzPitchToHz(V v) {
  return V(10000.0f) * v;
}
inline float PitchToHz(float v, std::int16_t freq_scale) {
  return freq_scale == kVoltsPerKhz ? KhzPitchToHz(v) : OctavePitchToHz(v);
}
// The frequency a direct formula uses: 0 .. `upper` (0.495 fs), NaN taking `upper`.
template <typename V>
inline V ClampHz(V hz, V upper) {
  return MaxOr(MinOr(hz, upper), V(0.0f));
}
// The direct formulas' upper frequency.
inline float UpperHz(float sample_rate) { return 0.495f * sample_rate; }

// "Freq Scale" as a compile-time constant: calls `run` with a std::integral_constant of
// kVoltsPerKhz for that scale and of kVoltsPerOctave for any other value, and returns what `run`
// returns. The scale changes only between runs, so the one test stays out of the sample loop.
template <typename Run>
inline decltype(auto) OnScale(std::int16_t freq_scale, Run&& run) {
  if (freq_scale == kVoltsPerKhz) return run(std::integral_constant<std::int16_t, kVoltsPerKhz>());
  return run(std::integral_constant<std::int16_t, kVoltsPerOctave>());
}

// Whether the first `count` clones of a group agree with lanes[0] on what `key(clone)` answers
// (compared with ==): the sample rate, the tables, the "Freq Scale". A group form runs clones
// that differ in any of them one at a time, each on its own road.
template <typename T, typename Key>
inline bool LanesAgree(T* const* lanes, int count, Key key) {
  for (int k = 1; k < count; ++k) {
    if (!(key(*lanes[k]) == key(*lanes[0]))) return false;
  }
  return true;
}

// The group form of a filter whose lanes read the rate, the tables and "Freq Scale" (T answers
// LaneRates() and FreqScale()): when the clones differ in any of them, each runs `process`, its
// per-clone function, alone; else `run` is called once with lane 0's scale as a
// std::integral_constant.
template <typename T, typename Run>
inline void OnOneScale(T* const* lanes, int count, int offset, int n, void (T::*process)(int, int),
                       Run run) {
  const bool agree =
      LanesAgree(lanes, count, [](const T& m) { return std::pair(m.LaneRates(), m.FreqScale()); });
  if (!agree) {
    for (int k = 0; k < count; ++k) (lanes[k]->*process)(offset, n);
  } else {
    OnScale(lanes[0]->FreqScale(), run);
  }
}

// `step` (a lane value in, a lane value out) over samples 0 .. n - 1 of every lane, from `in` to
// `out`: a lane-width square of samples at a time, transposed, then one sample at a time.
template <typename V, typename Step>
inline void StepLanes(const kit::LaneIn<V>& in, const kit::LaneOut<V>& out, int n, Step step) {
  int i = 0;
  for (; i + V::kWidth <= n; i += V::kWidth) {
    V x[V::kWidth];
    in.LoadTransposed(i, x);
    for (V& sample : x) sample = step(sample);
    out.StoreTransposed(i, x);
  }
  for (; i < n; ++i) out.Store(i, step(in.Load(i)));
}

// F2.
inline constexpr int kTableSize = 514;
// The key of rate-dependent tables.
int RateKey(float sample_rate);
// Entry n + fraction of a table at v = 0 .. 1 (the caller clamps): n = trunc(512 v),
// t[n] + (t[n + 1] - t[n]) (512 v - n). Equal to ULookup::GetInterpolated over that range.
inline float ReadTable(const float* table, float v) {
  const float x = 512.0f * v;
  const int n = static_cast<int>(x);
  const float low = table[n];
  return low + (table[n + 1] - low) * (x - static_cast<float>(n));
}

// ReadTable of four values at once, the same bits as ReadTable for each. Each lane loads its
// pair of neighbouring entries in one 8-byte load.
inline Lanes4 ReadTable(const float* table, Lanes4 v) {
  const __m128 x = _mm_mul_ps(_mm_set1_ps(512.0f), v.v);
  const __m128i n = _mm_cvttps_epi32(x);
  alignas(16) std::int32_t index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index), n);
  const auto pair = [table](std::int32_t i) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i)));
  };
  const __m128 pairs01 = _mm_movelh_ps(pair(index[0]), pair(index[1]));  // t0 u0 t1 u1
  const __m128 pairs23 = _mm_movelh_ps(pair(index[2]), pair(index[3]));  // t2 u2 t3 u3
  const __m128 low = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 high = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 fraction = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
  return Lanes4(_mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(high, low), fraction)));
}

// ReadTable of eight values at once, the same bits as ReadTable for each.
WV_TARGET_AVX2 inline kit::Lanes8 ReadTable(const float* table, kit::Lanes8 v) {
  const __m256 x = _mm256_mul_ps(_mm256_set1_ps(512.0f), v.v);
  const __m256i n = _mm256_cvttps_epi32(x);
  const __m256 low = _mm256_i32gather_ps(table, n, 4);
  const __m256 high = _mm256_i32gather_ps(table + 1, n, 4);
  const __m256 fraction = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
  return kit::Lanes8(_mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(high, low), fraction)));
}

// The tables `names` of the module's plug-in instance under `key`, as copies sharing their
// entries. When any of them is not yet filled (or was filled under another key), all are filled
// together: entry i of table j is fill(i / 512)[j]. An engine without shared tables gives the
// module tables of its own. Set-up thread; allocates.
template <std::size_t N, typename Fill>
std::array<ULookup, N> SharedTables(ug_base& module,
                                    const std::array<std::u16string_view, N>& names, int key,
                                    Fill fill);

// F4: the plug index of the input `wire` ends on; -1 when there is no wire to tell.
int ChangedInput(const ug_base& module, const connector* wire);

// F5: the watcher's idle flag and the first steps of each run.
class DecayWatch {
 public:
  enum class Run {
    kStopped,    // the watcher is idle: no new schedule
    kStreaming,  // "Signal" streams: look again in one second
    kHeld,       // "Signal" holds still: test whether the filter has settled
  };
  bool Idle() const { return idle_; }
  // F4 (d): true when the watcher was idle and must be started now.
  bool Start() {
    if (!idle_) return false;
    idle_ = false;
    return true;
  }
  // The filter has settled: the watcher stops.
  void Settle() { idle_ = true; }
  Run Begin(const UPlug& signal) const {
    if (idle_) return Run::kStopped;
    return signal.state == ST_RUN ? Run::kStreaming : Run::kHeld;
  }

 private:
  bool idle_ = true;
};

// One second in samples, the interval of a watcher while "Signal" streams: the rate truncated,
// at least 1 (a watcher never re-schedules itself at the same instant).
SampleTime OneSecond(float sample_rate);

// F5: when the watcher looks again: while "Signal" streams, and while it holds still and the
// filter has not settled.
struct WatchIntervals {
  SampleTime streaming;
  SampleTime held;
};

// F5: how a filter that has settled goes to sleep.
enum class Rest {
  kAfterOneSubBlock,  // T::ProcessStatic writes the settled output for one sub-block, then sleeps
  kAtOnce,            // "Output" (T::kOutput) stops at the module's clock and the module sleeps
};

// F5: one run of filter T's decay watcher, made by T::WatchDecay (the timed self-call that this
// schedules again). `clear` zeroes the state's NaN and infinities. While "Signal" (T::kSignal)
// holds still, `settled(x)`, x its held sample, answers whether the filter has settled on it,
// having put its state to rest when it has; the watcher then goes idle and the module rests as
// kRest says.
template <Rest kRest, typename T, typename Clear, typename Settled>
void WatchDecay(T& module, DecayWatch& watch, WatchIntervals intervals, Clear clear,
                Settled settled) {
  clear();
  const UPlug& signal = *module.GetPlug(T::kSignal);
  switch (watch.Begin(signal)) {
    case DecayWatch::Run::kStopped:
      return;
    case DecayWatch::Run::kStreaming:
      module.ScheduleCall(module.clock + intervals.streaming, &T::WatchDecay);
      return;
    case DecayWatch::Run::kHeld:
      break;
  }
  if (!settled(signal.GetCurrentSample())) {
    module.ScheduleCall(module.clock + intervals.held, &T::WatchDecay);
    return;
  }
  watch.Settle();
  if constexpr (kRest == Rest::kAtOnce) {
    module.GetPlug(T::kOutput)->SetState(module.clock, ST_STOP);
    module.SetProcess(&ug_base::SleepProcess);
  } else {
    module.StartStaticCountdown();
    module.SetProcess(&T::ProcessStatic);
  }
}

// Implementation of SharedTables.
ULookup* FindSharedLookup(ug_base& module, std::u16string_view name, int key);

template <std::size_t N, typename Fill>
std::array<ULookup, N> SharedTables(ug_base& module,
                                    const std::array<std::u16string_view, N>& names, int key,
                                    Fill fill) {
  std::array<ULookup*, N> shared{};
  std::array<ULookup, N> own;
  bool filled = true;
  for (std::size_t j = 0; j < N; ++j) {
    shared[j] = FindSharedLookup(module, names[j], key);
    if (shared[j] == nullptr) shared[j] = &own[j];
    filled = filled && shared[j]->initialised && shared[j]->size == kTableSize;
  }
  if (!filled) {
    for (ULookup* table : shared) table->SetSize(kTableSize);
    for (int i = 0; i < kTableSize; ++i) {
      const auto entries = fill(static_cast<float>(i) / 512.0f);
      for (std::size_t j = 0; j < N; ++j) shared[j]->SetValue(i, entries[j]);
    }
    for (ULookup* table : shared) table->initialised = true;
  }
  std::array<ULookup, N> copies;
  for (std::size_t j = 0; j < N; ++j) copies[j] = *shared[j];
  return copies;
}

}  // namespace filter
