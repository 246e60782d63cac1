// The shared vocabulary of pins and parameters (datatypes, directions, pin flags, parameter
// fields) and InterfaceObject, the description of one pin or parameter of a module type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/plug_description.h"
#include "platform/archive/class_record.h"

enum PinDatatype : int {
  DT_ENUM = 0,    // 16-bit index into an enum list
  DT_TEXT = 1,    // wide text
  DT_MIDI = 2,    // MIDI bytes
  DT_DOUBLE = 3,  // 64-bit floating point
  DT_BOOL = 4,
  DT_AUDIO = 5,  // a stream of floats, one sample block per sub-block (1.0 = 10 V)
  DT_FLOAT = 6,
  DT_INT = 8,
  DT_BLOB = 10,  // byte string
};

// True for the codes that occur (7 and 9 do not).
constexpr bool IsKnownDatatype(int datatype) {
  return datatype == DT_ENUM || datatype == DT_TEXT || datatype == DT_MIDI ||
         datatype == DT_DOUBLE || datatype == DT_BOOL || datatype == DT_AUDIO ||
         datatype == DT_FLOAT || datatype == DT_INT || datatype == DT_BLOB;
}

enum PinDirection : int { DR_IN = 0, DR_OUT = 1 };

// Pin flag word; the quoted names in comments are the module-XML attribute names.
enum PinFlags : std::uint32_t {
  IO_NON_LINEAR_AUDIO_IN = 0x1,    // set on audio inputs not declared linear
  IO_IGNORE_PATCH_CHANGE = 0x2,    // "ignorePatchChange"
  IO_RENAME = 0x4,                 // "autoRename"
  IO_AUTODUPLICATE = 0x8,          // "autoDuplicate"; no run-time pin
  IO_FILENAME = 0x10,              // "isFilename"; metadata is the file extension
  IO_EDITABLE_OUTPUT = 0x20,       // an output whose value may be edited on the design object
  IO_DYNAMIC = 0x40,               // spare pin of containers and I/O modules; no run-time pin
  IO_MULTI_INPUT = 0x80,           // input accepting any number of wires
  IO_PRIVATE = 0x100,              // "private"
  IO_LINEAR_INPUT = 0x200,         // "linearInput"
  IO_UI_COMMUNICATION = 0x400,     // GUI pin
  IO_AUTO_ENUM_LIST = 0x800,       // GUI enum pin whose list is supplied automatically
  IO_CONTAINER_SHOWN = 0x1000,     // shown only while the owning container allows it
  IO_HIDE_PIN = 0x2000,            // "noAutomation"; also hides the pin
  IO_NO_ENUM_TEST = 0x4000,        // connection rules skip the enum-list test
  IO_PARAMETER_SCREEN = 0x8000,    // parameter pin of the other side
  IO_PATCH_STORE = 0x10000,        // bound to a patch parameter
  IO_PRIVATE_PARAMETER = 0x20000,  // the bound parameter is private
  IO_MINIMISED = 0x40000,          // "isMinimised"
  IO_IO_PIN = 0x80000,             // container pin with a partner on the I/O module
  IO_OLD_STYLE_SDK = 0x100000,     // older-SDK pin
  IO_HOST_CONTROL = 0x200000,      // "hostConnect"
  IO_POLYPHONIC = 0x400000,        // "isPolyphonic"
  IO_POLYPHONIC_GATE = 0x800000,   // "isPolyphonicGate"
  IO_PERSISTENT = 0x1000000,       // parameter values stored with the programs
  IO_AUTOCONFIGURE_PARAMETER = 0x2000000,  // "autoConfigureParameter"
  IO_PASS_TO_RUNTIME = 0x4000000,          // becomes the run-time pin's flag 0x200
};

// Which facet of a patch parameter a pin is bound to.
enum ParameterField : int {
  FT_VALUE = 0,
  FT_SHORT_NAME = 1,
  FT_LONG_NAME = 2,
  FT_MENU_ITEMS = 3,
  FT_MENU_SELECTION = 4,
  FT_RANGE_LO = 5,
  FT_RANGE_HI = 6,
  FT_ENUM_LIST = 7,
  FT_FILE_EXTENSION = 8,
  FT_IGNORE_PROGRAM_CHANGE = 9,
  FT_PRIVATE = 10,
  FT_AUTOMATION = 11,
  FT_AUTOMATION_SYSEX = 12,
  FT_DEFAULT = 13,
  FT_GRAB = 14,
  FT_NORMALIZED = 15,
  FT_FIELD_16 = 16,
};

// The fixed datatype of a field; -1 where it is the parameter's own or the field is unknown.
int ParameterFieldDatatype(int field);
// The fixed size in bytes of a field; -1 where it varies or the field is unknown.
int ParameterFieldSize(int field);
// The module-XML name of a field ("Value", "ShortName", ...); empty for unnamed or unknown fields.
const char16_t* ParameterFieldName(int field);

