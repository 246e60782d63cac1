/*
 * Averages an audio input run by run and, from a timed call, sends ten times the average to an
 * output pin when it has changed. The process function picked by the mode pin writes average_, and
 * OnTimer compares that with last_sent_. Open binds the input and reads the mode and rate before
 * it starts the timer. A pin change resumes the module and can swap the averager or wake the
 * timer.
 */
#include "modules/meters/ug_volt_meter.h"

#include <algorithm>
#include <cmath>

#include "engine/module_registry.h"
#include "engine/uplug.h"

ug_volt_meter::ug_volt_meter() {
  flags |= UGF_VOICE_MONITOR_IGNORE | UGF_POLY_AGGREGATOR;
  // A "Mode" outside its list keeps the averager it has: start with one.
  averager_ = static_cast<ProcessFunction>(&ug_volt_meter::AverageDc);
}

// Pins.
void ug_volt_meter::ListInterface(kit::PinList& pins) {
  constexpr int kPatchOut = IO_PATCH_STORE | IO_PRIVATE | IO_IGNORE_PATCH_CHANGE;
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Signal in", &input_, IO_LINEAR_INPUT).Default(u"0").Notes(u"Input signal"),
          kit::EnumIn(u"Mode", &mode_, u"DC,AC RMS", IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Choose between DC Average Voltage, or AC RMS Voltage Readout"),
          kit::EnumIn(u"Update Rate", &update_rate_, u"Regular=2, Fast=5", IO_MINIMISED)
              .Default(u"0")
              .Notes(u"Chooses how often the display is updated"),
          kit::MidiIn(u"MIDI In", IO_PRIVATE).Default(u"0"),
          kit::MidiOut(u"MIDI Out", &midi_out_, IO_PRIVATE),
          kit::FloatOut(u"patchValue", &reading_, kPatchOut).Default(u"0"),
          kit::FloatOut(u"patchValue", nullptr, kPatchOut | IO_UI_COMMUNICATION),
      });
}

// The split at 1000 samples keeps the old average's weight from going negative: a run of 1001
// would give it -1. A steady input holds its value: with average 0.5 and 96 samples summing to 48,
// (904 * 0.5 + 48) * 0.001 is 0.5 again.
float ug_volt_meter::Average(float average, float sum, int n) noexcept {
  if (n > 1000) return sum / static_cast<float>(n);
  constexpr double kThousandth = 0.001f;  // the single-precision value, 0.0010000000475
  return static_cast<float>(
      (static_cast<double>(1000 - n) * static_cast<double>(average) + static_cast<double>(sum)) *
      kThousandth);
}

int ug_volt_meter::ReadingsPerSecond(std::int16_t update_rate) noexcept {
  return update_rate > 0 ? update_rate : 2;
}

int ug_volt_meter::TickInterval() const noexcept {
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  return meter::Interval(std::trunc(rate) / ReadingsPerSecond(update_rate_));
}

// State.
int ug_volt_meter::Open() {
  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  // The averagers read input_ without testing it, so a null pointer is aimed at one block of
  // zeros.
  if (input_ == nullptr) input_ = zeros_.data();
  mode_ = meter::StartingValue(GetPlug(kMode), mode_);
  update_rate_ = meter::StartingValue(GetPlug(kUpdateRate), update_rate_);
  SelectAverager();
  // average_ begins at 0, so -1 makes the first timed call see a change and send.
  last_sent_ = -1.0f;
  timer_.Start(*this, &ug_volt_meter::OnTimer);
  return 0;
}

// average_ is kept across a mode change, so the reading moves from the old mode's value to the new
// one over the following runs.
void ug_volt_meter::SelectAverager() {
  if (mode_ == kDc) averager_ = static_cast<ProcessFunction>(&ug_volt_meter::AverageDc);
  if (mode_ == kAcRms) averager_ = static_cast<ProcessFunction>(&ug_volt_meter::AverageSquares);
  SetProcess(averager_);
}

void ug_volt_meter::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  Resume();
  const UPlug* pin = wire != nullptr ? wire->to : nullptr;
  // A mode change is acted on in any state, while a stop on another pin leaves the timer alone.
  if (pin != nullptr && pin == GetPlug(kMode)) {
    SelectAverager();
  } else if (state == ST_STOP) {
    return;
  }
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  timer_.Wake(*this, averager_, meter::Interval(rate / ReadingsPerSecond(update_rate_)),
              &ug_volt_meter::OnTimer);
}

void ug_volt_meter::OnTimer() {
  const int interval = TickInterval();
  bool changed = false;
  // Infinity equals itself, so the finite test keeps an infinite average out of this branch. After
  // 0.5, one tick sends infinity, the next resets average_ to 0, and the one after sends the
  // finite value that has built up since.
  if (average_ == last_sent_ && std::isfinite(average_)) {
    // Unchanged.
  } else if (!std::isfinite(average_) && !std::isfinite(last_sent_)) {
    // The non-finite reading has been shown; the average starts again from 0, and the timer runs
    // on so that the next reading reaches the panel.
    average_ = 0.0f;
    changed = true;
  } else {
    last_sent_ = average_;
    reading_ = average_ * 10.0f;
    if (UPlug* out = GetPlug(kPatchValue)) SendPinValue(clock, out);
    changed = true;
  }
  // InputStopped is read before NoteInput looks at the pin, so what NoteInput finds counts from
  // the next tick on.
  timer_.AfterTick(*this, timer_.InputStopped() && !changed, true, averager_, interval,
                   &ug_volt_meter::OnTimer);
  timer_.NoteInput(GetPlug(kSignalIn));
}

// Process functions. The sum is one serial float chain in sample order.
void ug_volt_meter::AverageDc(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  float sum = 0.0f;
  for (int i = 0; i < sample_count; ++i) sum += in[i];
  average_ = Average(average_, sum, sample_count);
}

void ug_volt_meter::AverageSquares(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  float sum = 0.0f;
  for (int i = 0; i < sample_count; ++i) sum += in[i] * in[i];
  average_ = Average(average_, sum, sample_count);
}

// Registration.
const kit::ModuleType ug_volt_meter::kType{
    .id = u"Volt Meter",
    .class_name = u"ug_volt_meter",
    .name_string_id = 500,
    .group_string_id = 32828,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};
