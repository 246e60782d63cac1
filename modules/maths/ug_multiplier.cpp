/*
 * Multiplies the raw samples of two signals, so the result in volts is the product divided by 10:
 * 0.5 x 0.2 = 0.1, which is 1 V from 5 V and 2 V. One class serves two module types, kType and
 * kLevelAdjType, which differ in id and string ids but share pins and kernels.
 */
#include "modules/maths/ug_multiplier.h"

#include "engine/module_registry.h"

// Pins.
void ug_multiplier::ListInterface(kit::PinList& pins) {
  DeclareTwoInputPins(pins, IO_LINEAR_INPUT, IO_LINEAR_INPUT,
                      u"The 2 inputs are Multiplied. Then 'normalised' eg 5V "
                      u"multiplied by 2 V = 1V, (5 * 2 ) / 10 ");
}

// Kernels.
void ug_multiplier::ProcessBothStreaming(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) out[i] = in2[i] * in1[i];
}

void ug_multiplier::ProcessInput2Static(int offset, int count) {
  const float* in1 = input1_ptr + offset;
  const float b0 = input2_ptr[offset];
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) out[i] = b0 * in1[i];
}

void ug_multiplier::ProcessInput1Static(int offset, int count) {
  const float a0 = input1_ptr[offset];
  const float* in2 = input2_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) out[i] = in2[i] * a0;
}

// Registration, last.
const kit::ModuleType ug_multiplier::kType{
    .id = u"Ring Modulator",
    .class_name = u"ug_multiplier",
    .name_string_id = 461,
    .group_string_id = 317,
    .flags = CF_STRUCTURE_VIEW,
};

const kit::ModuleType ug_multiplier::kLevelAdjType{
    .id = u"Level Adj",
    .class_name = u"ug_multiplier",
    .name_string_id = 411,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};

// ListInterface is an instance method, so a temporary module fills the pin list. The factory
// handed to Register is the one for ug_multiplier, which gives this type the same kernels.
bool ug_multiplier::RegisterLevelAdj(ModuleDatabase& registry) {
  kit::PinList pins;
  ug_multiplier().ListInterface(pins);
  return kit::detail::Register(registry, kLevelAdjType, &kit::detail::NewModule<ug_multiplier>,
                               std::move(pins));
}
