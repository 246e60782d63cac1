// The kit of the design-side GUI modules: module types whose whole job happens in their design
// object, in the change callbacks of its has_features part, with no run-time module. A module of
// this kind is its pins, its members and its callbacks:
//
// - GuiModuleType is the registration record: the stored id, the class name a stored design
//   names the design object by, the name and group string ids, the flags (CF_STRUCTURE_VIEW) and
//   the fixed pin table (PinDescriptionEntry rows, every one a GUI pin, 0x400). It registers as a
//   static record of the first form: the registry marks each GUI pin an older-SDK pin, so every
//   plug of the module gets the older-SDK layer, whose GUI value or observer the module answers.
// - GuiModule<Derived, Base> supplies the design factory, the class record (schema 1, base
//   Base's) and GetGuiPinVariable: the module binds each fixed pin to its member in its
//   constructor (BindPin), and the plug layer asks for it when it makes the plug's GUI feature.
//   Pins the module leaves unbound (added, duplicated or dynamic plugs) get a value or observer
//   that the layer makes itself, owned by the module's has_features part.
// - Publish (the module's own value: every watcher is told, the module's own OnFeatureChanged
//   does not run) and WriteBack (through an observer: the source and every other watcher are
//   told, the observer is not) are the two ways such a module writes; Reentry guards a callback
//   that writes values which call it back.
// - GuiModuleEntryOf<T>() is a row of a folder's table; RegisterGuiModules and
//   RegisterGuiModuleClasses walk it (so does the table test).
//
// The modules are inert in the engine: they have no DSP factory, so the graph build makes nothing
// for them. GUI thread only; registration runs once before the first design is read.
#pragma once

#include <map>
#include <span>

#include "document/doc_ob.h"
#include "document/plug_layers.h"
#include "document/ug.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "platform/archive/class_record.h"
#include "values/control.h"
#include "values/variable.h"

namespace wv {
class ClassRegistry;
}

namespace kit {

// The flag every pin of a GUI module's table carries.
constexpr int kGuiPin = IO_UI_COMMUNICATION;

// The string-table ids of the groups GUI modules are listed under.
constexpr int kGuiModulesGroup = 131;   // "GUI Modules"
constexpr int kGuiControlsGroup = 144;  // "GUI Controls"
constexpr int kSpecialGroup = 32829;    // "Special"

struct GuiModuleType {
  const char* id = nullptr;          // the id stored designs use: "UiFloatScaler"
  const char* class_name = nullptr;  // the design object's class: "ui_float_scaler"
  int name_string_id = 0;
  int group_string_id = 0;
  int flags = CF_STRUCTURE_VIEW;
  std::span<const PinDescriptionEntry> pins{};
};

// The class record of a GUI module type: schema 1, not versionable. Made by a function of its own
// translation unit so that every unit instantiating a module's RuntimeClass initialises its record
// alike, at first use. Built in place, a unit that sees the module's kType could make the record a
// constant while one that does not fills the name in at run time, and the linker may pair the
// first unit's function with the second unit's variable: a record with no name.
wv::ClassRecord GuiModuleClassRecord(const GuiModuleType& type, const wv::ClassRecord& base,
                                     std::unique_ptr<wv::Serializable> (*create)());

// *publish*: the module's own value takes `value`; every watcher hears it, the module's own
// OnFeatureChanged does not run.
template <typename T, typename M, typename V>
void Publish(variable_base<T, M>& value, const V& v) {
  value.SetValueAndNotifyAll(static_cast<T>(v));
}

// *write back*: the watched value takes `value` with `observer` as the sender; the source and
// every other watcher hear it, `observer` does not.
template <typename T, typename M, typename V>
void WriteBack(control_std<T, M>& observer, const V& v) {
  observer.SetValue(static_cast<T>(v));
}

// A re-entrancy guard: `if (busy_) return; Reentry reentry(busy_);` sets the flag for the scope.
class Reentry {
 public:
  explicit Reentry(bool& busy) : busy_(busy) { busy_ = true; }
  Reentry(const Reentry&) = delete;
  Reentry& operator=(const Reentry&) = delete;
  ~Reentry() { busy_ = false; }

