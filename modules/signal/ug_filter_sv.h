// "SV Filter": a two-pole state-variable filter with four outputs at once, "Low Pass", "Hi Pass",
// "Band Pass" and "Band Reject". Its cutoff follows "Pitch" (1 V per octave or 1 V per kHz,
// "Freq Scale") and its damping "Resonance"; both may hold or stream. It keeps the filter frame
// (modules/common/filter_frame.h).
//
// Coefficients. Resonance R is held to r = 0 .. 0.9992 (NaN: 0); the damping q = 2 - 2 r; the
// resonance limit is entry trunc(512 r) of the table "ug_filter_sv Resonance Limit" (key -1,
// entry i = (2.5e-5 i^2 + 0.009 i + 7.8) 0.1, 0.78 .. about 1.893), the largest cutoff
// coefficient that keeps the recursion stable at that damping. The cutoff coefficient
// S = 2 pi f / fs: "1 Volt/Octave" pitches of 0 .. 10 V read it from the table
// "ug_filter_sv Cutoff" (keyed by the rate, f up to fs / 2; above 10 V entry 512), other
// pitches compute it. Every road raises S to at least 1e-5 (a negative "1 Volt/kHz" pitch and a
// NaN pitch included: a negative coefficient would put the poles outside the unit circle), and
// the coefficient in use is f = min(S, limit).
//
// One step (state_variable::Step), input s, in float and in this order:
//   low = low + f band;  high = (s - q band) - low;  band = flush(band + f high)
// "Low Pass" = low, "Hi Pass" = high, "Band Pass" = band, "Band Reject" = low + high. Seven
// dependent operations carry band from sample to sample, so one clone at a time the step is
// bound by that chain; the step and the coefficient maps are kernels over the value type so
// that voices can run side by side in lanes.
//
// Process functions: ProcessModulated (every output; coefficients from "Pitch" and "Resonance"
// every sample) while "Resonance" streams, and whenever no case below applies; when the wiring at
// Open leaves only "Low Pass" (or nothing) connected, ProcessLowPassModulated while "Pitch"
// streams and ProcessLowPass while it holds; when it leaves only "Hi Pass" connected,
// ProcessHighPass while "Pitch" holds. These four have group forms (kit/lanes.h): clones of one
// filter computed side by side, the same bits. The single-output variants leave the other output
// blocks untouched. Open presets the low-pass state to a held input, so a constant passes with no
// transient.
//
// Decay watcher: at the first state change and then once a second. While "Signal" holds still
// the filter has settled when the watched output (the "Hi Pass" block when only that output is
// wired, else "Low Pass") repeats: its last sample equals the sample written one sub-block
// earlier (with a sub-block of one sample, the next step would write the same sample), or when
// |band| + |low - input| < 1e-6. Then low takes the input, band 0, and ProcessStatic writes
// low, 0, 0, low for one sub-block, announces ST_STOP on all four outputs and sleeps.
//
// Audio thread once open; nothing here allocates after Open.
#pragma once

#include <array>
#include <cstdint>

#include "engine/lookup_table.h"
#include "kit/module_kit.h"
#include "modules/common/filter_frame.h"

