#include "modules/meters/ug_led.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "modules/meters/ug_peak_meter.h"

namespace ug_led_cpp {
namespace {
constexpr int kLedPatchOut = IO_PATCH_STORE | IO_PRIVATE | IO_IGNORE_PATCH_CHANGE;
}  // namespace
}  // namespace ug_led_cpp

ug_led::ug_led() { flags |= UGF_VOICE_MONITOR_IGNORE | UGF_POLY_AGGREGATOR; }

// Pins.
void ug_led::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Signal in", &input_, IO_LINEAR_INPUT).Default(u"0").Notes(u"Input signal"),
          kit::AudioIn(u"Threshold", &threshold_, IO_LINEAR_INPUT)
              .Default(u"3.333")
              .Metadata(u"100, 0, 10, 0")
              .Notes(u"Voltage where light switches on"),
          kit::EnumIn(u"Appearance", &appearance_, u"LED", IO_PRIVATE)
              .Default(u"0")
              .Notes(u"Not currently Used"),
          kit::MidiIn(u"MIDI In", IO_PRIVATE).Default(u"0"),
          kit::MidiOut(u"MIDI Out", &midi_out_, IO_PRIVATE),
          kit::FloatOut(u"patchValue", &reading_, ug_led_cpp::kLedPatchOut).Default(u"0"),
          kit::FloatOut(u"patchValue", nullptr, ug_led_cpp::kLedPatchOut | IO_UI_COMMUNICATION),
          kit::BoolIn(u"Show Title On Panel", nullptr, IO_PRIVATE | IO_UI_COMMUNICATION)
              .Default(u"1"),
      });
}

// State.
int ug_led::Open() {
  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  if (input_ == nullptr) input_ = zeros_.data();
  if (kind_ == kPeakMeter) {
    threshold_ = nullptr;
    response_ = meter::StartingValue(GetPlug(ug_peak_meter::kResponse), response_);
  } else if (threshold_ == nullptr) {
    threshold_ = zeros_.data();
  }
  SelectFunctions();
  last_sent_ = -1.0f;
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  interval_ = meter::Interval(static_cast<double>(TruncateSaturate32(rate) / 6));
  if (timer_fn_ != nullptr) timer_.Start(*this, timer_fn_);
  return 0;
}

void ug_led::SelectFunctions() {
  if (kind_ == kLed) {
    process_fn_ = static_cast<ProcessFunction>(&ug_led::DetectOver);
    timer_fn_ = &ug_led::OnLedTimer;
  } else if (kind_ == kPeakMeter) {
    process_fn_ = static_cast<ProcessFunction>(&ug_led::HoldPeak);
    timer_fn_ = &ug_led::OnMeterTimer;
  }
  if (process_fn_ != nullptr) SetProcess(process_fn_);
}

void ug_led::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  Resume();
  if (wire == nullptr || wire->to != GetPlug(kSignalIn) || state == ST_STOP) return;
  if (process_fn_ == nullptr || timer_fn_ == nullptr) return;
  const bool was_running = timer_.Running();
  if (!was_running) level_ = 0.0f;
  timer_.Wake(*this, process_fn_, interval_, timer_fn_);
}

void ug_led::SendDisplay(float value) noexcept {
  last_sent_ = value;
  reading_ = value * 10.0f;
  if (UPlug* out = FindPlugById(kPatchValue)) SendPinValue(clock, out);
}

// Process functions.
// Four samples at a time: the first group with a sample above its threshold is searched sample
// by sample. NaN on either side is not above.
void ug_led::DetectOver(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  const float* threshold = threshold_ + buffer_offset;
  int i = 0;
  for (; i + 4 <= sample_count; i += 4) {
    if (_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(in + i), _mm_loadu_ps(threshold + i))) != 0)
      break;
  }
  for (; i < sample_count; ++i) {
    if (in[i] > threshold[i]) {
      SetProcess(&ug_base::ProcessNothing);  // lit: nothing more to look for until the tick
      level_ = 100.0f;
      if (last_sent_ != 100.0f) SendDisplay(100.0f);
      return;
    }
  }
}

// A running maximum of the signed samples, in four lanes (NaN samples leave it as it is).
void ug_led::HoldPeak(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  __m128 lanes = _mm_set1_ps(level_);
  int i = 0;
  for (; i + 4 <= sample_count; i += 4) lanes = _mm_max_ps(_mm_loadu_ps(in + i), lanes);
  alignas(16) float lane[4];
  _mm_store_ps(lane, lanes);
  float level = lane[0];
  for (int k = 1; k < 4; ++k) level = lane[k] > level ? lane[k] : level;
  for (; i < sample_count; ++i) level = in[i] > level ? in[i] : level;
  level_ = level;
}

// Timed calls.
void ug_led::OnLedTimer() {
  if (level_ != last_sent_) SendDisplay(level_);
  const bool stop = timer_.InputStopped();
  if (!stop) level_ = 0.0f;
  timer_.AfterTick(*this, stop, true, process_fn_, interval_, &ug_led::OnLedTimer);
  timer_.NoteInput(GetPlug(kSignalIn));
}

void ug_led::OnMeterTimer() {
  const float target = ug_peak_meter::Target(response_, level_);
  bool moved = false;
  if (!std::isfinite(last_sent_)) {
    // A non-finite display has been shown once: it jumps to the present target.
    SendDisplay(target);
    moved = true;
  } else {
    float delta = target - last_sent_;
    if (delta < -20.0f) delta = -20.0f;  // falls by at most 20 per tick; rises at once
    if (delta != 0.0f) {
      SendDisplay(last_sent_ + delta);
      moved = true;
    }
  }
  const UPlug* in = GetPlug(kSignalIn);
  const float present = in != nullptr ? in->GetCurrentSample() : 0.0f;
  const bool streaming = in != nullptr && in->state == ST_RUN;
  const bool settled = present == level_ && !moved && !streaming;
  // Stopped, the timer leaves HoldPeak running: a state change of "Signal in" restarts it.
  timer_.AfterTick(*this, settled, false, process_fn_, interval_, &ug_led::OnMeterTimer);
  if (!settled) level_ = present;  // the next peak starts from the present sample
}

// Registration.
const kit::ModuleType ug_led::kType{
    .id = u"LED Indicator",
    .class_name = u"ug_led",
    .name_string_id = 449,
    .group_string_id = 32828,
    .flags = CF_STRUCTURE_VIEW | CF_PANEL_VIEW,
};
