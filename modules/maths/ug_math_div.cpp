/*
 * Divides one signal by another, with a factor of 0.1 that keeps the quotient in volts: 8 V by 2 V
 * is 0.8 x 0.1 / 0.2 = 0.4, or 4 V. The base class picks among the three kernels; the two held
 * ones work out their constant part before the loop.
 */
#include "modules/maths/ug_math_div.h"

#include "engine/module_registry.h"
#include "modules/common/round_volts.h"

namespace ug_math_div_cpp {
namespace {
using round_volts::kTenth;  // the single-precision 0.1
}  // namespace
}  // namespace ug_math_div_cpp

// Pins.
void ug_math_div::ListInterface(kit::PinList& pins) {
  DeclareTwoInputPins(pins, IO_LINEAR_INPUT, IO_NON_LINEAR_AUDIO_IN,
                      u"Input 1 is Divided by Input 2");
}

// Kernels.
void ug_math_div::ProcessBothStreaming(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<float>(static_cast<double>(in1[i]) * ug_math_div_cpp::kTenth /
                                static_cast<double>(in2[i]));
  }
}

// A held 2 V gives k = 0.1 / 0.2 = 0.5, so the loop only multiplies; the extra rounding of k to
// float can shift the last bit against ProcessBothStreaming.
void ug_math_div::ProcessInput2Static(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float b0 = input2_ptr[offset];
  float* out = output_ptr + offset;
  // The held divisor becomes one float factor first.
  const auto k =
      static_cast<double>(static_cast<float>(ug_math_div_cpp::kTenth / static_cast<double>(b0)));
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(k * static_cast<double>(in1[i]));
}

void ug_math_div::ProcessInput1Static(int offset, int count) {
  const float a0 = input1_ptr[offset];
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  // The held dividend becomes one float numerator first.
  const auto k =
      static_cast<double>(static_cast<float>(static_cast<double>(a0) * ug_math_div_cpp::kTenth));
  // The divisor still moves, so one division per sample remains.
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(k / static_cast<double>(in2[i]));
}

// Registration, last.
const kit::ModuleType ug_math_div::kType{
    .id = u"Divide",
    .class_name = u"ug_math_div",
    .name_string_id = 507,
    .group_string_id = 312,
    .flags = CF_STRUCTURE_VIEW,
};
