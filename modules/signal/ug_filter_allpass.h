// "All Pass": a second-order all-pass filter. Every frequency passes at unit gain while the phase
// turns through 360 degrees around a centre set by "Pitch" (1 V per octave or 1 V per kHz,
// "Freq Scale"); "Resonance" sets the width of the band over which it turns. It keeps the filter
// frame (modules/common/filter_frame.h), with two rate-independent tables.
//
// Coefficients. Width w = 1.5 R + 0.5 held to 0.5 .. 4 (NaN: 0.5); f from the pitch rule (a
// "1 Volt/kHz" frequency below 0 taken as 0); fn = f / fs held to at most 0.5 (NaN: 0.5). The
// pole radius r = e^(-pi fn w), a1 = 2 r cos(2 pi fn), a2 = r^2. Pitches of 0 V and above (on
// either scale) read the tables "ug_filter_allpass A" (e^(-2 pi u)) and "ug_filter_allpass B"
// (2 cos(2 pi u)), u = 0 .. 1, key -1: x = min(fn w, 1), a1 = B(fn) A(x / 2), a2 = A(x).
// Negative pitches compute the same formulas (inline polynomials, no library call).
//
// One step (all_pass::Step), input x, in float and in this order:
//   d = a1 w1;  w = (x + d) - a2 w2;  output = (a2 w + w2) - d;  w2 = w1;  w1 = flush(w)
// i.e. H(z) = (a2 - a1 z^-1 + z^-2) / (1 - a1 z^-1 + a2 z^-2). When a2 rounds to 1 (fn = 0, or
// a pitch so low that e^(-2 pi fn w) rounds to 1) both poles sit on the unit circle at DC and
// any DC content would grow the state without bound; numerator and denominator are then the same
// polynomial, so the filter is its exact transfer function, the identity: the output is the
// input and the state is cleared (all_pass::StepOrPass).
//
// Process functions: ProcessModulated while "Pitch" or "Resonance" streams (coefficients every
// sample; installed by Open), ProcessFixed otherwise; both have group forms (kit/lanes.h), clones
// of one filter computed side by side with the same bits. The decay watcher runs at the first state
// change and then once a second; while "Signal" holds still the filter has settled when the next
// step would leave w1 unchanged or |w1 - w2| < 1.5e-6. ProcessStatic then writes the held input for
// one sub-block, announces ST_STOP and sleeps. The state stays as the filter left it (near its
// steady state for that input, which is x / (1 - a1 + a2), not x), so a woken filter goes on
// without a transient.
//
// Audio thread once open; nothing here allocates after Open.
#pragma once

#include <array>
#include <cstdint>

#include "engine/lookup_table.h"
#include "kit/module_kit.h"
#include "modules/common/filter_frame.h"

