/*
 * Gives the preset outputs storage for their values in OnPlugsCreated and announces those values
 * in Open, after which no processing is left to do.
 */
#include "modules/values/ug_fixed_values.h"

#include "engine/module_registry.h"

// Pins: the outputs come from the design object, one per use of the spare pin.
void ug_fixed_values::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::AudioOut(u"Spare Value", nullptr,
                                 IO_DYNAMIC | IO_EDITABLE_OUTPUT | IO_AUTODUPLICATE | IO_RENAME)
                       .Default(u"0")
                       .Notes(u"Pre-Set Voltage"),
               });
}

void ug_fixed_values::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  for (auto& plug : plugs) {
    // A pin that is already bound to a variable keeps it; new storage would cut it off from that
    // variable.
    if (plug->variable == nullptr) plug->CreateValueStorage(BlockSize());
  }
}

int ug_fixed_values::Open() {
  ug_base::Open();
  SetProcess(&ug_base::SleepProcess);
  for (auto& plug : plugs) {
    if (plug->direction != DR_OUT) continue;
    if (plug->datatype == DT_AUDIO) {
      // The value already sits in the pin's block, so announcing the state is enough.
      plug->SetState(clock, ST_STATIC);
    } else {
      SendPinValue(clock, plug.get());
    }
  }
  return 0;
}

// Registration.
const kit::ModuleType ug_fixed_values::kType{
    .id = u"Fixed Values",
    .class_name = u"ug_fixed_values",
    .name_string_id = 462,
    .group_string_id = 32828,
    .flags = CF_STRUCTURE_VIEW,
};
