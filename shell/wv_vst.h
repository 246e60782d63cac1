// WvVst: the VST 2 effect of one plug-in instance, the face the host sees. It owns the document
// (the design), the application (engine life, idle pass, queues), the host parameters and the
// buffers through which MIDI travels to and from the host, and answers the dispatcher, the
// parameter entries and the two processing entries.
//
// Threads:
// - Processing (processReplacing, process, effProcessEvents) runs on whichever thread the host
//   calls it from, marked as the audio thread. It never takes the GUI lock, never allocates and
//   lets no exception out. Every block runs under the floating-point guard. Whenever a block is
//   not run (suspended, before the first resume, no engine, a stop request) the outputs are
//   written with silence by processReplacing. process adds into the host's buffers and
//   processReplacing overwrites them, decided per call. effProcessEvents copies the host's list
//   into storage made up front (KeptEvents); every list given before a block with frames belongs
//   to it (a block of no frames plays nothing and takes nothing); what is dropped for want of
//   room is reported once per resume, through the engine's messages.
// - Every other dispatcher call but effGetProgram holds the instance's GUI lock, through a GUI
//   scope: on entry and before leaving it the panel side takes what the engine said since (the
//   DSP-to-GUI queue) and every host word given off the GUI role since (values, programs), in the
//   order given; calls to the host raised meanwhile wait in the scope's batch and are made once
//   the lock is released, in the order the scopes of every thread raised them (PostCalls). A
//   parameter or program change on the audio thread, or on a thread that cannot take the lock at
//   once, becomes the entry's host word: the engine takes it through its parameter ring at its next
//   block, the panel side at the next scope. effGetProgram answers the program the host (or the
//   panel, or MIDI) chose last without the lock.
// - active, busy and the I/O module pointers are atomics: resume and suspend clear active, then
//   wait (bounded) for a running block to end; resume sets active last. Past that wait neither
//   touches the engine's insides: the engine is destroyed only once no block scope is open, and
//   the All-Notes-Off of each resume is sent by the next block on the audio thread.
// - Construction is serialised process-wide by the construction lock (a scoped lock, released on
//   every road out, exceptions included).
//
// What the host is told: a change the host made itself (a value, a program, a chunk, a copied or
// renamed program) is never told back, neither as automation nor by a display update (Ardour
// takes any display update as a change of the plug-in's own state and marks the preset it has
// just chosen or loaded as modified). A change it did not make is told: a program or names
// changed on the panel or by MIDI by one display update per call or idle pass, a value by
// automation. The start and end of an edit are a user's gesture on the panel and only that: a
// control held, or a report of the panel's that no control holds open (bracketed in its batch);
// the values a program change moves (on any road) and those the engine reports (a MIDI
// controller) go as automation alone.
//
// What the instance says before its editor first opens (its design's load: a missing plug-in, a
// refused module library; the engine's start and the modules' open: a file not found; the state
// the host restores) goes to the message writer as always (standard error when no editor is
// open) and is kept as well (wv::MessageKeeper, on every thread while it holds the instance's
// GUI role): the editor shows it when it first opens, until the user dismisses each message.
//
// What effGetChunk hands the host stays valid until that same thread's next effGetChunk or
// effClose, whatever other threads and the panel (its program and bank files) ask meanwhile:
// each thread's chunk is its own, kept for the last kChunkThreads threads that asked (a host
// saving on one thread while another asks for a preset copies its chunk after the call).
//
// Texts to the host hold no control character: each is written as the messages write it ("%1B"
// for ESC). They are UTF-8, cut on a character boundary (a mark kept whole or left out):
// parameter texts 31 bytes, effect and program names 19, vendor and product 31, pin labels 63
// and short labels 7, each followed by a zero byte.
//
// MIDI's channel volume, for a design that asks for it (kPluginChannelVolume in its header): the
// host's CC 7 (and its LSB, CC 39) on any channel sets the volume of the design's outputs,
// carried out by "VST Output" (ug_vst_out::SetChannelVolume) from the message's sample, on MIDI's
// recommended curve (40 log10(CC 7 / 127) dB; 127 is the design's own level, never louder). An
// MSB alone clears the LSB. The messages still reach the design. It is the channel's state, not
// the instrument's: nothing a program or chunk stores changes, a program change and Reset All
// Controllers (which leaves volume alone) keep it, and a fresh instance, a resume and a chunk
// the host loads start at full volume, as the state the host restores holds no CC 7.
//
// Channel layout: the speaker arrangements reported for the inputs and the outputs are kept in
// storage made once at construction, so the pointers effGetSpeakerArrangement hands out stay
// valid for the instance's life. effSetSpeakerArrangement accepts a host's input arrangement of
// numInputs channels (or of one or two when the design can run mono and has fewer than three
// inputs) and an output arrangement of numOutputs channels; a refused one is reset to ours.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin_program_state.h"
#include "kit/vst_io_bridge.h"
#include "modules/host/ug_vst_out.h"
#include "patch/patch_manager.h"
#include "platform/system/message_box.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "shell/kept_events.h"
#include "shell/vst_parameter.h"
#include "shell/wavoric_app.h"
#include "shell/wavoric_doc.h"

