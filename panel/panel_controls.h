// The panel folder's control types: one registration table, walked by RegisterPanelControls and
// by the registration-table test (tests/panel/control_kit_test.cpp). A control type of this folder
// adds one row here (kit::ControlEntryOf<T>(), or kit::FactoryEntryOf<T>() for an id whose record
// a lower layer registers).
#pragma once

#include <span>

#include "panel/control_kit.h"

class ModuleDatabase;

std::span<const kit::ControlEntry> PanelControlTypes();

// Registers the table into `registry`, then the design-side GUI modules (panel/gui_modules.h). The
// shell installs it as the panel-side registration of the built-in module types
// (BuiltInRegistrationLayers::panel_side).
void RegisterPanelControls(ModuleDatabase& registry);
