#include "tests/support/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>

namespace wvtest {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// In-place iterative radix-2 FFT; the size is a power of two.
void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // A stage's twiddle factors depend on its length alone: each thread computes them once, stage
  // after stage (the stage of length `len` at len / 2 - 1), and keeps them for every later
  // transform; a larger transform adds its larger stages.
  thread_local std::vector<std::complex<double>> twiddles;
  for (std::size_t len = 2 * (twiddles.size() + 1); len <= n; len <<= 1) {
    const double angle = -kTwoPi / static_cast<double>(len);
    for (std::size_t k = 0; k < len / 2; ++k) {
      twiddles.push_back(std::polar(1.0, angle * static_cast<double>(k)));
    }
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    // The butterflies on the real and imaginary parts (a complex<double> is two doubles): the
    // tests' own code runs unoptimised, where complex arithmetic is a call per operation.
    double* const d = reinterpret_cast<double*>(a.data());
    const double* const t = reinterpret_cast<const double*>(twiddles.data() + (len / 2 - 1));
    for (std::size_t start = 0; start < n; start += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        double* const x = d + 2 * (start + k);
        double* const y = d + 2 * (start + k + len / 2);
        const double vr = y[0] * t[2 * k] - y[1] * t[2 * k + 1];
        const double vi = y[0] * t[2 * k + 1] + y[1] * t[2 * k];
        const double ur = x[0];
        const double ui = x[1];
        x[0] = ur + vr;
        x[1] = ui + vi;
        y[0] = ur - vr;
        y[1] = ui - vi;
      }
    }
  }
}

void PutWord(std::ofstream& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.write(bytes, 4);
}

void PutHalf(std::ofstream& out, std::uint16_t v) {
  const char bytes[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  out.write(bytes, 2);
}

}  // namespace

std::complex<double> DftBin(std::span<const float> samples, double k) {
  const double n = static_cast<double>(samples.size());
  std::complex<double> sum = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    sum +=
        static_cast<double>(samples[i]) * std::polar(1.0, -kTwoPi * k * static_cast<double>(i) / n);
  }
  return sum;
}

std::vector<std::complex<double>> Spectrum(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n == 0 || (n & (n - 1)) != 0) return {};
  std::vector<std::complex<double>> bins(samples.begin(), samples.end());
  Fft(bins);
  return bins;
}

double GoertzelAmplitude(std::span<const float> samples, double hz, double rate) {
  if (samples.empty() || !(rate > 0.0)) return 0.0;
  const double w = kTwoPi * hz / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float x : samples) {
    const double s0 = static_cast<double>(x) + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // X(w) = e^(-iw(N-1)) (s1 - e^(-iw) s2): only the magnitude matters here.
  const std::complex<double> y = s1 - std::polar(1.0, -w) * s2;
  const double n = static_cast<double>(samples.size());
  return std::abs(y) * (hz == 0.0 ? 1.0 : 2.0) / n;
}

double PitchFromFftPeak(std::span<const float> samples, double rate) {
  if (samples.size() < 4 || Rms(samples) < 1e-9) return 0.0;
  std::size_t size = 1;
  while (size < samples.size()) size <<= 1;
  size *= 4;
  // The padded block is large (four times the next power of two): one buffer per thread, reused
  // by every call, with only the padding zeroed.
  thread_local std::vector<std::complex<double>> bins;
  bins.resize(size);
  const double n = static_cast<double>(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / n);
    bins[i] = static_cast<double>(samples[i]) * hann;
  }
  std::fill(bins.begin() + static_cast<std::ptrdiff_t>(samples.size()), bins.end(), 0.0);
  Fft(bins);
  std::size_t peak = 1;
  for (std::size_t k = 2; k < size / 2; ++k) {
    if (std::abs(bins[k]) > std::abs(bins[peak])) peak = k;
  }
  const double tiny = 1e-300;
  const double a = std::log(std::abs(bins[peak - 1]) + tiny);
  const double b = std::log(std::abs(bins[peak]) + tiny);
  const double c = std::log(std::abs(bins[peak + 1]) + tiny);
  const double denominator = a - 2.0 * b + c;
  const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
  return (static_cast<double>(peak) + shift) * rate / static_cast<double>(size);
}

