/*
 * Follows the level of an audio input with one of several detectors and, from a timed call,
 * converts that level to decibels or volts and sends it when it has moved. SelectResponse pairs
 * the response pin with a detector and its attack and release coefficients; the detector updates
 * level_ per sample, and OnTimer compares it with last_sent_. Open reads the pins before it picks
 * the interval and detector, since both depend on them. Changing the response forces a new
 * reading, because the same level then means another number.
 */
#include "modules/meters/ug_volts_to_float.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace ug_volts_to_float_cpp {
namespace {

// The type's pins, as its static record registers them. "Volts In" carries the smoothing list of
// "FloatToVolts", stored with the pin and not used.
constexpr PinDescriptionEntry kVoltsToFloatPins[] = {
    {u"Volts In", DR_IN, DT_AUDIO, u"", u"None,Fast (4 samp),Smooth (30ms)", IO_LINEAR_INPUT, u""},
    {u"Response", DR_IN, DT_ENUM, u"4",
     u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS", 0, u""},
    {u"Update Rate", DR_IN, DT_ENUM, u"10", u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0, u""},
    {u"Float Out", DR_OUT, DT_FLOAT, u"", u"", 0, u""},
};

// v := (v + 1e-18) - 1e-18: a denormal level becomes 0.
inline float Flush(float v) noexcept {
  // In single precision 1e-40 + 1e-18 rounds to 1e-18, so the subtraction leaves 0, while a level
  // such as 0.5 is far too large to be altered. Both steps must be kept, in this order.
  v += 1e-18f;
  return v - 1e-18f;
}

}  // namespace
}  // namespace ug_volts_to_float_cpp

ug_volts_to_float::ug_volts_to_float() {
  flags |= UGF_VOICE_MONITOR_IGNORE | UGF_POLY_AGGREGATOR;
  detector_ = static_cast<ProcessFunction>(&ug_volts_to_float::FollowPeak);
}

// Pins.
void ug_volts_to_float::ListInterface(kit::PinList& pins) {
  // The PinId values index the table, so its rows must stay in enum order.
  const PinDescriptionEntry& in = ug_volts_to_float_cpp::kVoltsToFloatPins[kVoltsIn];
  const PinDescriptionEntry& response = ug_volts_to_float_cpp::kVoltsToFloatPins[kResponse];
  const PinDescriptionEntry& rate = ug_volts_to_float_cpp::kVoltsToFloatPins[kUpdateRate];
  const PinDescriptionEntry& out = ug_volts_to_float_cpp::kVoltsToFloatPins[kFloatOut];
  kit::Declare(
      pins,
      {
          kit::AudioIn(in.name, &input_, in.flags).Default(in.default_text).Metadata(in.metadata),
          kit::EnumIn(response.name, &response_, response.metadata).Default(response.default_text),
          kit::EnumIn(rate.name, &update_rate_, rate.metadata).Default(rate.default_text),
          kit::FloatOut(out.name, &float_out_),
      });
}

void ug_volts_to_float::BindPlugVariable(int pin_id, UPlug* plug) {
  if (plug == nullptr) return;
  // The datatype tests keep a variable's address from being stored in a plug of another type.
  if (pin_id == kVoltsIn && plug->datatype == DT_AUDIO) plug->bufferMember = &input_;
  if (pin_id == kResponse && plug->datatype == DT_ENUM) plug->variable = &response_;
  if (pin_id == kUpdateRate && plug->datatype == DT_ENUM) plug->variable = &update_rate_;
  if (pin_id == kFloatOut && plug->datatype == DT_FLOAT) plug->variable = &float_out_;
}

// The result is the share of a distance that remains after one sample; after the given seconds
// about 37% remains. At 44100 Hz and 0.1 s it is exp(-1 / 4410), about 0.99977. A rate of 0 gives
// exp of minus infinity, which is 0, so the level follows its target at once.
float ug_volts_to_float::Coefficient(float sample_rate, float seconds) noexcept {
  return static_cast<float>(
      std::exp(-1.0 / (static_cast<double>(sample_rate) * static_cast<double>(seconds))));
}

