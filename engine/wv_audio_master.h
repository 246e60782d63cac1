// WvAudioMaster: the engine of one plug-in instance. It owns the sample clock and the sub-block
// grid, the run list, the handle map through which panel messages reach run-time objects, the
// GUI-to-DSP queue, and the ring through which host parameter changes made on other threads reach
// the audio thread.
//
// Threads:
// - Audio thread: ProcessBlock, ServiceQueues, DrainParameterRing, the run list, the handle map
//   once the engine runs, OnNotifyMessage, GetTimeInfo, CallHost. None of them blocks, throws or
//   allocates in steady state.
// - The panel's thread (holding the GUI lock): SendNotify, QueuePinDefault, SendGuiMessage and
//   FlushGuiToDsp, which write the GUI-to-DSP queue. A private writer mutex serialises them, so
//   the queue keeps a single writer even when callers come from several threads; the audio thread
//   never takes it (on the audio thread these calls deliver directly).
// - Any thread: QueueParameter (lock-free), ShowMessageBox, SendUiRefresh, RequestStop.
// - Set-up (engine stopped): SetBlockSize, SetSampleRate, Start, RegisterHandle, RegisterModule.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/event_processor.h"
#include "engine/inter_thread_queue.h"
#include "engine/lookup_table.h"
#include "engine/plugin_program_state.h"
#include "engine/run_list.h"
#include "platform/vst2/aeffect.h"

class ug_base;

// How the engine computes clones whose process function has a group form: each on its own
// (kPerClone), in lanes of 4 (kSse2) or of 8 (kAvx2), or the widest the processor has (kBest).
enum class LaneMode { kBest, kPerClone, kSse2, kAvx2 };
// The mode an environment text names: "clone", "sse2", "avx2"; anything else (or null) kBest.
LaneMode LaneModeFromText(const char* text);
// True when the processor (and the system) runs AVX2 code.
bool ProcessorHasAvx2();

// A host parameter whose changes reach the engine through the parameter ring. The shell's host
// parameters derive from it and apply their newest value in ApplyQueued. A parameter sits in the
// ring at most once: further changes while it waits are carried by the value it applies. An
// engine that goes drops what waits in its ring; the shell keeps the host's word on its own side
// and hands it to the panel (and from there to the next engine) itself.
class QueuedParameter {
 public:
  virtual ~QueuedParameter() = default;
  // Audio thread: applies the parameter's present value on the engine's side.
  virtual void ApplyQueued() = 0;

 private:
  friend class WvAudioMaster;
  std::atomic<bool> inRing_{false};
  std::atomic<QueuedParameter*> nextDeferred_{nullptr};
};

// What the engine needs of the plug-in that runs it (the application and its effect). Calls come
// on the audio thread.
class IAudioMasterHost {
 public:
  virtual ~IAudioMasterHost() = default;
  // The application's DSP-to-GUI queue, or null. The engine is its only writer, on the audio
  // thread; the application reads it on the GUI thread.
  virtual interThreadQue* DspToGuiQueue() = 0;
  // The real host's callback on behalf of the plug-in's effect.
  virtual std::intptr_t CallHostCallback(std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt) = 0;
  // The effect's current program and number of programs; null when it gives none. Any thread.
  virtual IPluginProgramState* GetProgramState() { return nullptr; }
  // The plug-in's folder (UTF-8, trailing "/"); the default is the folder of the library holding
  // this code. Set-up thread.
  virtual std::string PluginFolderUtf8();
  // The effect's side of the host audio modules; null when it gives none. Set-up or the audio
  // thread.
  virtual IVstIoBridge* GetVstIoBridge() { return nullptr; }
  // The design's vendor text; empty when there is none. Set-up thread (the engine keeps a copy
  // from Start for the audio thread).
  virtual std::u16string GetVendorText() { return {}; }
  // The full path of a file a module names: the default extension added when the name's last
  // component has none; the base leaves the name where it is, the application puts a relative
  // one under the plug-in's data folder. Any thread; allocates.
  virtual std::u16string ResolveFilePath(std::u16string_view name,
                                         std::u16string_view default_extension) const;
};

