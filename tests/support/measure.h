// Measurements of rendered sound for tests: single frequency bins (DFT and Goertzel), pitch from
// an FFT peak, from zero crossings and from the autocorrelation, the largest sample-to-sample
// step, RMS overall and per frame, integrated loudness (BS.1770), and a 32-bit float WAV writer
// whose files a person or sox can check. All work in double precision on float samples; none keeps
// state (PitchFromFftPeak reuses one scratch buffer per thread, whose contents never reach a
// result, and the FFT keeps each thread's twiddle factors, which depend on a stage's length
// alone). EstimatePitch correlates by FFT.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace wvtest {

// Bin k of the DFT of the block, sum of x[n] e^(-2 pi i k n / N); k need not be whole.
std::complex<double> DftBin(std::span<const float> samples, double k);
// Every bin of the DFT of a block whose length is a power of two (bins 0 .. N - 1, as DftBin
// gives them, by a radix-2 FFT); empty for any other length.
std::vector<std::complex<double>> Spectrum(std::span<const float> samples);
// The amplitude of a sine at `hz` from Goertzel's recurrence: 2 |X| / N (|X| / N at 0 Hz). A
// sine of amplitude A with a whole number of periods in the block gives A.
double GoertzelAmplitude(std::span<const float> samples, double hz, double rate);

// The frequency of the strongest component above 0 Hz: the block in a Hann window, zero-padded
// to four times the next power of two, and the peak placed between bins by a parabola through
// the logarithms of the three largest magnitudes (about a thousandth of a bin for a clean sine).
// 0 for silence or a block shorter than 4 samples.
double PitchFromFftPeak(std::span<const float> samples, double rate);
// The frequency from the rising zero crossings (from below 0 to 0 or above), each placed between
// its samples by linear interpolation: (crossings - 1) periods from the first to the last.
// 0 with fewer than two crossings.
double PitchFromZeroCrossings(std::span<const float> samples, double rate);
// The fundamental from the normalised autocorrelation (40 Hz to 2 kHz): the shortest lag whose
// correlation reaches 90% of the best one, refined by a parabola through its neighbours. Suits
// rich tones whose strongest partial is not the fundamental. 0 for silence.
double EstimatePitch(std::span<const float> samples, double rate);
// The MIDI key nearest to `hz` (A4 = 440 Hz = key 69); -1 for no pitch.
int NearestKey(double hz);

struct Step {
  double size = 0.0;      // |x[index] - x[index - 1]|
  std::size_t index = 0;  // 0 when the block has fewer than two samples
};
// The largest sample-to-sample step (the first of equal ones): clicks and discontinuities.
Step LargestStep(std::span<const float> samples);

double Rms(std::span<const float> samples);
// Integrated loudness in LUFS as ITU-R BS.1770-4 measures it: each channel K-weighted (the
// high-shelf pre-filter and the RLB high-pass, made for `rate` from their analogue prototypes,
// exactly the standard's coefficients at 48 kHz), mean squares over 400 ms blocks every 100 ms,
// summed over channels (weight 1 each: left, right or mono), and blocks gated at -70 LUFS and
// then at 10 LU below the mean of those left: -0.691 + 10 log10 of the gated mean. A 0 dBFS
// 997 Hz sine in one channel reads -3.01 LUFS. -inf for silence or less than one block.
double IntegratedLoudness(const std::vector<std::span<const float>>& channels, double rate);
// RMS of consecutive frames of `frame` samples; a shorter last frame counts as a frame of its
// own. Empty for a frame of 0.
std::vector<double> RmsPerFrame(std::span<const float> samples, std::size_t frame);

// Writes a WAV file of 32-bit float samples (format 3, with the fact chunk), channels
// interleaved; every channel as long as the first (shorter ones padded with 0). False, with the
// reason in `error`, when the file cannot be written or there is no channel.
bool WriteWav(const std::string& path, const std::vector<std::span<const float>>& channels,
              int rate, std::string* error = nullptr);
// For a person listening: writes `name`.wav into the folder named by WAVORIC_WAV_DUMP when that
// variable is set, and answers the path written (empty otherwise).
std::string DumpWav(const std::string& name, std::span<const float> samples, int rate);

}  // namespace wvtest
