// The control-authoring kit: what a panel control type needs beyond its panel-object base, so
// that a new control type touches its own two files and one row of its folder's registration
// table (panel/ now, controls/ next), as kit/module_kit.h does for run-time module types.
//
// - ControlType is the registration record with named fields: the type id, the display text
//   ("Group/Name"), CF_* flags by name, and the GUI pins declared with the module kit's pin
//   helpers (kit::TextIn, kit::BoolOut, ...; GUI pins bind no member, so they pass null). Each
//   control type declares one as its static member `kType`.
// - kit::Control<Derived, Base> supplies the panel-object factory (Create) from Derived.
// - ControlEntryOf<T>() is the row that registers T's whole record and factory;
//   FactoryEntryOf<T>() is the row for an id whose record (pins, flags, texts) a lower layer
//   registers ("Container", "Panel Group2", the image controls): it adds only the factory, and
//   keeps what was registered below it whichever registration runs first.
// - RegisterControls walks a folder's table; so does the registration-table test.
//
// Registration runs once, before panels are built, on the thread that registers module types.
// See docs/ARCHITECTURE.md, "Adding a control type".
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "kit/module_kit.h"
#include "panel/paint_object.h"

class CUG;
class Module_Info;
class ModuleDatabase;
namespace wv {
class ClassRegistry;
struct ClassRecord;
}  // namespace wv

namespace kit {

// The registry's GUI factory signature (engine/module_registry.h): the caller owns the object.
using GuiFactory = CVisualOb* (*)(Module_Info* info);

struct ControlType {
  const char16_t* id = nullptr;            // the id stored designs use: "Panel Group2"
  const char16_t* display_text = nullptr;  // "Controls/Panel Group2": group, '/', name
  int flags = 0;                           // CF_PANEL_VIEW, CF_STRUCTURE_VIEW, ...
  std::vector<Pin> gui_pins{};             // GUI pin i is declaration i
};

// The base of a control type: Derived's panel-object factory. Base is the panel-object base
// (CPaintObject, a layout group, a window control ...); its constructors are inherited.
template <typename Derived, typename Base = CPaintObject>
class Control : public Base {
 public:
  using Base::Base;
  // Makes the control's panel object with its default constructor.
  static CVisualOb* Create(Module_Info*) { return new Derived(); }
};

// One row of a folder's control table.
struct ControlEntry {
  const ControlType* type;
  GuiFactory factory;
  bool factory_only;  // the record comes from a lower layer; the row adds the factory
};

namespace detail {
template <typename T>
concept HasControlType = requires {
  { T::kType } -> std::convertible_to<const ControlType&>;
  { T::Create(nullptr) } -> std::convertible_to<CVisualOb*>;
};
}  // namespace detail

template <typename T>
ControlEntry ControlEntryOf() {
  static_assert(detail::HasControlType<T>,
                "a control type declares static const kit::ControlType kType and Create");
  return {&T::kType, &T::Create, false};
}

template <typename T>
ControlEntry FactoryEntryOf() {
  static_assert(detail::HasControlType<T>,
                "a control type declares static const kit::ControlType kType and Create");
  return {&T::kType, &T::Create, true};
}

// One row of a folder's design-object table: a design class (a design object that paints its own
// panel object, a module's design object), its class record (what stored designs name), and the
// module types it is the design object of (their design factory; none: a class record only, a
// base that designs may still name).
struct DesignEntry {
  const wv::ClassRecord& (*class_record)();
  DesignFactory factory;
  std::vector<const char16_t*> module_ids;
};

template <typename T>
CUG* MakeDesignObjectFor(Module_Info* type) {
  return new T(type);
}

// The row of design class T, the design object of `module_ids`. T declares RuntimeClass() and
// a constructor from the module's Module_Info (null when made while loading).
template <typename T>
DesignEntry DesignEntryOf(std::initializer_list<const char16_t*> module_ids = {}) {
  return {&T::RuntimeClass, &MakeDesignObjectFor<T>, std::vector<const char16_t*>(module_ids)};
}

// The design factories of a table: each module id of each row gets its row's factory. The module
// types must be registered already (after the module folders' registration); an id the registry
// does not hold is skipped. Answers how many ids got a factory.
int RegisterDesignFactories(ModuleDatabase& registry, std::span<const DesignEntry> table);
// The class records of a table.
void RegisterDesignClasses(wv::ClassRegistry& classes, std::span<const DesignEntry> table);

// Registers one row: the whole record with its GUI pins and factory, or only the factory; false
// when the registry refused it (no id).
bool RegisterControl(ModuleDatabase& registry, const ControlEntry& entry);
// Registers every row of a table, in table order.
void RegisterControls(ModuleDatabase& registry, std::span<const ControlEntry> table);

}  // namespace kit
