#include "modules/logic/ug_logic_nand.h"

#include "engine/module_registry.h"

// Registration, last.
const kit::ModuleType ug_logic_NAND::kType{
    .id = u"NAND Gate",
    .class_name = u"ug_logic_NAND",
    .name_string_id = 455,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
