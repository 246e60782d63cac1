#include "modules/logic/ug_logic_nor.h"

#include "engine/module_registry.h"

// Registration, last.
const kit::ModuleType ug_logic_NOR::kType{
    .id = u"NOR Gate",
    .class_name = u"ug_logic_NOR",
    .name_string_id = 357,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
