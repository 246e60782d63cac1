// Uniform noise for tests and benchmarks, the same on every run and on every machine: a linear
// congruential generator (seed x 1664525 + 1013904223, stepped before each sample) whose top 24
// bits make a sample in [-amplitude, amplitude). With amplitude 1 every sample is exact: k / 2^23
// - 1 for the 24-bit k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wvtest {

inline std::vector<float> Noise(int count, float amplitude, std::uint32_t seed) {
  std::vector<float> out(static_cast<std::size_t>(count < 0 ? 0 : count));
  for (float& x : out) {
    seed = seed * 1664525u + 1013904223u;
    x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return out;
}

}  // namespace wvtest
