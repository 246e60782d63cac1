#include "tools/pack/design_check.h"

#include "tools/design_dump/design_dump.h"

namespace wvtools {

bool CheckDesignLoads(std::span<const std::uint8_t> design, std::string* error) {
  const DumpResult result = DumpDesign(design);
  if (!result.ok && error != nullptr) *error = result.error;
  return result.ok;
}

}  // namespace wvtools