 private:
  bool& busy_;
};

// The design-side pin table of a module: pin id to the member behind it.
class GuiPinMembers {
 public:
  void Bind(int pin_id, generic_feature& value) { members_[pin_id] = {&value, nullptr}; }
  void Bind(int pin_id, generic_control& observer) { members_[pin_id] = {nullptr, &observer}; }
  // Stores the member of `pin_id` in the layer: a value in its value slot, an observer in its
  // observer slot. Any other id, or a layer that is no older-SDK layer, is left untouched.
  void Answer(int pin_id, IPlugDescriptionDecorator* layer) const {
    auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(layer);
    auto found = members_.find(pin_id);
    if (sdk2 == nullptr || found == members_.end()) return;
    if (found->second.value != nullptr) sdk2->SetGuiValue(found->second.value);
    if (found->second.observer != nullptr) sdk2->SetGuiControl(found->second.observer);
  }

 private:
  struct Member {
    generic_feature* value;
    generic_control* observer;
  };
  std::map<int, Member> members_;
};

// The base of a design-side GUI module. Derived declares `static const kit::GuiModuleType kType;`
// and binds its members to its pin ids in its constructor. Base is CUG or a CUG subclass
// (CControl); its constructors are inherited.
namespace detail {
// Every older-SDK layer of the module's plugs drops the module's members (see ~GuiModule).
void ForgetModuleMembers(CUG& module);
}  // namespace detail

template <typename Derived, typename Base = CUG>
class GuiModule : public Base {
 public:
  using Base::Base;
  // Runs after Derived's members are gone and before the plugs go with the CUG part, whose
  // removal still asks the plugs' GUI values: the layers must not point at the members then.
  ~GuiModule() override { detail::ForgetModuleMembers(*this); }

  // The design factory of the type's record.
  static CUG* Create(Module_Info* info) { return new Derived(info); }
  static const wv::ClassRecord& RuntimeClass() {
    static const wv::ClassRecord record =
        GuiModuleClassRecord(Derived::kType, Base::RuntimeClass(), &MakeDesignObject<Derived>);
    return record;
  }
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void GetGuiPinVariable(int pin_id, IPlugDescriptionDecorator* layer) override {
    members_.Answer(pin_id, layer);
  }

 protected:
  template <typename Member>
  void BindPin(int pin_id, Member& member) {
    members_.Bind(pin_id, member);
  }

 private:
  GuiPinMembers members_;
};

// One row of a folder's GUI-module table: the record (null for a class that registers no module
// type of its own, such as ui_control2) and the class record.
struct GuiModuleEntry {
  const GuiModuleType* type;
  const wv::ClassRecord& (*class_record)();
  DesignFactory design_factory;
};

namespace detail {
template <typename T>
concept HasGuiModuleType = requires {
  { T::kType } -> std::convertible_to<const GuiModuleType&>;
};
}  // namespace detail

template <typename T>
GuiModuleEntry GuiModuleEntryOf() {
  static_assert(detail::HasGuiModuleType<T>,
                "a GUI module declares static const kit::GuiModuleType kType");
  return {&T::kType, &T::RuntimeClass, &T::Create};
}
// A class with a class record and no module type of its own.
template <typename T>
GuiModuleEntry GuiClassEntryOf() {
  return {nullptr, &T::RuntimeClass, nullptr};
}

// Registers the module types of the table (static records of the first form, no DSP factory).
void RegisterGuiModules(ModuleDatabase& registry, std::span<const GuiModuleEntry> table);
// Registers the class records of the table.
void RegisterGuiModuleClasses(wv::ClassRegistry& classes, std::span<const GuiModuleEntry> table);

}  // namespace kit
