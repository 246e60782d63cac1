// "Moog Filter": the resonant four-pole ladder low-pass. Four one-pole stages in cascade, the last
// stage fed back negatively to the input, a cubic soft clip on the last stage. Its cutoff follows
// "Pitch" (1 V per octave or 1 V per kHz, "Freq Scale") and its resonance "Resonance"; both may
// hold or stream. It keeps the filter frame (modules/common/filter_frame.h).
//
// Coefficients, from the cutoff f at sample rate fs: c = 2 f / fs, k = 3.6 c - 1.6 c^2 - 1,
// p = (k + 1) / 2, scale = e^((1 - p) 1.386249), feedback gain = scale x resonance (not
// limited). "1 Volt/Octave" pitches of 0 .. 10 V read k and the scale from the shared tables
// "Moog LP kp" and "Moog LP Scale" (f up to fs / 2); other pitches use the formula with f in
// 0 .. 0.495 fs.
//
// One ladder step (ladder::Step), input s, all in float:
//   x = s - y4 gain
//   y1 = (x + previous x) p - y1 k;  y2 = (y1 + previous y1) p - y2 k;  likewise y3 and y4
//   y = y4 - y4^3 0.16666667; y4 = 0 when y and y4 differ in sign, else y   (soft clip)
//   previous values := the new ones; y4 = flush(y4), the output sample.
// Each sample's y4 feeds the next sample's input through about sixty cycles of dependent
// arithmetic, so one clone at a time the step is bound by that chain; the coefficients (off the
// chain) cost little beside it. Voices run side by side in lanes to go faster, which is why the
// step and the coefficient maps are kernels over the value type.
//
// Process functions: ProcessModulated while "Pitch" or "Resonance" streams (coefficients every
// sample; installed by Open), ProcessStreaming while only "Signal" streams, ProcessDecaying when
// nothing streams (stages 1-3 flushed every sample). ProcessModulated and ProcessStreaming have
// group forms (kit/lanes.h): clones of one filter computed side by side, the same bits. WatchDecay,
// 50 samples after the first state change and then every four sub-blocks while "Signal" holds
// still, zeroes what has decayed below 1.5e-6 and puts the module to sleep ("Output" ST_STOP) once
// a whole output block is constant; while "Signal" streams it looks once a second, clearing NaN and
// infinite state.
//
// Audio thread once open; nothing here allocates after Open.
#pragma once

#include <cstdint>

#include "engine/lookup_table.h"
#include "kit/lanes.h"
#include "kit/module_kit.h"
#include "modules/common/filter_frame.h"

