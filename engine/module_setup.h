// What module set-up, wiring and cloning (ug_base_setup.cpp) ask of the layers around a run-time
// module, as small interfaces: the container that owns it (IModuleContainer, implemented by the
// containers), the design object it is built from (IDesignModuleSource, implemented by the
// design layer) and the adders that take several wires into one input (IMultiInputModule).
//
// Everything here runs while the engine is built, before any module is opened; never on the
// audio thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class connector;
class IModuleDesignObject;
class IWvAudioMaster;
class Module_Info;
class UPlug;
class ug_base;

// The registered names of the adders a container inserts.
inline constexpr char16_t kFloatAdderName[] = u"Float Adder2";
inline constexpr char16_t kMidiAdderName[] = u"MIDI Adder2";
inline constexpr char16_t kVoiceMuteName[] = u"WV Voice Mute";

// A module one of whose inputs takes any number of wires itself (the adders).
class IMultiInputModule {
 public:
  virtual ~IMultiInputModule() = default;
  // Wires one more source into the multi-input; null when it cannot take one.
  virtual connector* AddSource(UPlug* source) = 0;
};

// The container of a module, as wiring sees it: found as the module's parent.
class IModuleContainer {
 public:
  virtual ~IModuleContainer() = default;
  // Makes a module of a registered type, owned by this container (in the voice being built),
  // with the container's engine and the container as parent, set up from its registration
  // record (ug_base::SetupFromModuleInfo). Null when no type of that name is registered.
  virtual ug_base* CreateModule(std::u16string_view type_id) = 0;
  // The note receiver of the container's first voice; null when there is none.
  virtual ug_base* GetFirstNoteReceiver() = 0;
  // "Float Adder2" for DT_AUDIO, "MIDI Adder2" for DT_MIDI; null for any other datatype or when
  // the type is not registered.
  ug_base* CreateAdder(int datatype);
};

// The container of a module (its parent, when that is a container); null otherwise.
IModuleContainer* FindContainer(const ug_base* module);

// One pin of a design object, in design order.
struct DesignPinInfo {
  int id = -1;
  int direction = 0;
  int datatype = 0;
  bool gui_pin = false;  // a panel pin: no run-time pin unless it is a parameter pin
  bool gui_parameter_pin = false;
  bool auto_duplicate = false;  // auto-duplicating, or carrying the design flag 0x40
  bool spare = false;           // the spare pin of an auto-duplicating set
  bool uses_own_value = false;  // not wired: its default applies
  bool host_connected = false;  // its value comes from a host control
  std::u16string default_text;
};

// The design object a run-time module is built from.
class IDesignModuleSource {
 public:
  virtual ~IDesignModuleSource() = default;
  virtual IModuleDesignObject* GetDesignObject() = 0;
  // The engine of the design's application.
  virtual IWvAudioMaster* GetAudioMaster() = 0;
  virtual const Module_Info* GetModuleInfo() = 0;
  virtual bool GetAppliedSelection() = 0;
  virtual std::vector<DesignPinInfo> GetDesignPins() = 0;
};

// Maps a module of voice 0 to its counterpart in the voice being built; modules that are not
// polyphonic are absent and stand for themselves.
using CloneLookup = std::unordered_map<const ug_base*, ug_base*>;
