#include "panel/panel_controls.h"

#include "panel/panel_box.h"

std::span<const kit::ControlEntry> PanelControlTypes() {
  static const kit::ControlEntry kTable[] = {
      kit::FactoryEntryOf<CPanelBoxWnd>(),
  };
  return kTable;
}

void RegisterPanelControls(ModuleDatabase& registry) {
  kit::RegisterControls(registry, PanelControlTypes());
}
