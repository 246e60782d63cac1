// The module-authoring kit: what a run-time module type needs beyond ug_base, so that a new type
// touches its own two files and one line of its folder's registration table.
//
// - Pin helpers (AudioIn, FloatOut, EnumIn, MidiOut, ...) build the pin declarations of
//   ListInterface from a name, the member the pin is bound to (of the type the engine writes for
//   that datatype) and named IO_* flags; Default, Metadata and Notes add the optional texts.
// - ModuleType is the registration record with named fields (type id, class name, name and
//   group string ids, CF_* flags, design factory). Each type declares one as its static member
//   `kType`.
// - kit::Module<Derived, Base> supplies Create() and GetTypeName() from Derived and its kType.
// - RegisterType<T> registers T with a factory of its own and T's pins, which it lists from a
//   prototype of T itself: a type registered this way has its pins whatever the order of the
//   registrations. Entry<T>() is one row of a folder's registration table; RegisterTypes walks
//   the table (so do the tests).
//
// A module file keeps the same skeleton: pin ids, state, pin declarations, process functions,
// registration entry (the definition of kType, last in the .cpp). See docs/ARCHITECTURE.md,
// "Adding a module type".
//
// Everything here runs while types are registered or a graph is built, never on the audio
// thread. Registration makes and destroys one prototype module per type, so a module's
// constructor must not need an engine, a document or a sample rate.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/interface_object.h"
#include "engine/ug_base.h"

class CUG;
class Module_Info;
class ModuleDatabase;
class MpBlob;
class midi_output;

namespace kit {

// What ListInterface fills.
using PinList = std::vector<std::unique_ptr<InterfaceObject>>;
// The same signatures as the registry's factories (engine/module_registry.h).
using DesignFactory = CUG* (*)(Module_Info* info);
using DspFactory = ug_base* (*)();

// One pin declaration, turned into an InterfaceObject by Declare. The ids of a type's pins are
// their positions in the declaration, so declare them in the order of the type's PinId enum.
class Pin {
 public:
  Pin(std::u16string name, int direction, int datatype, VariableType variable_type, void* variable,
      float** buffer, int flags)
      : name_(std::move(name)),
        direction_(direction),
        datatype_(datatype),
        variable_type_(variable_type),
        variable_(variable),
        buffer_(buffer),
        flags_(flags) {}

  // The default value as text ("0", "5", "1"): what an unconnected input holds.
  Pin& Default(std::u16string text) {
    default_text_ = std::move(text);
    return *this;
  }
  // The metadata text: an enum list, a range text ("range 1,128", "100, 0, 10, 0"), or the file
  // extension of a pin flagged IO_FILENAME.
  Pin& Metadata(std::u16string text) {
    metadata_ = std::move(text);
    return *this;
  }
  // The help text shown for the pin.
  Pin& Notes(std::u16string text) {
    notes_ = std::move(text);
    return *this;
  }

  std::unique_ptr<InterfaceObject> Make() const;

