// Hands finished spectrum frames from the audio thread to the panel without locks, so that the
// panel never reads a frame the analyser is writing.
//
// Three frames: one the writer fills, one waiting, one the reader holds. Publish swaps the filled
// frame with the waiting one and marks it new (release); TakeNewest swaps the held frame with the
// waiting one when a new one waits (acquire). The reader thus always holds a whole frame, the
// newest published when it took it; a frame published while an older one still waits replaces
// it (the older one is never shown).
//
// Threads: one writer (the audio thread) and one reader (the panel). Nothing blocks or
// allocates after construction.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class SpectrumExchange {
 public:
  static constexpr int kSpectrumSize = 512;  // display levels of bins 0..511, in decibels
  static constexpr int kBandCount = 528;     // 1/48-octave bands from 10 Hz, in decibels

  struct Frame {
    std::array<float, kSpectrumSize> spectrum;
    std::array<float, kBandCount> bands;
    std::uint64_t serial = 0;  // 1 for the first frame published, then counting
  };

  // Every frame starts as a silent display: the spectrum at -100 and the bands at the floor.
  SpectrumExchange();

  // Writer. The frame to fill; Publish hands it over whole.
  Frame& WriteFrame() noexcept { return frames_[write_]; }
  void Publish() noexcept;

  // Reader. The newest frame published since the last call, or null when none is new; the frame
  // stays the reader's until its next call.
  const Frame* TakeNewest() noexcept;
  // The frame the reader holds (the silent one before the first publication).
  const Frame& Held() const noexcept { return frames_[read_]; }

 private:
  static constexpr int kNew = 4;  // marks the waiting frame as not yet taken

  std::array<Frame, 3> frames_;
  int write_ = 0;                // writer only
  std::uint64_t published_ = 0;  // writer only
  alignas(64) std::atomic<int> waiting_{1};
  alignas(64) int read_ = 2;  // reader only
};

// What a design object that shows a spectrum gives its run-time analyser (engine side; the
// panel's design object implements it).
class ISpectrumDisplay {
 public:
  virtual ~ISpectrumDisplay() = default;
  virtual SpectrumExchange& Spectrum() = 0;
};
