/*
 * Runs one module of an older-interface library inside the engine, turning engine calls into calls
 * on the module's C record and the module's callbacks into engine operations. An attach call must
 * come first: it stores the record and its function pointers, and without a dispatcher every
 * Dispatch answers 0. Engine events are translated to wvm_event records and reach the module
 * before the samples that follow them, while answers and output changes come back through
 * HostCallback and HostCall. The two classes differ in who drives a block: ug_plugin takes all due
 * events itself and then calls the module once, ug_plugin2 leaves that to ug_base and supplies
 * SubProcess and HandleEvent. Once disabled_ is set, processing is skipped and the audio outputs
 * are zeroed.
 */
#include "hosting/sdk1/ug_plugin.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/inter_thread_queue.h"
#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/uplug.h"
#include "engine/wv_audio_master.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/switched_off.h"
#include "platform/system/file_rule.h"
#include "platform/text/codepage.h"

namespace ug_plugin_cpp {
namespace {

// The host that HostCallback uses while a library's "main" runs: "main" gets no host argument, and
// its record has no host word until it returns. There is one slot for the whole process, so
// creations through "main" must not overlap.
std::atomic<ug_plugin*> g_creating_host{nullptr};

// Texts a module hands over are read up to this many bytes (and its terminator, if any).
constexpr std::size_t kMaxPinText = 4096;

std::u16string ReadModuleText(const char* text) {
  if (text == nullptr) return {};
  return wv::Utf8ToUtf16(std::string_view(text, ::strnlen(text, kMaxPinText)));
}

// The most pins a module may declare.
constexpr int kMaxPins = 1024;

// HOST_GET_VENDOR_TEXT's buffer.
constexpr std::size_t kVendorTextBytes = 50;

}  // namespace
}  // namespace ug_plugin_cpp

// Set to the new module just before "main" is called and back to null right after, also when
// "main" threw; a pointer left here would send later callbacks without a host to the wrong object.
void SetCreatingHost(ug_plugin* host) { ug_plugin_cpp::g_creating_host.store(host); }

ug_plugin::~ug_plugin() = default;

// The function pointers are copied once, so a later change of the record's process field has no
// effect on this class. The caller has already put this object in the record's host word.
void ug_plugin::AttachMain(Module_Info_Plugin* info, wvm_module_struct* record) {
  info_ = info;
  record_ = record;
  dispatcher_ = record->dispatcher;
  process_ = record->process;
}

std::unique_ptr<ug_base> ug_plugin::Create() const { return std::make_unique<ug_plugin>(); }

// Acts on the first call only. The report is shared by all instances of a module type: if three
// instances of one type fail, each is disabled but only the first reports. Without a type record
// there is nothing to share, and the report carries an empty id.
void ug_plugin::Disable() noexcept {
  if (disabled_) return;
  disabled_ = true;
  if (info_ != nullptr && !info_->TakeFailureReport()) return;
  ReportSwitchedOff(*this, info_ != nullptr ? info_->GetId() : std::u16string());
}

// The answer 0 also stands for "no dispatcher" and for a call that Guarded had to give up on.
// Callers therefore treat 0 as the cautious case: ListInterface stops listing, CanSuspend stays
// awake.
intptr_t ug_plugin::Dispatch(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                             float number) {
  if (dispatcher_ == nullptr) return 0;
  return Guarded([&] { return dispatcher_(record_, opcode, index, value, pointer, number); },
                 intptr_t{0});
}

// The host comes from the record when it names one, otherwise from the creation slot, which covers
// calls made from inside "main" with a null or still unfilled record. With neither, the call
// answers 0.
intptr_t ug_plugin::HostCallback(wvm_module_struct* record, int32_t opcode, intptr_t index,
                                 intptr_t value, void* pointer, float number) {
  ug_plugin* host = record != nullptr ? static_cast<ug_plugin*>(record->host) : nullptr;
  if (host == nullptr) host = ug_plugin_cpp::g_creating_host.load();
  if (host == nullptr) return 0;
  // The caller is the module's C code: nothing may unwind through it.
  try {
    return host->HostCall(opcode, index, value, pointer, number);
  } catch (...) {
    return 0;
  }
}

// Null when there is no master or when it is another kind of master, so each caller needs its own
// answer for that case.
WvAudioMaster* ug_plugin::Engine() const noexcept { return dynamic_cast<WvAudioMaster*>(master); }

