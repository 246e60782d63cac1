#include "modules/voices/ug_io_mod.h"

#include "engine/module_registry.h"
#include "engine/ug_container.h"

ug_io_mod::ug_io_mod() { flags |= UGF_IO_PASSTHROUGH | UGF_POLY_AGGREGATOR; }

// Pin declarations: the auto-duplicating, auto-renaming spare pin of the design (I/O pin,
// dynamic); it builds no run-time pin.
void ug_io_mod::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Spare", nullptr, IO_IO_PIN | IO_DYNAMIC | IO_AUTODUPLICATE | IO_RENAME)
              .Default(u"0")
              .Notes(u"Connection to modules outside (at higher level of structure)"),
      });
}

int ug_io_mod::Open() {
  ug_base::Open();
  SetProcess(&ug_base::SleepProcess);
  PostEvent(clock, UET_UI_NOTIFY, 1, 0, 0, 0, true);
  return 0;
}

// Registration.
const kit::ModuleType ug_io_mod::kType{
    .id = kIoModName,
    .class_name = u"ug_io_mod",
    .name_string_id = 404,
    .group_string_id = 0,
    .flags = CF_STRUCTURE_VIEW | CF_IO_MOD | CF_CONTAINER_OR_IO,
};