 private:
  std::u16string name_;
  int direction_;
  int datatype_;
  VariableType variable_type_;
  void* variable_;
  float** buffer_;
  int flags_;
  std::u16string default_text_;
  std::u16string metadata_;
  std::u16string notes_;
};

// Audio pins are bound to a float pointer that Open points at the pin's sample block (null: the
// module reaches the block through its UPlug). An audio input without IO_LINEAR_INPUT is marked
// non-linear (IO_NON_LINEAR_AUDIO_IN) by the description itself.
Pin AudioIn(std::u16string name, float** buffer, int flags = 0);
Pin AudioOut(std::u16string name, float** buffer, int flags = 0);
// Value pins are bound to the member the engine writes the value into (null: the pin keeps a
// value of its own). A new value on an input reaches OnPlugStateChange with ST_STATIC after it
// has been written.
Pin FloatIn(std::u16string name, float* value, int flags = 0);
Pin FloatOut(std::u16string name, float* value, int flags = 0);
Pin DoubleIn(std::u16string name, double* value, int flags = 0);
Pin DoubleOut(std::u16string name, double* value, int flags = 0);
Pin IntIn(std::u16string name, std::int32_t* value, int flags = 0);
Pin IntOut(std::u16string name, std::int32_t* value, int flags = 0);
Pin BoolIn(std::u16string name, bool* value, int flags = 0);
Pin BoolOut(std::u16string name, bool* value, int flags = 0);
// An enum pin holds a 16-bit index into its list ("Sine, Saw, Ramp", "All=-1,1,2", "range 0,127",
// or "{AUTO}").
Pin EnumIn(std::u16string name, std::int16_t* value, std::u16string list, int flags = 0);
Pin EnumOut(std::u16string name, std::int16_t* value, std::u16string list, int flags = 0);
Pin TextIn(std::u16string name, std::u16string* value, int flags = 0);
Pin TextOut(std::u16string name, std::u16string* value, int flags = 0);
Pin BlobIn(std::u16string name, MpBlob* value, int flags = 0);
Pin BlobOut(std::u16string name, MpBlob* value, int flags = 0);
// MIDI reaches the module as UET_EVENT_MIDI events in HandleEvent: the input binds no member.
Pin MidiIn(std::u16string name, int flags = 0);
Pin MidiOut(std::u16string name, midi_output* out, int flags = 0);

// Appends the pins in order; ListInterface overrides call it once (after the base's own pins
// when the base declares some).
void Declare(PinList& pins, std::initializer_list<Pin> declared);

// The registration record of a module type.
struct ModuleType {
  const char16_t* id = nullptr;            // the id stored designs use: "Float Adder2"
  const char16_t* class_name = nullptr;    // what GetTypeName answers: "ug_adder2"
  int name_string_id = 0;                  // 0: no display name
  int group_string_id = 0;                 // 0: no group
  int flags = 0;                           // CF_* flags; registration adds CF_BUILT_IN_PINS
  DesignFactory design_factory = nullptr;  // null: the plain design object
};

// The state a module's outputs take from all its inputs: ST_RUN while any input streams, else
// ST_STATIC. Inside OnPlugStateChange the reporting input reads the state it reports and every
// other input ST_RUN while it streams (ST_STOP while it holds), so the reporting input's state
// alone would freeze an output that another input still streams. Audio thread.
state_type InputsState(const ug_base& module) noexcept;

// The base of a module type: Derived's own Create() and GetTypeName(). Base is ug_base or a
// module base (ug_control, ug_adder2, ...); its constructors are inherited. Derived declares
// `static const kit::ModuleType kType;`, also when its base is another module type (else it would
// register under its base's id, which the registry reports as registered twice). A type that
// must complete its clones (the voice monitor) overrides Create itself.
template <typename Derived, typename Base = ug_base>
class Module : public Base {
 public:
  using Base::Base;

  std::unique_ptr<ug_base> Create() const override { return std::make_unique<Derived>(); }
  std::u16string GetTypeName() const override { return Derived::kType.class_name; }

 protected:
  // What the outputs stream from all the inputs (kit::InputsState): the state an
  // OnPlugStateChange gives its outputs, unless the type decides otherwise (a held 0 into a
  // product holds the output while the other input streams).
  state_type InputsState() const noexcept { return kit::InputsState(*this); }
};

namespace detail {
// Registers a record of `type` with the pins `declared`; false when the registry refused it.
bool Register(ModuleDatabase& registry, const ModuleType& type, DspFactory factory,
              PinList declared);

template <typename T>
ug_base* NewModule() {
  return new T();  // the registry's factory contract: the caller owns the module
}

template <typename T>
concept HasModuleType = requires {
  { T::kType } -> std::convertible_to<const ModuleType&>;
};
}  // namespace detail

// Registers T: its kType, a factory making a T, and the pins a prototype T declares.
template <typename T>
bool RegisterType(ModuleDatabase& registry) {
  static_assert(detail::HasModuleType<T>,
                "a module type declares static const kit::ModuleType kType");
  PinList pins;
  std::make_unique<T>()->ListInterface(pins);
  return detail::Register(registry, T::kType, &detail::NewModule<T>, std::move(pins));
}

// One row of a folder's registration table.
struct TypeEntry {
  const ModuleType* type;
  bool (*register_type)(ModuleDatabase& registry);
};

template <typename T>
constexpr TypeEntry Entry() {
  return {&T::kType, &RegisterType<T>};
}

// Registers every type of the table, in table order.
void RegisterTypes(ModuleDatabase& registry, std::span<const TypeEntry> table);

}  // namespace kit
