// "VoltsToFloat": a level detector on an audio signal whose reading leaves on "Float Out" a few
// times per second ("Update Rate", 1 to 40 Hz), in decibels or volts by "Response": VU and PPM
// ballistics on the RMS, a peak follower (its reading negated for "dB HeadRoom"), the input at
// the tick (" Volts DC (Fast)"), a smoothed DC level, or the RMS in volts. A reading is sent
// when it moved by 1e-8 or more; once the input has stopped streaming and nothing has been sent
// at a tick, the timer stops and the module sleeps until an input changes.
//
// The type is registered from a static module record (its pins are bound by BindPlugVariable);
// the same pins are declared by ListInterface, for clones and for lookups by name.
//
// Audio thread once open; never allocates beyond its event pool.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_kit.h"
#include "modules/common/meter_timer.h"

class ModuleDatabase;

class ug_volts_to_float : public kit::Module<ug_volts_to_float> {
 public:
  enum PinId { kVoltsIn = 0, kResponse = 1, kUpdateRate = 2, kFloatOut = 3 };
  enum Response : std::int16_t {
    kDbVu = 0,
    kDbPpm = 1,
    kDbPeak = 2,
    kDbHeadRoom = 3,
    kVoltsDcFast = 4,
    kVoltsDcAverage = 5,
    kVoltsRms = 6,
  };
  static const kit::ModuleType kType;
  // Registers the type's static record (no CF_BUILT_IN_PINS: its pins are the record's).
  static bool Register(ModuleDatabase& registry);

  ug_volts_to_float();
  void ListInterface(kit::PinList& pins) override;
  void BindPlugVariable(int pin_id, UPlug* plug) override;
  // Chooses the detector and the interval, sends the first value at time 0, starts the timer.
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Detectors: they follow the input into `level`; only the tick reads it.
  void FollowRms(int buffer_offset, int sample_count);
  void FollowPeak(int buffer_offset, int sample_count);
  void SmoothDc(int buffer_offset, int sample_count);
  void SelectResponse();
  void OnTimer();

  // exp(-1 / (rate x seconds)) in double, stored as a float.
  static float Coefficient(float sample_rate, float seconds) noexcept;
  // Samples between ticks: the float rate / float(update rate + 0.03), truncated, at least 1.
  static int TickInterval(float sample_rate, std::int16_t update_rate) noexcept;
  // The value sent for a level (or, for " Volts DC (Fast)", a sample) by `response`.
  static float Reading(std::int16_t response, float v) noexcept;

  int Interval() const noexcept { return interval_; }
  float Level() const noexcept { return level_; }
  bool TimerRunning() const noexcept { return timer_.Running(); }

 private:
  float last_sent_ = 0.0f;
  std::int16_t response_ = kDbPeak;
  std::int16_t update_rate_ = 10;
  float* input_ = nullptr;
  float float_out_ = 0.0f;
  ProcessFunction detector_ = nullptr;
  int interval_ = 1;
  float attack_ = 0.0f;
  float release_ = 0.0f;
  float level_ = 0.0f;
  float mean_square_ = 0.0f;
  float rms_coefficient_ = 0.0f;
  std::vector<float> zeros_;  // what an input without a block reads
  meter::Timer timer_;
};
