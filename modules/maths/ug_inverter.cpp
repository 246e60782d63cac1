/*
 * Flips the sign of every sample in a block, reading and writing at the same offset; a count of 0
 * leaves the output untouched.
 */
#include "modules/maths/ug_inverter.h"

#include "engine/module_registry.h"

// Process.
void ug_inverter::ProcessSamples(int offset, int count) {
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) out[i] = -in[i];
}

// Registration, last.
const kit::ModuleType ug_inverter::kType{
    .id = u"Inverter",
    .class_name = u"ug_inverter",
    .name_string_id = 426,
    .group_string_id = 144,
    .flags = CF_STRUCTURE_VIEW,
};
