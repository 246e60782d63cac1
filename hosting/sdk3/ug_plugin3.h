// The run-time part of a newer-interface module: a run-time module that holds the module's
// IMpDspModule and offers it gmpi::IMpHost. It turns the engine's runs and timed events into the
// module's Process calls (the due events as a linked list of the interface's records, taken from
// an array made at Open), and "sdk" messages from the panel into ReceiveMessageFromGui for every
// clone of a polyphonic module.
//
// Audio thread, except construction, Attach and Clone (while the graph is built) and Open. The
// steady state allocates nothing: the event records are preallocated and a message from the
// panel is copied into a buffer that grows only for a message larger than any before.
//
// Every call into the module is guarded: an exception out of it disables the module (its audio
// outputs read silence, nothing calls it again) and is reported once per module type. What a
// module hands over or asks for is bounded (sdk3_call.h): a pin value or a message to the panel
// of at most 16 MiB, a shared table of 1 to 2^24 floats; more is refused (-1) and reported once
// per module type and kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "hosting/sdk3/sdk3_call.h"
#include "sdk/wvm_sdk3.h"

class Module_Info3;

class ug_plugin3 : public ug_base {
 public:
  // Records kept for the events of one Process call; more due events split the call at the
  // time of the first one left over (see DoProcess).
  static constexpr int kEventRecords = 256;

  ug_plugin3() = default;
  ~ug_plugin3() override;

  // What the module is given as its host at CreateInstance.
  gmpi::IMpHost* HostInterface() { return &host_; }
  // Takes the module's run-time interface (its reference: released with this module).
  void Attach(Module_Info3* info, gmpi::IMpDspModule* module);
  gmpi::IMpDspModule* GetModule() const { return module_; }
  Module_Info3* GetInfo() const { return info_; }
  bool IsDisabled() const { return disabled_; }
  int CurrentBufferOffset() const { return buffer_offset_; }

  // ug_base.
  std::unique_ptr<ug_base> Create() const override;
  std::unique_ptr<ug_base> Clone() override;
  std::u16string GetTypeName() const override { return u"ug_plugin3"; }
  void DoProcess(int buffer_offset, int sample_count) override;
  // The base's Open, the buffers at offset 0, then the module's Open (its result).
  int Open() override;
  void OnUiMessage(int id, my_input_stream& payload) override;
  // 0 when the record's run-time pin of that id has that direction and datatype; else
  // "SDK3 Module '%s'. pin %d : XML file don't match InitPin()" and -1.
  virtual int PinCheck(int pin_id, int direction, int datatype);

  // gmpi::IMpHost's operations (HostInterface forwards to these; Sleep is ModuleSleep, since
  // the voice system's Sleep is another).
  int32_t QueryInterface(const gmpi::Identifier& iid, void** object);
  int32_t SetPin(int32_t time, int32_t pin_id, int32_t size, const void* data);
  int32_t SetPinStreaming(int32_t time, int32_t pin_id, int32_t is_streaming);
  int32_t ModuleSleep();
  int32_t SendMessageToGui(int32_t id, int32_t size, const void* data);
  int32_t GetBlockSize(int32_t* block_size);
  int32_t GetSampleRate(float* sample_rate);
  int32_t GetHandle(int32_t* handle);
  int32_t GetHostId(int32_t capacity, char16_t* buffer);
  int32_t GetHostVersion(int32_t* version);
  int32_t GetVendorName(int32_t capacity, char16_t* buffer);
  int32_t ReservedQueryA(int32_t* value);
  int32_t IsPolyphonic(int32_t* polyphonic);
  int32_t ReservedQueryB(int32_t* value);
  int32_t AllocateSharedMemory(const char16_t* name, void** data, float sample_rate, int32_t size,
                               int32_t* need_initialise);
  int32_t ResolveFilename(const char16_t* short_name, int32_t capacity, char16_t* buffer);

 private:
  // The interface the module holds: every call goes to the module host above.
  class Host final : public gmpi::IMpHost {
   public:
    explicit Host(ug_plugin3* owner) : owner_(owner) {}
    int32_t QueryInterface(const gmpi::Identifier& iid, void** object) override {
      return owner_->QueryInterface(iid, object);
    }
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
    int32_t SetPin(int32_t time, int32_t pin_id, int32_t size, const void* data) override {
      return owner_->SetPin(time, pin_id, size, data);
    }
    int32_t SetPinStreaming(int32_t time, int32_t pin_id, int32_t is_streaming) override {
      return owner_->SetPinStreaming(time, pin_id, is_streaming);
    }
    int32_t Sleep() override { return owner_->ModuleSleep(); }
    int32_t SendMessageToGui(int32_t id, int32_t size, const void* data) override {
      return owner_->SendMessageToGui(id, size, data);
    }
    int32_t GetBlockSize(int32_t* v) override { return owner_->GetBlockSize(v); }
    int32_t GetSampleRate(float* v) override { return owner_->GetSampleRate(v); }
    int32_t GetHandle(int32_t* v) override { return owner_->GetHandle(v); }
    int32_t GetHostId(int32_t capacity, char16_t* buffer) override {
      return owner_->GetHostId(capacity, buffer);
    }
    int32_t GetHostVersion(int32_t* v) override { return owner_->GetHostVersion(v); }
    int32_t GetVendorName(int32_t capacity, char16_t* buffer) override {
      return owner_->GetVendorName(capacity, buffer);
    }
    int32_t ReservedQueryA(int32_t* v) override { return owner_->ReservedQueryA(v); }
    int32_t IsPolyphonic(int32_t* v) override { return owner_->IsPolyphonic(v); }
    int32_t ReservedQueryB(int32_t* v) override { return owner_->ReservedQueryB(v); }
    int32_t AllocateSharedMemory(const char16_t* name, void** data, float sample_rate, int32_t size,
                                 int32_t* need_initialise) override {
      return owner_->AllocateSharedMemory(name, data, sample_rate, size, need_initialise);
    }
    int32_t ResolveFilename(const char16_t* short_name, int32_t capacity,
                            char16_t* buffer) override {
      return owner_->ResolveFilename(short_name, capacity, buffer);
    }

   private:
    ug_plugin3* owner_;
  };

  // The output plug of a pin id; null when there is none.
  UPlug* OutputOfPin(int32_t pin_id) const noexcept;
  // Absolute time of a module's block-relative time (before the call's start: its start).
  SampleTime AbsoluteTime(int32_t time) const noexcept;
  void GiveBuffers(int buffer_offset) noexcept;
  // One Process call over [clock, end) at `buffer_offset`, with the events due before `end`.
  void ProcessSpan(int buffer_offset, SampleTime end) noexcept;
  void Disable() noexcept;
  // A request beyond the bound `kind`: the text (make_text(module id)) is shown the first time
  // the module type asks, never again.
  template <typename MakeText>
  void ReportLimit(sdk3::Limit kind, MakeText make_text) noexcept;
  void SilenceOutputs(int buffer_offset, int sample_count) noexcept;
  template <typename Call>
  void Guarded(Call call) noexcept;

  gmpi::IMpDspModule* module_ = nullptr;
  Module_Info3* info_ = nullptr;
  int buffer_offset_ = 0;
  bool disabled_ = false;
  std::unique_ptr<gmpi::MpEvent[]> records_;
  std::vector<std::uint8_t> message_;
  Host host_{this};
};