// Without a WvAudioMaster, only the default extension is applied to the name.
std::u16string ug_plugin::ResolvePath(std::u16string_view name,
                                      std::u16string_view default_extension) const {
  if (const WvAudioMaster* engine = Engine())
    return engine->ResolveFilePath(name, default_extension);
  return wv::WithDefaultExtension(name, default_extension);
}

// The return value is 0 on every path, so the module can only judge by the buffer. The buffer is
// emptied before the pin is looked at: a bad position, a pin that is not text or one without
// storage leaves an empty text, not old bytes.
intptr_t ug_plugin::ResolvePinFileName(intptr_t index, intptr_t size, char* buffer) const {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  const UPlug* plug = PinAt(index);
  if (plug == nullptr || plug->datatype != DT_TEXT) return 0;
  const auto* name = plug->VariableAs<std::u16string>();
  if (name == nullptr) return 0;
  std::u16string extension;
  // The pin's metadata counts as a default extension only if the module's type describes the pin
  // as a file name; for other text pins it may mean something else and is left out.
  const InterfaceObject* description = info_ != nullptr ? info_->FindPin(plug->id) : nullptr;
  if (description != nullptr && (description->GetFlags() & IO_FILENAME) != 0)
    extension = description->GetMetadataRef();
  const std::u16string path = ResolvePath(*name, extension);
  const auto capacity = static_cast<std::size_t>(size);
  // On a text pin this flag selects code page 1252 instead of UTF-8. RenewTextCopy and
  // HOST_SET_OUTPUT_TEXT go by the same flag, and the three must agree or the module would read
  // and write the same pin in different encodings.
  if ((plug->pinFlags & IO_LINEAR_INPUT) != 0) {
    wv::CopyWindows1252ToBuffer(path, buffer, capacity);
  } else {
    wv::CopyUtf8ToBuffer(path, buffer, capacity);
  }
  return 0;
}

// Answers 1 to the caller that must fill the table and 0 to all others, so 0 alone does not mean
// failure: the caller has to look at *destination too, which stays null when the request is
// refused. The first caller's `floats` fixes the size.
intptr_t ug_plugin::SharedTable(float** destination, intptr_t floats, const char* name,
                                float rate) {
  if (destination == nullptr) return 0;
  *destination = nullptr;
  LookupTableRegistry* tables = master != nullptr ? master->GetLookupTables() : nullptr;
  // The key is the rate truncated to an integer; a rate no integer holds names no table.
  const bool rate_fits = rate > -2147483648.0f && rate < 2147483648.0f;
  // A NaN rate fails both comparisons and is refused here. Rates that differ only after the
  // decimal point share a table: 44100.0 and 44100.7 both give the key 44100.
  if (tables == nullptr || name == nullptr || floats < 0 || floats > kMaxSharedTableFloats ||
      !rate_fits) {
    return 0;
  }
  ULookup* table =
      tables->GetSharedLookup(ug_plugin_cpp::ReadModuleText(name), static_cast<int>(rate));
  if (table == nullptr) return 0;
  if (!table->initialised) {
    table->SetSize(static_cast<int>(floats));
    table->initialised = true;
    *destination = table->data();
    return 1;  // the caller fills it
  }
  // A table that holds fewer floats than asked for would be read past its end.
  if (floats > table->size) return 0;
  *destination = table->data();
  return 0;
}

intptr_t ug_plugin::ResolveWidePath(const char16_t* name, intptr_t capacity,
                                    char16_t* buffer) const {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = u'\0';
  if (name == nullptr) return 0;
  std::size_t length = 0;
  while (length < 65535 && name[length] != u'\0') ++length;
  const std::u16string path = ResolvePath(std::u16string_view(name, length), u"");
  // The capacity counts the closing zero. With a capacity of 8 and a path of 10 units, 7 are
  // copied; if the 7th is the first half of a surrogate pair, only 6 are.
  std::size_t count = std::min(path.size(), static_cast<std::size_t>(capacity) - 1);
  // A pair of surrogates stays whole or goes.
  if (count > 0 && count < path.size() && path[count - 1] >= 0xD800 && path[count - 1] < 0xDC00)
    --count;
  std::copy_n(path.data(), count, buffer);
  buffer[count] = u'\0';
  return 0;
}

