// "Parametric EQ": one peaking-equaliser band. It boosts or cuts around a centre frequency set by
// "Pitch" (1 V per octave or 1 V per kHz, "Freq Scale"), over a bandwidth set by "Resonance"
// (1 V = 1 octave), by a gain set by "Boost/Cut" (1 V = 10 dB). "Mode" is kept for the pin order
// of stored designs and never read. It keeps the filter frame's pitch rule, state changes and
// watcher (modules/common/filter_frame.h); it uses no table and no flush.
//
// Coefficients: the peaking band of the well-known audio-EQ cookbook with the bandwidth in
// octaves, computed in double and stored as floats (parametric_eq::Calc):
//   BW = 10 R, f from the pitch rule, A = 10^(100 G / 40) (100 G rounded to float first),
//   w0 = 2 pi f / fs, alpha = sin w0 sinh(ln 2 / 2 BW w0 / sin w0),
//   b0 = 1 + alpha A, b1 = -2 cos w0, b2 = 1 - alpha A, a0 = 1 + alpha / A, a1 = b1,
//   a2 = 1 - alpha / A, and the step uses b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 (floats).
// A negative frequency or bandwidth is taken as 0 (it would make alpha negative and the filter
// unstable at any gain). Where the formulas give no stable filter, the limit they tend to is
// taken, the identity (b0 / a0 = 1, the others 0): coefficients that are not finite (frequency
// 0, or a sine so small that sinh overflows), and a pole radius that rounds to 1 (a2 / a0 >= 1:
// alpha 0 at "Resonance" 0, where b = a cancels the poles only in exact arithmetic and rounding
// would excite an undamped resonance at the centre).
//
// One step (direct form I), input x: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (normalised, left
// to right), then x2 = x1, x1 = x, y2 = y1, y1 = y.
//
// Process functions: ProcessModulated while "Pitch", "Resonance" or "Boost/Cut" streams
// (coefficients every sample, bound by the library's exp2, sin, cos and sinh, and a pow where
// "Boost/Cut" moves; installed by Open), ProcessFixed otherwise (with a group form, kit/lanes.h:
// clones of one filter computed side by side, the same bits). The watcher starts one second after
// the first "Signal" change and looks once a second; at its first look with a held "Signal" the
// module holds that input: ProcessStatic writes it for one sub-block, announcing ST_STOP at the
// start of its last run, and sleeps. Each look zeroes every state word that is not finite.
//
// Audio thread once open; nothing here allocates after Open.
#pragma once

#include <cstdint>

#include "kit/module_kit.h"
#include "modules/common/filter_frame.h"

namespace parametric_eq {

// The recursion's state of one clone (or of lanes of clones).
template <typename V>
struct StateT {
  V x1{};
  V x2{};
  V y1{};
  V y2{};
};
// The normalised coefficients the step uses.
template <typename V>
struct CoefficientsT {
  V b0{1.0f};
  V b1{};
  V b2{};
  V a1{};
  V a2{};
};
using State = StateT<float>;
using Coefficients = CoefficientsT<float>;

// The cookbook's coefficients as stored, before normalising.
struct Raw {
  float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
};

// The gain factor A = 10^(100 G / 40) of a "Boost/Cut" sample G. Calls the library.
double GainFactor(float boost);
// CalcCoefficients: the normalised coefficients (the identity where the formulas give no stable
// filter) and the raw ones, from a pitch and a resonance sample and the gain factor. Calls the
// library.
Coefficients Calc(double sample_rate, std::int16_t freq_scale, float pitch, float resonance,
                  double gain_factor, Raw* raw = nullptr);

// One step; answers the output sample.
template <typename V>
inline V Step(StateT<V>& s, const CoefficientsT<V>& c, V x) {
  const V y = (((c.b0 * x + c.b1 * s.x1) + c.b2 * s.x2) - c.a1 * s.y1) - c.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

}  // namespace parametric_eq

class ug_filter_eq_parametric : public kit::Module<ug_filter_eq_parametric> {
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
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Sets the raw and normalised coefficients from a pitch, a resonance and a boost sample.
  void CalcCoefficients(float pitch, float resonance, float boost);
  // The watcher.
  void WatchDecay();

  void ProcessModulated(int buffer_offset, int sample_count);
  void ProcessFixed(int buffer_offset, int sample_count);
  void ProcessStatic(int buffer_offset, int sample_count);

  // For tests.
  const parametric_eq::State& GetState() const { return state_; }
  const parametric_eq::Coefficients& GetCoefficients() const { return coefficients_; }
  const parametric_eq::Raw& GetRawCoefficients() const { return raw_; }
  float GetHeldValue() const { return held_; }
  bool WatcherIdle() const { return watch_.Idle(); }

 private:
  // The group form of ProcessFixed.
  struct FixedLanes;

  std::int16_t mode_ = 0;  // "Mode": not read
  std::int16_t freq_scale_ = filter::kVoltsPerOctave;
  double sample_rate_ = 44100.0;
  parametric_eq::State state_;
  float held_ = 0.0f;  // the output while the module idles
  parametric_eq::Raw raw_;
  parametric_eq::Coefficients coefficients_;
  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* output_ = nullptr;
  float* boost_ = nullptr;
  filter::DecayWatch watch_;
};
