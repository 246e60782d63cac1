/*
 * Turns each arriving float into a new target for a ramped audio output, and processes only while
 * that output still has samples to write. OnPlugStateChange scales the value, asks RampSamples for
 * the glide length and switches to Drive; Drive lets output_ fill the block and puts the module
 * back to sleep once it has settled. One pin table serves both ListInterface and the static
 * record. It is indexed by PinId, so its rows must keep the order of that enum.
 */
#include "modules/values/ug_float_to_volts.h"

#include <iterator>

#include "engine/float_to_int.h"
#include "engine/module_registry.h"

namespace ug_float_to_volts_cpp {
namespace {

// The type's pins, as its static record registers them.
constexpr PinDescriptionEntry kFloatToVoltsPins[] = {
    {u"Smoothing", DR_IN, DT_ENUM, u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, u""},
    {u"Float In", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Volts Out", DR_OUT, DT_AUDIO, u"", u"", 0, u""},
};

}  // namespace
}  // namespace ug_float_to_volts_cpp

ug_float_to_volts::ug_float_to_volts() { SetProcess(&ug_base::SleepProcess); }

void ug_float_to_volts::ListInterface(kit::PinList& pins) {
  const PinDescriptionEntry& smoothing = ug_float_to_volts_cpp::kFloatToVoltsPins[kSmoothing];
  const PinDescriptionEntry& in = ug_float_to_volts_cpp::kFloatToVoltsPins[kFloatIn];
  const PinDescriptionEntry& out = ug_float_to_volts_cpp::kFloatToVoltsPins[kVoltsOut];
  kit::Declare(pins, {
                         kit::EnumIn(smoothing.name, &smoothing_, smoothing.metadata)
                             .Default(smoothing.default_text),
                         kit::FloatIn(in.name, &float_in_).Default(in.default_text),
                         kit::AudioOut(out.name, nullptr).Default(out.default_text),
                     });
}

void ug_float_to_volts::BindPlugVariable(int pin_id, UPlug* plug) {
  if (plug == nullptr) return;
  // The datatype checks keep a pin from being pointed at a member of another type: smoothing_ is a
  // 16-bit integer, float_in_ a float.
  if (pin_id == kSmoothing && plug->datatype == DT_ENUM) plug->variable = &smoothing_;
  if (pin_id == kFloatIn && plug->datatype == DT_FLOAT) plug->variable = &float_in_;
}

int ug_float_to_volts::Open() {
  ug_base::Open();
  UPlug* out = FindPlugById(kVoltsOut);
  if (out != nullptr && out->direction == DR_OUT && out->datatype == DT_AUDIO) output_.Init(out);
  SetProcess(&ug_base::SleepProcess);
  return 0;
}

void ug_float_to_volts::Wake() {
  ug_base::Wake();
  output_.RestartStaticFill();
}

int ug_float_to_volts::RampSamples(SampleTime time) const {
  if (time == 0) return 0;
  switch (smoothing_) {
    case kFast:
      return 4;
    case kSmooth: {
      const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
      // The integer division drops the remainder: 44100 / 32 gives 1378 samples, about 31 ms.
      // Without a master the rate is 0, and so is the ramp.
      return TruncateSaturate32(rate) / 32;
    }
    default:
      return 0;  // "None", and values outside the list
  }
}

void ug_float_to_volts::OnPlugStateChange(SampleTime time, connector* wire, state_type) {
  // Only "Float In" starts a ramp. A change of "Smoothing" is picked up when the next value
  // arrives.
  if (wire == nullptr || wire->to != FindPlugById(kFloatIn)) return;
  // The factor brings volts to the signal scale, where 1.0 is 10 V: 5 V becomes 0.5.
  output_.SetValueRamped(time, float_in_ * 0.1f, RampSamples(time));
  SetProcess(&ug_float_to_volts::Drive);
}

void ug_float_to_volts::Drive(int buffer_offset, int sample_count) {
  // Passed to Process, which can change it; if it is still true afterwards, the module goes to
  // sleep.
  bool settled = true;
  output_.Process(buffer_offset, sample_count, settled);
  if (settled) SetProcess(&ug_base::SleepProcess);
}

bool ug_float_to_volts::Register(ModuleDatabase& registry) {
  const StaticModuleInfo record{
      .reserved = 0,
      .id = "FloatToVolts",
      .name_string_id = kType.name_string_id,
      .group_string_id = kType.group_string_id,
      .design_factory = kType.design_factory,  // null: the plain design object
      .dsp_factory = []() -> ug_base* { return new ug_float_to_volts(); },
      .flags = kType.flags,
      .pins = ug_float_to_volts_cpp::kFloatToVoltsPins,
      .pin_count = static_cast<int>(std::size(ug_float_to_volts_cpp::kFloatToVoltsPins)),
  };
  return registry.RegisterStaticModule(record);
}

// Registration.
const kit::ModuleType ug_float_to_volts::kType{
    .id = u"FloatToVolts",
    .class_name = u"ug_float_to_volts",
    .name_string_id = 141,
    .group_string_id = 299,
    .flags = CF_STRUCTURE_VIEW,
};