namespace state_variable {

// The recursion's state of one clone (or of lanes of clones).
template <typename V>
struct StateT {
  V band{};
  V low{};
};
using State = StateT<float>;

// The largest resonance and the smallest cutoff coefficient.
inline constexpr float kMaxResonance = 0.9992f;
inline constexpr float kMinCutoff = 1e-5f;

// The damping's resonance r: R held to 0 .. 0.9992, NaN giving 0.
template <typename V>
inline V ClampResonance(V resonance) {
  return filter::MinOr(filter::MaxOr(resonance, V(0.0f)), V(kMaxResonance));
}
// CalcDamping of a clamped resonance.
template <typename V>
inline V Damping(V r) {
  return V(2.0f) - V(2.0f) * r;
}
// CalcResonanceLimit of a clamped resonance: entry trunc(512 r) (0 .. 511), not interpolated.
inline float ResonanceLimit(const float* table, float r) {
  return table[static_cast<int>(512.0f * r)];
}
// The same for each lane of a lane type.
template <typename V>
inline V ResonanceLimit(const float* table, V r) {
  alignas(32) float x[V::kWidth];
  r.Store(x);
  for (float& lane : x) lane = ResonanceLimit(table, lane);
  return V::Load(x);
}

// The cutoff coefficient 2 pi f / fs of a frequency.
template <typename V>
inline V FromHz(V hz, V sample_rate) {
  return (V(6.2831855f) * hz) / sample_rate;
}
// The direct formula for a pitch, raised to the floor. Every "1 Volt/Octave" pitch at or below
// -20 V gives a coefficient far below the floor at any rate, so a NaN pitch is taken as -20 V
// there; on "1 Volt/kHz" a NaN coefficient takes the floor by MaxOr.
template <std::int16_t kFreqScale, typename V>
inline V DirectCutoff(V pitch, V sample_rate) {
  const V hz = kFreqScale == filter::kVoltsPerKhz
                   ? filter::KhzPitchToHz(pitch)
                   : filter::OctavePitchToHz(filter::MaxOr(pitch, V(-2.0f)));
  return filter::MaxOr(FromHz(hz, sample_rate), V(kMinCutoff));
}

// The entries of the tables at v = i / 512.
inline float CutoffEntry(float v, float sample_rate) {
  return FromHz(filter::MinOr(filter::OctavePitchToHz(v), 0.5f * sample_rate), sample_rate);
}
inline float ResonanceLimitEntry(float v) {
  const float i = 512.0f * v;
  return (2.5e-5f * (i * i) + 0.009f * i + 7.8f) * 0.1f;
}

// What the coefficients depend on besides the pitch and the resonance.
struct Rates {
  float sample_rate = 44100.0f;
  const float* cutoff_table = nullptr;  // "ug_filter_sv Cutoff"
  const float* limit_table = nullptr;   // "ug_filter_sv Resonance Limit"
  bool operator==(const Rates&) const = default;
};

// The cutoff coefficient S of a pitch sample, before the resonance limit: the table on
// "1 Volt/Octave" with v >= 0 (v up to 1, so anything above 10 V reads entry 512), else the
// direct formula with its floor. Table entries lie far above the floor.
template <std::int16_t kFreqScale>
inline float Cutoff(const Rates& rates, float pitch) {
  if (kFreqScale != filter::kVoltsPerKhz && pitch >= 0.0f) {
    return filter::ReadTable(rates.cutoff_table, filter::MinOr(pitch, 1.0f));
  }
  return DirectCutoff<kFreqScale>(pitch, rates.sample_rate);
}

// The coefficients a clone's step uses.
struct Coefficients {
  float f = 0.0f;       // cutoff coefficient in use
  float q = 2.0f;       // damping
  float limit = 0.78f;  // resonance limit
};

// Every coefficient from a pitch and a resonance sample (the modulated road, and the held values
// at a state change).
template <std::int16_t kFreqScale>
inline Coefficients Calc(const Rates& rates, float pitch, float resonance) {
  const float r = ClampResonance(resonance);
  Coefficients c;
  c.q = Damping(r);
  c.limit = ResonanceLimit(rates.limit_table, r);
  c.f = filter::MinOr(Cutoff<kFreqScale>(rates, pitch), c.limit);
  return c;
}

// The coefficients of lanes of clones, field for field those of Coefficients (gathered from and
// scattered to each clone's Coefficients).
template <typename V>
struct LaneCoefficients {
  V f{};
  V q{};
  V limit{};
};
static_assert(sizeof(LaneCoefficients<float>) == sizeof(Coefficients));

// Cutoff for lanes of clones, the same bits as Cutoff in each lane. On "1 Volt/Octave" every lane
// reads the table (a lane with a negative or NaN pitch at entry 0, unused), and only when some
// lane's pitch is negative or NaN is the direct formula computed too and taken in those lanes.
template <std::int16_t kFreqScale, typename V>
inline V CutoffLanes(const Rates& rates, V pitch) {
  if constexpr (kFreqScale == filter::kVoltsPerKhz) {
    return DirectCutoff<kFreqScale>(pitch, V(rates.sample_rate));
  } else {
    const V from_table = kit::AtLeast(pitch, V(0.0f));
    const V v = kit::Select(from_table, filter::MinOr(pitch, V(1.0f)), V(0.0f));
    const V cutoff = filter::ReadTable(rates.cutoff_table, v);
    if (kit::AllSet(from_table)) [[likely]] {
      return cutoff;
    }
    return kit::Select(from_table, cutoff, DirectCutoff<kFreqScale>(pitch, V(rates.sample_rate)));
  }
}

// Calc for lanes of clones, the same bits as Calc in each lane.
template <std::int16_t kFreqScale, typename V>
inline LaneCoefficients<V> CalcLanes(const Rates& rates, V pitch, V resonance) {
  const V r = ClampResonance(resonance);
  LaneCoefficients<V> c;
  c.q = Damping(r);
  c.limit = ResonanceLimit(rates.limit_table, r);
  c.f = filter::MinOr(CutoffLanes<kFreqScale>(rates, pitch), c.limit);
  return c;
}

// One step; answers high, leaves low and band in the state.
template <typename V>
inline V Step(StateT<V>& s, V f, V q, V in) {
  s.low = s.low + f * s.band;
  const V high = (in - q * s.band) - s.low;
  s.band = filter::FlushState(s.band + f * high);
  return high;
}

}  // namespace state_variable

