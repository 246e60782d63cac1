// The design-side GUI modules' table: one row per module type (and ui_control2's class record),
// walked by RegisterGuiSideModules, RegisterGuiSideClasses and the table test
// (tests/panel/gui_modules_test.cpp). A GUI module type adds one row here
// (kit::GuiModuleEntryOf<T>()).
#pragma once

#include <span>

#include "panel/gui_module_kit.h"

std::span<const kit::GuiModuleEntry> GuiSideModuleTypes();

// The module types of the table (static records, no DSP factory); RegisterPanelControls runs it
// as part of the panel-side registration of the built-in types.
void RegisterGuiSideModules(ModuleDatabase& registry);
// The class records of the table; RegisterPanelClasses runs it.
void RegisterGuiSideClasses(wv::ClassRegistry& classes);
