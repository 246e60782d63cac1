// A float32 model of the envelopes' counted ramps, written from the time law and the ramp rules,
// for the envelope tests: the exact samples of uninterrupted segments under a static overall
// level of 1.0 (10 V).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/sample_time.h"

namespace wvtest::envelope_model {

// The time law from its formula: seconds per 1.0 of travel at the rate value x (1.0 = 10 V).
inline double LawSeconds(float x) {
  return std::pow(2.0, (x * 10.0 * 12000.0 / 10.0 - 8000.0) / 1200.0);
}
// The per-sample increment as the envelope rounds it.
inline float LawIncrement(float x, float rate) {
  return static_cast<float>(1.0 / (static_cast<double>(static_cast<float>(LawSeconds(x))) * rate));
}

// A counted ramp by `increment` per sample, appended to `out` as the envelope writes it: the
// output accumulates the signed increment, the last counted sample is the target.
inline void AppendRampBy(std::vector<float>& out, float level, float target, float increment) {
  const float distance = target - level;
  const float step = distance > 0.0f ? increment : -increment;
  const float quotient = distance / step;
  const int samples = std::isfinite(quotient) ? std::max(1, static_cast<int>(quotient)) : 1;
  float value = level;
  for (int i = 0; i < samples; ++i) out.push_back(value += step);
  out.back() = target;
}
// The same at the rate value of a rate pin.
inline void AppendRamp(std::vector<float>& out, float level, float target, float rate_value,
                       float rate) {
  AppendRampBy(out, level, target, LawIncrement(rate_value, rate));
}

// Samples of a counted ramp from `level` to `target` at the rate value.
inline int RampSamples(float level, float target, float rate_value, float rate) {
  std::vector<float> ramp;
  AppendRamp(ramp, level, target, rate_value, rate);
  return static_cast<int>(ramp.size());
}

// Pin values as the pins hold them: volts / 10, rounded to a float.
inline float Volts(double v) { return static_cast<float>(v / 10.0); }

// The first index from `from` whose sample equals `value`; -1 when none does.
inline SampleTime FirstAt(const std::vector<float>& samples, float value, SampleTime from = 0) {
  for (auto t = static_cast<std::size_t>(std::max<SampleTime>(from, 0)); t < samples.size(); ++t) {
    if (samples[t] == value) return static_cast<SampleTime>(t);
  }
  return -1;
}

}  // namespace wvtest::envelope_model
