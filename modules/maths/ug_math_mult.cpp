/*
 * Multiplies two signals as volts. Since 1.0 stands for 10 V, the sample product needs a factor of
 * 10: 5 V by 2 V is 0.5 x 10 x 0.2 = 1.0, or 10 V. The base class picks the kernel from the input
 * states.
 */
#include "modules/maths/ug_math_mult.h"

#include "engine/module_registry.h"

// Pins.
void ug_math_mult::ListInterface(kit::PinList& pins) {
  DeclareTwoInputPins(pins, IO_LINEAR_INPUT, IO_NON_LINEAR_AUDIO_IN,
                      u"The 2 inputs are Multiplied");
}

// Kernels.
void ug_math_mult::ProcessBothStreaming(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) {
    // Two 24-bit significands and the 3 significant bits of 10 need at most 51 bits, within
    // double's 53, so the different factor order in the held kernels gives the same result.
    out[i] = static_cast<float>(static_cast<double>(in1[i]) * 10.0 * static_cast<double>(in2[i]));
  }
}

void ug_math_mult::ProcessInput2Static(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float b0 = input2_ptr[offset];
  float* out = output_ptr + offset;
  const auto b = static_cast<double>(b0);
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<float>(b * (static_cast<double>(in1[i]) * 10.0));
}

void ug_math_mult::ProcessInput1Static(int offset, int count) {
  const float a0 = input1_ptr[offset];
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  const auto a = static_cast<double>(a0);
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<float>(a * (static_cast<double>(in2[i]) * 10.0));
}

// Registration, last.
const kit::ModuleType ug_math_mult::kType{
    .id = u"Multiply",
    .class_name = u"ug_math_mult",
    .name_string_id = 506,
    .group_string_id = 312,
    .flags = CF_STRUCTURE_VIEW,
};
