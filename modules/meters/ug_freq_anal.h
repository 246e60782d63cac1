// "Freq Analyser": shows the spectrum of a signal on the panel. It captures 1024 consecutive
// samples, windows them (periodic Hann), runs a 1024-point real FFT, and turns the magnitudes
// into a smoothed decibel spectrum (each analysis keeps 3/4 of the previous display, from -100)
// and into 528 bands of 1/48 octave from 10 Hz up. Each finished frame is handed whole to the
// design object (SpectrumExchange, through ISpectrumDisplay) before the panel is asked to redraw;
// the module then waits until the design object has taken that request before it captures
// again, so the analysis rate follows the panel. Without a design object that shows spectra the
// module analyses and hands nothing.
//
// Audio thread once open; never allocates after Open.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kit/module_kit.h"
#include "kit/spectrum_exchange.h"

class ug_freq_anal : public kit::Module<ug_freq_anal> {
 public:
  enum PinId { kSignalIn = 0, kFreqScale = 1 };
  static constexpr int kSize = 1024;
  static constexpr int kBandCount = SpectrumExchange::kBandCount;
  static const kit::ModuleType kType;

  ug_freq_anal();
  void ListInterface(kit::PinList& pins) override;
  // Starts capturing; one analysis is also scheduled 1024 samples on.
  int Open() override;

  // Process functions.
  void Capture(int buffer_offset, int sample_count);
  void WaitForDisplay(int buffer_offset, int sample_count);
  // Window, transform, magnitudes, bands, decibels, smoothing; hands the frame over and asks
  // for a redraw.
  void Analyse();

  // The forward real FFT of n (a power of two) samples in place, unnormalised, with the sign
  // convention e^(+2 pi i jk / n): data[0] = bin 0, data[1] = bin n / 2 (both real), then the
  // real and imaginary parts of bins 1 .. n/2 - 1. Only sign +1 is used.
  static void RealFft(float* data, int n, int sign);
  // The complex FFT of n interleaved complex values in place (radix 2, bit-reversed first).
  static void ComplexFft(float* data, int n, int sign);

  // The display spectrum and bands of the last analysis (what the last frame carried).
  const std::array<float, SpectrumExchange::kSpectrumSize>& Spectrum() const { return smoothed_; }
  const std::array<float, kBandCount>& Bands() const { return bands_; }
  int Analyses() const noexcept { return analyses_; }

 private:
  std::array<float, kSize> samples_{};
  std::array<float, kSize> work_{};
  std::array<float, kSize> window_{};
  std::array<float, SpectrumExchange::kSpectrumSize> smoothed_{};
  std::array<float, kBandCount> bands_{};
  std::int16_t freq_scale_ = 0;
  float* input_ = nullptr;
  int fill_ = 0;
  int analyses_ = 0;
  SpectrumExchange* exchange_ = nullptr;
  std::vector<float> zeros_;  // what an input without a block reads
};
