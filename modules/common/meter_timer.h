// The timer the meter modules ("Volt Meter", "VoltsToFloat", "LED Indicator", "Peak Meter")
// share: a timed call that reads the module's state a few times per second and sends it to the
// panel, stopped once the input has stopped streaming and the reading has settled.
//
// - Start: the first tick, from Open (time 0).
// - Wake: an input began streaming or took a new value: the module's process function runs
//   again and, when the timer has stopped, the next tick comes an interval from now.
// - AfterTick: at the end of a tick, either the timer stops (and the module may sleep) or the
//   next tick is scheduled an interval on.
// - The input-stopped rule: a tick that finds the input not streaming marks it stopped
//   (NoteInput); Wake clears the mark. A module stops at the first tick that, with the mark set,
//   has nothing new to show.
//
// Every interval is at least one sample (Interval), so a tick never reschedules itself at or
// before its own sample, whatever the rate.
//
// Audio thread once open. Nothing allocates beyond the module's event pool.
#pragma once

#include <cmath>
#include <limits>

#include "engine/ug_base.h"
#include "engine/uplug.h"

namespace meter {

// Samples between ticks: `samples` truncated towards zero, at least 1 (NaN too) and at most the
// largest int.
inline int Interval(double samples) noexcept {
  if (!(samples >= 1.0)) return 1;
  if (samples >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(samples);
}

// The value an input starts with. A design default reaches the pin only as an event at time 0,
// which may come after the first tick: Open reads it from the output that will send it (the
// pin's own value when it has no wire), else keeps `fallback`.
template <typename T>
T StartingValue(const UPlug* input, T fallback) noexcept {
  if (input == nullptr) return fallback;
  const UPlug* source = input->IsConnected() ? input->connectors.front()->from : input;
  if (source == nullptr || source->datatype != input->datatype || source->variable == nullptr)
    return fallback;
  return *source->VariableAs<T>();
}

class Timer {
 public:
  bool Running() const noexcept { return running_; }
  bool InputStopped() const noexcept { return input_stopped_; }

  // Open: the first tick at time 0.
  template <typename M>
  void Start(M& module, void (M::*tick)()) noexcept {
    running_ = module.ScheduleCall(SampleTime{0}, tick);
  }

  // An input changed (any state but ST_STOP): `process` runs again; a stopped timer restarts an
  // interval from the module's clock. Answers whether the timer was restarted.
  template <typename M>
  bool Wake(M& module, ug_base::ProcessFunction process, int interval, void (M::*tick)()) noexcept {
    module.SetProcess(process);
    bool restarted = false;
    if (!running_) {
      running_ = module.ScheduleCall(module.clock + interval, tick);
      restarted = true;
    }
    input_stopped_ = false;
    return restarted;
  }

  // The end of a tick. With `stop` the timer stops and, with `sleep`, the module's process
  // function becomes SleepProcess (it leaves the run list until an input wakes it); otherwise
  // `process` runs on and the next tick comes an interval from the module's clock.
  template <typename M>
  void AfterTick(M& module, bool stop, bool sleep, ug_base::ProcessFunction process, int interval,
                 void (M::*tick)()) noexcept {
    if (stop) {
      running_ = false;
      if (sleep) module.SetProcess(&ug_base::SleepProcess);
      return;
    }
    module.SetProcess(process);
    running_ = module.ScheduleCall(module.clock + interval, tick);
  }

  // The input-stopped rule: called at the end of a tick with the input's present state.
  void NoteInput(const UPlug* input) noexcept {
    if (input == nullptr || input->state != ST_RUN) input_stopped_ = true;
  }
  // VoltsToFloat forgets the mark whenever it sends.
  void ClearInputStopped() noexcept { input_stopped_ = false; }

 private:
  bool running_ = false;
  bool input_stopped_ = false;
};

}  // namespace meter
