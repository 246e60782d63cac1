/*
 * Describes a module type's pins and enters module types into the engine's registry. Each pin
 * function returns a Pin by value that ties a name, direction and datatype to the address of a
 * module's variable or block pointer. Declare turns such Pins into heap-allocated
 * InterfaceObjects, and detail::Register moves a finished list into the Module_Info it hands to
 * the ModuleDatabase. RegisterTypes drives this from a table, one callback per entry.
 */
#include "kit/module_kit.h"

#include <type_traits>

#include "engine/module_registry.h"
#include "engine/uplug.h"

// Register passes both factories on to Module_Info unconverted, so a kit alias that drifts from
// the engine's type stops the build here.
static_assert(std::is_same_v<kit::DesignFactory, ::DesignFactory>);
static_assert(std::is_same_v<kit::DspFactory, ::DspFactory>);

namespace kit {

// Const, so that Declare can call it on the read-only elements of an initializer list; every call
// makes a new object, owned by the caller.
std::unique_ptr<InterfaceObject> Pin::Make() const {
  return std::make_unique<InterfaceObject>(variable_, variable_type_, name_, direction_, datatype_,
                                           default_text_, metadata_, flags_, notes_, buffer_);
}

// One running input is enough: inputs in the states static, run, static give ST_RUN at the second.
// Outputs don't count, and a module without inputs gives ST_STATIC.
state_type InputsState(const ug_base& module) noexcept {
  for (int i = 0; i < module.GetPlugCount(); ++i) {
    const UPlug* plug = module.GetPlug(i);
    if (plug->direction == DR_IN && plug->state == ST_RUN) return ST_RUN;
  }
  return ST_STATIC;
}

// Takes the address of the module's block pointer, not of samples, because the engine repoints
// that member. It goes in as the buffer, and the variable stays null; value pins do the reverse.
Pin AudioIn(std::u16string name, float** buffer, int flags) {
  return Pin(std::move(name), DR_IN, DT_AUDIO, VariableType::SampleBlockPointer, nullptr, buffer,
             flags);
}
Pin AudioOut(std::u16string name, float** buffer, int flags) {
  return Pin(std::move(name), DR_OUT, DT_AUDIO, VariableType::SampleBlockPointer, nullptr, buffer,
             flags);
}
Pin FloatIn(std::u16string name, float* value, int flags) {
  return Pin(std::move(name), DR_IN, DT_FLOAT, VariableType::Float, value, nullptr, flags);
}
Pin FloatOut(std::u16string name, float* value, int flags) {
  return Pin(std::move(name), DR_OUT, DT_FLOAT, VariableType::Float, value, nullptr, flags);
}
Pin DoubleIn(std::u16string name, double* value, int flags) {
  return Pin(std::move(name), DR_IN, DT_DOUBLE, VariableType::Double, value, nullptr, flags);
}
Pin DoubleOut(std::u16string name, double* value, int flags) {
  return Pin(std::move(name), DR_OUT, DT_DOUBLE, VariableType::Double, value, nullptr, flags);
}
Pin IntIn(std::u16string name, std::int32_t* value, int flags) {
  return Pin(std::move(name), DR_IN, DT_INT, VariableType::Int, value, nullptr, flags);
}
Pin IntOut(std::u16string name, std::int32_t* value, int flags) {
  return Pin(std::move(name), DR_OUT, DT_INT, VariableType::Int, value, nullptr, flags);
}
Pin BoolIn(std::u16string name, bool* value, int flags) {
  return Pin(std::move(name), DR_IN, DT_BOOL, VariableType::Bool, value, nullptr, flags);
}
Pin BoolOut(std::u16string name, bool* value, int flags) {
  return Pin(std::move(name), DR_OUT, DT_BOOL, VariableType::Bool, value, nullptr, flags);
}
// The list travels as the pin's metadata, which the constructor doesn't take, hence the named Pin.
Pin EnumIn(std::u16string name, std::int16_t* value, std::u16string list, int flags) {
  Pin pin(std::move(name), DR_IN, DT_ENUM, VariableType::Int16, value, nullptr, flags);
  pin.Metadata(std::move(list));
  return pin;
}
Pin EnumOut(std::u16string name, std::int16_t* value, std::u16string list, int flags) {
  Pin pin(std::move(name), DR_OUT, DT_ENUM, VariableType::Int16, value, nullptr, flags);
  pin.Metadata(std::move(list));
  return pin;
}
Pin TextIn(std::u16string name, std::u16string* value, int flags) {
  return Pin(std::move(name), DR_IN, DT_TEXT, VariableType::Text, value, nullptr, flags);
}
Pin TextOut(std::u16string name, std::u16string* value, int flags) {
  return Pin(std::move(name), DR_OUT, DT_TEXT, VariableType::Text, value, nullptr, flags);
}
// VariableType::Other names no concrete type; only DT_BLOB marks the pin as a blob.
Pin BlobIn(std::u16string name, MpBlob* value, int flags) {
  return Pin(std::move(name), DR_IN, DT_BLOB, VariableType::Other, value, nullptr, flags);
}
Pin BlobOut(std::u16string name, MpBlob* value, int flags) {
  return Pin(std::move(name), DR_OUT, DT_BLOB, VariableType::Other, value, nullptr, flags);
}
// Has neither variable nor buffer, unlike MidiOut, which carries its midi_output object.
Pin MidiIn(std::u16string name, int flags) {
  return Pin(std::move(name), DR_IN, DT_MIDI, VariableType::MidiInput, nullptr, nullptr, flags);
}
Pin MidiOut(std::u16string name, midi_output* out, int flags) {
  return Pin(std::move(name), DR_OUT, DT_MIDI, VariableType::MidiOutput, out, nullptr, flags);
}

// Appends in the order declared, after pins already in the list.
void Declare(PinList& pins, std::initializer_list<Pin> declared) {
  pins.reserve(pins.size() + declared.size());
  for (const Pin& pin : declared) pins.push_back(pin.Make());
}

namespace detail {

// A null id becomes an empty string, since a std::u16string must not be built from a null pointer.
bool Register(ModuleDatabase& registry, const ModuleType& type, DspFactory factory,
              PinList declared) {
  return registry.RegisterModule(std::make_unique<Module_Info>(
      type.id != nullptr ? std::u16string(type.id) : std::u16string(), type.name_string_id,
      type.group_string_id, type.design_factory, factory, type.flags, std::move(declared)));
}

}  // namespace detail

// Registers in table order; an empty table does nothing.
void RegisterTypes(ModuleDatabase& registry, std::span<const TypeEntry> table) {
  for (const TypeEntry& entry : table) entry.register_type(registry);
}

}  // namespace kit
