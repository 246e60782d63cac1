/*
 * Supplies only the pin list and registration; the inherited Open takes its step count from the
 * ten outputs declared here.
 */
#include "modules/logic/ug_logic_decade.h"

#include "engine/module_registry.h"

// Pins.
void ug_logic_decade::ListInterface(kit::PinList& pins) {
  // These two stay first: the inherited Evaluate reads them as plugs 0 and 1.
  kit::Declare(pins, {
                         kit::AudioIn(u"Clock", nullptr, IO_NON_LINEAR_AUDIO_IN),
                         kit::AudioIn(u"Reset", nullptr, IO_NON_LINEAR_AUDIO_IN),
                     });
  DeclareBitOutputs(pins, 10);
}

// Registration, last.
const kit::ModuleType ug_logic_decade::kType{
    .id = u"Decade Counter",
    .class_name = u"ug_logic_decade",
    .name_string_id = 483,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
