// "Delay" and "Delay2": a delay line of up to ten seconds ("Delay Time (secs)") read at a
// position that "Modulation" sets (-5 V .. +5 V for "Delay", 0 .. 10 V for "Delay2": the far end
// gives the longest delay, the near end none), with optional linear interpolation of the read
// position and a "Feedback" gain that writes the previous output back into the line.
//
// One sample, input x, gain g: line[w] = last x g + x; r = (w + read offset) mod L;
// y = line[r] (or line[r] (1 - f) + line[r + 1] f when interpolating); y is flushed of denormals
// ((y + 1e-18) - 1e-18); w moves on; last = y, except that a non-finite y is fed back as 0 (the
// output still shows it), so one NaN or an overflow never circulates for ever.
//
// Eight process variants (modulation held or streaming x feedback held or streaming x
// interpolation) are picked at each input change. While "Signal In" does not stream, the silence
// wrapper runs the variant and counts the output's exactly-zero samples: after one line length of
// them "Signal Out" goes ST_STATIC and the module sleeps.
//
// Memory: Open makes the line; a "Delay Time (secs)" change makes a fresh cleared line, reusing
// the buffer when it is large enough and allocating (on the audio thread, rarely: a panel change)
// only when it must grow. A failed allocation leaves a line of one sample and one message.
// Otherwise the audio thread never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/module_kit.h"

namespace delay_line {

// The line length for `seconds` at `sample_rate`: trunc(seconds x fs), limited in floating point
// before any conversion to 1 .. 10 x trunc(fs); NaN and negative times give 1.
int LineLength(float seconds, float sample_rate) noexcept;

// The read position for modulation v: t = (offset - v) x L; the read offset is trunc(t) limited
// to 1 .. L (NaN counts as t = 0), the fraction t - trunc(t) of the unlimited t (0 for a
// non-finite t).
struct ReadPosition {
  std::int32_t offset = 1;
  float fraction = 0.0f;
};
ReadPosition ReadAt(float modulation_offset, float v, std::int32_t length) noexcept;

}  // namespace delay_line

class ug_delay : public kit::Module<ug_delay> {
 public:
  enum PinId {
    kSignalIn = 0,
    kModulation = 1,
    kSignalOut = 2,
    kDelayTime = 3,
    kInterpolate = 4,
    kFeedback = 5
  };
  static const kit::ModuleType kType;

  ug_delay() = default;
  ~ug_delay() override = default;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // (Re)makes the line from "Delay Time (secs)", cleared, write index 0.
  void AllocateBuffer();
  // Read offset and fraction from a "Modulation" sample.
  void SetDelayTime(float modulation) noexcept;
  // The silence wrapper around the present variant.
  void WatchOutputSilence(int buffer_offset, int sample_count);
  template <bool kModulationStreams, bool kFeedbackStreams, bool kInterpolate>
  void Process(int buffer_offset, int sample_count);

  // For tests.
  std::int32_t LineLength() const noexcept { return line_length_; }
  std::int32_t ReadOffset() const noexcept { return read_offset_; }
  float ReadFraction() const noexcept { return read_fraction_; }
  ProcessFunction InnerProcess() const noexcept { return inner_process_; }

 protected:
  // The pins with "Modulation" and "Delay Time (secs)" as a type gives them.
  struct Texts {
    const char16_t* modulation_default;
    const char16_t* modulation_range;
    const char16_t* modulation_notes;
    const char16_t* time_default;
  };
  void DeclarePins(kit::PinList& pins, const Texts& texts);

  float modulation_offset_ = 0.5f;
  float maximum_time_ = 0.25f;  // the pin's default until the pin sets it

 private:
  ProcessFunction PickVariant() const noexcept;

  bool interpolate_ = false;
  float read_fraction_ = 0.0f;
  std::int32_t write_index_ = 0;
  std::int32_t line_length_ = 1;
  float* line_ = nullptr;  // storage_ or single_
  std::unique_ptr<float[]> storage_;
  std::int32_t capacity_ = 0;
  float single_ = 0.0f;  // the one-sample line when no storage could be had
  bool memory_message_shown_ = false;
  float* signal_in_ = nullptr;
  float* signal_out_ = nullptr;
  float* modulation_ = nullptr;
  float* feedback_ = nullptr;
  std::vector<float> zeros_;  // what an input without a block reads
  std::int32_t read_offset_ = 1;
  float feedback_value_ = 0.0f;
  ProcessFunction inner_process_ = nullptr;
  float last_output_ = 0.0f;
};

// "Delay2": modulation 0 .. 10 V, its own defaults and notes.
class ug_delay2 : public kit::Module<ug_delay2, ug_delay> {
 public:
  static const kit::ModuleType kType;
  ug_delay2() {
    modulation_offset_ = 1.0f;
    maximum_time_ = 1.0f;
  }
  void ListInterface(kit::PinList& pins) override;
};
