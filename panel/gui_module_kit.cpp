/*
 * Walks tables of GUI module entries to register their module types and class records, and
 * detaches a module's members from its plugs' layers when the module is destroyed.
 */
#include "panel/gui_module_kit.h"

#include "document/plug.h"
#include "platform/archive/class_record.h"

namespace kit {

namespace detail {

void ForgetModuleMembers(CUG& module) {
  for (int i = 0; i < module.GetPlugCount(); ++i) {
    auto* plug = dynamic_cast<CPlug4*>(module.GetPlug(i));
    if (plug == nullptr) continue;
    // A plug can carry several layers, so the whole chain is searched.
    for (IPlugDescriptionDecorator* layer = plug->FirstLayer(); layer != nullptr;
         layer = layer->GetNext()) {
      if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(layer)) sdk2->ForgetModuleMembers();
    }
  }
}

}  // namespace detail

wv::ClassRecord GuiModuleClassRecord(const GuiModuleType& type, const wv::ClassRecord& base,
                                     std::unique_ptr<wv::Serializable> (*create)()) {
  // The base record is kept by address and must outlive this one.
  return {type.class_name, 1, false, &base, create};
}

void RegisterGuiModules(ModuleDatabase& registry, std::span<const GuiModuleEntry> table) {
  for (const GuiModuleEntry& entry : table) {
    if (entry.type == nullptr) continue;
    const GuiModuleType& type = *entry.type;
    registry.RegisterStaticModule(StaticModuleInfo{
        0, type.id, type.name_string_id, type.group_string_id, entry.design_factory, nullptr,
        type.flags, type.pins.data(), static_cast<int>(type.pins.size())});
  }
}

void RegisterGuiModuleClasses(wv::ClassRegistry& classes, std::span<const GuiModuleEntry> table) {
  // Entries with a null type are not skipped here, as they still have a class record.
  for (const GuiModuleEntry& entry : table) classes.Register(entry.class_record());
}

}  // namespace kit