class CContainer;
class ug_vst_in;
class wv_vst_editor;

class WvVst final : public IHostParameterOwner, public IPatchHost {
 public:
  // Where the design comes from: bytes (tests) or the plug-in file's resource. `complete`, when
  // given, runs on the loaded design after the I/O wiring, with the top container and the two
  // I/O design objects (tests finish small designs in memory there).
  struct DesignSource {
    std::string plugin_path;
    std::span<const std::uint8_t> bytes;
    std::function<void(CContainer& top, CUG& vst_in, CUG& vst_out)> complete;
  };
  // A speaker arrangement kept for the host, with room for at least the 8 speakers the interface
  // declares (hosts read the declared array whole).
  class SpeakerArrangement {
   public:
    // Makes room for `capacity` speakers and resets to `channels` (at most the capacity).
    void Allocate(int capacity, int channels);
    // Zero speakers of `channels` channels with the type reported for that count.
    void Reset(int channels);
    // Copies the host's arrangement (its channel count at most the capacity, checked by the
    // caller) with its speakers.
    void Match(const wv::vst2::VstSpeakerArrangement& host);
    wv::vst2::VstSpeakerArrangement* Get() {
      return reinterpret_cast<wv::vst2::VstSpeakerArrangement*>(storage_.data());
    }

   private:
    std::vector<std::uint64_t> storage_;  // 8-byte aligned: a header and the speakers
    int capacity_ = 0;
  };

  // The records of one audioMasterProcessEvents call (the 64 the list always had): a block's
  // outgoing MIDI goes in as many calls as it needs, in time order, so none is dropped for want
  // of room (a chord of 128 notes goes in two calls, a full panic of 2048 note-offs in 32).
  static constexpr int kHostEventsPerCall = 64;
  static constexpr int kMaxPrograms = 128;
  static constexpr int kResumePolls = 400;
  // CC 7 = 127, CC 39 = 0: the design's own level.
  static constexpr int kFullChannelVolume = 127 * 128;

  // Sets `failed` when the design cannot be loaded or has no plug-in container.
  WvVst(wv::vst2::audioMasterCallback host, const DesignSource& source, bool& failed);
  ~WvVst() override;
  WvVst(const WvVst&) = delete;
  WvVst& operator=(const WvVst&) = delete;

  wv::vst2::AEffect* GetAEffect() { return &effect_; }
  static WvVst* FromAEffect(wv::vst2::AEffect* effect);