// `index` is a plug position in most cases, but the shared-table and path cases carry a pointer in
// it, and HOST_SEND_TO_GUI a byte count. Unknown opcodes and refused arguments answer 0, so a
// module asking for something this host does not know simply gets nothing.
intptr_t ug_plugin::HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                             float number) {
  switch (opcode) {
    // The time travels in the pointer argument. For an audio pin `value` is the new state; for
    // other types it is unused and the value held by the plug is sent.
    case HOST_PIN_CHANGED: {
      UPlug* plug = PinAt(index);
      const auto time = static_cast<SampleTime>(reinterpret_cast<intptr_t>(pointer));
      // A time before the module's clock would reach the past: ignored.
      if (plug == nullptr || plug->direction != DR_OUT || time < clock) return 0;
      if (plug->datatype == DT_AUDIO) {
        plug->SetState(time, static_cast<state_type>(value));
      } else {
        SendPinValue(time, plug);
      }
      return 0;
    }
    case HOST_IS_PIN_CONNECTED: {
      UPlug* plug = PinAt(index);
      return plug != nullptr && plug->HasRealSource() ? 1 : 0;
    }
    // Changes the stored text and the module's 8-bit copy, but sends nothing to connected modules;
    // HOST_SET_OUTPUT_TEXT is the call that does.
    case HOST_SET_PIN_TEXT: {
      UPlug* plug = PinAt(index);
      auto* text = plug != nullptr ? plug->VariableAs<std::u16string>() : nullptr;
      if (text == nullptr || plug->datatype != DT_TEXT || pointer == nullptr) return 0;
      // A terminated text, read up to 65535 units.
      const auto* units = static_cast<const char16_t*>(pointer);
      std::size_t length = 0;
      while (length < 65535 && units[length] != u'\0') ++length;
      text->assign(units, length);
      RenewTextCopy(static_cast<int>(index));
      return 0;
    }
    case HOST_GET_TIME:
      return static_cast<intptr_t>(clock);
    case HOST_SEND_MIDI: {
      UPlug* plug = PinAt(index);
      if (plug == nullptr || plug->direction != DR_OUT || plug->datatype != DT_MIDI) return 0;
      // Unlike HOST_PIN_CHANGED, a time in the past is moved up to the clock, so the message is
      // not lost.
      SampleTime time = static_cast<SampleTime>(reinterpret_cast<intptr_t>(pointer));
      if (time < clock) time = clock;
      // The message is packed with the status in the lowest byte: 0x643C90 becomes 90 3C 64, a
      // note-on of three bytes. Program change (0xC0) and channel pressure (0xD0) carry one data
      // byte, so they are sent as two; masking with 0xF0 makes the test independent of the
      // channel.
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(value),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16)};
      const int status = bytes[0] & 0xF0;
      const int size = status == 0xC0 || status == 0xD0 ? 2 : 3;
      SendPinData(time, plug, size, bytes);
      return 0;
    }
    case HOST_COUNT_INPUTS:
    case HOST_COUNT_OUTPUTS: {
      const int direction = opcode == HOST_COUNT_INPUTS ? DR_IN : DR_OUT;
      return std::count_if(plugs.begin(), plugs.end(),
                           [&](const auto& plug) { return plug->direction == direction; });
    }
    case HOST_GET_PIN_BUFFER: {
      UPlug* plug = PinAt(index);
      return plug != nullptr ? reinterpret_cast<intptr_t>(plug->GetSamplePtr()) : 0;
    }
    case HOST_GET_SAMPLE_CLOCK_BASE:
      return master != nullptr ? static_cast<intptr_t>(master->GetSubBlockStart()) : 0;
    case HOST_GET_TIME_INFO: {
      WvAudioMaster* engine = Engine();
      return engine != nullptr
                 ? reinterpret_cast<intptr_t>(engine->GetTimeInfo(static_cast<std::int32_t>(value)))
                 : 0;
    }
    case HOST_GET_VENDOR_TEXT: {
      if (pointer == nullptr) return 0;
      const WvAudioMaster* engine = Engine();
      // 49 bytes at most and the zero, cut on a character boundary.
      wv::CopyUtf8ToBuffer(
          engine != nullptr ? std::u16string_view(engine->GetVendorText()) : std::u16string_view(),
          static_cast<char*>(pointer), ug_plugin_cpp::kVendorTextBytes);
      return 1;
    }
    case HOST_SEND_TO_AUDIO_MASTER: {
      WvAudioMaster* engine = Engine();
      if (engine == nullptr || pointer == nullptr) return 0;
      const auto* request = static_cast<const wvm_audio_master_request*>(pointer);
      return engine->CallHost(request->opcode, request->index, request->value, request->pointer,
                              request->number);
    }
    case HOST_RESOLVE_FILENAME:
      return ResolvePinFileName(index, value, static_cast<char*>(pointer));
    case HOST_SHARED_TABLE:
      return SharedTable(reinterpret_cast<float**>(index), value, static_cast<const char*>(pointer),
                         number);
    case HOST_RESOLVE_PATH:
      return ResolveWidePath(reinterpret_cast<const char16_t*>(index), value,
                             static_cast<char16_t*>(pointer));
    // Queued events keep the module awake, since they still have to be handled. The answer is 1
    // either way, so the module cannot tell from it whether it was suspended.
    case HOST_SLEEP:
      if (!HasPendingEvents()) Suspend();
      return 1;
    // The answer concerns the calling instance only: to walk a chain, the module asks again with
    // each record it receives until it gets null. Null is also written when the neighbour is not a
    // ug_plugin.
    case HOST_GET_CLONE_MASTER:
    case HOST_GET_NEXT_CLONE: {
      if (pointer == nullptr) return 0;
      const ug_base* other = opcode == HOST_GET_CLONE_MASTER ? cloneMaster : nextClone;
      const auto* twin = dynamic_cast<const ug_plugin*>(other);
      *static_cast<wvm_module_struct**>(pointer) = twin != nullptr ? twin->record_ : nullptr;
      return 1;
    }
    case HOST_GET_PIN_COUNT:
      return GetPlugCount();
    // `index` is the payload size, at most 16777216 bytes, and `value` the module's message id.
    // The message starts with the id and then the size, 8 bytes in all. It is addressed to the
    // design object when there is one, otherwise to this module's own handle.
    case HOST_SEND_TO_GUI: {
      if (master == nullptr || index < 0 || index > (1 << 24) || (index > 0 && pointer == nullptr))
        return 0;
      const std::int32_t head[2] = {static_cast<std::int32_t>(value),
                                    static_cast<std::int32_t>(index)};
      const int target = designObject != nullptr ? designObject->GetHandle() : handle;
      master->SendToGui(target, "sdk", head, sizeof head, pointer, static_cast<int>(index));
      return 0;
    }
    case HOST_GET_HANDLE:
      return handle;
    case HOST_POST_EVENT: {
      if (pointer == nullptr) return 0;
      const auto* posted = static_cast<const wvm_post_event*>(pointer);
      // A time before the module's clock is taken as the clock.
      const SampleTime time = std::max<SampleTime>(static_cast<SampleTime>(posted->time), clock);
      PostEvent(time, posted->type, posted->parm1, posted->parm2, posted->parm3);
      return 0;
    }
    case HOST_SET_OUTPUT_TEXT: {
      UPlug* plug = PinAt(index);
      auto* text = plug != nullptr ? plug->VariableAs<std::u16string>() : nullptr;
      if (text == nullptr || plug->datatype != DT_TEXT || plug->direction != DR_OUT) return 0;
      // A null pointer sets an empty text, which is sent like any other.
      const char* bytes = static_cast<const char*>(pointer);
      const std::string_view view(bytes != nullptr ? bytes : "",
                                  bytes != nullptr ? ::strnlen(bytes, 65535) : 0);
      *text = (plug->pinFlags & IO_LINEAR_INPUT) != 0 ? wv::Windows1252ToUtf16(view)
                                                      : wv::Utf8ToUtf16(view);
      SendPinValue(clock, plug);
      return 0;
    }
    case HOST_GET_VERSION:
      return WVM_HOST_VERSION;
    default:
      return 0;
  }
}

