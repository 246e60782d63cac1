// "Volt Meter": shows the voltage of a signal as a number on the panel. The input is averaged
// continuously ("DC": the samples, "AC RMS": their squares, with no square root) and, a few
// times per second ("Update Rate": "Regular" 2, "Fast" 5), the average in volts leaves on the
// "patchValue" output that the module's patch parameter carries to the panel. Once the input
// has stopped streaming and the reading no longer changes, the timer stops and the module
// sleeps until an input changes.
//
// Audio thread once open; never allocates beyond its event pool.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"
#include "modules/common/meter_timer.h"

class ug_volt_meter : public kit::Module<ug_volt_meter> {
 public:
  enum PinId {
    kSignalIn = 0,
    kMode = 1,
    kUpdateRate = 2,
    kMidiIn = 3,
    kMidiOut = 4,
    kPatchValue = 5
  };
  enum Mode : std::int16_t { kDc = 0, kAcRms = 1 };
  static const kit::ModuleType kType;

  ug_volt_meter();
  void ListInterface(kit::PinList& pins) override;
  // Selects the averager, sends the first reading at time 0 and starts the timer.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Process functions: the leaky average of the samples or of their squares.
  void AverageDc(int buffer_offset, int sample_count);
  void AverageSquares(int buffer_offset, int sample_count);
  void SelectAverager();
  // The timed call: sends a changed reading, then stops or reschedules.
  void OnTimer();

  // One run of n samples whose sum (or sum of squares) is `sum`: the old average keeps the
  // weight 1000 - n, the run adds its sum, all over 1000. A run longer than 1000 samples gives
  // the old average no weight and takes the run's mean.
  static float Average(float average, float sum, int n) noexcept;
  // The "Update Rate" in readings per second: 0 or below reads as 2.
  static int ReadingsPerSecond(std::int16_t update_rate) noexcept;

  float Reading() const noexcept { return reading_; }
  bool TimerRunning() const noexcept { return timer_.Running(); }

 private:
  int TickInterval() const noexcept;

  float last_sent_ = 0.0f;
  std::int16_t mode_ = kDc;
  std::int16_t update_rate_ = 0;
  float average_ = 0.0f;
  float reading_ = 0.0f;
  ProcessFunction averager_ = nullptr;
  float* input_ = nullptr;
  std::vector<float> zeros_;  // what an input without a block reads
  midi_output midi_out_;      // "MIDI Out" carries nothing
  meter::Timer timer_;
};
