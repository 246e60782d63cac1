#include "panel/gui_modules.h"

#include "panel/gui_converter_modules.h"
#include "panel/gui_param_modules.h"
#include "panel/gui_scaler_modules.h"

std::span<const kit::GuiModuleEntry> GuiSideModuleTypes() {
  static const kit::GuiModuleEntry kTable[] = {
      kit::GuiModuleEntryOf<ui_animation_scaler_db>(),
      kit::GuiModuleEntryOf<ui_bool_splitter>(),
      kit::GuiModuleEntryOf<ui_bools_to_enum>(),
      kit::GuiModuleEntryOf<ui_conv_enum_int_text>(),
      kit::GuiModuleEntryOf<ui_conv_int_text_enum>(),
      kit::GuiModuleEntryOf<ui_enum_to_bools>(),
      kit::GuiModuleEntryOf<ui_float_scaler>(),
      kit::GuiModuleEntryOf<ui_incrementor>(),
      kit::GuiModuleEntryOf<ui_incrementor2>(),
      kit::GuiModuleEntryOf<ui_param_enum_in_B>(),
      kit::GuiModuleEntryOf<ui_system_command>(),
      kit::GuiModuleEntryOf<ui_text_to_float>(),
      kit::GuiClassEntryOf<ui_control2>(),
  };
  return kTable;
}

void RegisterGuiSideModules(ModuleDatabase& registry) {
  kit::RegisterGuiModules(registry, GuiSideModuleTypes());
}

void RegisterGuiSideClasses(wv::ClassRegistry& classes) {
  kit::RegisterGuiModuleClasses(classes, GuiSideModuleTypes());
}
