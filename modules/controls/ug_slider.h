// "Slider": the run-time half of a panel slider, knob or button. The panel control sets the
// module's patch parameter, a value in volts that arrives on the "patchValue" input; "Signal Out"
// carries it as a signal (volts x 0.1, so 10 V is 1.0). The value given at time 0 (the start of
// the run) and a program's value (a program change or a load, ug_base::PinValueAtOnce) are taken
// at once, so the program plays from its sample; every other change (the control moved by hand,
// by the host or by automation) glides linearly from the present output over a short ramp, so
// moving the control does not click: 4 samples for the buttons (Appearance 4, 5, 6
// and 8), the sample rate / 32 for every other appearance (1378 samples at 44.1 kHz, 1500 at
// 48 kHz). After a ramp the output writes its value for one more sub-block, announced static,
// and the module sleeps until the next change. The voice system never puts it to sleep.
//
// "Lo Value", "Hi Value", "Appearance" (beyond the ramp length), "Show Readout" and "Show Title
// On Panel" belong to the panel side; each module binds them to members of its own.
//
// Audio thread once open; never allocates.
#pragma once

#include <cstdint>

#include "engine/smart_output.h"
#include "engine/ug_control.h"
#include "kit/module_kit.h"

// The ramp a change glides over: 0 (at once) when `ramp` is false, else by the appearance.
int SliderRampSamples(bool ramp, int appearance, float sample_rate) noexcept;

// The output value of a control at `volts`: volts x single(0.1), computed in double precision and
// rounded to a float (10 V gives exactly 1.0, 5 V 0.5).
inline float SliderValue(float volts) noexcept {
  return static_cast<float>(static_cast<double>(volts) * static_cast<double>(0.1f));
}

class ug_slider : public kit::Module<ug_slider, ug_control> {
 public:
  enum PinId {
    kSignalOut = 6,
    kLoValue = 7,
    kHiValue = 8,
    kAppearance = 9,
    kShowReadout = 10,
    kShowTitleOnPanel = 11,
    kPatchValue = 12,
    kPatchValueGui = 13,
    kHint = 14,
  };
  static const kit::ModuleType kType;

  ug_slider();
  void ListInterface(kit::PinList& pins) override;
  // Binds the driver to "Signal Out" and writes an instant 0, held for one sub-block.
  int Open() override;
  // A hold still being written restarts at a whole sub-block.
  void Wake() override;
  // Only "patchValue" counts: the new value, at once at time 0 or as a program's value, else
  // ramped.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Starts the change to the present value at the module's clock.
  void SetOutput(bool ramp);
  // The driver over the run; asleep once the value has been held for a whole sub-block.
  void ProcessRamp(int buffer_offset, int sample_count);

 private:
  float patch_value_ = 0.0f;  // volts
  float value_ = 0.0f;        // the output value
  float hi_value_ = 10.0f;
  float lo_value_ = 0.0f;
  std::int16_t appearance_ = 0;
  bool show_readout_ = true;
  bool show_title_on_panel_ = true;
  smart_output output_{smart_output::kLinear, 4};
};
