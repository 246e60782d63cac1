/*
 * Pin and parameter descriptions come into being here from a run-time declaration, a static table
 * entry, a module-XML record or a stored archive. The three filling constructors copy their source
 * into the same fields and then pass through one rule that completes the flags of audio inputs.
 * Loading from an archive goes through the empty constructor and Serialize instead, which takes
 * the stored flags as they are. A separate constant table answers what datatype, size and name a
 * parameter field has, for any integer it is asked about.
 */
#include "engine/interface_object.h"

#include <memory>
#include <utility>

#include "engine/conversions.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/wide_string.h"

namespace interface_object_cpp {
namespace {

struct FieldInfo {
  const char16_t* name;
  int datatype;  // -1: the parameter's own
  int size;      // -1: variable
};

// Indexed directly by ParameterField, so the order of rows must match that enum: FT_MENU_SELECTION
// is 4, and row 4 is "MenuSelection", DT_INT, 4 bytes. Unnamed fields (2 and 16) keep a row with
// an empty name so that later rows do not shift.
constexpr FieldInfo kFields[] = {
    {u"Value", -1, -1},
    {u"ShortName", DT_TEXT, -1},
    {u"", DT_TEXT, -1},
    {u"MenuItems", DT_TEXT, -1},
    {u"MenuSelection", DT_INT, 4},
    {u"RangeMinimum", -1, -1},
    {u"RangeMaximum", -1, -1},
    {u"EnumList", DT_TEXT, -1},
    {u"FileExtension", DT_TEXT, 0},
    {u"IgnoreProgramChange", DT_BOOL, 1},
    {u"Private", DT_BOOL, 1},
    {u"Automation", DT_INT, 4},
    {u"Automation Sysex", DT_TEXT, -1},
    {u"Default", -1, -1},
    {u"Grab", DT_BOOL, 1},
    {u"Normalized", DT_FLOAT, 4},
    {u"", DT_BOOL, 1},
};
constexpr int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);

// Constructing a std::u16string from a null pointer is undefined, so table texts that may be null
// pass through here and become empty strings.
std::u16string OrEmpty(const char16_t* text) { return text == nullptr ? std::u16string() : text; }

}  // namespace
}  // namespace interface_object_cpp

// Out-of-range fields give the same -1 as FT_VALUE, whose datatype is the parameter's own; a
// caller that must tell them apart has to check the range itself.
int ParameterFieldDatatype(int field) {
  return field >= 0 && field < interface_object_cpp::kFieldCount
             ? interface_object_cpp::kFields[field].datatype
             : -1;
}

int ParameterFieldSize(int field) {
  return field >= 0 && field < interface_object_cpp::kFieldCount
             ? interface_object_cpp::kFields[field].size
             : -1;
}

// The result points to a string literal, so it is never null and the caller does not free it.
const char16_t* ParameterFieldName(int field) {
  return field >= 0 && field < interface_object_cpp::kFieldCount
             ? interface_object_cpp::kFields[field].name
             : u"";
}

// The id and parameter id stay -1 here; SetId and SetParameterId fill them in later.
InterfaceObject::InterfaceObject(void* variable_address, VariableType /*variable_type*/,
                                 std::u16string name, int direction, int datatype,
                                 std::u16string default_text, std::u16string metadata, int flags,
                                 std::u16string notes, float** buffer_pointer_address)
    : buffer_pointer_address_(buffer_pointer_address),
      direction_(direction),
      notes_(std::move(notes)),
      name_(std::move(name)),
      default_text_(std::move(default_text)),
      metadata_(std::move(metadata)),
      flags_(flags),
      datatype_(datatype),
      variable_address_(variable_address) {
  ApplyAudioInputRule();
  // Copies the member, not the argument: `name` has already been moved from at this point. A
  // host-control pin declared this way therefore has its own name as host-connect name.
  if (flags_ & IO_HOST_CONTROL) host_connect_ = name_;
}

InterfaceObject::InterfaceObject(int index, const PinDescriptionEntry& entry)
    : direction_(entry.direction),
      name_(interface_object_cpp::OrEmpty(entry.name)),
      default_text_(interface_object_cpp::OrEmpty(entry.default_text)),
      metadata_(interface_object_cpp::OrEmpty(entry.metadata)),
      flags_(entry.flags),
      datatype_(entry.datatype),
      id_(index) {
  ApplyAudioInputRule();
  // The notes text of a table entry only marks which parameter field the pin stands for.
  const std::u16string_view notes = entry.notes == nullptr ? u"" : entry.notes;
  // The match is exact. Other notes text, or none, leaves the field at FT_VALUE, and the text
  // itself is not kept in notes_.
  if (notes == u"{FT_SHORT_NAME}") {
    parameter_field_ = FT_SHORT_NAME;
  } else if (notes == u"{FT_ENUM_LIST}") {
    parameter_field_ = FT_ENUM_LIST;
  }
}

// Unlike the run-time declaration, this takes the host-connect name from the record as given,
// whatever IO_HOST_CONTROL says.
InterfaceObject::InterfaceObject(int index, const XmlPinRecord& record)
    : direction_(record.direction),
      name_(record.name),
      default_text_(record.default_text),
      metadata_(record.metadata),
      flags_(record.flags),
      datatype_(record.datatype),
      id_(index),
      host_connect_(record.host_connect) {
  notes_ = record.notes;
  ApplyAudioInputRule();
}

