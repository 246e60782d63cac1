// "VCA": Output = Signal x gain, the gain taken from "Volume" (1.0 = 10 V) through one of four
// response curves: the truncated exponential (the default), a straight line, the decibel law and
// the older decibel law (see vca_curves.h).
//
// A volume that holds a value gives a static gain computed once by formula. A streaming volume
// reads the curve's shared table between 0 and 10 V (one multiply, one truncation and one
// interpolation per sample) and the formula above 10 V, where the curves go on rising; the
// Linear curve needs neither (Signal x Volume above 0 V, else 0). Whenever the result cannot
// change (a static signal of exactly 0, a static volume at or below 0 V, or nothing streaming)
// the module writes its value for one sub-block and sleeps.
//
// The streaming loops are the inline kernels below, over plain arrays. Both streaming process
// functions have a group form (voices computed together): every sample is independent of the
// others, so the group form needs no transposition and runs the kernel along each clone's
// samples, eight at a time in AVX2 (the same arithmetic in every lane, so the same bits) or the
// SSE2 kernel itself.
//
// Audio thread once open (Open builds the shared tables while the engine starts).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <vector>

#include "kit/module_kit.h"
#include "modules/signal/vca_curves.h"

class ULookup;

// out[i] = signal[i] x volume[i] where the volume is above 0, else 0 (also for NaN).
inline void VcaLinearKernel(const float* signal, const float* volume, float* out, int count) {
  const __m128 zero = _mm_setzero_ps();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(volume + i);
    const __m128 product = _mm_mul_ps(_mm_loadu_ps(signal + i), v);
    _mm_storeu_ps(out + i, _mm_and_ps(_mm_cmpgt_ps(v, zero), product));
  }
  for (; i < count; ++i) out[i] = volume[i] > 0.0f ? signal[i] * volume[i] : 0.0f;
}

// out[i] = the table's gain at volume[i] x signal[i], the volume read as at most 1.0. Answers
// whether any volume was above 1.0: those samples take the formula instead. Four samples at a
// time: the position and the interpolation in vectors, the two table reads per sample by index,
// every lane exactly the arithmetic of ReadCurveTable.
inline bool VcaTableKernel(const float* table, const float* signal, const float* volume, float* out,
                           int count) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 steps = _mm_set1_ps(512.0f);
  __m128 above = _mm_setzero_ps();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(volume + i);
    above = _mm_or_ps(above, _mm_cmpgt_ps(v, one));
    // max(v, 0) answers 0 for NaN and -0, as v > 0 ? v : 0 does.
    const __m128 x = _mm_min_ps(_mm_max_ps(v, zero), one);
    const __m128 position = _mm_mul_ps(steps, x);
    const __m128i whole = _mm_cvttps_epi32(position);
    const __m128 fraction = _mm_sub_ps(position, _mm_cvtepi32_ps(whole));
    alignas(16) std::int32_t n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), whole);
    const __m128 low = _mm_setr_ps(table[n[0]], table[n[1]], table[n[2]], table[n[3]]);
    const __m128 high =
        _mm_setr_ps(table[n[0] + 1], table[n[1] + 1], table[n[2] + 1], table[n[3] + 1]);
    const __m128 gain = _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(high, low), fraction));
    _mm_storeu_ps(out + i, _mm_mul_ps(gain, _mm_loadu_ps(signal + i)));
  }
  bool above_tail = false;
  for (; i < count; ++i) {
    above_tail |= volume[i] > 1.0f;
    out[i] = ReadCurveTable(table, volume[i]) * signal[i];
  }
  return above_tail || _mm_movemask_ps(above) != 0;
}

class ug_vca : public kit::Module<ug_vca> {
 public:
  enum PinId { kSignal = 0, kVolume = 1, kOutput = 2, kResponseCurve = 3 };
  // The stored values of "Response Curve".
  enum Curve : std::int16_t { kDecibelOld = 0, kExponential = 1, kLinear = 2, kDecibel = 3 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  // Gets or builds the three shared tables and selects the table of the stored curve.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // Both "Signal" and "Volume" carry polyphonic signals.
  bool NeedsPolyphony() const override;

  // The gain of the current curve at x by formula: 0 at or below 0 (and for NaN), a linear
  // taper over the last 0.01 V, denormals flushed to 0.
  float CalcGain(float x) const;
  // The table of the current curve (Linear keeps the one it had).
  void SelectCurveTable();
  // The stored curve, an unknown value taken as Exponential, the default.
  Curve ResponseCurve() const;

  void ProcessStaticGain(int buffer_offset, int sample_count);
  // Both held: Signal x the static gain, held for one sub-block (StartStaticHold).
  void ProcessStaticOutput(int buffer_offset, int sample_count);
  void ProcessLinearStreaming(int buffer_offset, int sample_count);
  void ProcessTableStreaming(int buffer_offset, int sample_count);
  // The group forms of the two streaming process functions (ug_base::GroupFunction).
  static void LinearStreamingLanes(ug_base* const* clones, int count, int lane_width,
                                   int buffer_offset, int sample_count);
  static void TableStreamingLanes(ug_base* const* clones, int count, int lane_width,
                                  int buffer_offset, int sample_count);

  float GetStaticGain() const { return static_gain_; }

 private:
  // ProcessTableStreaming with the AVX2 kernel or the SSE2 one.
  void TableStreaming(bool avx2, int buffer_offset, int sample_count);
  float static_gain_ = 0.0f;
  std::int16_t response_curve_ = kExponential;
  ULookup* exponential_table_ = nullptr;
  ULookup* old_decibel_table_ = nullptr;
  ULookup* decibel_table_ = nullptr;
  const float* current_table_ = nullptr;
  UPlug* signal_plug_ = nullptr;
  UPlug* volume_plug_ = nullptr;
  UPlug* output_plug_ = nullptr;
  float* signal_ = nullptr;
  float* volume_ = nullptr;
  float* output_ = nullptr;
  // Open found the three audio pins and the output's block: the module runs.
  bool ready_ = false;
  // Stands in for an input with no sample block (nothing wired, no default driver).
  std::vector<float> zero_block_;  // for blocks longer than the process's shared zeros
};
