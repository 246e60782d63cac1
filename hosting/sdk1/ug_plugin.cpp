#include "hosting/sdk1/ug_plugin.h"

#include <atomic>
#include <cstring>

#include "engine/interface_object.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"

namespace {

std::atomic<ug_plugin*> g_creating_host{nullptr};

// Texts a module hands over are read up to this many bytes (and its terminator, if any).
constexpr std::size_t kMaxPinText = 4096;

std::u16string ReadModuleText(const char* text) {
  if (text == nullptr) return {};
  return wv::Utf8ToUtf16(std::string_view(text, ::strnlen(text, kMaxPinText)));
}

// The most pins a module may declare.
constexpr int kMaxPins = 1024;

}  // namespace

void SetCreatingHost(ug_plugin* host) { g_creating_host.store(host); }

ug_plugin::~ug_plugin() = default;

void ug_plugin::AttachMain(Module_Info_Plugin* info, wvm_module_struct* record) {
  info_ = info;
  record_ = record;
  dispatcher_ = record->dispatcher;
  process_ = record->process;
}

std::unique_ptr<ug_base> ug_plugin::Create() const { return std::make_unique<ug_plugin>(); }

void ug_plugin::Disable() noexcept {
  if (disabled_) return;
  disabled_ = true;
  if (info_ != nullptr && !info_->TakeFailureReport()) return;
  try {
    const std::u16string text =
        u"Module " + (info_ != nullptr ? info_->GetId() : std::u16string()) +
        u" failed with an exception and is switched off.";
    if (master != nullptr) {
      ShowMessage(text);  // from the audio thread: through the engine's "mbox"
    } else {
      wv::ShowMessage(text);
    }
  } catch (...) {
  }
}

intptr_t ug_plugin::Dispatch(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                             float number) {
  if (dispatcher_ == nullptr) return 0;
  return Guarded([&] { return dispatcher_(record_, opcode, index, value, pointer, number); },
                 intptr_t{0});
}

intptr_t ug_plugin::HostCallback(wvm_module_struct* record, int32_t opcode, intptr_t index,
                                 intptr_t value, void* pointer, float number) {
  ug_plugin* host = record != nullptr ? static_cast<ug_plugin*>(record->host) : nullptr;
  if (host == nullptr) host = g_creating_host.load();
  if (host == nullptr) return 0;
  return host->HostCall(opcode, index, value, pointer, number);
}

intptr_t ug_plugin::HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                             float number) {
  switch (opcode) {
    case HOST_GET_VERSION:
      return WVM_HOST_VERSION;
    case HOST_GET_HANDLE:
      return handle;
    default:
      return 0;
  }
}

void ug_plugin::ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {
  if (dispatcher_ == nullptr || info_ == nullptr) return;
  const bool ck_module = info_->GetId().find(u"CK") != std::u16string::npos;
  int runtime_position = 0;
  for (int n = 0; n < kMaxPins; ++n) {
    wvm_pin_properties properties{};
    if (Dispatch(MOD_GET_PIN_PROPERTIES, n, 0, &properties) == 0) break;
    const int datatype = static_cast<int>(properties.datatype);
    int flags = static_cast<int>(properties.flags);
    const bool gui_pin = (flags & IO_UI_COMMUNICATION) != 0;
    if (datatype == DT_TEXT && (flags & IO_PARAMETER_SCREEN) != 0 && (flags & IO_PRIVATE) != 0 &&
        ck_module) {
      flags |= IO_PASS_TO_RUNTIME;  // its 8-bit texts use code page 1252
    }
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
      case DT_FLOAT: variable_type = VariableType::Float; break;
      case DT_DOUBLE: variable_type = VariableType::Double; break;
      case DT_BOOL: variable_type = VariableType::Bool; break;
      case DT_ENUM: variable_type = VariableType::Int16; break;
      default: break;
    }
    if (variable_type != VariableType::Other) variable = properties.variable;
    const bool runtime_pin = (flags & IO_PARAMETER_SCREEN) != 0 || !gui_pin;
    if (runtime_pin && datatype == DT_TEXT) {
      TextPin* record = nullptr;
      for (TextPin& text_pin : text_pins_) {
        if (text_pin.index == runtime_position) record = &text_pin;
      }
      if (record == nullptr) record = &text_pins_.emplace_back();
      record->index = runtime_position;
      record->variable = static_cast<char**>(properties.variable);
    }
    if (runtime_pin) ++runtime_position;
    if (variable == nullptr) variable_type = VariableType::Other;
    pins.push_back(std::make_unique<InterfaceObject>(
        variable, variable_type, ReadModuleText(properties.name), direction, datatype,
        ReadModuleText(properties.default_value), ReadModuleText(properties.metadata), flags,
        std::u16string(), buffer_variable));
  }
}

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
  if (opcode == HOST_UPDATE_PROCESS) {
    if (record_ != nullptr) sub_process_ = record_->sub_process;
    return 0;
  }
  return ug_plugin::HostCall(opcode, index, value, pointer, number);
}
