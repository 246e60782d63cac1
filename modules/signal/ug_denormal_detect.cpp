/*
 * Flags each input sample as 5.0 or 0.0 from its bits alone, keeping no state between calls.
 */
#include "modules/signal/ug_denormal_detect.h"

#include <cstdint>
#include <cstring>

#include "engine/module_registry.h"

// Process: integer tests on the bit pattern, no floating-point comparison.
void ug_denormal_detect::ProcessSamples(int offset, int count) {
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) {
    std::uint32_t bits;
    // Reading the float through an integer pointer instead would break the aliasing rules.
    std::memcpy(&bits, &in[i], sizeof bits);
    // The second test keeps both zeros out: 0x80000000 gives 0.0, 0x80000001 gives 5.0.
    const bool tiny = (bits & 0x7ff00000u) == 0 && (bits & 0x000fffffu) != 0;
    out[i] = tiny ? 5.0f : 0.0f;
  }
}

// Registration, last.
const kit::ModuleType ug_denormal_detect::kType{
    .id = u"Denormal Detector",
    .class_name = u"ug_denormal_detect",
    .name_string_id = 505,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW,
};
