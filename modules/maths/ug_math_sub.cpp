/*
 * Subtracts input 2 from input 1 sample by sample, with no scale factor because a difference keeps
 * the scale of its inputs: 5 V less 2 V is 0.5 - 0.2 = 0.3, or 3 V. It leaves the base's
 * zero_makes_static at false, since a held 0 on one input still lets the other's changes through.
 */
#include "modules/maths/ug_math_sub.h"

#include "engine/module_registry.h"

// Pins.
void ug_math_sub::ListInterface(kit::PinList& pins) {
  DeclareTwoInputPins(pins, IO_NON_LINEAR_AUDIO_IN, IO_NON_LINEAR_AUDIO_IN,
                      u"Input 2 is Subtracted from Input 1");
}

// Kernels.
void ug_math_sub::ProcessBothStreaming(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<float>(static_cast<double>(in1[i]) - static_cast<double>(in2[i]));
  }
}

void ug_math_sub::ProcessInput2Static(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float b0 = input2_ptr[offset];
  float* out = output_ptr + offset;
  const auto b = static_cast<double>(b0);
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(static_cast<double>(in1[i]) - b);
}

void ug_math_sub::ProcessInput1Static(int offset, int count) {
  const float a0 = input1_ptr[offset];
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  const auto a = static_cast<double>(a0);
  // The held value stays on the left; swapping the operands would invert the output.
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(a - static_cast<double>(in2[i]));
}

// Registration, last.
const kit::ModuleType ug_math_sub::kType{
    .id = u"Subtract",
    .class_name = u"ug_math_sub",
    .name_string_id = 508,
    .group_string_id = 312,
    .flags = CF_STRUCTURE_VIEW,
};
