// The run-time part of an older-interface module: ug_plugin drives a "main" module (one process
// call per span), ug_plugin2 a "makeModule" one (sub-process between events, events to the
// module's event function). Both declare the module's pins and answer its host callback.
//
// Every call into the module is guarded: an exception out of it disables the module (nothing
// calls it again) and is reported once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ug_base.h"
#include "sdk/wvm_sdk.h"

class Module_Info_Plugin;
class WvAudioMaster;

class ug_plugin : public ug_base {
 public:
  ug_plugin() = default;
  ~ug_plugin() override;

  // A "main" module: its record (the host object is already written into it).
  void AttachMain(Module_Info_Plugin* info, wvm_module_struct* record);

  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  std::unique_ptr<ug_base> Create() const override;
  std::unique_ptr<ug_base> Clone() override;
  std::u16string GetTypeName() const override { return u"ug_plugin"; }

  // Run-time operations.
  // The span's due events go to the module (MOD_EVENT, absolute times) before its one process
  // call.
  void DoProcess(int buffer_offset, int sample_count) override;
  // Rate, block size, the initial outputs (last pin first), MOD_START.
  int Open() override;
  // Text variables nulled, then MOD_CLOSE.
  int Close() override;
  void Resume() override;
  void Wake() override;
  // Only when the module answers MOD_QUERY_SLEEP with 1 and nothing is pending.
  bool CanSuspend() const override;
  void OnPlugsCreated() override;
  void OnUiMessage(int id, my_input_stream& payload) override;
  void OnProgramChange(SampleTime time, int program) override;

  // The module's call of the host (`record`->host names the host; while "main" runs, the module
  // being created).
  static intptr_t HostCallback(wvm_module_struct* record, int32_t opcode, intptr_t index,
                               intptr_t value, void* pointer, float number);
  virtual intptr_t HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                            float number);

  // The dispatcher, guarded; 0 once the module is disabled or when it has none.
  intptr_t Dispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                    float number = 0.0f);
  bool IsDisabled() const { return disabled_; }
  wvm_module_struct* GetRecord() const { return record_; }
  Module_Info_Plugin* GetInfo() const { return info_; }

  // Runs `call` (a call into the module); an exception disables the module and is reported once.
  template <typename Call, typename Result>
  Result Guarded(Call call, Result failed) noexcept {
    if (disabled_) return failed;
    try {
      return call();
    } catch (...) {
      Disable();
      return failed;
    }
  }

  // The module's 8-bit copy of a run-time text pin.
  struct TextPin {
    int index = 0;  // position among the run-time pins
    char** variable = nullptr;
    char* own_slot = nullptr;  // the variable when the module gave none
    std::unique_ptr<char[]> text;
  };
  const std::vector<TextPin>& GetTextPins() const { return text_pins_; }

 protected:
  void Disable() noexcept;
  UPlug* PinAt(intptr_t index) const noexcept;
  // With no input streaming and nothing pending, the module leaves the run list when it allows
  // it (CanSuspend).
  void SuspendWhenStatic() noexcept;
  // Points the module's variable of a text pin at a new 8-bit copy of the pin's text.
  void RenewTextCopy(int plug_index);
  // The engine running the module (null in a bench without one).
  WvAudioMaster* Engine() const noexcept;
  // A file or path name as a full path by the engine's host (allocates).
  std::u16string ResolvePath(std::u16string_view name, std::u16string_view default_extension) const;
  // HOST_RESOLVE_FILENAME: the file named by text pin `index`, with the pin's file extension as
  // default, into `buffer` (8-bit, always terminated within `size`).
  intptr_t ResolvePinFileName(intptr_t index, intptr_t size, char* buffer) const;
  // HOST_SHARED_TABLE: the instance's float table of that name and rate; 1 when new (the caller
  // fills it). Asking more floats than an existing table holds gives none (null, 0).
  intptr_t SharedTable(float** destination, intptr_t floats, const char* name, float rate);
  // HOST_RESOLVE_PATH: the full path of a wide name, at most `capacity` - 1 units and a zero.
  intptr_t ResolveWidePath(const char16_t* name, intptr_t capacity, char16_t* buffer) const;
  // The largest shared table a module may ask for (64 M floats).
  static constexpr intptr_t kMaxSharedTableFloats = intptr_t{1} << 26;
  // A disabled module's audio outputs read silence.
  void SilenceOutputs(int buffer_offset, int sample_count) noexcept;
  // The six-word record of an engine event for the module, and whether it is one.
  wvm_event TranslateEvent(const WavoricEvent& event, bool inline_value);

  Module_Info_Plugin* info_ = nullptr;
  wvm_dispatcher dispatcher_ = nullptr;
  wvm_module_struct* record_ = nullptr;  // the library's
  wvm_process process_ = nullptr;
  std::vector<TextPin> text_pins_;
  std::vector<std::uint8_t> message_;  // the last "sdk" message from the panel
  bool disabled_ = false;
};

class ug_plugin2 : public ug_plugin {
 public:
  // A "makeModule" run-time part: its record.
  void AttachMakeModule(Module_Info_Plugin* info, wvm_module_struct* record);
  std::unique_ptr<ug_base> Create() const override;
  std::unique_ptr<ug_base> Clone() override;
  std::u16string GetTypeName() const override { return u"ug_plugin2"; }
  // The base's sample-accurate split: the sub-process between events.
  void DoProcess(int buffer_offset, int sample_count) override;
  void HandleEvent(WavoricEvent* event) override;
  int Open() override;
  void SubProcess(int buffer_offset, int sample_count);
  intptr_t HostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                    float number) override;

 private:
  void* module_data_ = nullptr;
  wvm_sub_process sub_process_ = nullptr;
  wvm_event_function event_function_ = nullptr;
};

// The thread-safe hand-over of the module being created to a "main" entry that calls the host
// before returning: set and cleared under the process-wide module-creation lock.
void SetCreatingHost(ug_plugin* host);