// The types a pin's bound variable may have, standing in for a run-time type record.
enum class VariableType {
  SampleBlockPointer,
  SampleBlock,
  UInt16,
  Int16,
  Float,
  Double,
  DoublePointer,
  TextPointer,
  Text,
  MidiInput,
  MidiOutput,
  Bool,
  // Types pins cannot carry directly.
  Int,
  FloatPointer,
  BoolPointer,
  Other,
};

// One entry of a module type's static pin table.
struct PinDescriptionEntry {
  const char16_t* name;
  int direction;
  int datatype;
  const char16_t* default_text;
  const char16_t* metadata;
  int flags;
  const char16_t* notes;  // "{FT_SHORT_NAME}" or "{FT_ENUM_LIST}" bind the pin to that field
};

// A pin record of a module-XML description, as the module-XML reader fills it.
struct XmlPinRecord {
  int direction = DR_IN;
  int datatype = DT_FLOAT;
  std::u16string name;
  std::u16string default_text;
  std::u16string metadata;
  int flags = 0;
  std::u16string host_connect;
  std::u16string notes;  // the pin's help text
};

// The longest name a module record keeps (a module's id, a pin's name or host-connect name), in
// UTF-16 code units: what module libraries give (the older interface hands a module's id and name
// in 100-byte buffers, 99 characters and the terminator; module XML is held to the same). A
// stored design's longer one is cut (CutStoredName), and that is said once a design's load.
inline constexpr std::size_t kMaxStoredNameLength = 99;
// `text` cut to kMaxStoredNameLength code units, a surrogate pair kept whole or not at all; a
// text that was cut is reported once a design's load (wv::ShowMessageOncePerKind).
std::u16string CutStoredName(std::u16string text);

// Serialisable as class "InterfaceObject", schema 1. Descriptions are built once and then only
// read; a registry's descriptions are shared read-only by every thread.
//
// It is also the innermost layer of every design-time plug's description chain: its layer
// answers come from its flag word and fields and from the plug asked about. It never changes for
// one plug: setting a value, name or id adds a decorator layer to that plug instead.
class InterfaceObject : public wv::Serializable, public CompletePlugDescription {
 public:
  // Declaration by a run-time module in its ListInterface.
  InterfaceObject(void* variable_address, VariableType variable_type, std::u16string name,
                  int direction, int datatype, std::u16string default_text,
                  std::u16string metadata = {}, int flags = 0, std::u16string notes = {},
                  float** buffer_pointer_address = nullptr);
  // Entry `index` of a static pin table.
  InterfaceObject(int index, const PinDescriptionEntry& entry);
  // Pin `index` of a module-XML description.
  InterfaceObject(int index, const XmlPinRecord& record);
  // Empty description, filled by reading a stored one.
  InterfaceObject() = default;
  ~InterfaceObject() override = default;
  InterfaceObject(const InterfaceObject&) = default;
  InterfaceObject& operator=(const InterfaceObject&) = default;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loads the stored form: direction, name, default text, metadata, flags, datatype, id,
  // parameter id, parameter field, host-connect name (the two names cut by CutStoredName). The
  // addresses end null and the notes are not stored. A storing archive gets the write-only error; a
  // short one the end-of-file error, and in both cases no field changes.
  void Serialize(wv::Archive& archive) override;

  int GetDirection() const { return direction_; }
  int GetDatatype() const { return datatype_; }
  int GetFlags() const { return flags_; }
  int GetId() const { return id_; }
  int GetParameterId() const { return parameter_id_; }
  int GetParameterFieldId() const { return parameter_field_; }
  const std::u16string& GetNameRef() const { return name_; }
  const std::u16string& GetDefaultRef() const { return default_text_; }
  const std::u16string& GetMetadataRef() const { return metadata_; }
  const std::u16string& GetHostConnect() const { return host_connect_; }
  std::u16string GetNotes() const { return notes_; }
  void* GetVariableAddress() const { return variable_address_; }
  float** GetBufferPointerAddress() const { return buffer_pointer_address_; }
  bool IsNonLinearInput() const { return (flags_ & IO_LINEAR_INPUT) == 0; }

  // The registry renumbers and strips what only the declaring module may hold.
  void SetId(int id) { id_ = id; }
  void SetParameterId(int id) { parameter_id_ = id; }
  void SetParameterFieldId(int field) { parameter_field_ = field; }
  void AddFlags(int flags) { flags_ |= flags; }
  void SetFlags(int flags) { flags_ = flags; }
  void ClearAddresses() {
    variable_address_ = nullptr;
    buffer_pointer_address_ = nullptr;
  }

  // Shows "ERROR InterfaceObject::checkpointer Unknown plug type!! <type>" for a variable type
  // pins cannot carry.
  static void checkpointer(VariableType type);
  static bool IsValueVariableType(VariableType type);

