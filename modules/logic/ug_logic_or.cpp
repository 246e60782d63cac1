#include "modules/logic/ug_logic_or.h"

#include "engine/module_registry.h"

// Registration, last.
const kit::ModuleType ug_logic_OR::kType{
    .id = u"OR Gate",
    .class_name = u"ug_logic_OR",
    .name_string_id = 453,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