int ug_volts_to_float::TickInterval(float sample_rate, std::int16_t update_rate) noexcept {
  // The added 0.03 keeps the divisor above 0 for an update rate of 0. At 44100 Hz and a rate of
  // 10, 44100 / 10.03 is 4396.8, truncated to 4396 samples.
  const float hertz = static_cast<float>(update_rate + 0.03);
  return meter::Interval(std::trunc(sample_rate / hertz));
}

float ug_volts_to_float::Reading(std::int16_t response, float v) noexcept {
  if (response >= kVoltsDcFast) return v * 10.0f;
  // The floor keeps log10 away from 0, so silence reads -150 after the offset of 10. A level of
  // 0.1 is -20 dB and reads -10, or 10 as headroom.
  const float db = v < 1e-8f ? -160.0f : 20.0f * std::log10(v);
  return response == kDbHeadRoom ? -(db + 10.0f) : db + 10.0f;
}

// State.
int ug_volts_to_float::Open() {
  ug_base::Open();
  zeros_.assign(static_cast<std::size_t>(std::max(BlockSize(), 1)), 0.0f);
  if (input_ == nullptr) input_ = zeros_.data();
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  response_ = meter::StartingValue(GetPlug(kResponse), response_);
  update_rate_ = meter::StartingValue(GetPlug(kUpdateRate), update_rate_);
  interval_ = TickInterval(rate, update_rate_);
  SelectResponse();
  // No ordinary level lies near -1000, so the first tick sends even when the level is 0.
  last_sent_ = -1000.0f;
  timer_.Start(*this, &ug_volts_to_float::OnTimer);
  rms_coefficient_ = std::exp(-6.2831855f * 100.0f / rate);  // a one-pole low-pass at 100 Hz
  return 0;
}

// attack_ applies while the level rises and release_ while it falls; a coefficient of 0 jumps
// straight to the target. level_ carries over from the previous response.
void ug_volts_to_float::SelectResponse() {
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  const auto rms = static_cast<ProcessFunction>(&ug_volts_to_float::FollowRms);
  const auto peak = static_cast<ProcessFunction>(&ug_volts_to_float::FollowPeak);
  switch (response_) {
    case kDbVu:
    case kVoltsRms:
      detector_ = rms;
      attack_ = release_ = Coefficient(rate, 0.1f);
      break;
    case kDbPpm:
      detector_ = rms;
      attack_ = Coefficient(rate, 0.017f);
      release_ = Coefficient(rate, 0.65f);
      break;
    case kDbPeak:
    case kDbHeadRoom:
      detector_ = peak;
      attack_ = 0.0f;
      release_ = Coefficient(rate, 0.03f);
      break;
    case kVoltsDcFast:  // the tick reads the input itself
      detector_ = &ug_base::ProcessNothing;
      attack_ = 0.0f;
      release_ = Coefficient(rate, 0.03f);
      break;
    case kVoltsDcAverage:
      detector_ = static_cast<ProcessFunction>(&ug_volts_to_float::SmoothDc);
      attack_ = release_ = Coefficient(rate, 0.1f);
      break;
    // A response outside the list still gets a working detector, the RMS one with an immediate
    // rise.
    default:
      detector_ = rms;
      attack_ = 0.0f;
      release_ = Coefficient(rate, 0.03f);
      break;
  }
  SetProcess(detector_);
}

void ug_volts_to_float::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  Resume();
  const UPlug* pin = wire != nullptr ? wire->to : nullptr;
  if (pin == nullptr) return;
  if (pin == GetPlug(kResponse)) {
    // The new response's reading reaches the output, in its own unit, even when the level is
    // the same or the module had gone to sleep.
    SelectResponse();
    last_sent_ = -1000.0f;
    timer_.Wake(*this, detector_, interval_, &ug_volts_to_float::OnTimer);
  } else if (pin == GetPlug(kUpdateRate)) {
    const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
    // Nothing is woken here: a running timer takes the new interval at its next AfterTick, a
    // sleeping one at its next Wake.
    interval_ = TickInterval(rate, update_rate_);
  } else if (pin == GetPlug(kVoltsIn) && state != ST_STOP) {
    timer_.Wake(*this, detector_, interval_, &ug_volts_to_float::OnTimer);
  }
}

