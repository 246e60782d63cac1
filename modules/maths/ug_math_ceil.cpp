/*
 * Rounds a block of samples up to whole volts through the shared RoundBlock, whose true argument
 * selects upward rounding, where Floor passes false.
 */
#include "modules/maths/ug_math_ceil.h"

#include "engine/module_registry.h"
#include "modules/common/round_volts.h"

// Process.
void ug_math_ceil::ProcessSamples(int offset, int count) {
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  round_volts::RoundBlock<true>(in, out, count);
}

// Registration, last.
const kit::ModuleType ug_math_ceil::kType{
    .id = u"Ceil",
    .class_name = u"ug_math_ceil",
    .name_string_id = 512,
    .group_string_id = 312,
    .flags = CF_STRUCTURE_VIEW,
};