// Gives an audio input exactly one default: flags 0 become 0x1, while 0x200 (declared linear)
// stays 0x200. It reads direction, datatype and flags, so it must run after these are set; running
// it twice changes nothing.
void InterfaceObject::ApplyAudioInputRule() {
  if (direction_ == DR_IN && datatype_ == DT_AUDIO &&
      (flags_ & (IO_NON_LINEAR_AUDIO_IN | IO_LINEAR_INPUT)) == 0) {
    flags_ |= IO_NON_LINEAR_AUDIO_IN;
  }
}

// Only reports: after the message the function returns normally and the caller carries on. Int,
// FloatPointer, BoolPointer and Other end in the message. A new type that pins can carry must be
// added to this list.
void InterfaceObject::checkpointer(VariableType type) {
  switch (type) {
    case VariableType::SampleBlockPointer:
    case VariableType::SampleBlock:
    case VariableType::UInt16:
    case VariableType::Int16:
    case VariableType::Float:
    case VariableType::Double:
    case VariableType::DoublePointer:
    case VariableType::TextPointer:
    case VariableType::Text:
    case VariableType::MidiInput:
    case VariableType::MidiOutput:
    case VariableType::Bool:
      return;
    default:
      wv::ShowMessage(u"ERROR InterfaceObject::checkpointer Unknown plug type!! " +
                          wv::Widen(VariableTypeName(type)),
                      wv::kMbOk);
  }
}

// SampleBlockPointer is not among the pointer cases, so it counts as a value type here.
bool InterfaceObject::IsValueVariableType(VariableType type) {
  switch (type) {
    case VariableType::FloatPointer:
    case VariableType::DoublePointer:
    case VariableType::TextPointer:
    case VariableType::BoolPointer:
      return false;
    default:
      return true;
  }
}

// There is no default label, so compilers that check enum switches can point out an enumerator
// without a name. The final return covers numbers outside the enum.
const char* VariableTypeName(VariableType type) {
  switch (type) {
    case VariableType::SampleBlockPointer:
      return "USampBlock *";
    case VariableType::SampleBlock:
      return "USampBlock";
    case VariableType::UInt16:
      return "unsigned short";
    case VariableType::Int16:
      return "short";
    case VariableType::Float:
      return "float";
    case VariableType::Double:
      return "double";
    case VariableType::DoublePointer:
      return "double *";
    case VariableType::TextPointer:
      return "std::u16string *";
    case VariableType::Text:
      return "std::u16string";
    case VariableType::MidiInput:
      return "midi_input";
    case VariableType::MidiOutput:
      return "midi_output";
    case VariableType::Bool:
      return "bool";
    case VariableType::Int:
      return "int";
    case VariableType::FloatPointer:
      return "float *";
    case VariableType::BoolPointer:
      return "bool *";
    case VariableType::Other:
      return "unknown type";
  }
  return "unknown type";
}

namespace interface_object_cpp {
namespace {
// Hands out an empty description owned by the caller; Serialize fills it afterwards.
std::unique_ptr<wv::Serializable> CreateInterfaceObject() {
  return std::make_unique<InterfaceObject>();
}
}  // namespace
}  // namespace interface_object_cpp

const wv::ClassRecord& InterfaceObject::RuntimeClass() {
  // Built on the first call and then shared, so each call returns the same record address.
  static const wv::ClassRecord record{"InterfaceObject", 1, false, nullptr,
                                      &interface_object_cpp::CreateInterfaceObject};
  return record;
}

std::u16string CutStoredName(std::u16string text) {
  if (text.size() <= kMaxStoredNameLength) return text;
  std::size_t length = kMaxStoredNameLength;
  // A high surrogate in the last kept place would lose its partner to the cut. With 120 units and
  // a high surrogate at index 98, length drops from 99 to 98 and the whole pair goes.
  if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  text.resize(length);
  wv::ShowMessageOncePerKind(
      "stored-name-cut",
      u"A module record of the design holds a name longer than 99 characters "
      u"(a module id or a pin's name); it is cut to its first 99.");
  return text;
}

// The order of the reads is the stored layout. Swapping two of them, or adding one in the middle,
// makes the later fields read the wrong data.
void InterfaceObject::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  // Read everything first, so a short archive leaves the description as it was.
  const int direction = archive.ReadInt();
  std::u16string name = archive.ReadString();
  std::u16string default_text = archive.ReadString();
  std::u16string metadata = archive.ReadString();
  const int flags = archive.ReadInt();
  const int datatype = archive.ReadInt();
  const int id = archive.ReadInt();
  const int parameter_id = archive.ReadInt();
  const int parameter_field = archive.ReadInt();
  std::u16string host_connect;
  ArchiveReadWString(archive, host_connect);

  direction_ = direction;
  // Cutting waits until all reads have succeeded, so an archive that ends early causes no message
  // about a cut name.
  name_ = CutStoredName(std::move(name));
  default_text_ = std::move(default_text);
  metadata_ = std::move(metadata);
  flags_ = flags;
  datatype_ = datatype;
  id_ = id;
  parameter_id_ = parameter_id;
  parameter_field_ = parameter_field;
  host_connect_ = CutStoredName(std::move(host_connect));
  // Matters when an object that already holds data is loaded again: old notes and variable
  // addresses would otherwise stay beside the new fields.
  notes_.clear();
  ClearAddresses();
}
