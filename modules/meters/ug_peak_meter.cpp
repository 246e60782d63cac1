/*
 * Supplies the pins, the kind and the display scale of a peak meter, while ug_led does the running
 * work. Its Open reads kind_ to select HoldPeak and OnMeterTimer, and the latter passes the held
 * peak through Target at each tick.
 */
#include "modules/meters/ug_peak_meter.h"

#include <algorithm>
#include <cmath>

#include "engine/module_registry.h"

namespace ug_peak_meter_cpp {
namespace {
constexpr int kPeakPatchOut = IO_PATCH_STORE | IO_PRIVATE | IO_IGNORE_PATCH_CHANGE;
}  // namespace
}  // namespace ug_peak_meter_cpp

// Has to be set before Open, which picks the process function and timed call from it.
ug_peak_meter::ug_peak_meter() { kind_ = kPeakMeter; }

// Pins.
void ug_peak_meter::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Signal in", &input_, IO_LINEAR_INPUT).Default(u"0").Notes(u"Input signal"),
          kit::EnumIn(u"Response", &response_, u"Decibel, Linear").Default(u"0"),
          kit::MidiIn(u"MIDI In", IO_PRIVATE).Default(u"0"),
          kit::MidiOut(u"MIDI Out", &midi_out_, IO_PRIVATE),
          kit::BoolIn(u"Dummy", &dummy_, IO_PRIVATE).Default(u"0"),
          kit::FloatOut(u"patchValue", &reading_, ug_peak_meter_cpp::kPeakPatchOut).Default(u"0"),
          kit::FloatOut(u"patchValue", nullptr,
                        ug_peak_meter_cpp::kPeakPatchOut | IO_UI_COMMUNICATION),
          kit::BoolIn(u"Show Title On Panel", nullptr, IO_PRIVATE | IO_UI_COMMUNICATION)
              .Default(u"1"),
      });
}

float ug_peak_meter::Target(std::int16_t response, float peak) noexcept {
  // Linear has no lower limit: 0.5 gives 50, and a negative peak gives a negative target.
  if (response != kDecibel) return peak * 100.0f;
  // The floor keeps zero and negative peaks out of the logarithm.
  const float power = std::max(2.0f * peak, 1e-12f);
  const float db = 10.0f * std::log10(power);
  // A peak of 0.5 is 0 dB and gives 90; 0.05 is -10 dB and gives 67.5. Silence is -120 dB, which
  // gives -180 and is raised to -100.
  const float target = 2.25f * db + 90.0f;
  return target < -100.0f ? -100.0f : target;
}

// Registration.
const kit::ModuleType ug_peak_meter::kType{
    .id = u"Peak Meter",
    .class_name = u"ug_peak_meter",
    .name_string_id = 460,
    .group_string_id = 32828,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};