// Asks for pins 0, 1, 2 and so on until the module answers 0 or kMaxPins is reached; the second
// limit ends the loop for a module that never says 0. Besides filling `pins`, it notes in
// text_pins_ where the module keeps its text pointers.
void ug_plugin::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  if (dispatcher_ == nullptr || info_ == nullptr) return;
  // Relies on the type's id being the module's own by now: ReadProperties stores it before it
  // lists the pins. Until then the id is the one the record was constructed with.
  const bool ck_module = info_->GetId().find(u"CK") != std::u16string::npos;
  int runtime_position = 0;
  for (int n = 0; n < ug_plugin_cpp::kMaxPins; ++n) {
    wvm_pin_properties properties{};
    if (Dispatch(MOD_GET_PIN_PROPERTIES, n, 0, &properties) == 0) break;
    const int datatype = static_cast<int>(properties.datatype);
    int flags = static_cast<int>(properties.flags);
    const bool gui_pin = (flags & IO_UI_COMMUNICATION) != 0;
    if (datatype == DT_TEXT && (flags & IO_PARAMETER_SCREEN) != 0 && (flags & IO_PRIVATE) != 0 &&
        ck_module) {
      flags |= IO_PASS_TO_RUNTIME;  // its 8-bit texts use code page 1252
    }
    // Panel pins and run-time pins number their directions differently. For a panel pin 1 is an
    // input and everything else an output, hidden unless the number is 0. For a run-time pin 3
    // means a hidden input and other numbers are taken as they are.
    int direction;
    if (gui_pin) {
      if (properties.direction == 1) {
        direction = DR_IN;
      } else {
        direction = DR_OUT;
        if (properties.direction != 0) flags |= IO_HIDE_PIN;
      }
    } else if (properties.direction == 3) {
      direction = DR_IN;
      flags |= IO_HIDE_PIN;
    } else {
      direction = static_cast<int>(properties.direction);
    }
    void* variable = nullptr;
    VariableType variable_type = VariableType::Other;
    float** buffer_variable = nullptr;
    switch (datatype) {
      case DT_AUDIO:
        buffer_variable = static_cast<float**>(properties.variable);
        if ((flags & IO_LINEAR_INPUT) == 0) flags |= IO_NON_LINEAR_AUDIO_IN;
        break;
      case DT_FLOAT:
        variable_type = VariableType::Float;
        break;
      case DT_DOUBLE:
        variable_type = VariableType::Double;
        break;
      case DT_BOOL:
        variable_type = VariableType::Bool;
        break;
      case DT_ENUM:
        variable_type = VariableType::Int16;
        break;
      default:
        break;
    }
    // Only the types given a VariableType above pass their variable on. Audio goes through
    // buffer_variable, and a text pin's pointer goes to text_pins_ because the module expects a
    // char* there, not the engine's string.
    if (variable_type != VariableType::Other) variable = properties.variable;
    // A pin used by the panel alone takes no run-time position. With an audio pin, a panel-only
    // pin and a text pin, the text pin gets position 1, not 2; RenewTextCopy compares this number
    // with the plug's index.
    const bool runtime_pin = (flags & IO_PARAMETER_SCREEN) != 0 || !gui_pin;
    if (runtime_pin && datatype == DT_TEXT) {
      TextPin* record = nullptr;
      for (TextPin& text_pin : text_pins_) {
        if (text_pin.index == runtime_position) record = &text_pin;
      }
      // An entry for the position is reused, so listing twice makes no duplicates. The pointer
      // into the vector is used at once, before another emplace_back could move the entries.
      if (record == nullptr) record = &text_pins_.emplace_back();
      record->index = runtime_position;
      record->variable = static_cast<char**>(properties.variable);
    }
    if (runtime_pin) ++runtime_position;
    // A typed pin whose module gave no address must not claim storage it lacks.
    if (variable == nullptr) variable_type = VariableType::Other;
    pins.push_back(std::make_unique<InterfaceObject>(
        variable, variable_type, ug_plugin_cpp::ReadModuleText(properties.name), direction,
        datatype, ug_plugin_cpp::ReadModuleText(properties.default_value),
        ug_plugin_cpp::ReadModuleText(properties.metadata), flags, std::u16string(),
        buffer_variable));
  }
}

