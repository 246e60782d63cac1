#include "modules/logic/ug_logic_xor.h"

#include "engine/module_registry.h"

// Registration, last.
const kit::ModuleType ug_logic_XOR::kType{
    .id = u"XOR Gate",
    .class_name = u"ug_logic_XOR",
    .name_string_id = 454,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
