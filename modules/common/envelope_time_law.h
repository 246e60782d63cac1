// EnvelopeTimeLaw: how a rate voltage becomes a speed of level travel. The envelopes use it for
// their segments, and "Midi to CV" for its portamento.
//
// A rate value x (1.0 = 10 V) means T = 2^((12000 x - 8000) / 1200) seconds for the level to
// travel 1.0 (10 V); in volts V, T = 2^((1200 V - 8000) / 1200): 0 V 9.84 ms, 5 V 0.315 s, 10 V
// 10.08 s, lower voltages faster. A travel from level a to level b takes |b - a| x T, a straight
// line. The power is computed in double precision and rounded to a float; the per-sample
// increment 1 / (T x sample rate) is computed from that float T and rounded to a float, so every
// user of the law gets the same bits.
//
// Any thread; inline, never allocates. Each call is a power function: per-sample users pay it
// only where the rate itself streams.
#pragma once

#include <cmath>

// Seconds per 1.0 (10 V) of level travel at the rate value x. NaN gives NaN; far above 10 V the
// time overflows to infinity, far below it underflows to 0.
inline float EnvelopeTimeLawSeconds(float x) noexcept {
  return static_cast<float>(std::exp2((static_cast<double>(x) * 12000.0 - 8000.0) / 1200.0));
}

// The same law for a rate given in volts (double precision): for callers whose rate voltage
// comes from arithmetic of their own. The portamento of "Midi to CV" applies it to 10 t - 2 volts.
inline float EnvelopeTimeLawSecondsAtVolts(double volts) noexcept {
  return static_cast<float>(std::exp2((volts * 1200.0 - 8000.0) / 1200.0));
}

// Level change per sample at the rate value x and `sample_rate` samples per second: always
// positive (0 for an infinite time, infinity for a time of 0), NaN for a NaN rate.
inline float EnvelopeTimeLaw(float x, float sample_rate) noexcept {
  return static_cast<float>(
      1.0 / (static_cast<double>(EnvelopeTimeLawSeconds(x)) * static_cast<double>(sample_rate)));
}