// process_ is not taken, as this kind of module works through sub_process with its own data
// pointer. The host word needs no setting here: makeModule was given the host object.
void ug_plugin2::AttachMakeModule(Module_Info_Plugin* info, wvm_module_struct* record) {
  info_ = info;
  record_ = record;
  dispatcher_ = record->dispatcher;
  module_data_ = record->module_data;
  sub_process_ = record->sub_process;
  event_function_ = record->event_function;
}

std::unique_ptr<ug_base> ug_plugin2::Create() const { return std::make_unique<ug_plugin2>(); }

intptr_t ug_plugin2::HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                              float number) {
  // The module has put another function in its record and wants it used. A call made from inside
  // makeModule finds no record yet and does nothing, but nothing is lost: AttachMakeModule reads
  // the field afterwards.
  if (opcode == HOST_UPDATE_PROCESS) {
    if (record_ != nullptr) sub_process_ = record_->sub_process;
    return 0;
  }
  return ug_plugin::HostCall(opcode, index, value, pointer, number);
}

// Run-time operations.

UPlug* ug_plugin::PinAt(intptr_t index) const noexcept {
  // Positions come straight from the module, so the range is tested at full width before the cast;
  // a negative or too large one gives null, which the callers check.
  if (index < 0 || index >= GetPlugCount()) return nullptr;
  return plugs[static_cast<std::size_t>(index)].get();
}