  // The entries (the AEffect's function pointers call these).
  std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                         float opt);
  void ProcessReplacing(float** inputs, float** outputs, std::int32_t frames);
  void ProcessAccumulating(float** inputs, float** outputs, std::int32_t frames);
  void SetParameter(std::int32_t index, float value);
  float GetParameter(std::int32_t index) const;
  void Resume();
  void Suspend();

  // What the application and the engine ask.
  std::intptr_t CallHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                         float opt);
  CContainer* GetRootContainer() const { return root_; }
  IPluginProgramState* ProgramState() { return programState_.get(); }
  const KeptEvents& KeptHostEvents() const { return keptEvents_; }
  IVstIoBridge* VstIo() { return &io_; }
  CWavoricAppVST& App() { return app_; }
  // The editor (made with the effect; null when construction failed before it).
  wv_vst_editor* Editor() const { return editor_.get(); }
  const std::vector<std::unique_ptr<param_info_new>>& HostParameters() const { return parameters_; }
  bool IsActive() const { return active_.load(std::memory_order_acquire); }

  // IHostParameterOwner. The host hears them once the GUI lock is released, in the order raised
  // (a call of the host's answered, an idle pass ended); an automation report of a parameter
  // whose edit no control holds open is bracketed by the start and end of an edit when it is a
  // user's gesture on the panel (IsUserGesture), and goes alone otherwise.
  void ReportAutomation(int index, float value) override;
  void ReportEdit(int index, bool begins) override;
  dsp_patch_manager* GetDspPatchManager() override;
  int GetHostProgram() const override;
  // A program of the host's that a newer change overtook (the panel's, or one the engine made
  // after taking it) is not selected; the host then reads the program that plays.
  void SelectProgram(int program, std::uint32_t stamp, bool tell_engine) override;
  std::uint32_t NextProgramStamp() override;
  bool IsHostChange() const override { return hostChange_ > 0; }
  // IPatchHost: the program the host reads back (effGetProgram).
  void SetCurrentProgram(int program) override;
  // audioMasterUpdateDisplay (the program, its name or the program names changed), sent as the
  // reports above; several raised while the lock is held reach the host once. Nothing while a
  // change of the host's own is applied.
  void UpdateDisplay() override;
  void OnParameterChangedInGui(const PatchParameter_base& parameter, float value) override;
  void OnParameterGrabbed(const PatchParameter_base& parameter, bool grabbed) override;
  void OnParameterStored(PatchParameter_base& parameter, int patch) override;

  // The process-wide timer's idle pass (under the GUI lock, which the timer takes): the panel
  // side catches up, `pass` runs, the panel side catches up again; the calls to the host raised
  // are posted, and `notifications` gets their sending, which the timer makes once the lock is
  // released (a host call's scope ending first sends them before its own).
  void RunIdlePass(wv::HostNotifications& notifications, const std::function<void()>& pass);
  // GUI role: the panel side takes every host word given off the GUI role that it has not taken
  // yet, in the order given (the application calls it before it builds an engine from the
  // panel's state).
  void CatchUpHostWords();

 private:
  class GuiScope;
  struct HostChange;
  // Calls to the host raised while the GUI lock is held, made in order once it is released.
  // An automation report to be bracketed (a gesture on the panel whose edit no control holds
  // open) gets the start of an edit before its parameter's first report and the end after the
  // batch's last call; one display update per batch, at the place of the first.
  class HostCallBatch {
   public:
    void Add(std::int32_t opcode, std::int32_t index, std::intptr_t value, float opt);
    void Automate(int index, float value, bool bracket);
    void Edit(int index, bool begins);
    void UpdateDisplay();
    bool empty() const { return calls_.empty(); }
    // Ends the bracketed edits and hands the calls over (the batch is empty afterwards).
    struct Call {
      std::int32_t opcode;
      std::int32_t index;
      std::intptr_t value;
      float opt;
    };
    std::vector<Call> Close();

   private:
    std::vector<Call> calls_;
    std::vector<int> bracketed_;
    bool display_ = false;
  };
  // GUI role: the panel side takes what the engine said since (the DSP-to-GUI queue's waiting
  // messages: a MIDI program change, values changed there), then the host's words.
  void CatchUp();
  // The calls of a batch closed under the GUI lock join the outbox (still under the lock, so
  // batches queue in the order their holders let go of it); answers the number of the batch's
  // last call among all posted (0: none). Then, with no lock held, the thread sends the outbox's
  // calls, first to last, up to its own last one: another thread's calls raised before its own
  // go first, its own go within its call, and calls posted after its own are their posters' to
  // send (a thread that raised none sends nothing). So two threads' batches (a host's call and
  // the timer's pass) reach the host in the order they were raised, and a host that answers a
  // call by calling the plug-in back, from that thread or another, finds no lock of ours held.
  // Two threads sending at once take the calls in turn; only a call the other thread has taken
  // and not yet made can come second. A host that calls back within one of these calls gets the
  // scope's own calls at once and the outbox's next call after that one has returned (the outbox
  // is never sent nested inside itself).
  std::uint64_t PostCalls(const std::vector<HostCallBatch::Call>& calls);
  void SendPostedCalls(std::uint64_t last) noexcept;
  // One call to the host; what the host throws stays there.
  void SendCall(const HostCallBatch::Call& call) noexcept;
  // audioMasterUpdateDisplay into the batch of the GUI scope held (once per batch), or at once.
  void TellDisplay();
  // GUI role: whether a panel-side report now comes from a user's gesture on the panel: not while
  // a program change is applied (on any road) nor while the engine's messages are delivered.
  bool IsUserGesture() const;
  // Marks the panel side behind a host word given off the GUI role. Any thread.
  void MarkPanelBehind() { panelBehind_.store(true, std::memory_order_release); }
  void SetProgram(int program);
  bool Construct(const DesignSource& source);
  // A call to the host that tells it of a change (or asks for MIDI): into the batch of the GUI
  // scope held, made once the lock is released; at once when no scope holds it (tests that take
  // the lock themselves).
  void NotifyHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, float opt);
  // Closes the editor; then every edit the host heard start and not end (a control held while
  // the editor closed) ends: its parameter is let go. GUI role.
  void CloseEditor();
  void RunBlock(float** inputs, float** outputs, std::int32_t frames, bool replacing);
  void FeedHostEvents(ug_vst_in& in, ug_vst_out& out, SampleTime block_start, int frames);
  // Audio thread: host events dropped since the last block are reported, once per resume.
  void ReportEventLoss(WvAudioMaster& engine);
  void SendMidiToHost(ug_vst_out& out, int frames);
  void WaitWhileBusy(bool resuming);
  // True when this thread may act in the GUI role (not the audio thread, the lock taken at once);
  // the caller then holds the lock and adopts it into a GUI scope.
  bool TryGuiRole();
  bool SetSpeakerArrangement(const wv::vst2::VstSpeakerArrangement* input,
                             const wv::vst2::VstSpeakerArrangement* output);
  bool GetOutputProperties(int index, wv::vst2::VstPinProperties* properties);
  // GUI role: `bytes` become this thread's chunk for the host in place of the one it was handed
  // before (freed now); answers the kept bytes.
  const std::vector<std::uint8_t>& GiveChunk(std::vector<std::uint8_t> bytes);
  std::intptr_t DispatchLocked(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                               void* ptr, float opt);

  wv::vst2::audioMasterCallback host_;
  wv::vst2::AEffect effect_{};
  VstIoSlots io_;
  std::unique_ptr<PluginProgramState> programState_;
  // What the instance says until its editor first opens, for the editor to show; it outlives
  // the application and the editor.
  wv::MessageKeeper keptMessages_;
  CWavoricAppVST app_{this};
  // After the application: it goes first (the destructor also closes it before anything else).
  std::unique_ptr<wv_vst_editor> editor_;
  CContainer* root_ = nullptr;
  // The root container's panel-side patch manager, which numbers the program changes; kept for
  // the host's threads (it lives as long as the design).
  CPatchManager* programs_ = nullptr;
  std::vector<std::unique_ptr<param_info_new>> parameters_;
  param_info_patch programParameter_;
  KeptEvents keptEvents_;
  std::atomic<bool> active_{false};
  std::atomic<bool> busy_{false};
  std::atomic<int> allNotesOff_{0};  // resumes whose All-Notes-Off the next block sends
  // MIDI's channel volume, for a design with kPluginChannelVolume: the 14-bit value the host's
  // CC 7 and 39 set (audio thread), and a request from a resume or a chunk load to start again
  // at full volume, which the next block carries out.
  int channelVolume_ = kFullChannelVolume;
  std::atomic<bool> channelVolumeReset_{false};
  // Host events dropped: the count the blocks saw last (audio thread), and whether a loss was
  // reported since the last resume.
  std::int64_t eventLossSeen_ = 0;
  std::atomic<bool> eventLossReported_{false};
  // GUI role: the batch of the outermost GUI scope of the thread holding the lock; the depth of
  // host changes being applied.
  HostCallBatch* batch_ = nullptr;
  int hostChange_ = 0;
  // Calls of batches closed under the GUI lock, waiting to be sent, and how many were ever taken
  // to be sent (the front call's number is one more).
  std::mutex outboxMutex_;
  std::deque<HostCallBatch::Call> outbox_;
  std::uint64_t outboxTaken_ = 0;
  // A host word given off the GUI role waits for the panel side. Any thread.
  std::atomic<bool> panelBehind_{false};
  bool rateOrSizeChanged_ = false;
  float sampleRate_ = 44100.0f;
  int blockSize_ = 1024;
  bool canMono_ = false;
  std::uint32_t pluginFlags_ = 0;
  bool channelVolumeOn_ = false;  // the design has kPluginChannelVolume
  SpeakerArrangement inputArrangement_;
  SpeakerArrangement outputArrangement_;
  // The chunks effGetChunk handed the host, one for each thread that asked (GUI role). A host's
  // threads are few; past kChunkThreads the thread that asked longest ago gives its chunk up, so
  // a host asking from ever new threads holds no more than that many.
  static constexpr std::size_t kChunkThreads = 16;
  struct GivenChunk {
    std::thread::id thread;
    std::uint64_t asked = 0;  // when it asked last, in asks of any thread
    std::vector<std::uint8_t> bytes;
  };
  std::vector<GivenChunk> givenChunks_;
  std::uint64_t chunkAsks_ = 0;

  // Events for the host, made up front.
  wv::vst2::VstEventList hostEventList_{kHostEventsPerCall};
};
