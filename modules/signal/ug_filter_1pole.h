// "1 Pole LP" and "1 Pole HP": first-order low-pass and high-pass filters whose cutoff follows
// "Pitch" (1 V per octave or 1 V per kHz, "Freq Scale"). They keep the filter frame
// (modules/common/filter_frame.h).
//
// The pole a = e^(-2 pi f / fs); "1 Volt/Octave" pitches of 0 .. 10 V read it from the shared
// table "1 pole l" (f up to 0.495 fs), other pitches compute it with f in 0 .. 0.495 fs. One
// step (one_pole::Step), input x: y = flush(x + a (y - x)); the low-pass output is y, the
// high-pass output x - y, so the high-pass is the input less the low-pass, bit for bit.
//
// Process functions: the modulated variants while "Pitch" streams (installed by Open), the plain
// ones otherwise. All four have group forms (kit/lanes.h): clones of one filter computed side by
// side, the same bits. The decay watcher runs at the first state change and then once a second
// while "Signal" holds still; once the next step would leave y unchanged, or y is within 1e-6 of
// the held input, y takes the input, ProcessStatic writes y (low-pass) or 0 (high-pass) for one
// sub-block, "Output" goes ST_STOP and the module sleeps.
//
// Audio thread once open; nothing here allocates after Open.
#pragma once

#include <cstdint>

#include "engine/lookup_table.h"
#include "kit/module_kit.h"
#include "modules/common/filter_frame.h"

namespace one_pole {

// The pole from a frequency already clamped.
template <typename V>
inline V FromHz(V hz, V sample_rate) {
  return filter::Exp((V(-6.2831855f) * hz) / sample_rate);
}

// The entry of the table "1 pole l" at pitch v.
inline float TableEntry(float v, float sample_rate) {
  const float c = -6.2831855f / sample_rate;
  return filter::Exp(c * filter::MinOr(filter::OctavePitchToHz(v), filter::UpperHz(sample_rate)));
}

struct Rates {
  float sample_rate = 44100.0f;
  float upper_hz = filter::UpperHz(44100.0f);
  const float* table = nullptr;  // "1 pole l"
  bool operator==(const Rates&) const = default;
};

// CalcCoefficient for one clone: the table on "1 Volt/Octave" with v >= 0 (v up to 1), else the
// formula.
template <std::int16_t kFreqScale>
inline float Calc(const Rates& rates, float pitch) {
  if (kFreqScale != filter::kVoltsPerKhz && pitch >= 0.0f) {
    return filter::ReadTable(rates.table, filter::MinOr(pitch, 1.0f));
  }
  const float hz = kFreqScale == filter::kVoltsPerKhz ? filter::KhzPitchToHz(pitch)
                                                      : filter::OctavePitchToHz(pitch);
  return FromHz(filter::ClampHz(hz, rates.upper_hz), rates.sample_rate);
}

// "1 Volt/kHz" poles of four samples at once, the same bits as Calc for each.
inline void CalcKhz4(const Rates& rates, const float* pitch, float* out) {
  using filter::Lanes4;
  const Lanes4 hz =
      filter::ClampHz(filter::KhzPitchToHz(Lanes4::Load(pitch)), Lanes4(rates.upper_hz));
  FromHz(hz, Lanes4(rates.sample_rate)).Store(out);
}

// Calc for lanes of clones, the same bits as Calc in each lane. On "1 Volt/Octave" every lane
// reads the table (a lane with a negative or NaN pitch at entry 0, unused), and only when some
// lane's pitch is negative or NaN is the formula computed too and taken in those lanes.
template <std::int16_t kFreqScale, typename V>
inline V CalcLanes(const Rates& rates, V pitch) {
  if constexpr (kFreqScale == filter::kVoltsPerKhz) {
    return FromHz(filter::ClampHz(filter::KhzPitchToHz(pitch), V(rates.upper_hz)),
                  V(rates.sample_rate));
  } else {
    const V from_table = kit::AtLeast(pitch, V(0.0f));
    const V v = kit::Select(from_table, filter::MinOr(pitch, V(1.0f)), V(0.0f));
    V a = filter::ReadTable(rates.table, v);
    if (!kit::AllSet(from_table)) [[unlikely]] {
      const V hz = filter::ClampHz(filter::OctavePitchToHz(pitch), V(rates.upper_hz));
      a = kit::Select(from_table, a, FromHz(hz, V(rates.sample_rate)));
    }
    return a;
  }
}

// One step; `y` is the low-pass state and output.
template <typename V>
inline V Step(V& y, V a, V x) {
  y = filter::FlushState(x + a * (y - x));
  return y;
}

}  // namespace one_pole

class ug_filter_1pole : public kit::Module<ug_filter_1pole> {
 public:
  enum PinId { kSignal = 0, kPitch = 1, kOutput = 2, kFreqScale = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Sets the pole from a pitch sample.
  void CalcCoefficient(float pitch);
  // While "Signal" holds still, y starts at its value (a timed self-call of Open).
  void PresetState();
  // The decay watcher.
  void WatchDecay();

  void ProcessLowPass(int buffer_offset, int sample_count);
  void ProcessHighPass(int buffer_offset, int sample_count);
  void ProcessLowPassModulated(int buffer_offset, int sample_count);
  void ProcessHighPassModulated(int buffer_offset, int sample_count);
  void ProcessStatic(int buffer_offset, int sample_count);

  // For tests.
  float GetState() const { return y_; }
  float GetCoefficient() const { return a_; }
  const ULookup& Table() const { return table_; }
  bool WatcherIdle() const { return watch_.Idle(); }
  const one_pole::Rates& LaneRates() const { return rates_; }
  std::int16_t FreqScale() const { return freq_scale_; }

 protected:
  bool low_pass_ = true;

 private:
  // The group forms of the plain process functions (the pole held) and of the modulated ones.
  template <bool kHighPass>
  struct HeldLanes;
  template <bool kHighPass>
  struct ModulatedLanes;
  template <bool kHighPass>
  void Run(int buffer_offset, int sample_count);
  template <bool kHighPass, std::int16_t kFreqScale>
  void RunModulated(int buffer_offset, int sample_count);
  // The process function (with its group form) for a held or streaming "Pitch".
  void PickProcess(bool modulated);

  std::int16_t freq_scale_ = filter::kVoltsPerOctave;
  float y_ = 0.0f;
  float a_ = 0.0f;
  one_pole::Rates rates_;
  ULookup table_;
  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* output_ = nullptr;
  filter::DecayWatch watch_;
};

// The high-pass: the same recursion, "Output" = input - low-pass state.
class ug_filter_1pole_hp : public kit::Module<ug_filter_1pole_hp, ug_filter_1pole> {
 public:
  static const kit::ModuleType kType;
  ug_filter_1pole_hp() { low_pass_ = false; }
};