// The twin is a new module made by the library with a record of its own, not a copy of this one's
// memory. Null when there is no type record or the library refuses.
std::unique_ptr<ug_base> ug_plugin::Clone() {
  if (info_ == nullptr) return nullptr;
  std::unique_ptr<ug_base> clone(info_->CreateInstance());
  if (clone == nullptr) return nullptr;
  AddClone(clone.get());
  return clone;
}

std::unique_ptr<ug_base> ug_plugin2::Clone() {
  std::unique_ptr<ug_base> clone = ug_plugin::Clone();
  // The module may have changed its function since creation, while the twin's fresh record names
  // the initial one. A failed clone is null here, the cast gives null too, and null is returned.
  if (auto* twin = dynamic_cast<ug_plugin2*>(clone.get())) {
    twin->sub_process_ = sub_process_;
    twin->event_function_ = event_function_;
  }
  return clone;
}

void ug_plugin::SilenceOutputs(int buffer_offset, int sample_count) noexcept {
  for (const auto& plug : plugs) {
    if (plug->direction != DR_OUT || plug->datatype != DT_AUDIO) continue;
    float* samples = plug->GetSamplePtr();
    if (samples == nullptr) continue;
    std::fill(samples + buffer_offset, samples + buffer_offset + sample_count, 0.0f);
  }
}

// Gives the module a fresh 8-bit copy of a text pin's value. It must run after each change of the
// text, as the module holds a plain pointer and would otherwise go on reading the old copy.
void ug_plugin::RenewTextCopy(int plug_index) {
  UPlug* plug = PinAt(plug_index);
  if (plug == nullptr) return;
  for (TextPin& text_pin : text_pins_) {
    if (text_pin.index != plug_index) continue;
    const auto* text = plug->VariableAs<std::u16string>();
    const std::string bytes = text == nullptr ? std::string()
                              : (plug->pinFlags & IO_LINEAR_INPUT) != 0
                                  ? wv::Utf16ToWindows1252(*text)
                                  : wv::Utf16ToUtf8(*text);
    // Sized by the converted bytes (a UTF-8 text may be longer than its characters).
    auto copy = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    copy[bytes.size()] = '\0';
    // An entry without an address from the module uses its own slot, so the code below needs no
    // second case.
    char** variable = text_pin.variable != nullptr ? text_pin.variable : &text_pin.own_slot;
    *variable = copy.get();
    text_pin.text = std::move(copy);  // the old copy is freed once the module points elsewhere
  }
}

void ug_plugin::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  for (int i = GetPlugCount() - 1; i >= 0; --i) {
    UPlug* plug = plugs[static_cast<std::size_t>(i)].get();
    // Plugs without a variable from the module need storage of their own, or values sent to them
    // would have nowhere to go. Audio plugs use sample buffers instead.
    if (plug->datatype != DT_AUDIO && plug->variable == nullptr)
      plug->CreateValueStorage(BlockSize());
    if (plug->datatype != DT_TEXT) continue;
    bool known = false;
    // CreateInstance does not list the pins, so an instance can arrive here with no text entries;
    // those already listed are kept because they hold the module's address.
    for (const TextPin& text_pin : text_pins_) known = known || text_pin.index == i;
    if (!known) text_pins_.push_back(TextPin{i, nullptr, nullptr, nullptr});
  }
}

