/*
 * Lists the folder's control factories in one table and registers them, followed by the
 * design-side GUI modules.
 */
#include "panel/panel_controls.h"

#include "panel/control_group.h"
#include "panel/gui_modules.h"
#include "panel/panel_box.h"

std::span<const kit::ControlEntry> PanelControlTypes() {
  // Static, because the returned span only refers to these rows.
  static const kit::ControlEntry kTable[] = {
      kit::FactoryEntryOf<CPanelBoxWnd>(),
      kit::FactoryEntryOf<control_group_auto_size>(),
  };
  return kTable;
}

void RegisterPanelControls(ModuleDatabase& registry) {
  kit::RegisterControls(registry, PanelControlTypes());
  RegisterGuiSideModules(registry);
}
