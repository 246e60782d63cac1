#include "modules/utility/ug_io_mod.h"

#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "modules/utility/utility_modules.h"

ug_io_mod::ug_io_mod() { flags |= UGF_IO_PASSTHROUGH | UGF_POLY_AGGREGATOR; }

// Pin declarations: the auto-duplicating, auto-renaming spare pin of the design (I/O pin,
// dynamic); it builds no run-time pin.
void ug_io_mod::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  pins.push_back(std::make_unique<InterfaceObject>(
      nullptr, VariableType::SampleBlockPointer, u"Spare", DR_IN, DT_AUDIO, u"0", u"", 0x8004C,
      u"Connection to modules outside (at higher level of structure)"));
}

int ug_io_mod::Open() {
  ug_base::Open();
  SetProcess(&ug_base::SleepProcess);
  PostEvent(clock, UET_UI_NOTIFY, 1, 0, 0, 0, true);
  return 0;
}

// Registration.
namespace {
ug_base* CreateUgIoMod() { return new ug_io_mod(); }
}  // namespace

void RegisterUgIoMod(ModuleDatabase& registry) {
  registry.RegisterModule(
      std::make_unique<Module_Info>(u"IO Mod", 404, 0, nullptr, &CreateUgIoMod, 0x106));
}
