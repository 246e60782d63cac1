// A running engine with a patch memory for the patch tests and benchmarks: the real engine
// (WvAudioMaster) with a host that gives it a DSP-to-GUI queue and a program state, a root
// container owning a dsp_patch_manager, the patch memory's own module types registered (the
// parameter setter and watcher are made by the container on demand), and three small modules: a
// probe that records the values reaching its input, a probe that records MIDI, and a service
// module that runs the engine's queue service at a fixed period, as the plug-in's output module
// does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/plugin_program_state.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "patch/dsp_patch_manager.h"
#include "patch/patch_modules.h"
#include "patch/persistent_types.h"

namespace wvtest {

class PatchHost final : public IAudioMasterHost {
 public:
  PatchHost() : queue(1 << 16, kDspToGuiOverflowLimit), programs(128) {}
  interThreadQue* DspToGuiQueue() override { return &queue; }
  std::intptr_t CallHostCallback(std::int32_t, std::int32_t, std::intptr_t, void*, float) override {
    return 0;
  }
  IPluginProgramState* GetProgramState() override { return &programs; }

  // Everything the panel side would read, as raw frames (handle, id, length, payload).
  std::string TakeFrames() {
    std::string raw(static_cast<std::size_t>(queue.GetReadableBytes()), '\0');
    if (!raw.empty()) queue.Read(static_cast<int>(raw.size()), raw.data());
    return raw;
  }

  interThreadQue queue;
  PluginProgramState programs;
};

// Records the MIDI messages that reach its input.
class MidiProbe final : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::MidiInput, u"MIDI In",
                                                     DR_IN, DT_MIDI, u"0"));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }
  void HandleEvent(WavoricEvent* event) override {
    if (event->eventType != UET_EVENT_MIDI) {
      ug_base::HandleEvent(event);
      return;
    }
    const int size = event->parm2;
    const auto* bytes =
        size <= 4 ? reinterpret_cast<const std::uint8_t*>(&event->parm3) : event->ExtraData();
    if (bytes != nullptr && size > 0) {
      messages.emplace_back(bytes, bytes + size);
      times.push_back(event->timeStamp);
    }
  }
  std::vector<std::vector<std::uint8_t>> messages;
  std::vector<SampleTime> times;
};

// Records what reaches its float input (a "patchValue" pin: bound to a patch parameter).
class ValueProbe final : public ug_base {
 public:
  explicit ValueProbe(int pin_flags = IO_PATCH_STORE | IO_PRIVATE) : pinFlags_(pin_flags) {}
  std::unique_ptr<ug_base> Create() const override {
    return std::make_unique<ValueProbe>(pinFlags_);
  }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(&value, VariableType::Float, u"patchValue",
                                                     DR_IN, DT_FLOAT, u"0", u"", pinFlags_));
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&ug_base::SleepProcess);
    return 0;
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type state) override {
    ++changes;
    last_time = time;
  }
  void OnProgramChange(SampleTime time, int new_program) override { program = new_program; }

  float value = -1.0f;
  int changes = 0;
  SampleTime last_time = -1;
  int program = -1;

 private:
  int pinFlags_;
};

// Runs the engine's queue service every `period` samples, before the other modules of the run.
class QueueService final : public ug_base {
 public:
  QueueService(WvAudioMaster& engine, int period) : engine_(engine), period_(period) {}
  int Open() override {
    ug_base::Open();
    SetProcess(&ug_base::SleepProcess);
    ScheduleCall(0, &QueueService::Service);
    return 0;
  }
  void Service() {
    engine_.ServiceQueues();
    ScheduleCall(clock + period_, &QueueService::Service);
  }

 private:
  WvAudioMaster& engine_;
  int period_;
};

// The engine, its root container with a patch manager, and the patch memory's module types.
class PatchEngine {
 public:
  static constexpr int kBlock = 64;
  static constexpr int kServicePeriod = 4 * kBlock;
  static constexpr int kRootHandle = 9001;

  PatchEngine() : engine(&host), root(&registry) {
    RegisterPatchParameterTypes();
    RegisterPatchModules(registry);
    engine.SetBlockSize(kBlock);
    root.master = &engine;
    engine.RegisterModule(&root, kRootHandle);
    root.patchManager = std::make_unique<dsp_patch_manager>(&root);
    manager = static_cast<dsp_patch_manager*>(root.patchManager.get());
  }
  ~PatchEngine() {
    engine.SetRunning(false);
    root.Close();
  }

  template <typename T>
  T* Add(std::unique_ptr<T> module) {
    T* raw = module.get();
    root.AddModule(std::move(module));
    raw->SetupFromModuleInfo(nullptr);
    return raw;
  }

  // A twin of a panel-side parameter (as the panel fills it), bound to pin 0 of `module`, whose
  // input is first given its hidden driver on the setter (as the design's default does).
  template <typename P>
  P* Twin(int type_id, int handle, ug_base* module, int patches, int module_handle) {
    module->GetPlug(0)->SetDefault(u"0");
    engine.RegisterModule(module, module_handle);
    auto* p = static_cast<P*>(manager->CreateParameterById(type_id));
    p->handle = handle;
    p->SetStorageSize(patches, 1);
    p->SetModuleHandle(module_handle);
    p->BindToModule(0);
    return p;
  }

  // Splices, sorts and clones the graph, then starts the engine with a queue service.
  void Start() {
    service = Add(std::make_unique<QueueService>(engine, kServicePeriod));
    root.SpliceIoPlugs();
    root.SortModules();
    root.BuildVoices();
    service->sortorder = 100000;  // services the queues before the modules of its run
    engine.Start(&root);
    engine.SetRunning(true);
  }
  void Run(int samples) { engine.ProcessBlock(samples); }
  bool Send(int handle, const char* id, const std::string& payload) {
    return engine.SendGuiMessage(handle, id, payload.data(), static_cast<int>(payload.size()));
  }

  PatchHost host;
  WvAudioMaster engine;
  ModuleDatabase registry;
  ug_container root;
  dsp_patch_manager* manager = nullptr;
  QueueService* service = nullptr;
};

// Payload bytes, written as the message streams write them.
class Bytes {
 public:
  Bytes& I32(std::int32_t v) { return Raw(&v, 4); }
  Bytes& F32(float v) { return Raw(&v, 4); }
  Bytes& U8(std::uint8_t v) { return Raw(&v, 1); }
  Bytes& Id(const char* id) { return I32(MessageId(id)); }
  Bytes& Raw(const void* data, std::size_t n) {
    bytes.append(static_cast<const char*>(data), n);
    return *this;
  }
  std::string bytes;
};

}  // namespace wvtest
