// "LED Indicator": lights when "Signal in" rises above "Threshold" (strictly; both audio,
// compared sample by sample). Six times per second a tick sends the LED's state on
// "patchValue" (1000 lit, 0 dark; the module's patch parameter carries it to the panel): the LED
// lights within the run in which the signal first exceeds the threshold and stays lit at least
// until the next tick; it goes dark at the first tick that ends a whole interval without the
// threshold exceeded. Once the input has stopped streaming the module sleeps at the next tick.
//
// ug_led is also the base of "Peak Meter" (ug_peak_meter): the kind chosen by the constructor
// selects the process function (DetectOver / HoldPeak) and the timed call (OnLedTimer /
// OnMeterTimer).
//
// Audio thread once open; never allocates beyond its event pool.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"
#include "modules/common/meter_timer.h"

class ug_led : public kit::Module<ug_led> {
 public:
  enum PinId {
    kSignalIn = 0,
    kThreshold = 1,
    kAppearance = 2,
    kMidiIn = 3,
    kMidiOut = 4,
    kPatchValue = 5,
  };
  enum Kind : std::int16_t { kLed = 0, kPeakMeter = 1 };
  static const kit::ModuleType kType;

  ug_led();
  void ListInterface(kit::PinList& pins) override;
  // Selects the functions by kind, sends the first display value at time 0, starts the timer.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Process functions: the LED's scan for the first sample above the threshold; the peak
  // meter's running maximum.
  void DetectOver(int buffer_offset, int sample_count);
  void HoldPeak(int buffer_offset, int sample_count);
  // Timed calls.
  void OnLedTimer();
  void OnMeterTimer();
  void SelectFunctions();

  float Level() const noexcept { return level_; }
  float LastSent() const noexcept { return last_sent_; }
  bool TimerRunning() const noexcept { return timer_.Running(); }
  int Interval() const noexcept { return interval_; }

 protected:
  // The display value becomes the reading (x 10) on "patchValue".
  void SendDisplay(float value) noexcept;

  float last_sent_ = 0.0f;
  std::int16_t kind_ = kLed;
  std::int16_t response_ = 0;  // the peak meter's "Response": 0 Decibel, other Linear
  float* input_ = nullptr;
  float* threshold_ = nullptr;
  float reading_ = 0.0f;
  float level_ = 0.0f;
  ProcessFunction process_fn_ = nullptr;
  void (ug_led::*timer_fn_)() = nullptr;
  int interval_ = 1;
  std::vector<float> zeros_;  // what an input without a block reads
  std::int16_t appearance_ = 0;
  bool dummy_ = false;
  midi_output midi_out_;  // "MIDI Out" carries nothing
  meter::Timer timer_;
};
