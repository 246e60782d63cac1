#include "modules/signal/vca_curves.h"

#include <cmath>

#include "engine/lookup_table.h"
#include "engine/ug_base.h"

float VcaTruncExpCurve(float x) {
  const float k = std::exp(-3.0f);
  return 1.0f - (1.0f - std::exp(-3.0f * (1.0f - x))) * (1.0f / (1.0f - k));
}

float VcaDbCurve(float x) {
  const float a = (x - 1.0f) * 3.8888888359069824f;
  float gain = std::pow(10.0f, a * 0.5f);
  if (x < 0.1f) gain = gain * std::sin(x * 1.5707963705062866f * 10.0f);
  return gain;
}

float VcaDbCurveOld(float x) {
  float f = (x - 1.0f) * 5.0f;
  if (f < -4.0f) f = (f + 4.0f) * 3.0f - 4.0f;
  return std::pow(10.0f, f);
}

namespace vca_curves_cpp {
namespace {

// The shared table of that name, filled by `entry` when it is new or was asked for under
// another key.
template <typename Entry>
ULookup* BuildCurve(ug_base* module, const char16_t* name, Entry entry) {
  ULookup* table = module != nullptr ? module->GetSharedLookup(name, -1) : nullptr;
  if (table == nullptr || table->initialised) return table;
  table->SetSize(kCurveTableSize);
  for (int i = 0; i < kCurveTableSize; ++i) table->SetValue(i, entry(i));
  table->initialised = true;
  return table;
}

}  // namespace
}  // namespace vca_curves_cpp

ULookup* BuildTruncExpCurve(ug_base* module) {
  return vca_curves_cpp::BuildCurve(module, kTruncExpCurveName, [](int i) {
    return VcaTruncExpCurve(static_cast<float>(i) / 512.0f);
  });
}

ULookup* BuildDbCurve(ug_base* module) {
  // Entry 0 is silence, not the end of the taper's formula.
  return vca_curves_cpp::BuildCurve(module, kDbCurveName, [](int i) {
    return i == 0 ? 0.0f : VcaDbCurve(static_cast<float>(i) * (1.0f / 512.0f));
  });
}

// In decibels: d = 50 i / 512 - 50 (-50 to just above 0), three times as steep below -40 dB
// (2 V), so that 2 V is -40 dB and 0 V -70 dB; entry 0 is silence.
ULookup* BuildDbCurveOld(ug_base* module) {
  return vca_curves_cpp::BuildCurve(module, kDbCurveOldName, [](int i) {
    if (i == 0) return 0.0f;
    float d = static_cast<float>(i) * 50.0f / 512.0f - 50.0f;
    if (d < -40.0f) d = (d + 40.0f) * 3.0f - 40.0f;
    return std::pow(10.0f, d * 0.1f);
  });
}

// Entry i = sqrt(i / 512): entry 512 is 1.0.
ULookup* BuildEqualPowerCurve(ug_base* module) {
  return vca_curves_cpp::BuildCurve(module, kEqualPowerCurveName, [](int i) {
    return static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(i) / 512.0f)));
  });
}

// Entry i = sin(i x (pi / 2, as a float) / 512), the angle rounded to a float: entry 256 is
// 0.70710677 and entry 512 is 1.0.
ULookup* BuildSinEqualPowerCurve(ug_base* module) {
  return vca_curves_cpp::BuildCurve(module, kSinEqualPowerCurveName, [](int i) {
    const float angle = static_cast<float>(i) * 1.5707963705062866f * (1.0f / 512.0f);
    return static_cast<float>(std::sin(static_cast<double>(angle)));
  });
}