namespace all_pass {

// The recursion's state of one clone (or of lanes of clones).
template <typename V>
struct StateT {
  V w1{};
  V w2{};
};
template <typename V>
struct CoefficientsT {
  V a1{};
  V a2{};
};
using State = StateT<float>;
using Coefficients = CoefficientsT<float>;

// 2 cos(2 pi u) for u in 0 .. 0.5: with t = 0.25 - u (exact there), cos(2 pi u) = sin(2 pi t),
// 2 pi t in -pi/2 .. pi/2, by its Taylor series to the 13th power (remainder below 1e-9).
template <typename V>
inline V TwoCosTwoPi(V u) {
  const V s = V(6.2831855f) * (V(0.25f) - u);
  const V z = s * s;
  V p = V(1.6059044e-10f);  // 1 / 13!
  p = p * z - V(2.5052108e-8f);
  p = p * z + V(2.7557319e-6f);
  p = p * z - V(1.9841270e-4f);
  p = p * z + V(8.3333333e-3f);
  p = p * z - V(1.6666667e-1f);
  return V(2.0f) * ((s * z) * p + s);
}

// The entries of the tables at u = i / 512: A = e^(-2 pi u), B = 2 cos(2 pi u), in double and
// rounded once.
std::array<float, 2> TableEntries(float u);

struct Rates {
  float sample_rate = 44100.0f;
  const float* a_table = nullptr;  // "ug_filter_allpass A"
  const float* b_table = nullptr;  // "ug_filter_allpass B"
  bool operator==(const Rates&) const = default;
};

// The width from a resonance sample.
template <typename V>
inline V Width(V resonance) {
  return filter::MinOr(filter::MaxOr(V(1.5f) * resonance + V(0.5f), V(0.5f)), V(4.0f));
}

// A "1 Volt/kHz" frequency below 0 taken as 0; NaN stays NaN (and then gives fn 0.5). maxps
// with 0 first answers its second operand for NaN, as the float form does.
inline float NotBelowZero(float hz) { return 0.0f > hz ? 0.0f : hz; }
inline filter::Lanes4 NotBelowZero(filter::Lanes4 hz) {
  return filter::Lanes4(_mm_max_ps(_mm_setzero_ps(), hz.v));
}
WV_TARGET_AVX2 inline kit::Lanes8 NotBelowZero(kit::Lanes8 hz) {
  return kit::Lanes8(_mm256_max_ps(_mm256_setzero_ps(), hz.v));
}

// The normalised frequency fn of a pitch sample, at most 0.5 (NaN: 0.5).
template <std::int16_t kFreqScale, typename V>
inline V NormalisedFrequency(V pitch, V sample_rate) {
  const V hz = kFreqScale == filter::kVoltsPerKhz ? NotBelowZero(filter::KhzPitchToHz(pitch))
                                                  : filter::OctavePitchToHz(pitch);
  return filter::MinOr(hz / sample_rate, V(0.5f));
}

// The table road (pitches of 0 V and above): x = min(fn w, 1), a1 = B(fn) A(x / 2), a2 = A(x).
template <typename V>
inline CoefficientsT<V> FromTables(const Rates& rates, V fn, V width) {
  const V x = filter::MinOr(fn * width, V(1.0f));
  return {filter::ReadTable(rates.b_table, fn) * filter::ReadTable(rates.a_table, x * V(0.5f)),
          filter::ReadTable(rates.a_table, x)};
}

// The direct road (negative pitches): a1 = 2 cos(2 pi fn) e^(-pi fn w), a2 = e^(-2 pi fn w).
template <typename V>
inline CoefficientsT<V> Direct(V fn, V width) {
  return {TwoCosTwoPi(fn) * filter::Exp((V(-3.1415927f) * fn) * width),
          filter::Exp((V(-6.2831855f) * fn) * width)};
}

// CalcCoefficients for one clone.
template <std::int16_t kFreqScale>
inline Coefficients Calc(const Rates& rates, float pitch, float resonance) {
  const float width = Width(resonance);
  const float fn = NormalisedFrequency<kFreqScale>(pitch, rates.sample_rate);
  return pitch >= 0.0f ? FromTables(rates, fn, width) : Direct(fn, width);
}

// Calc for lanes of clones, the same bits as Calc in each lane. Every lane reads the tables (fn
// and x stay inside them whatever the pitch), and only when some lane's pitch is negative or NaN
// is the direct road computed too and taken in those lanes.
template <std::int16_t kFreqScale, typename V>
inline CoefficientsT<V> CalcLanes(const Rates& rates, V pitch, V resonance) {
  const V width = Width(resonance);
  const V fn = NormalisedFrequency<kFreqScale>(pitch, V(rates.sample_rate));
  CoefficientsT<V> c = FromTables(rates, fn, width);
  const V from_tables = kit::AtLeast(pitch, V(0.0f));
  if (!kit::AllSet(from_tables)) [[unlikely]] {
    const CoefficientsT<V> d = Direct(fn, width);
    c.a1 = kit::Select(from_tables, c.a1, d.a1);
    c.a2 = kit::Select(from_tables, c.a2, d.a2);
  }
  return c;
}

// Calc for four samples whose pitches are all 0 V or above, in lanes: the same bits for each,
// into a1[0..3] and a2[0..3].
template <std::int16_t kFreqScale>
inline void CalcFromTables4(const Rates& rates, const float* pitch, const float* resonance,
                            float* a1, float* a2) {
  using filter::Lanes4;
  const Lanes4 fn = NormalisedFrequency<kFreqScale>(Lanes4::Load(pitch), Lanes4(rates.sample_rate));
  const CoefficientsT<Lanes4> c = FromTables(rates, fn, Width(Lanes4::Load(resonance)));
  c.a1.Store(a1);
  c.a2.Store(a2);
}

// True when all four pitches are 0 V or above (NaN is not).
inline bool AllNotNegative(const float* pitch) {
  return _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(pitch), _mm_setzero_ps())) == 0xF;
}

