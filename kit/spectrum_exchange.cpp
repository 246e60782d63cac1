/*
 * Three frame indices rotate between writer and reader through one atomic word, so neither side
 * touches the other's frame.
 */
#include "kit/spectrum_exchange.h"

#include <cmath>

SpectrumExchange::SpectrumExchange() {
  for (Frame& frame : frames_) {
    frame.spectrum.fill(-100.0f);
    frame.bands.fill(10.0f * std::log10(1e-11f * 0.1025390625f));  // an empty band
  }
}

void SpectrumExchange::Publish() noexcept {
  frames_[write_].serial = ++published_;
  // With write_ 0 and waiting_ 5 (frame 1, untaken), waiting_ becomes 4 and write_ 1.
  write_ = waiting_.exchange(write_ | kNew, std::memory_order_acq_rel) & ~kNew;
}

const SpectrumExchange::Frame* SpectrumExchange::TakeNewest() noexcept {
  // Relaxed is enough: only this reader clears kNew, and the exchange below acquires the frame's
  // contents.
  if ((waiting_.load(std::memory_order_relaxed) & kNew) == 0) return nullptr;
  read_ = waiting_.exchange(read_, std::memory_order_acq_rel) & ~kNew;
  return &frames_[read_];
}