  // The description of no pin: empty name, datatype 0, id -1. Built once, never destroyed.
  static InterfaceObject& Empty();

  // IPlugDescriptionDecorator (GUI thread).
  bool IsValueEditable(IPlug& plug) override;
  bool CanAutoRename(IPlug& plug) override;
  bool AcceptsMoreLines(IPlug& plug) override;
  bool IsDisposable(IPlug& plug) override;
  bool UsesOwnValue(IPlug& plug) override;
  bool IgnoresPatchChange(IPlug&) override { return Has(IO_IGNORE_PATCH_CHANGE); }
  bool IsShown(IPlug& plug) override;
  bool IsFilename(IPlug&) override { return Has(IO_FILENAME); }
  bool IsSpare(IPlug& plug) override;
  bool IsDynamic(IPlug&) override { return Has(IO_DYNAMIC); }
  bool IsAutoRename(IPlug&) override { return Has(IO_RENAME); }
  bool IsParameter(IPlug&) override { return Has(IO_PATCH_STORE) || Has(IO_PARAMETER_SCREEN); }
  bool IsHostConnected(IPlug&) override { return Has(IO_HOST_CONTROL); }
  bool IsPolyphonic(IPlug&) override { return Has(IO_POLYPHONIC); }
  bool IsPolyphonicGate(IPlug&) override { return Has(IO_POLYPHONIC_GATE); }
  bool IsReservedFlag(IPlug&) override { return Has(IO_PASS_TO_RUNTIME); }
  int GetParameterId(IPlug&) override { return parameter_id_; }
  int GetParameterField(IPlug&) override { return parameter_field_; }
  std::u16string GetHostConnectName(IPlug&) override { return host_connect_; }
  bool IsGuiPlug(IPlug&) override { return Has(IO_UI_COMMUNICATION); }
  bool IsSdk2Pin(IPlug&) override { return Has(IO_OLD_STYLE_SDK); }
  bool IsGuiParameter(IPlug&) override {
    return Has(IO_UI_COMMUNICATION) && Has(IO_PARAMETER_SCREEN);
  }
  bool IsMinimised(IPlug&) override { return Has(IO_MINIMISED); }
  bool AutoConfiguresParameter(IPlug&) override { return Has(IO_AUTOCONFIGURE_PARAMETER); }
  bool IsIoPlug(IPlug&) override { return false; }
  bool IsUnboundIoPlug(IPlug&) override { return false; }
  bool IsEditableOutput(IPlug&) override { return Has(IO_EDITABLE_OUTPUT); }
  bool IsAutoDuplicate(IPlug&) override { return Has(IO_AUTODUPLICATE); }
  bool ChecksEnumList(IPlug&) override { return !Has(IO_NO_ENUM_TEST); }
  bool IsPrivate(IPlug&) override { return Has(IO_PRIVATE); }
  bool IsAutoEnum(IPlug& plug) override;
  std::u16string GetValueText(IPlug& plug) override;
  std::u16string GetName(IPlug&) override { return name_; }
  int GetDatatype(IPlug&) override { return datatype_; }
  std::u16string GetNotes(IPlug&) override { return notes_; }
  std::u16string GetFileExtension(IPlug& plug) override;
  std::u16string GetDefaultValue(IPlug&) override { return default_text_; }
  std::u16string GetMetadataText(IPlug&) override { return metadata_; }
  int GetDirection(IPlug&) override { return direction_; }
  UPlug* GetDspPlug(IPlug& plug) override;
  std::u16string GetNotesText(IPlug&) override { return notes_; }
  PinRange GetRange(IPlug& plug) override;
  std::u16string GetUnits(IPlug& plug) override;
  wv::Serializable* AsSerializable() override { return this; }
  void SetValueText(IPlug& plug, const std::u16string& text) override;
  void SetDefaultValue(IPlug& plug, const std::u16string& text) override;
  void SetName(IPlug& plug, const std::u16string& text) override;
  int GetId(IPlug&) override { return id_; }
  void SetId(IPlug& plug, int id) override;

 protected:
  float** buffer_pointer_address_ = nullptr;
  int direction_ = DR_IN;
  std::u16string notes_;
  std::u16string name_;
  std::u16string default_text_;
  std::u16string metadata_;
  int flags_ = 0;
  int datatype_ = DT_ENUM;
  void* variable_address_ = nullptr;
  int id_ = -1;
  int parameter_id_ = -1;
  int parameter_field_ = FT_VALUE;
  std::u16string host_connect_;

 private:
  void ApplyAudioInputRule();
  bool Has(std::uint32_t flag) const { return (static_cast<std::uint32_t>(flags_) & flag) != 0; }
};

const char* VariableTypeName(VariableType type);
