// Patch managers for the benchmarks: float parameters under handles 1000, 1001, ...
#pragma once

#include <memory>

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"

namespace wvbench {

// Adds `count` float parameters (ids 0.., handles 1000..) with their stores, then calls `each`
// (when given) with each parameter and its index.
inline void AddFloatParameters(CPatchManager& manager, int count,
                               void (*each)(PatchParameterFloat&, int) = nullptr) {
  for (int i = 0; i < count; ++i) {
    parameter_description d;
    d.id = i;
    d.datatype = DT_FLOAT;
    d.name = u"Parameter";
    auto made = std::make_unique<PatchParameterFloat>(nullptr, d);
    made->SetHandle(1000 + i);
    made->SetIgnorePatchChange(false);
    auto* p = static_cast<PatchParameterFloat*>(manager.AddParameter(std::move(made)));
    p->CreateStorage(true, -1);
    if (each != nullptr) each(*p, i);
  }
}

}  // namespace wvbench
