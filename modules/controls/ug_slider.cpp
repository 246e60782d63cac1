/*
 * Turns the control's voltage into an output level and plays it through a smart_output driver. A
 * "patchValue" event sets value_ and calls SetOutput, which starts the change and installs
 * ProcessRamp; that runs the driver until it reports settled and then puts the module to sleep.
 * Open has to bind the driver to its pin before any of this can write samples.
 */
#include "modules/controls/ug_slider.h"

#include "engine/audio_master_interface.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"

int SliderRampSamples(bool ramp, int appearance, float sample_rate) noexcept {
  if (!ramp) return 0;
  switch (appearance) {
    case 4:  // Button
    case 5:  // Button (toggle)
    case 6:  // Plain Button
    case 8:  // Small Button
      return 4;
    default:
      // The rate is made whole before the integer division, so the fraction is dropped: 22050 / 32
      // gives 689. A rate of 0 gives 0, a change at once.
      return TruncateSaturate32(sample_rate) / 32;
  }
}

ug_slider::ug_slider() { flags |= UGF_NEVER_SLEEP; }

// Pins: the six of ug_control, then the slider's own from plug 6.
void ug_slider::ListInterface(kit::PinList& pins) {
  // PinId relies on the base pins coming first: "Signal Out" is 6, and the "patchValue" input,
  // seventh in the list below, is 6 + 6 = 12.
  ug_control::ListInterface(pins);
  kit::Declare(
      pins,
      {
          kit::AudioOut(u"Signal Out", nullptr, IO_AUTOCONFIGURE_PARAMETER),
          kit::FloatIn(u"Lo Value", &lo_value_, IO_PRIVATE).Default(u"0"),
          kit::FloatIn(u"Hi Value", &hi_value_, IO_PRIVATE).Default(u"10"),
          kit::EnumIn(u"Appearance", &appearance_,
                      u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button "
                      u"(toggle),Plain Button, Small Knob, Small Button, Small Button (Toggle)",
                      IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Sets the appearance of the control"),
          kit::BoolIn(u"Show Readout", &show_readout_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Adds text readout of value"),
          kit::BoolIn(u"Show Title On Panel", &show_title_on_panel_, IO_MINIMISED)
              .Default(u"1")
              .Notes(u"Leaves control's title blank on Control Panel"),
          kit::FloatIn(u"patchValue", &patch_value_, IO_PATCH_STORE | IO_PRIVATE).Default(u"0"),
          kit::FloatOut(u"patchValue", nullptr, IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE),
          kit::TextOut(u"Hint", nullptr, IO_MINIMISED | IO_UI_COMMUNICATION),
      });
}

// State.
int ug_slider::Open() {
  ug_base::Open();
  UPlug* out = FindPlugById(kSignalOut);
  if (out != nullptr && out->direction == DR_OUT && out->datatype == DT_AUDIO) {
    output_.Init(out);
    SetProcess(&ug_slider::ProcessRamp);
  }
  return 0;
}

void ug_slider::Wake() {
  ug_base::Wake();
  output_.RestartStaticFill();
}

void ug_slider::OnPlugStateChange(SampleTime time, connector* wire, state_type) {
  if (wire == nullptr || wire->to != FindPlugById(kPatchValue)) return;
  value_ = SliderValue(patch_value_);
  // Both conditions must hold for a glide. The event's time is used only for this test; the change
  // itself is stamped with the module's clock in SetOutput.
  SetOutput(time != 0 && !PinValueAtOnce());
}

void ug_slider::SetOutput(bool ramp) {
  // Without a master the rate is 0, so only the button appearances still ramp, over their fixed 4
  // samples.
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  output_.SetValueRamped(clock, value_, SliderRampSamples(ramp, appearance_, rate));
  // Needed on every change: ProcessRamp has put the module on SleepProcess once the last value
  // settled, and the new one would otherwise not be written.
  SetProcess(&ug_slider::ProcessRamp);
}

// Process.
void ug_slider::ProcessRamp(int buffer_offset, int sample_count) {
  // The driver reports through this flag whether it still has samples to write; the module may
  // sleep only when it comes back true.
  bool settled = true;
  output_.Process(buffer_offset, sample_count, settled);
  if (settled) SetProcess(&ug_base::SleepProcess);
}

// Registration, last. The panel layer's registration gives the type its design object; until
// then it has the plain one.
const kit::ModuleType ug_slider::kType{
    .id = u"Slider",
    .class_name = u"ug_slider",
    .name_string_id = 405,
    .group_string_id = 32828,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
