#include "modules/voices/ug_voice_combiner.h"

#include "engine/module_registry.h"

// Pins and process functions: those of ug_adder2.

// Registration.
const kit::ModuleType ug_voice_combiner::kType{
    .id = u"Voice Combiner",
    .class_name = u"ug_voice_combiner",
    .name_string_id = 518,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW,
};
