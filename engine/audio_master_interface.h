// What run-time modules and their pins ask of the engine that runs them. The engine
// (WvAudioMaster) implements it; tests run modules on it through the module bench. Each engine
// has its own sub-block size and sample clock: two instances in one host may run at different
// block sizes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/sample_time.h"

class EventPool;
class EventProcessor;
class IFileService;
class IPluginProgramState;
class IVstIoBridge;
class interThreadQue;
class my_input_stream;
class LookupTableRegistry;
class ug_base;
class dsp_msg_target;

class IWvAudioMaster {
 public:
  virtual ~IWvAudioMaster() = default;

  // The sub-block size of this engine: the length of every sample block it runs. Any thread.
  virtual int GetBlockSize() const = 0;
  virtual float GetSampleRate() const = 0;
  // Sample time of sample 0 of the current sample blocks (the current sub-block of the grid).
  // Audio thread.
  virtual SampleTime GetSubBlockStart() const = 0;
  // Sample time of the next sample the engine runs, and the end of the current run. Audio thread.
  virtual SampleTime GetNow() const = 0;
  virtual SampleTime GetRunEnd() const = 0;
  // True once the engine has started and until it stops. Any thread.
  virtual bool IsRunning() const = 0;
  // How many clones of one chain a group form computes side by side: 8 (AVX2), 4 (SSE2), or 0
  // when every clone runs on its own road. Audio thread.
  virtual int GetLaneWidth() const { return 0; }

  // The pool every processor of this engine takes its events from (they share it: only one
  // thread at a time touches the engine's events); null: each processor keeps its own. Set-up.
  virtual std::shared_ptr<EventPool> GetEventPool() { return nullptr; }

  // Run list, in descending sort order. Audio thread (or set-up while the engine is stopped);
  // never allocates. ResumeProcessor inserts only a processor whose `suspended` is set.
  virtual void InsertInRunList(EventProcessor* processor) = 0;
  virtual void RemoveFromRunList(EventProcessor* processor) = 0;
  virtual void ResumeProcessor(EventProcessor* processor) = 0;

  // A "noti" for the module: delivered on the audio thread as OnNotify(code, value), at once when
  // the engine is not running, else as UET_UI_NOTIFY at the start of the next run. Any thread.
  virtual void SendNotify(ug_base* module, int code, int value) = 0;
  // The receiving end of "noti": reads the payload and delivers it to the module as above.
  // Audio thread.
  virtual void OnNotifyMessage(ug_base* module, my_input_stream& payload) = 0;
  // A default value the panel gives a pin of a running graph: carried as a message and applied on
  // the audio thread with ug_base::ApplyPinDefault. GUI thread.
  virtual void QueuePinDefault(ug_base* module, int plug_index, std::u16string_view text) = 0;
  // A message box shown on the GUI thread; returns at once. Any thread.
  virtual void ShowMessageBox(std::u16string_view text, unsigned flags) = 0;
  // A framed message for the panel-side object under `handle`: its payload is the two pieces one
  // after the other (no copy needed to join a header and a text). Any thread; on the audio
  // thread nothing allocates beyond the queue's own bounded overflow. False when it was dropped.
  virtual bool SendToGui(int handle, const char* id, const void* head, int head_bytes,
                         const void* tail, int tail_bytes) {
    return false;
  }
  // Asks the panel side of the object under `handle` to refresh ("refr"). Any thread.
  virtual void SendUiRefresh(int handle) = 0;
  // Asks the application to stop the engine. Any thread.
  virtual bool RequestStop() = 0;
  // Set-up or the audio thread: an object that goes away stops receiving messages. Only the
  // registration of that very object is removed.
  virtual void ForgetTarget(dsp_msg_target* object) noexcept {}
  // Set-up (the handle map allocates): enters a message target (a patch parameter) under its
  // handle, or under a new run-time handle, which it answers. The defaults only record the handle
  // in the object.
  virtual void RegisterHandle(dsp_msg_target* object, int handle);
  virtual int RegisterNewHandle(dsp_msg_target* object);
  // The message target registered under the handle; null when there is none. Audio thread or
  // set-up.
  virtual dsp_msg_target* FindModule(int handle) const { return nullptr; }
  // The application's DSP-to-GUI queue, or null. The audio thread is its only writer: senders
  // that wait for room (QueClient) join its waiting list there. Audio thread.
  virtual interThreadQue* GetDspToGuiQueue() { return nullptr; }
  // The plug-in's current program and number of programs; null when no plug-in gives them.
  // Any thread.
  virtual IPluginProgramState* GetProgramState() { return nullptr; }
  // Where the host audio modules register and what they read of the effect; null when no
  // plug-in gives it (the modules then run without a host). Set-up or the audio thread.
  virtual IVstIoBridge* GetVstIoBridge() { return nullptr; }
  // Delivers the panel's messages to the engine's side and publishes the engine's messages to
  // the panel. "VST Output" calls it once per service period. Audio thread (or set-up).
  virtual void ServiceQueues() {}

  // Set-up of the graph (while the engine is stopped). Engines override these; the defaults only
  // record the handle in the module.
  // Enters the module under the handle of its design object.
  virtual void RegisterModule(ug_base* module, int handle);
  // Enters a module made at run time under a new negative handle (-20, -21, ...); returns it.
  virtual int RegisterModuleWithNewHandle(ug_base* module);
  // The plug-in's own folder (UTF-8, with a trailing "/"): where commands of the design run. The
  // application supplies it (GetPluginFolder); the default is the folder of the library holding
  // this code. Set-up thread (may allocate).
  virtual std::string GetPluginFolder();
  // The instance's shared tables; null when the engine has none.
  virtual LookupTableRegistry* GetLookupTables() { return nullptr; }
  // The files modules read and write by name (kit/file_service.h); null when the engine has
  // none, and then no file is read or written. Set-up or the audio thread.
  virtual IFileService* GetFileService() { return nullptr; }

 private:
  int next_module_handle_ = -20;
};
