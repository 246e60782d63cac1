#include "modules/logic/ug_logic_counter2.h"

#include "engine/module_registry.h"

// Registration, last.
const kit::ModuleType ug_logic_counter2::kType{
    .id = u"Step Counter2",
    .class_name = u"ug_logic_counter2",
    .name_string_id = 525,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
