#include "modules/common/filter_frame.h"

#include <algorithm>

#include "engine/float_to_int.h"
#include "engine/ug_base.h"

namespace filter {

int RateKey(float sample_rate) { return TruncateSaturate32(sample_rate); }

SampleTime OneSecond(float sample_rate) {
  return std::max<SampleTime>(1, TruncateSaturate32(sample_rate));
}

ULookup* FindSharedLookup(ug_base& module, std::u16string_view name, int key) {
  return module.GetSharedLookup(name, key);
}

int ChangedInput(const ug_base& module, const connector* wire) {
  if (wire == nullptr || wire->to == nullptr || wire->to->owner != &module) return -1;
  return wire->to->index;
}

}  // namespace filter