void ug_volts_to_float::OnTimer() {
  const UPlug* in = GetPlug(kVoltsIn);
  float v = level_;
  if (response_ == kVoltsDcFast) v = in != nullptr ? in->GetCurrentSample() : 0.0f;
  // Written as a negated less-than so that NaN, which fails every comparison, counts as a move.
  // Because last_sent_ then holds the non-finite value, the following tick also sends, and the
  // restarted level replaces it on the output.
  if (!(std::fabs(last_sent_ - v) < 1e-8f)) {
    last_sent_ = v;
    // A reading that still moves keeps the timer running after the input has stopped, so a
    // decaying level is followed until it settles.
    timer_.ClearInputStopped();
    float_out_ = Reading(response_, v);
    if (UPlug* out = GetPlug(kFloatOut)) SendPinValue(clock, out);
    if (!std::isfinite(v)) {
      // A non-finite level has been shown once; the detector starts again from silence instead
      // of carrying it for good.
      level_ = 0.0f;
      mean_square_ = 0.0f;
    }
  }
  timer_.AfterTick(*this, timer_.InputStopped(), true, detector_, interval_,
                   &ug_volts_to_float::OnTimer);
  timer_.NoteInput(in);
}

// Detectors: each one serial chain per sample, in single precision.
void ug_volts_to_float::FollowRms(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  const float coefficient = rms_coefficient_;
  const float attack = attack_;
  const float release = release_;
  float mean_square = mean_square_;
  float level = level_;
  for (int i = 0; i < sample_count; ++i) {
    const float s = in[i] * in[i];
    mean_square = ug_volts_to_float_cpp::Flush(s + (mean_square - s) * coefficient);
    const float r = std::sqrt(mean_square);
    const float d = level - r;
    // A negative d means the RMS is above the level, so the attack applies. The locals are stored
    // back after the loop, which lets the next run continue the same chain.
    level = ug_volts_to_float_cpp::Flush(r + d * (d < 0.0f ? attack : release));
  }
  mean_square_ = mean_square;
  level_ = level;
}

void ug_volts_to_float::FollowPeak(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  const float attack = attack_;
  const float release = release_;
  float level = level_;
  for (int i = 0; i < sample_count; ++i) {
    const float a = std::fabs(in[i]);
    const float d = level - a;
    // With attack 0, a level of 0.8 and a sample of -0.9 give d = -0.1 and a level of 0.9 at once.
    // A silent sample after it, with a release of 0.999, leaves 0.8991.
    level = ug_volts_to_float_cpp::Flush(a + d * (d < 0.0f ? attack : release));
  }
  level_ = level;
}

void ug_volts_to_float::SmoothDc(int buffer_offset, int sample_count) {
  const float* in = input_ + buffer_offset;
  // One coefficient is enough, since SelectResponse sets attack and release equal here. Samples
  // keep their sign, so the level can go negative.
  const float release = release_;
  float level = level_;
  for (int i = 0; i < sample_count; ++i)
    level = ug_volts_to_float_cpp::Flush(in[i] + (level - in[i]) * release);
  level_ = level;
}

bool ug_volts_to_float::Register(ModuleDatabase& registry) {
  // The record is a local, but the pin table it points to has static storage and outlives it. The
  // factory hands a newly allocated module to its caller.
  const StaticModuleInfo record{
      .reserved = 0,
      .id = "VoltsToFloat",
      .name_string_id = kType.name_string_id,
      .group_string_id = kType.group_string_id,
      .design_factory = kType.design_factory,  // null: the plain design object
      .dsp_factory = []() -> ug_base* { return new ug_volts_to_float(); },
      .flags = kType.flags,
      .pins = ug_volts_to_float_cpp::kVoltsToFloatPins,
      .pin_count = static_cast<int>(std::size(ug_volts_to_float_cpp::kVoltsToFloatPins)),
  };
  return registry.RegisterStaticModule(record);
}

// Registration.
const kit::ModuleType ug_volts_to_float::kType{
    .id = u"VoltsToFloat",
    .class_name = u"ug_volts_to_float",
    .name_string_id = 142,
    .group_string_id = 299,
    .flags = CF_STRUCTURE_VIEW,
};
