// Module_Info3 records for designs: what the design tool stores for a module of a newer-interface
// library after reading the module's XML (hosting/sdk3). Kept apart from the design writer,
// which needs nothing of the hosting layer.
#pragma once

#include <cstdint>

#include "tools/design_writer/design_writer.h"

class Module_Info3;

namespace wvtools {

// Writes the record as class "Module_Info3": Module_Info's fields (id, no string ids, flags,
// the run-time and panel pins, the parameters), then the DSP-object flags, the graphics API,
// the module file path, has-GUI and has-DSP. Answers the object's index.
std::uint32_t WriteModuleInfo3(DesignWriter& writer, const Module_Info3& info);

}  // namespace wvtools
