/*
 * Measures the level and pitch of sample spans without keeping state: the level gates the pitch
 * search, whose 0 for no pitch becomes key -1.
 */
#include "tests/tools/pitch.h"

#include <cmath>
#include <vector>

namespace wvtest {

int NearestKey(double hz) {
  // The negated test also turns NaN away before the logarithm.
  if (!(hz > 0.0)) return -1;
  return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
}

double Rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (float x : samples) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

double EstimatePitch(std::span<const float> samples, double rate) {
  const auto min_lag = static_cast<std::size_t>(rate / 2000.0);
  const auto max_lag = static_cast<std::size_t>(rate / 40.0);
  if (samples.size() < 2 * max_lag + 2 || Rms(samples) < 1e-6) return 0.0;
  // Each lag sums the same number of samples, and the furthest read, at lag max_lag + 1, is the
  // last sample.
  const std::size_t window = samples.size() - max_lag - 1;
  std::vector<double> r(max_lag + 2, 0.0);
  for (std::size_t lag = min_lag; lag <= max_lag + 1; ++lag) {
    double cross = 0.0, energy_a = 0.0, energy_b = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
      cross += static_cast<double>(samples[i]) * samples[i + lag];
      energy_a += static_cast<double>(samples[i]) * samples[i];
      energy_b += static_cast<double>(samples[i + lag]) * samples[i + lag];
    }
    r[lag] = energy_a > 0.0 && energy_b > 0.0 ? cross / std::sqrt(energy_a * energy_b) : 0.0;
  }
  double best = 0.0;
  for (std::size_t lag = min_lag + 1; lag <= max_lag; ++lag) best = std::max(best, r[lag]);
  if (best <= 0.0) return 0.0;
  for (std::size_t lag = min_lag + 1; lag <= max_lag; ++lag) {
    const bool peak = r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1];
    // A periodic tone correlates about as well at multiples of its period, so the highest peak
    // alone could answer an octave low.
    if (peak && r[lag] >= 0.9 * best) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double denominator = a - 2.0 * b + c;
      // Neighbours 0.8 and 0.9 around 1.0 give 0.5 * -0.1 / -0.3, a shift of 0.17 toward the
      // higher one.
      const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
      return rate / (static_cast<double>(lag) + shift);
    }
  }
  return 0.0;
}

}  // namespace wvtest