// The order matters to the module: it learns the sample rate and block size first, then the
// outputs get their starting state or value at time 0, and MOD_START comes last. MIDI outputs have
// no value to send.
int ug_plugin::Open() {
  ug_base::Open();
  if (message_.capacity() < 1024) message_.reserve(1024);  // room for the usual "sdk" messages
  Dispatch(MOD_SET_SAMPLE_RATE, 0, 0, nullptr, master != nullptr ? master->GetSampleRate() : 0.0f);
  Dispatch(MOD_SET_BLOCK_SIZE, 0, BlockSize());
  for (int i = GetPlugCount() - 1; i >= 0; --i) {
    UPlug* plug = plugs[static_cast<std::size_t>(i)].get();
    if (plug->direction != DR_OUT || plug->datatype == DT_MIDI) continue;
    if (plug->datatype == DT_AUDIO) {
      plug->SetState(0, ST_STATIC);
    } else {
      SendPinValue(0, plug);
    }
  }
  Dispatch(MOD_START, 0, 1);
  return 0;
}

int ug_plugin2::Open() {
  // Set before the shared Open, so the process function is in place by the time MOD_START reaches
  // the module.
  SetProcess(&ug_plugin2::SubProcess);
  return ug_plugin::Open();
}

int ug_plugin::Close() {
  // The module's pointers are cleared before the copies they point to are freed, and before
  // MOD_CLOSE, while the memory holding those pointers still belongs to a living module. During
  // MOD_CLOSE the module finds null there.
  for (TextPin& text_pin : text_pins_) {
    if (text_pin.variable != nullptr) *text_pin.variable = nullptr;
  }
  text_pins_.clear();
  if (record_ != nullptr) Dispatch(MOD_CLOSE);
  return ug_base::Close();
}

// The index tells the module which call this is: 0 from Resume, 1 from Wake. Wake keeps quiet if
// the module is still suspended after the base class has run.
void ug_plugin::Resume() {
  ug_base::Resume();
  Dispatch(MOD_SLEEP_STATE, 0);
}

void ug_plugin::Wake() {
  ug_base::Wake();
  if (!suspended) Dispatch(MOD_SLEEP_STATE, 1);
}

bool ug_plugin::CanSuspend() const {
  if (dispatcher_ == nullptr || disabled_ || HasPendingEvents()) return false;
  // Only an answer of exactly 1 allows sleep, so a module that does not know the question stays
  // awake. The cast is needed because Dispatch is not const.
  return const_cast<ug_plugin*>(this)->Dispatch(MOD_QUERY_SLEEP) == 1;
}

void ug_plugin::OnUiMessage(int id, my_input_stream& payload) {
  ug_base::OnUiMessage(id, payload);
  if (id != MessageId("sdk")) return;
  std::int32_t message_id = 0;
  // On the audio thread: the buffer grows only for a message larger than any before.
  if (!ReadSdkPayload(payload, &message_id, &message_)) return;
  // The module gets the size as index, its message id as value and a pointer into message_. The
  // next message reuses that buffer, so the pointer is good for this call only.
  Dispatch(MOD_GUI_MESSAGE, static_cast<intptr_t>(message_.size()), message_id, message_.data());
}

void ug_plugin::OnProgramChange(SampleTime time, int program) {
  RemoveStaleEvents(UET_PROG_CHANGE);
  PostEvent(time, UET_PROG_CHANGE, program);
}

// Also updates the plug's state, which SuspendWhenStatic reads, so it has to run for each event. A
// UET_EVENT_SETPIN on pin 2 with parm3 500 becomes WVM_EVENT_PIN with parm1 ST_STATIC, parm2 500
// and parm3 2; without `inline_value` parm2 is 0.
wvm_event ug_plugin::TranslateEvent(const WavoricEvent& event, bool inline_value) {
  wvm_event record{static_cast<int32_t>(event.timeStamp),
                   event.eventType,
                   event.parm1,
                   event.parm2,
                   event.parm3,
                   0};
  if (IsPinEvent(event.eventType)) {
    const state_type state = event.eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
    if (UPlug* plug = PinAt(event.parm1)) plug->state = state;
    record.type = WVM_EVENT_PIN;
    record.parm1 = state;
    record.parm2 = inline_value && event.eventType == UET_EVENT_SETPIN ? event.parm3 : 0;
    record.parm3 = event.parm1;
  }
  return record;
}

