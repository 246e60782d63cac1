/*
 * Turns table rows into registry entries: a control row gives a whole declaration or just a GUI
 * factory, and a design row gives factories for its module ids and a class record. The tables are
 * only read.
 */
#include "panel/control_kit.h"

#include <memory>
#include <string>
#include <type_traits>

#include "engine/module_registry.h"
#include "platform/archive/class_record.h"

// Rows hand their factory to the registry unconverted, so the kit's own spelling of this signature
// must stay the same type.
static_assert(std::is_same_v<kit::GuiFactory, ::GuiFactory>);

namespace kit {

bool RegisterControl(ModuleDatabase& registry, const ControlEntry& entry) {
  if (entry.type == nullptr || entry.type->id == nullptr) return false;
  if (entry.factory_only) return registry.AddGuiFactory(entry.type->id, entry.factory);
  std::vector<std::unique_ptr<InterfaceObject>> pins;
  pins.reserve(entry.type->gui_pins.size());
  // Each call makes new pin objects, which the registry then takes over.
  for (const Pin& pin : entry.type->gui_pins) pins.push_back(pin.Make());
  // A type without display text is registered with its id as the text.
  const char16_t* text = entry.type->display_text;
  return registry.RegisterGuiDeclarations(
      entry.type->id,
      text != nullptr ? std::u16string_view(text) : std::u16string_view(entry.type->id),
      entry.type->flags, std::move(pins), entry.factory);
}

void RegisterControls(ModuleDatabase& registry, std::span<const ControlEntry> table) {
  for (const ControlEntry& entry : table) RegisterControl(registry, entry);
}

int RegisterDesignFactories(ModuleDatabase& registry, std::span<const DesignEntry> table) {
  int set = 0;
  for (const DesignEntry& entry : table) {
    for (const char16_t* id : entry.module_ids) {
      // Null ids and refused ids are not counted.
      if (id != nullptr && registry.SetDesignFactory(id, entry.factory)) ++set;
    }
  }
  return set;
}

void RegisterDesignClasses(wv::ClassRegistry& classes, std::span<const DesignEntry> table) {
  for (const DesignEntry& entry : table) {
    if (entry.class_record != nullptr) classes.Register(entry.class_record());
  }
}

}  // namespace kit