namespace ladder {

// The recursion's state of one clone (or of lanes of clones).
template <typename V>
struct StateT {
  V input{};  // x of the previous sample
  V y1{};
  V previous_y1{};
  V y2{};
  V previous_y2{};
  V y3{};
  V previous_y3{};
  V y4{};  // the last output sample
};
template <typename V>
struct CoefficientsT {
  V p{};
  V k{};
  V scale{};
  V gain{};  // scale x resonance
};
using State = StateT<float>;
using Coefficients = CoefficientsT<float>;

// k and the scale from a frequency already clamped; p and the gain follow.
template <typename V>
inline CoefficientsT<V> FromHz(V hz, V sample_rate, V resonance) {
  CoefficientsT<V> c;
  const V w = (V(2.0f) * hz) / sample_rate;
  c.k = (V(3.6f) * w - V(1.6f) * (w * w)) - V(1.0f);
  c.p = (c.k + V(1.0f)) * V(0.5f);
  c.scale = filter::Exp((V(1.0f) - c.p) * V(1.386249f));
  c.gain = c.scale * resonance;
  return c;
}

// The entries of the tables "Moog LP Scale" and "Moog LP kp" at pitch v (frequency up to fs / 2).
inline std::array<float, 2> TableEntries(float v, float sample_rate) {
  const float hz = filter::MinOr(filter::OctavePitchToHz(v), 0.5f * sample_rate);
  const Coefficients c = FromHz(hz, sample_rate, 0.0f);
  return {c.scale, c.k};
}

// What the coefficients depend on besides the pitch and the resonance.
struct Rates {
  float sample_rate = 44100.0f;
  float upper_hz = filter::UpperHz(44100.0f);
  const float* scale_table = nullptr;  // "Moog LP Scale"
  const float* k_table = nullptr;      // "Moog LP kp"
};

// CalcCoefficients for one clone: the table on "1 Volt/Octave" with v >= 0 (v up to 1), else the
// formula.
template <std::int16_t kFreqScale>
inline Coefficients Calc(const Rates& rates, float pitch, float resonance) {
  if (kFreqScale != filter::kVoltsPerKhz && pitch >= 0.0f) {
    const float v = filter::MinOr(pitch, 1.0f);
    Coefficients c;
    c.scale = filter::ReadTable(rates.scale_table, v);
    c.k = filter::ReadTable(rates.k_table, v);
    c.p = (c.k + 1.0f) * 0.5f;
    c.gain = c.scale * resonance;
    return c;
  }
  const float hz = kFreqScale == filter::kVoltsPerKhz ? filter::KhzPitchToHz(pitch)
                                                      : filter::OctavePitchToHz(pitch);
  return FromHz(filter::ClampHz(hz, rates.upper_hz), rates.sample_rate, resonance);
}

// "1 Volt/kHz" coefficients of four samples at once, the same bits as Calc for each: into
// out[0..3] from pitch[0..3] and resonance[0..3].
inline void CalcKhz4(const Rates& rates, const float* pitch, const float* resonance,
                     Coefficients* out) {
  using filter::Lanes4;
  const Lanes4 hz =
      filter::ClampHz(filter::KhzPitchToHz(Lanes4::Load(pitch)), Lanes4(rates.upper_hz));
  const CoefficientsT<Lanes4> c = FromHz(hz, Lanes4(rates.sample_rate), Lanes4::Load(resonance));
  alignas(16) float p[4], k[4], scale[4], gain[4];
  c.p.Store(p);
  c.k.Store(k);
  c.scale.Store(scale);
  c.gain.Store(gain);
  for (int j = 0; j < 4; ++j) out[j] = {p[j], k[j], scale[j], gain[j]};
}

// y where y and `reference` agree in sign, else 0: the soft clip's rule. Compared on the sign
// bits, as a lane type compares them.
inline float ZeroWhereSignsDiffer(float y, float reference) {
  const std::uint32_t differ =
      (std::bit_cast<std::uint32_t>(y) ^ std::bit_cast<std::uint32_t>(reference)) >> 31;
  return differ != 0 ? 0.0f : y;
}

inline kit::Lanes4 ZeroWhereSignsDiffer(kit::Lanes4 y, kit::Lanes4 reference) {
  const __m128 differ =
      _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(_mm_xor_ps(y.v, reference.v)), 31));
  return kit::Lanes4(_mm_andnot_ps(differ, y.v));
}
WV_TARGET_AVX2 inline kit::Lanes8 ZeroWhereSignsDiffer(kit::Lanes8 y, kit::Lanes8 reference) {
  const __m256 differ = _mm256_castsi256_ps(
      _mm256_srai_epi32(_mm256_castps_si256(_mm256_xor_ps(y.v, reference.v)), 31));
  return kit::Lanes8(_mm256_andnot_ps(differ, y.v));
}

// Calc for lanes of clones, the same bits as Calc in each lane. On "1 Volt/Octave" every lane
// reads the tables (a lane with a negative or NaN pitch at entry 0, unused), and only when some
// lane's pitch is negative or NaN is the formula computed too and taken in those lanes.
template <std::int16_t kFreqScale, typename V>
inline CoefficientsT<V> CalcLanes(const Rates& rates, V pitch, V resonance) {
  if constexpr (kFreqScale == filter::kVoltsPerKhz) {
    const V hz = filter::ClampHz(filter::KhzPitchToHz(pitch), V(rates.upper_hz));
    return FromHz(hz, V(rates.sample_rate), resonance);
  } else {
    const V from_table = kit::AtLeast(pitch, V(0.0f));
    const V v = kit::Select(from_table, filter::MinOr(pitch, V(1.0f)), V(0.0f));
    CoefficientsT<V> c;
    c.scale = filter::ReadTable(rates.scale_table, v);
    c.k = filter::ReadTable(rates.k_table, v);
    c.p = (c.k + V(1.0f)) * V(0.5f);
    c.gain = c.scale * resonance;
    if (!kit::AllSet(from_table)) [[unlikely]] {
      const V hz = filter::ClampHz(filter::OctavePitchToHz(pitch), V(rates.upper_hz));
      const CoefficientsT<V> f = FromHz(hz, V(rates.sample_rate), resonance);
      c.p = kit::Select(from_table, c.p, f.p);
      c.k = kit::Select(from_table, c.k, f.k);
      c.scale = kit::Select(from_table, c.scale, f.scale);
      c.gain = kit::Select(from_table, c.gain, f.gain);
    }
    return c;
  }
}