double PitchFromZeroCrossings(std::span<const float> samples, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double before = samples[i - 1], now = samples[i];
    if (before < 0.0 && now >= 0.0) {
      const double t = static_cast<double>(i - 1) + before / (before - now);
      if (crossings == 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2 || !(last > first)) return 0.0;
  return rate * static_cast<double>(crossings - 1) / (last - first);
}

double EstimatePitch(std::span<const float> samples, double rate) {
  const auto min_lag = static_cast<std::size_t>(rate / 2000.0);
  const auto max_lag = static_cast<std::size_t>(rate / 40.0);
  if (samples.size() < 2 * max_lag + 2 || Rms(samples) < 1e-6) return 0.0;
  const std::size_t window = samples.size() - max_lag - 1;
  std::vector<double> r(max_lag + 2, 0.0);
  const float* x = samples.data();
  const auto square = [x](std::size_t i) { return static_cast<double>(x[i]) * x[i]; };
  // The cross products of the window with the block at every lag at once, by FFT: the spectrum
  // of the block times the conjugate spectrum of the window zero-padded, transformed back. The
  // padded size holds the whole block, so no lag wraps around.
  std::size_t size = 1;
  while (size < samples.size()) size <<= 1;
  std::vector<std::complex<double>> head(size), block(size);
  for (std::size_t i = 0; i < window; ++i) head[i] = x[i];
  for (std::size_t i = 0; i < samples.size(); ++i) block[i] = x[i];
  Fft(head);
  Fft(block);
  // The inverse transform is the forward one of the conjugate, conjugated and divided by the size.
  for (std::size_t k = 0; k < size; ++k) head[k] = std::conj(std::conj(head[k]) * block[k]);
  Fft(head);
  // The energy of the unshifted window is the same for every lag: summed once. The shifted
  // window's slides with the lag: one sample leaves it and one joins.
  double energy_a = 0.0, energy_b = 0.0;
  for (std::size_t i = 0; i < window; ++i) energy_a += square(i);
  for (std::size_t i = 0; i < window; ++i) energy_b += square(i + min_lag);
  for (std::size_t lag = min_lag; lag <= max_lag + 1; ++lag) {
    const double cross = head[lag].real() / static_cast<double>(size);
    r[lag] = energy_a > 0.0 && energy_b > 0.0 ? cross / std::sqrt(energy_a * energy_b) : 0.0;
    if (lag <= max_lag) energy_b += square(lag + window) - square(lag);
  }
  double best = 0.0;
  for (std::size_t lag = min_lag + 1; lag <= max_lag; ++lag) best = std::max(best, r[lag]);
  if (best <= 0.0) return 0.0;
  for (std::size_t lag = min_lag + 1; lag <= max_lag; ++lag) {
    const bool peak = r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1];
    if (peak && r[lag] >= 0.9 * best) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double denominator = a - 2.0 * b + c;
      const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
      return rate / (static_cast<double>(lag) + shift);
    }
  }
  return 0.0;
}

int NearestKey(double hz) {
  if (!(hz > 0.0)) return -1;
  return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
}

Step LargestStep(std::span<const float> samples) {
  Step step;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double size = std::fabs(static_cast<double>(samples[i]) - samples[i - 1]);
    if (size > step.size) step = {size, i};
  }
  return step;
}

double Rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (float x : samples) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

