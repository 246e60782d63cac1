#include "modules/signal/ug_denormal_stop.h"

#include <cstdint>
#include <cstring>

#include "engine/module_registry.h"

// Process: the pattern is copied or cleared as an integer, so it never passes through a
// floating-point operation.
void ug_denormal_stop::ProcessSamples(int offset, int count) {
  const float* in = input_ptr + offset;
  float* out = output_ptr + offset;
  for (int i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &in[i], sizeof bits);
    if ((bits & 0x7ff00000u) == 0) bits = 0;
    std::memcpy(&out[i], &bits, sizeof bits);
  }
}

// Registration, last.
const kit::ModuleType ug_denormal_stop::kType{
    .id = u"Denormal Cleaner",
    .class_name = u"ug_denormal_stop",
    .name_string_id = 504,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW,
};