class ug_filter_sv : public kit::Module<ug_filter_sv> {
 public:
  enum PinId {
    kSignal = 0,
    kPitch = 1,
    kResonance = 2,
    kLowPass = 3,
    kHiPass = 4,
    kBandPass = 5,
    kBandReject = 6,
    kFreqScale = 7,
  };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // The cutoff coefficient for a held pitch: the floor and the present resonance limit applied.
  float CalcCutoff(float pitch) const;
  // q for a resonance sample.
  static float CalcDamping(float resonance);
  // The resonance limit for a resonance sample.
  float CalcResonanceLimit(float resonance) const;
  // Announces `state` on the four outputs, in pin order.
  void SetOutputsState(SampleTime time, state_type state);
  // While "Signal" holds still, low starts at its value (a timed self-call of Open).
  void PresetState();
  // The decay watcher.
  void WatchDecay();

  void ProcessModulated(int buffer_offset, int sample_count);
  void ProcessLowPassModulated(int buffer_offset, int sample_count);
  void ProcessLowPass(int buffer_offset, int sample_count);
  void ProcessHighPass(int buffer_offset, int sample_count);
  void ProcessStatic(int buffer_offset, int sample_count);

  // For tests.
  const state_variable::State& GetState() const { return state_; }
  const state_variable::Coefficients& GetCoefficients() const { return coefficients_; }
  const ULookup& CutoffTable() const { return cutoff_table_; }
  const ULookup& LimitTable() const { return limit_table_; }
  bool LowPassOnly() const { return low_pass_only_; }
  bool HighPassOnly() const { return high_pass_only_; }
  bool WatcherIdle() const { return watch_.Idle(); }
  const state_variable::Rates& LaneRates() const { return rates_; }
  std::int16_t FreqScale() const { return freq_scale_; }

 private:
  // The group forms of the four streaming process functions.
  struct ModulatedLanes;
  struct LowPassModulatedLanes;
  template <bool kHigh>
  struct HeldLanes;  // ProcessLowPass (false) and ProcessHighPass (true)
  template <std::int16_t kFreqScale>
  void RunModulated(int buffer_offset, int sample_count);
  template <std::int16_t kFreqScale>
  void RunLowPassModulated(int buffer_offset, int sample_count);
  void PickProcess();
  // The output block the watcher tests.
  const float* WatchedOutput() const {
    return high_pass_only_ && !low_pass_only_ ? hi_pass_ : low_pass_;
  }
  bool OutputRepeats(float input) const;

  std::int16_t freq_scale_ = filter::kVoltsPerOctave;
  state_variable::State state_;
  state_variable::Coefficients coefficients_;
  state_variable::Rates rates_;
  ULookup cutoff_table_;
  ULookup limit_table_;
  bool low_pass_only_ = false;
  bool high_pass_only_ = false;
  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* low_pass_ = nullptr;
  float* hi_pass_ = nullptr;
  float* band_pass_ = nullptr;
  float* band_reject_ = nullptr;
  filter::DecayWatch watch_;
};