void ug_plugin::DoProcess(int buffer_offset, int sample_count) {
  const SampleTime end = clock + sample_count;
  if (sample_count > 0) {
    // Takes events up to and including the block's last sample: with the clock at 1000 and 64
    // samples, those up to 1063. The module gets them all before the audio call and must use their
    // time stamps to place them within the block.
    WavoricEvent* due = DetachDueEvents(end - 1);
    while (due != nullptr) {
      WavoricEvent* event = due;
      // The next link is read first, because the event is recycled at the end of the loop body.
      due = NextInChain(event);
      wvm_event record = TranslateEvent(*event, true);
      if (event->eventType == UET_EVENT_MIDI) {
        record.type = WVM_EVENT_MIDI;
        record.parm1 = event->parm2;
        record.parm2 = event->parm1;
      } else if (!IsPinEvent(event->eventType)) {
        ug_base::HandleEvent(event);  // the engine's own (open, notifications, timed calls)
      }
      Dispatch(MOD_EVENT, 0, 0, &record);
      RecycleEvent(event);
    }
    if (process_ != nullptr && !disabled_) {
      const wvm_process process_function = process_;
      Guarded([&] { return process_function(record_, buffer_offset, sample_count); }, intptr_t{0});
    }
    // Tested after the call, so a module switched off during this very block leaves zeros, not
    // half-written samples.
    if (disabled_) SilenceOutputs(buffer_offset, sample_count);
  }
  // The clock moves only now: during the events and the process call, HOST_GET_TIME answers the
  // block's start, and times are checked against that.
  clock = end;
  SuspendWhenStatic();
}

// One running input is enough to keep the module awake. A module without inputs passes the loop
// and reaches SleepProcess as well.
void ug_plugin::SuspendWhenStatic() noexcept {
  if (suspended || HasPendingEvents()) return;
  for (const auto& plug : plugs) {
    if (plug->direction == DR_IN && plug->state == ST_RUN) return;
  }
  SleepProcess(0, 0);
}

void ug_plugin2::DoProcess(int buffer_offset, int sample_count) {
  // Goes past ug_plugin::DoProcess on purpose: that one would detach the events itself and call
  // process_, which AttachMakeModule does not set.
  ug_base::DoProcess(buffer_offset, sample_count);
  SuspendWhenStatic();
}

void ug_plugin2::SubProcess(int buffer_offset, int sample_count) {
  if (sub_process_ != nullptr && !disabled_) {
    // Copied first, since the module may replace sub_process_ through HOST_UPDATE_PROCESS while it
    // runs. The 0 returned below only gives Guarded a value to pass on.
    const wvm_sub_process sub_process = sub_process_;
    void* data = module_data_;
    Guarded(
        [&] {
          sub_process(data, buffer_offset, sample_count);
          return 0;
        },
        0);
  }
  if (disabled_) SilenceOutputs(buffer_offset, sample_count);
}

void ug_plugin2::HandleEvent(WavoricEvent* event) {
  wvm_event record = TranslateEvent(*event, false);
  if (event->eventType == UET_EVENT_SETPIN) {
    UPlug* plug = PinAt(event->parm1);
    // Done before the event function is called, so the module already finds the new text when it
    // hears of the change.
    if (plug != nullptr && plug->datatype == DT_TEXT) RenewTextCopy(event->parm1);
  } else if (event->eventType == UET_EVENT_MIDI) {
    // The module is told which of its MIDI inputs received the data, not the plug's index. With an
    // audio input, then two MIDI inputs, an event on plug 2 gives position 1.
    int position = 0;
    for (int i = 0; i < event->parm1 && i < GetPlugCount(); ++i) {
      const UPlug* plug = plugs[static_cast<std::size_t>(i)].get();
      if (plug->direction == DR_IN && plug->datatype == DT_MIDI) ++position;
    }
    record.type = WVM_EVENT_MIDI;
    record.parm1 = event->parm3;
    record.parm2 = position;
    record.parm3 = event->parm3;
  } else if (!IsPinEvent(event->eventType)) {
    // The engine's own events are handled by the base class first and then still shown to the
    // module.
    ug_base::HandleEvent(event);
  }
  if (event_function_ != nullptr && !disabled_) {
    const wvm_event_function function = event_function_;
    void* data = module_data_;
    Guarded(
        [&] {
          function(data, &record);
          return 0;
        },
        0);
  }
}
