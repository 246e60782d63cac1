// "Peak Meter": shows the peak level of "Signal in" as a bar, in decibels or linearly
// ("Response"). The run-time module is ug_led's peak-meter kind: the highest sample since the
// last tick is held (HoldPeak) and, six times per second, the display moves to it: at once when
// it rises, by at most 20 per tick when it falls. "patchValue" carries the display value x 10.
// Once the display has settled on a static input the timer stops, while the module keeps its
// process function on the run list; a state change of "Signal in" restarts it.
//
// Audio thread once open; never allocates beyond its event pool.
#pragma once

#include "modules/meters/ug_led.h"

class ug_peak_meter : public kit::Module<ug_peak_meter, ug_led> {
 public:
  enum PinId {
    kSignalIn = 0,
    kResponse = 1,
    kMidiIn = 2,
    kMidiOut = 3,
    kDummy = 4,
    kPatchValue = 5,
  };
  enum Response : std::int16_t { kDecibel = 0, kLinear = 1 };
  static const kit::ModuleType kType;

  ug_peak_meter();
  void ListInterface(kit::PinList& pins) override;

  // The display target for a peak: Decibel 2.25 x 10 log10(max(2 x peak, 1e-12)) + 90, not
  // below -100; Linear peak x 100.
  static float Target(std::int16_t response, float peak) noexcept;
};
