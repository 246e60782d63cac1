/*
 * Rounds a block of samples down to whole volts through the shared RoundBlock, whose false
 * argument selects downward rounding, where Ceil passes true.
 */
#include "modules/maths/ug_math_floor.h"

#include "engine/module_registry.h"
#include "modules/common/round_volts.h"

// Process.
void ug_math_floor::ProcessSamples(int offset, int count) {
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  round_volts::RoundBlock<false>(in, out, count);
}

// Registration, last.
const kit::ModuleType ug_math_floor::kType{
    .id = u"Floor",
    .class_name = u"ug_math_floor",
    .name_string_id = 511,
    .group_string_id = 312,
    .flags = CF_STRUCTURE_VIEW,
};