class WvAudioMaster final : public EventProcessor,
                            public IWvAudioMaster,
                            public interThreadQueUser {
 public:
  static constexpr int kMasterHandle = -4;
  static constexpr int kFirstModuleHandle = -20;
  static constexpr int kGuiToDspBytes = 0x8000;
  static constexpr int kParameterSlots = 1024;
  // The largest payload a pin event carries without allocating on the audio thread (a SysEx the
  // host gives is kept up to this size), and how many such payloads may wait at once: one
  // message fanned out to every module its MIDI reaches in one block, a few times over. The
  // engine's event pool makes their buffers with the engine (kPayloadSpares x 64 KiB).
  static constexpr int kLargestPayload = 65536;
  static constexpr int kPayloadSpares = 8;

  // `host` may be null (tests, or an engine that never talks to a host).
  explicit WvAudioMaster(IAudioMasterHost* host = nullptr);
  ~WvAudioMaster() override;

  // Set-up. Chooses the sub-block size from the host's block size: the block itself below 96
  // samples, else a divisor of it near 96. A size of 0 or less is refused (false; the previous
  // size stays).
  bool SetBlockSize(int host_block_size);
  static int ChooseSubBlockSize(int host_block_size);
  // Set-up. A rate that is not a positive finite number is refused (false).
  bool SetSampleRate(float rate);
  // A service or check period of `seconds` in samples: never less than one sub-block, so a
  // period that computes to 0 cannot make its caller spin.
  int ServicePeriod(double seconds) const;

  // Resets the clocks and the stop flags, empties the run list and opens the root (which opens
  // every module below it). Set-up. Returns 0.
  int Start(ug_base* root);
  void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
  void SetStopping(bool stopping) { stopping_.store(stopping, std::memory_order_release); }
  bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
  bool IsStopping() const { return stopping_.load(std::memory_order_acquire); }
  // A panel change that a stopped engine could not take (its queue is drained only by running
  // blocks) leaves the engine behind the panel: whoever starts it again builds it afresh from the
  // panel's state instead. Any thread.
  void MarkOutOfStep() { outOfStep_.store(true, std::memory_order_release); }
  bool IsOutOfStep() const { return outOfStep_.load(std::memory_order_acquire); }

  // Audio thread: one host block. Negative counts count as 0; a count of 0 still gives every
  // processor on the run list one run of length 0. The block first delivers every GUI-to-DSP
  // message published before it began, then drains the parameter ring, so what the panel and the
  // host gave before the block is in its sound. A stop request (RequestStop) is honoured
  // here: the block is not run, the running mark is cleared and the answer is false, so the
  // caller writes silence and whoever waits for the engine to stop sees it at the next block. The
  // caller holds a ScopedFpuGuard (engine/fpu.h) around the call, so the block runs with denormals
  // flushed and the host's floating-point state comes back afterwards: the effect's
  // processReplacing (and process) must do so, as the tests' module bench and the benchmarks do.
  bool ProcessBlock(int sample_count);
  // Audio thread: delivers every complete GUI-to-DSP message, then services the writer side of
  // the application's queue (overflow, waiting clients, messages from other threads).
  void ServiceQueues() override;
  // GUI thread: the writer side's service of the GUI-to-DSP queue (back to the ring once the
  // audio thread has read the overflow). Nothing waits for it: the audio thread reads the
  // overflow itself.
  void FlushGuiToDsp();
  // GUI thread: a framed message to the object under `handle` on the engine's side. The payload
  // is written raw; false when it was dropped (overflow bound reached).
  bool SendGuiMessage(int handle, const char* id, const void* payload, int bytes);

  // Any thread, lock-free. A parameter already waiting is not queued twice. A change that finds
  // the ring full waits in a lock-free side list and is applied with the next drain: no slot is
  // ever overwritten and no newest value lost.
  void QueueParameter(QueuedParameter* parameter);
  // Audio thread.
  void DrainParameterRing();
  // Audio thread: whether the panel published messages that no delivery has handed on yet (within
  // a block: ones sent after the block's delivery looked), which may still change what the ring's
  // parameters set as they reach the engine.
  bool HasUndeliveredGuiMessages() { return !guiToDsp_.IsEmpty(); }

  // Handles. Set-up, or the audio thread once the engine runs (the map allocates).
  void RegisterHandle(dsp_msg_target* object, int handle) override;
  int RegisterModule(dsp_msg_target* object);
  int RegisterNewHandle(dsp_msg_target* object) override { return RegisterModule(object); }
  // The graph's set-up: a module under its design object's handle (0: none), or under a new one.
  using IWvAudioMaster::RegisterModule;
  void RegisterModule(ug_base* module, int handle) override;
  int RegisterModuleWithNewHandle(ug_base* module) override;
  // Shared tables: the engine's own until the application hands over its registry.
  LookupTableRegistry* GetLookupTables() override { return lookupTables_; }
  void SetLookupTables(LookupTableRegistry* tables) {
    lookupTables_ = tables != nullptr ? tables : &ownLookupTables_;
  }
  // The files modules read and write: the application's (or a test's), kept by the caller;
  // null: none. Set-up.
  IFileService* GetFileService() override { return fileService_; }
  void SetFileService(IFileService* files) { fileService_ = files; }
  void UnregisterHandle(int handle);
  void ForgetTarget(dsp_msg_target* object) noexcept override;
  dsp_msg_target* FindModule(int handle) const override;
  interThreadQue* GetDspToGuiQueue() override {
    return host_ != nullptr ? host_->DspToGuiQueue() : nullptr;
  }
  std::string GetPluginFolder() override {
    return host_ != nullptr ? host_->PluginFolderUtf8() : IWvAudioMaster::GetPluginFolder();
  }
  IPluginProgramState* GetProgramState() override {
    return host_ != nullptr ? host_->GetProgramState() : nullptr;
  }
  IVstIoBridge* GetVstIoBridge() override {
    return host_ != nullptr ? host_->GetVstIoBridge() : nullptr;
  }

  // Audio thread. The host's transport as of the current sub-block; null when the host gives
  // none. A rate or tempo of 0 leaves the position as the host gave it.
  const wv::vst2::VstTimeInfo* GetTimeInfo(std::int32_t filter);
  // Audio thread. Requests that hosted plug-ins and external modules pass to the real host: only
  // read-only queries (version, time, sample rate, block size, vendor and product, canDo) reach
  // it; every other request is answered here with 0.
  std::intptr_t CallHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                         float opt);
  // The host's vendor text as it was when the engine started. Audio thread.
  const std::u16string& GetVendorText() const { return vendorText_; }
  // IAudioMasterHost::ResolveFilePath of the host (the base's rule without one). Allocates.
  std::u16string ResolveFilePath(std::u16string_view name,
                                 std::u16string_view default_extension) const;

  // IWvAudioMaster.
  int GetBlockSize() const override { return subBlockSize_; }
  float GetSampleRate() const override { return sampleRate_; }
  SampleTime GetSubBlockStart() const override { return subBlockStart_; }
  SampleTime GetNow() const override { return now_; }
  SampleTime GetRunEnd() const override { return runEnd_; }
  bool IsRunning() const override { return running_.load(std::memory_order_acquire); }
  int GetLaneWidth() const override { return laneWidth_; }
  std::shared_ptr<EventPool> GetEventPool() override { return eventPool_; }
  // Set-up or between blocks. The engine starts in the mode named by the environment variable
  // WAVORIC_LANES (LaneModeFromText). kAvx2 on a processor without AVX2 computes in lanes of 4.
  // Every mode gives the same bits; only the speed differs.
  void SetLaneMode(LaneMode mode);
  void InsertInRunList(EventProcessor* processor) override;
  void RemoveFromRunList(EventProcessor* processor) override;
  void ResumeProcessor(EventProcessor* processor) override;
  void SendNotify(ug_base* module, int code, int value) override;
  void OnNotifyMessage(ug_base* module, my_input_stream& payload) override;
  void QueuePinDefault(ug_base* module, int plug_index, std::u16string_view text) override;
  void ShowMessageBox(std::u16string_view text, unsigned flags) override;
  void SendUiRefresh(int handle) override;
  bool SendToGui(int handle, const char* id, const void* head, int head_bytes, const void* tail,
                 int tail_bytes) override;
  bool RequestStop() override;

  // interThreadQueUser: a GUI-to-DSP message, handed to the registered object's
  // ReceiveUiMessage; a message for an unknown handle is skipped.
  void OnInterThreadMessage(int handle, int id, my_input_stream& payload) override;

  // While no block runs (the engine's teardown): hands the panel's messages that wait on the
  // engine side (raised off the audio thread, or in the queue's overflow) into the application's
  // queue, as a block's service does.
  void FlushMessagesToGui();

  EventProcessor* RunListHead() const { return runList_.Head(); }
  interThreadQue& GuiToDspQueue() { return guiToDsp_; }
  // Messages for the panel that could not be sent (no queue, or its overflow bound reached).
  std::int64_t DroppedUiMessages() const { return droppedUi_.load(std::memory_order_relaxed); }

 private:
  struct OtherThreadMessage {
    int handle;
    std::int32_t id;
    std::string payload;
  };
  bool WriteToGui(int handle, const char* id, const my_string_output_stream& payload);
  void WriteNotify(ug_base* module, int code, int value);
  void MoveOtherThreadMessages();

  IAudioMasterHost* host_;
  // Every processor's events (its own queue's too); the processors keep it alive, so the order in
  // which they and the engine go does not matter. Grows by 64 events.
  std::shared_ptr<EventPool> eventPool_ = std::make_shared<EventPool>(64);
  int subBlockSize_ = 128;
  int laneWidth_ = 0;
  float sampleRate_ = 44100.0f;

  // Audio thread.
  SampleTime now_ = 0;
  SampleTime subBlockStart_ = 0;
  SampleTime runEnd_ = 0;
  SampleTime blockStart_ = 0;
  RunList runList_;
  std::map<int, dsp_msg_target*> handles_;
  int nextHandle_ = kFirstModuleHandle;
  LookupTableRegistry ownLookupTables_;
  LookupTableRegistry* lookupTables_ = &ownLookupTables_;
  IFileService* fileService_ = nullptr;
  wv::vst2::VstTimeInfo timeInfo_{};
  std::u16string vendorText_;

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> outOfStep_{false};

  // Empties the ring and its side list, clearing each parameter's waiting mark.
  void TakeWaitingParameters();
  // Parameter ring: any thread writes (reserving a slot by compare-and-exchange), the audio
  // thread reads. The slots and the pending flags are atomics: a producer stores its slot, then
  // B, then A (release); the block takes A, then B (acquire) and then sees the slot.
  std::array<std::atomic<QueuedParameter*>, kParameterSlots> parameterRing_{};
  std::atomic<int> parameterWrite_{0};
  std::atomic<int> parameterRead_{0};
  std::atomic<bool> parameterPendingA_{false};
  std::atomic<bool> parameterPendingB_{false};
  std::atomic<QueuedParameter*> deferredParameters_{nullptr};

  // GUI-to-DSP queue: written under the writer mutex, read on the audio thread.
  interThreadQue guiToDsp_;
  std::mutex guiWriter_;

  // Panel messages from threads other than the audio thread wait here; the audio thread moves
  // them into the application's queue when it can take the lock without waiting.
  std::mutex otherThreadMutex_;
  std::vector<OtherThreadMessage> otherThreadMessages_;
  std::atomic<bool> otherThreadPending_{false};

  std::atomic<std::int64_t> droppedUi_{0};
};
