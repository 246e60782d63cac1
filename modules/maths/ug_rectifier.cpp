/*
 * Replaces each sample in a block by its magnitude, so negative half-waves come out positive: -0.3
 * becomes 0.3, while 0.3 passes through unchanged.
 */
#include "modules/maths/ug_rectifier.h"

#include <cmath>

#include "engine/module_registry.h"

// Process.
void ug_rectifier::ProcessSamples(int offset, int count) {
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) out[i] = std::fabs(in[i]);
}

// Registration, last.
const kit::ModuleType ug_rectifier::kType{
    .id = u"Rectifier",
    .class_name = u"ug_rectifier",
    .name_string_id = 451,
    .group_string_id = 303,
    .flags = CF_STRUCTURE_VIEW,
};
