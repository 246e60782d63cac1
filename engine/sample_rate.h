// The sample rates a plug-in instance runs its engine at: 1 kHz to 768 kHz, the widest span real
// converters and hosts use. Outside it a rate is no rate at all (0, negative, NaN, infinite) or so
// large that the samples of one second no longer fit an int. The effect refuses any other rate a
// host sets and keeps the one it has, the application refuses it too, and the render tool refuses
// others on its command line and in its input files. The engine itself takes any positive finite
// rate (module tests probe odd ones), so module code converts a rate, or a time computed from it,
// with the saturating conversions of engine/float_to_int.h.
#pragma once

inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;

// True for a rate within kMinSampleRate..kMaxSampleRate (NaN is not). Any thread.
constexpr bool IsSupportedSampleRate(double rate) noexcept {
  return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}
