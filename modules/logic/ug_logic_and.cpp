#include "modules/logic/ug_logic_and.h"

#include "engine/module_registry.h"

// Registration, last.
const kit::ModuleType ug_logic_AND::kType{
    .id = u"AND Gate",
    .class_name = u"ug_logic_AND",
    .name_string_id = 452,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
