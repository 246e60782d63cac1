/*
 * Turns an input signal into spectrum levels and octave-band levels for a display. Capture gathers
 * kSize samples into samples_, then Analyse windows them into work_, transforms them in place with
 * RealFft and derives both sets of levels from the magnitudes. If the design object offers a
 * spectrum exchange, the result is published there. WaitForDisplay then pauses capture until no
 * refresh is pending, so the samples arriving meanwhile are skipped.
 */
#include "modules/meters/ug_freq_anal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/module_registry.h"
#include "engine/uplug.h"

ug_freq_anal::ug_freq_anal() {
  flags |= UGF_VOICE_MONITOR_IGNORE | UGF_POLY_AGGREGATOR;
  // The periodic Hann window: sin^2(i pi / 1024), in single precision; it sums to 512.
  for (int i = 0; i < kSize; ++i) {
    const float s = std::sin(static_cast<float>(i) * 3.14159265f / static_cast<float>(kSize));
    window_[i] = s * s;
  }
  smoothed_.fill(-100.0f);
}

// Pins.
void ug_freq_anal::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Signal in", &input_, IO_LINEAR_INPUT).Default(u"0"),
                         kit::EnumIn(u"Freq Scale", &freq_scale_, u"1 Volt/Octave, 1 Volt/kHz ",
                                     IO_MINIMISED | IO_NON_LINEAR_AUDIO_IN)
                             .Default(u"0")
                             .Notes(u"Switches between 1 Volt per Octave or 1 Volt per kHz "
                                    u"response."),
                     });
}

// State.
int ug_freq_anal::Open() {
  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  // Capture copies from input_ without a check, so an input without a buffer reads zeros_, one
  // block long.
  if (input_ == nullptr) input_ = zeros_.data();
  exchange_ = nullptr;
  if (auto* display = dynamic_cast<ISpectrumDisplay*>(designObject))
    exchange_ = &display->Spectrum();
  fill_ = 0;
  SetProcess(&ug_freq_anal::Capture);
  ScheduleCall(clock + kSize, &ug_freq_anal::Analyse);
  return 0;
}

// Process functions.
void ug_freq_anal::Capture(int buffer_offset, int sample_count) {
  // Keeps the copy inside samples_: with fill_ at 1000 and 64 samples offered, 24 are taken and
  // the other 40 dropped.
  const int k = std::min(sample_count, kSize - fill_);
  std::memcpy(samples_.data() + fill_, input_ + buffer_offset,
              static_cast<std::size_t>(k) * sizeof(float));
  fill_ += k;
  if (fill_ >= kSize) {
    Analyse();
    SetProcess(&ug_freq_anal::WaitForDisplay);
  }
}

// Only switches the process back; the block it is called with is not captured.
void ug_freq_anal::WaitForDisplay(int, int) {
  if (designObject == nullptr || !designObject->RefreshPending().load(std::memory_order_acquire))
    SetProcess(&ug_freq_anal::Capture);
}

// The analysis.
void ug_freq_anal::Analyse() {
  fill_ = 0;
  float* w = work_.data();
  for (int i = 0; i < kSize; ++i) w[i] = samples_[i] * window_[i];
  RealFft(w, kSize, 1);

  // Magnitudes in place: M[k] at index k, read from indexes 2k and 2k + 1 before they are
  // overwritten; bins 0 and 512 are real and saved first.
  const float bin0 = w[0];
  const float bin512 = w[1];
  for (int k = 1; k < kSize / 2; ++k)
    w[k] = std::sqrt(w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1]);
  // A constant 1.0 sums to 512 under the window; halved it reads 256, the same as a bin-centred
  // sine of amplitude 1.
  w[0] = std::fabs(bin0) * 0.5f;
  w[kSize / 2] = std::fabs(bin512);
  const float* m = w;

  // Bands of 11 / band count octaves (1/48 for 528 bands) from 10 Hz: each edge becomes a bin
  // position, and the band sums the linearly interpolated magnitudes between its edges.
  const float rate = master != nullptr ? master->GetSampleRate() : 44100.0f;
  const float step = 11.0f / static_cast<float>(kBandCount);
  const float half = step * 0.5f;
  // The 1024 here and the 512 limits below are kSize and its half, and must change with it. At
  // 44100 Hz, octave 0 gives 10 x 1024 / 44100 + 0.5 = 0.732.
  const auto position = [rate](float octave) {
    return 10.0f * std::exp2(octave) * 1024.0f / rate + 0.5f;
  };
  const auto lerp = [m](int i, float t) { return m[i] * (1.0f - t) + t * m[i + 1]; };
  float x = 0.0f;
  for (int b = 0; b < kBandCount; ++b) {
    const float p_lo = position(x - half);
    float p_hi = position(x + half);
    if (!(p_hi < 512.0f)) p_hi = 512.0f;  // NaN too
    float value = 0.0f;
    if (p_lo <= 512.0f) {  // above (or NaN): the band is empty
      const int i_lo = static_cast<int>(p_lo);
      const int i_hi = static_cast<int>(p_hi);
      if (i_lo == i_hi) {
        // A band that lies between two neighbouring bins takes the height at its middle times its
        // width.
        const float mid = (p_lo + p_hi) * 0.5f;
        value = lerp(i_lo, mid - std::floor(mid)) * (p_hi - p_lo);
      } else {
        // Edges 3.25 and 5.5 add 0.75 x the height at 3.25, the mean of m[4] and m[5], and 0.5 x
        // the height at 5.5.
        const float t = p_lo - std::floor(p_lo);
        value = lerp(i_lo, t) * (1.0f - t);
        for (int j = i_lo + 1; j < i_hi; ++j) value += (m[j] + m[j + 1]) * 0.5f;
        const float u = p_hi - std::floor(p_hi);
        value += u * lerp(i_hi, u);
      }
    }
    bands_[b] = value;
    x += step;
  }
  // The 1e-11 floor keeps log10 away from zero; a silent band ends near -119.9.
  for (float& band : bands_) band = 10.0f * std::log10(std::max(band, 1e-11f) * 0.1025390625f);

  // Spectrum levels (8.6 / 1024 in single precision) and the display smoothing.
  for (int k = 0; k < SpectrumExchange::kSpectrumSize; ++k) {
    const float level = 10.0f * std::log10(std::max(m[k], 1e-11f) * 0.008398438f);
    // One quarter new level, three quarters old: from -100, a level of 0 gives -75, then -56.25.
    smoothed_[k] = (level + 3.0f * smoothed_[k]) * 0.25f;
  }
  ++analyses_;

  if (exchange_ != nullptr) {
    SpectrumExchange::Frame& frame = exchange_->WriteFrame();
    frame.spectrum = smoothed_;
    frame.bands = bands_;
    exchange_->Publish();
  }
  // Comes after Publish, so a display woken by it finds the new frame.
  RequestUiRefresh();
}