namespace {

// A biquad in direct form I, coefficients normalised by a0.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  double Step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The two stages of the K-weighting from their analogue prototypes (bilinear transform with the
// prototype's centre frequency prewarped), which give BS.1770's printed coefficients at 48 kHz.
Biquad KPreFilter(double rate) {
  constexpr double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double vh = std::pow(10.0, gain_db / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad KHighPass(double rate) {
  constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double a0 = 1.0 + k / q + k * k;
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

}  // namespace

double IntegratedLoudness(const std::vector<std::span<const float>>& channels, double rate) {
  constexpr double kNothing = -std::numeric_limits<double>::infinity();
  if (channels.empty() || !(rate > 0.0)) return kNothing;
  const auto block = static_cast<std::size_t>(std::lround(0.4 * rate));
  const auto hop = static_cast<std::size_t>(std::lround(0.1 * rate));
  std::size_t length = channels.front().size();
  for (const auto& c : channels) length = std::min(length, c.size());
  if (block == 0 || length < block) return kNothing;
  // Per block, the sum over channels of the K-weighted mean square.
  const std::size_t blocks = (length - block) / hop + 1;
  std::vector<double> power(blocks, 0.0);
  std::vector<double> squared(length);
  for (const auto& channel : channels) {
    Biquad pre = KPreFilter(rate), high = KHighPass(rate);
    for (std::size_t i = 0; i < length; ++i) {
      const double y = high.Step(pre.Step(channel[i]));
      squared[i] = y * y;
    }
    for (std::size_t j = 0; j < blocks; ++j) {
      double sum = 0.0;
      for (std::size_t i = j * hop; i < j * hop + block; ++i) sum += squared[i];
      power[j] += sum / static_cast<double>(block);
    }
  }
  const auto loudness = [](double p) { return -0.691 + 10.0 * std::log10(p); };
  const auto gated_mean = [&](double threshold) {
    double sum = 0.0;
    std::size_t n = 0;
    for (double p : power) {
      if (p > 0.0 && loudness(p) > threshold) {
        sum += p;
        ++n;
      }
    }
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
  };
  const double absolute = gated_mean(-70.0);
  if (!(absolute > 0.0)) return kNothing;
  const double relative = gated_mean(loudness(absolute) - 10.0);
  return relative > 0.0 ? loudness(relative) : kNothing;
}

std::vector<double> RmsPerFrame(std::span<const float> samples, std::size_t frame) {
  std::vector<double> out;
  if (frame == 0) return out;
  for (std::size_t start = 0; start < samples.size(); start += frame) {
    out.push_back(Rms(samples.subspan(start, std::min(frame, samples.size() - start))));
  }
  return out;
}

bool WriteWav(const std::string& path, const std::vector<std::span<const float>>& channels,
              int rate, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (channels.empty()) return fail("no channel");
  if (rate <= 0) return fail("the sample rate is not positive");
  const std::size_t frames = channels[0].size();
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(frames) * channels.size() * 4;
  if (channels.size() > 0xFFFF || data_bytes > 0xFFFFFF00ull)
    return fail("too long for a WAV file");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail("the file cannot be created");
  const auto channel_count = static_cast<std::uint16_t>(channels.size());
  out.write("RIFF", 4);
  PutWord(out, static_cast<std::uint32_t>(4 + 26 + 12 + 8 + data_bytes));
  out.write("WAVE", 4);
  out.write("fmt ", 4);
  PutWord(out, 18);
  PutHalf(out, 3);  // IEEE float
  PutHalf(out, channel_count);
  PutWord(out, static_cast<std::uint32_t>(rate));
  PutWord(out, static_cast<std::uint32_t>(rate) * channel_count * 4);  // bytes per second
  PutHalf(out, static_cast<std::uint16_t>(channel_count * 4));         // bytes per frame
  PutHalf(out, 32);
  PutHalf(out, 0);  // no extension
  out.write("fact", 4);
  PutWord(out, 4);
  PutWord(out, static_cast<std::uint32_t>(frames));
  out.write("data", 4);
  PutWord(out, static_cast<std::uint32_t>(data_bytes));
  std::vector<float> frame(channels.size());
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      frame[c] = i < channels[c].size() ? channels[c][i] : 0.0f;
    }
    // The machine is little-endian, as WAV is.
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size() * 4));
  }
  out.flush();
  if (!out) return fail("the file cannot be written");
  return true;
}

std::string DumpWav(const std::string& name, std::span<const float> samples, int rate) {
  const char* folder = std::getenv("WAVORIC_WAV_DUMP");
  if (folder == nullptr || *folder == 0) return {};
  const std::string path = std::string(folder) + "/" + name + ".wav";
  return WriteWav(path, {samples}, rate) ? path : std::string();
}

}  // namespace wvtest