// One ladder step; answers the output sample. kFlushStages flushes y1, y2 and y3 as they are
// computed (the decaying road).
template <bool kFlushStages, typename V>
inline V Stage(V into, V previous_into, V y, V p, V k) {
  const V out = (into + previous_into) * p - y * k;
  if constexpr (kFlushStages) return filter::FlushState(out);
  return out;
}
template <bool kFlushStages, typename V>
inline V Step(StateT<V>& s, const CoefficientsT<V>& c, V in) {
  const V x = in - s.y4 * c.gain;
  const V y1 = Stage<kFlushStages>(x, s.input, s.y1, c.p, c.k);
  const V y2 = Stage<kFlushStages>(y1, s.previous_y1, s.y2, c.p, c.k);
  const V y3 = Stage<kFlushStages>(y2, s.previous_y2, s.y3, c.p, c.k);
  const V y4 = (y3 + s.previous_y3) * c.p - s.y4 * c.k;
  const V clipped = y4 - ((y4 * y4) * y4) * V(0.16666667f);
  s.input = x;
  s.y1 = y1;
  s.previous_y1 = y1;
  s.y2 = y2;
  s.previous_y2 = y2;
  s.y3 = y3;
  s.previous_y3 = y3;
  s.y4 = filter::FlushState(ZeroWhereSignsDiffer(clipped, y4));
  return s.y4;
}

// The state within a run of the group roads, after its first step: each stage's previous output
// is then its output (Step stores both), so lanes keep one register for the two. Step over it does
// exactly Step's arithmetic.
template <typename V>
struct RunningStateT {
  V input{};
  V y1{};
  V y2{};
  V y3{};
  V y4{};
};
template <typename V>
inline RunningStateT<V> Running(const StateT<V>& s) {
  return {s.input, s.y1, s.y2, s.y3, s.y4};
}
template <typename V>
inline StateT<V> Full(const RunningStateT<V>& s) {
  return {s.input, s.y1, s.y1, s.y2, s.y2, s.y3, s.y3, s.y4};
}
template <typename V>
inline V Step(RunningStateT<V>& s, const CoefficientsT<V>& c, V in) {
  const V x = in - s.y4 * c.gain;
  const V y1 = Stage<false>(x, s.input, s.y1, c.p, c.k);
  const V y2 = Stage<false>(y1, s.y1, s.y2, c.p, c.k);
  const V y3 = Stage<false>(y2, s.y2, s.y3, c.p, c.k);
  const V y4 = (y3 + s.y3) * c.p - s.y4 * c.k;
  const V clipped = y4 - ((y4 * y4) * y4) * V(0.16666667f);
  s.input = x;
  s.y1 = y1;
  s.y2 = y2;
  s.y3 = y3;
  s.y4 = filter::FlushState(ZeroWhereSignsDiffer(clipped, y4));
  return s.y4;
}

}  // namespace ladder

class ug_filter_biquad : public kit::Module<ug_filter_biquad> {
 public:
  enum PinId {
    kSignal = 0,
    kPitch = 1,
    kResonance = 2,
    kOutput = 3,
    kMode = 4,
    kBoostCut = 5,
    kFreqScale = 6,
  };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  // A voice taken again after it fell silent: the ladder starts from rest at the note's sample,
  // as when opened, whatever it held when the voice went to sleep (modules/common/voice_start.h).
  void Wake() override;
  void StartFromRest() { state_ = {}; }
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Sets k, p, the scale and the feedback gain from a pitch and a resonance sample.
  void CalcCoefficients(float pitch, float resonance);
  // The decay watcher, run as a timed self-call.
  void WatchDecay();

  void ProcessModulated(int buffer_offset, int sample_count);
  void ProcessStreaming(int buffer_offset, int sample_count);
  void ProcessDecaying(int buffer_offset, int sample_count);

  // For tests.
  const ladder::State& GetState() const { return state_; }
  const ladder::Coefficients& GetCoefficients() const { return coefficients_; }
  const ULookup& ScaleTable() const { return scale_table_; }
  const ULookup& KTable() const { return k_table_; }
  bool WatcherIdle() const { return watch_.Idle(); }

 private:
  // The group forms of ProcessModulated (one per "Freq Scale", so clones on different scales
  // never share a group) and of ProcessStreaming. The scale's parameter is not named after the
  // pin `kFreqScale`: inside the out-of-class definition of a member class template, clang takes
  // the enclosing class's member of that name (the pin number) for the parameter.
  template <std::int16_t kScale>
  struct ModulatedLanes;
  struct StreamingLanes;
  void SetModulated();

  template <std::int16_t kFreqScale>
  void RunModulated(int buffer_offset, int sample_count);
  template <bool kFlushStages>
  void RunHeld(int buffer_offset, int sample_count);

  std::int16_t freq_scale_ = filter::kVoltsPerOctave;
  ladder::Coefficients coefficients_;
  ladder::State state_;
  ladder::Rates rates_;
  ULookup scale_table_;
  ULookup k_table_;
  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* output_ = nullptr;
  filter::DecayWatch watch_;
};