// The transforms. Indexes below follow the usual 1-based statement of the method: at(i) is
// data[i - 1].
void ug_freq_anal::ComplexFft(float* data, int nn, int sign) {
  // data holds nn complex values as real and imaginary neighbours; nn must be a power of two, as
  // each stage doubles the span.
  const auto at = [data](int i) -> float& { return data[i - 1]; };
  const int n = nn << 1;
  int j = 1;
  for (int i = 1; i < n; i += 2) {  // bit reversal by pairwise swaps
    if (j > i) {
      std::swap(at(j), at(i));
      std::swap(at(j + 1), at(i + 1));
    }
    int m = nn;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  int mmax = 2;
  while (n > mmax) {
    const int istep = mmax << 1;
    const double theta = sign * (6.28318530717959 / mmax);
    double wtemp = std::sin(0.5 * theta);
    // This is cos(theta) - 1 written as -2 sin^2(theta / 2), which keeps precision when theta is
    // small.
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 1; m < mmax; m += 2) {
      for (int i = m; i <= n; i += istep) {
        const int k = i + mmax;
        const float tempr = static_cast<float>(wr * at(k) - wi * at(k + 1));
        const float tempi = static_cast<float>(wr * at(k + 1) + wi * at(k));
        at(k) = at(i) - tempr;
        at(k + 1) = at(i + 1) - tempi;
        at(i) += tempr;
        at(i + 1) += tempi;
      }
      wtemp = wr;
      wr = wtemp * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

// The n real samples are transformed as n / 2 complex ones. With sign 1 the transform comes first
// and the loop then separates the real signal's bins; otherwise the loop runs first and the
// transform after it, unscaled, so a round trip returns n / 2 times the input.
void ug_freq_anal::RealFft(float* data, int n, int sign) {
  const auto at = [data](int i) -> float& { return data[i - 1]; };
  double theta = 3.141592653589793 / static_cast<double>(n >> 1);
  const float c1 = 0.5f;
  float c2;
  if (sign == 1) {
    c2 = -0.5f;
    ComplexFft(data, n >> 1, 1);
  } else {
    c2 = 0.5f;
    theta = -theta;
  }
  double wtemp = std::sin(0.5 * theta);
  const double wpr = -2.0 * wtemp * wtemp;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  const int np3 = n + 3;
  for (int i = 2; i <= (n >> 2); ++i) {  // the split step that unpacks the real spectrum
    // For n = 1024, i = 2 pairs bin 1 at floats 3 and 4 with bin 511 at floats 1023 and 1024.
    const int i1 = i + i - 1;
    const int i2 = 1 + i1;
    const int i3 = np3 - i2;
    const int i4 = 1 + i3;
    const float h1r = c1 * (at(i1) + at(i3));
    const float h1i = c1 * (at(i2) - at(i4));
    const float h2r = -c2 * (at(i2) + at(i4));
    const float h2i = c2 * (at(i1) - at(i3));
    at(i1) = static_cast<float>(h1r + wr * h2r - wi * h2i);
    at(i2) = static_cast<float>(h1i + wr * h2i + wi * h2r);
    at(i3) = static_cast<float>(h1r - wr * h2r + wi * h2i);
    at(i4) = static_cast<float>(-h1i + wr * h2i + wi * h2r);
    wtemp = wr;
    wr = wtemp * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
  if (sign == 1) {
    // Bins 0 and n / 2 are real, so they share the first two floats, where Analyse picks them up.
    const float h1r = at(1);
    at(1) = h1r + at(2);
    at(2) = h1r - at(2);
  } else {
    const float h1r = at(1);
    at(1) = c1 * (h1r + at(2));
    at(2) = c1 * (h1r - at(2));
    ComplexFft(data, n >> 1, -1);
  }
}

// Registration.
const kit::ModuleType ug_freq_anal::kType{
    .id = u"Freq Analyser",
    .class_name = u"ug_freq_anal",
    .name_string_id = 468,
    .group_string_id = 32828,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};