// The identity: a pole radius that rounds to 1.
inline bool IsIdentity(const Coefficients& c) { return c.a2 >= 1.0f; }

// One step; answers the output sample.
template <typename V>
inline V Step(StateT<V>& s, const CoefficientsT<V>& c, V x) {
  const V d = c.a1 * s.w1;
  const V w = (x + d) - c.a2 * s.w2;
  const V out = (c.a2 * w + s.w2) - d;
  s.w2 = s.w1;
  s.w1 = filter::FlushState(w);
  return out;
}

// The step, or the identity with the state cleared.
inline float StepOrPass(State& s, const Coefficients& c, float x) {
  if (IsIdentity(c)) [[unlikely]] {
    s = {};
    return x;
  }
  return Step(s, c, x);
}
// StepOrPass in lanes: each lane whose a2 rounds to 1 passes its input and clears its state.
template <typename V>
inline V StepOrPass(StateT<V>& s, const CoefficientsT<V>& c, V x) {
  const V identity = kit::AtLeast(c.a2, V(1.0f));
  const V out = Step(s, c, x);
  s.w1 = kit::Select(identity, V(0.0f), s.w1);
  s.w2 = kit::Select(identity, V(0.0f), s.w2);
  return kit::Select(identity, x, out);
}

}  // namespace all_pass

class ug_filter_allpass : public kit::Module<ug_filter_allpass> {
 public:
  enum PinId { kSignal = 0, kPitch = 1, kResonance = 2, kOutput = 3, kFreqScale = 4 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Sets a1 and a2 from a pitch and a resonance sample.
  void CalcCoefficients(float pitch, float resonance);
  // The decay watcher.
  void WatchDecay();

  void ProcessModulated(int buffer_offset, int sample_count);
  void ProcessFixed(int buffer_offset, int sample_count);
  void ProcessStatic(int buffer_offset, int sample_count);

  // For tests.
  const all_pass::State& GetState() const { return state_; }
  const all_pass::Coefficients& GetCoefficients() const { return coefficients_; }
  const ULookup& TableA() const { return table_a_; }
  const ULookup& TableB() const { return table_b_; }
  bool WatcherIdle() const { return watch_.Idle(); }
  const all_pass::Rates& LaneRates() const { return rates_; }
  std::int16_t FreqScale() const { return freq_scale_; }

 private:
  // The group forms of ProcessModulated and ProcessFixed.
  struct ModulatedLanes;
  struct FixedLanes;
  template <std::int16_t kFreqScale>
  void RunModulated(int buffer_offset, int sample_count);

  std::int16_t freq_scale_ = filter::kVoltsPerOctave;
  all_pass::State state_;
  all_pass::Coefficients coefficients_;
  all_pass::Rates rates_;
  float held_ = 0.0f;  // the settled output
  ULookup table_a_;
  ULookup table_b_;
  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* output_ = nullptr;
  filter::DecayWatch watch_;
};
