// "VST Plugin": runs one hosted VST 2 plug-in inside the design's audio graph. The module hands
// the plug-in its audio inputs and outputs for every run of samples, turns the MIDI reaching
// "MIDI In" into VST events for the plug-in, sends the MIDI the plug-in sends back out on
// "MIDI Out", and (with "MIDI Automation") turns MIDI controllers into changes of the plug-in's
// parameters.
//
// - The design object owns the plug-in (VstHostedPlugin) and the parameter proxies, and gives
//   both to the module right after creating it (SetPlugin); its VST_HostApp forwards the
//   plug-in's outgoing events to ReceiveFromPlugin.
// - Plugs: 0 "MIDI In", 1 "Channel", 2 "MIDI Out", then the audio plugs the design object made
//   from the two group pins (inputs and outputs, in plug order), then the four options.
// - MIDI for the plug-in is taken off the event queue before each sub-block (so that the plug-in
//   gets whole runs with exact deltaFrames) and kept aside, as the queue's own events in time
//   order, until the call whose samples hold it; each call hands the plug-in those events from a
//   preallocated list of kEventsPerCall records. Only a call with more than that drops any, and
//   never a note-off of a note the plug-in plays: room for one is kept for each note it was
//   given the note-on of (a full panic, every key on every channel, is 2048). A controller for
//   the plug-in's parameters ("MIDI Automation") becomes a controller event in the message's own
//   event, so it needs no memory and is never lost.
// - Every kind of MIDI loss is reported once per Open, checked after every run whatever road
//   counted it: MIDI that did not reach the plug-in, MIDI the plug-in sent past a sub-block's
//   budget, and MIDI it sent outside its processing call (from its editor or a thread of its own).
// - The plug-in never gets a block another module reads: its inputs are copies of the input
//   plugs' blocks, made for every call (a plug-in may write into its inputs).
// - "Data Alignment Fix" hands the plug-in runs of exactly 32 samples in buffers of the module's
//   own. Audio and MIDI through it are 32 samples late, whatever the module's runs: each run's
//   input and its MIDI go in together, and its output comes out during the next run. The
//   plug-in is always told a block size of at least 32.
// - Before every call the plug-in's live channel counts are checked against the pointer arrays
//   made at Open (sized to the larger of the plugs and the plug-in's counts); a call that would
//   not fit is skipped. A plug-in that fails (throws, or outgrows its arrays) is silent from then
//   on and reported once. A plug-in that reports fewer outputs than at Open keeps running; the
//   plugs past its outputs are silent, and that too is reported once.
// - What the plug-in writes reaches the modules after it only as signal: a sample that is not a
//   number, is infinite or lies beyond ±1000 (60 dB over full scale) becomes 0, and the first of
//   an Open is reported, naming the plug-in. One NaN would otherwise silence the filters after it
//   for as long as their state takes to settle, and 1e30 would reach the host at 600 dBFS.
// - MIDI back from the plug-in goes out on "MIDI Out" at the time its call's output reaches the
//   module's outputs (the staging's latency included) plus its deltaFrames, once the call has
//   returned, sorted by time (stably), so that the modules it reaches insert each event at once
//   whatever order the plug-in sent them in.
//
// Threads: everything runs on the audio thread once open; Open and Close where the engine starts
// and stops. Never allocates in steady state, MIDI included. MIDI back from the plug-in has a
// budget per sub-block (kEventsFromPluginPerSubBlock, kBytesFromPluginPerSubBlock): the modules
// it reaches grow their event pools to it once at most.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/midi_buffer.h"
#include "engine/wavoric_event.h"
#include "hosting/vst/vst_hosted_plugin.h"
#include "hosting/vst/vst_parameter_proxy.h"
#include "kit/module_kit.h"
#include "platform/vst2/vst_event_list.h"

class ug_vst_plugin : public kit::Module<ug_vst_plugin> {
 public:
  enum PinId {
    kMidiIn = 0,
    kChannel = 1,
    kMidiOut = 2,
    kSignalIn = 3,
    kSignalOut = 4,
    kReplacingFix = 5,
    kAlignmentFix = 6,
    kMidiAutomation = 7,
    kControlsOnPanel = 8,
  };
  static const kit::ModuleType kType;
  // Notification of the design object: a parameter's controller assignment changed.
  static constexpr int kNotifyControllersChanged = 8;
  // The module's own event type: a MIDI controller for the plug-in's parameters.
  static constexpr int kControllerEvent = UET_VST_CONTROLLER;
  static constexpr int kStagedRun = 32;
  // The most events one processing call of the plug-in is handed: a full panic (note-offs for
  // 128 keys on 16 channels) and as many events again.
  static constexpr int kEventsPerCall = 4096;
  // What the plug-in may send out on "MIDI Out" in one sub-block of the module, however many
  // calls it makes there: far more than a design passes on (its rings hold 1024 bytes a block),
  // far less than would stall the audio thread.
  static constexpr int kEventsFromPluginPerSubBlock = 1024;
  static constexpr int kBytesFromPluginPerSubBlock = 65536;

  ug_vst_plugin();
  ~ug_vst_plugin() override;

  // The design object's plug-in and parameter proxies (either may be null), set right after
  // creation, before Open.
  void SetPlugin(VstHostedPlugin* plugin, IVstParameterList* parameters);

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  int Close() override;
  void DoProcess(int buffer_offset, int sample_count) override;
  void OnNotify(int code, int value) override;
  void HandleEvent(WavoricEvent* event) override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Events the plug-in sends (VST_HostApp::ProcessEvents of the design object): MIDI and SysEx
  // go out on "MIDI Out" at the call's output time plus their deltaFrames (held inside the
  // call's samples), in time order once the call returns. Only inside the plug-in's processing
  // call, on the audio thread; events sent at any other time or from any other thread are
  // dropped and counted (the count from any thread), and reported once per Open by the audio
  // thread's next run. Each sub-block sends at most kEventsFromPluginPerSubBlock events and
  // kBytesFromPluginPerSubBlock bytes; the rest is dropped and counted, and reported once per
  // Open.
  void ReceiveFromPlugin(const wv::vst2::VstEvents* events) noexcept;

  // What was dropped of the MIDI for the plug-in: events past a call's list, messages without an
  // event form. And what the plug-in sent outside its processing call or past a sub-block's
  // budget.
  std::int64_t DroppedMidi() const noexcept {
    return droppedMidi_ + static_cast<std::int64_t>(events_.Dropped());
  }
  std::int64_t DroppedFromPlugin() const noexcept { return droppedFromPlugin_.load(); }
  int InputCount() const noexcept { return static_cast<int>(inputBlocks_.size()); }
  int OutputCount() const noexcept { return static_cast<int>(outputBlocks_.size()); }

  // Rebuilds the lists of parameters per controller number (Open, notification 8).
  void BuildControllerMap() noexcept;

 private:
  template <bool kReplacing>
  void DirectRoutine(int buffer_offset, int sample_count);
  template <bool kReplacing>
  void StagedRoutine(int buffer_offset, int sample_count);
  void Silence(int buffer_offset, int sample_count);
  // The plug-in's `count` outputs just written (`sample_count` samples each): a sample that is
  // not a number, is infinite or lies beyond ±1000 becomes 0, and the first of an Open is
  // reported, naming the plug-in.
  void KeepOutputsWithinBound(float* const* outputs, std::size_t count, int sample_count) noexcept;
  void SelectRoutine();
  static bool PassesChannel(int channel, std::uint8_t status) noexcept;
  // Puts a chain of MIDI events (in time order) among the events kept for the plug-in.
  void KeepMidi(WavoricEvent* first, WavoricEvent* last) noexcept;
  // Hands the plug-in the kept events due in [start, start + count).
  void SendEvents(SampleTime start, int count) noexcept;
  // Drops the kept events due before start + count (the plug-in cannot be called).
  void DiscardEvents(SampleTime start, int count) noexcept;
  // Recycles the kept events and those handed to the plug-in.
  void ReleaseMidi() noexcept;
  // Whether a message may join the present call's events (see kEventsPerCall); keeps the notes
  // the plug-in plays.
  bool Admit(const std::uint8_t* bytes, int length) noexcept;
  // The plug-in may be called with the present arrays; reports once when not.
  bool CanCall() noexcept;
  // One processing call of `count` samples whose output reaches the module's outputs at `time`.
  template <bool kReplacing>
  void Call(float** inputs, float** outputs, int count, SampleTime time) noexcept;
  // Sends what the plug-in sent in the call just made, in time order.
  void SendFromPlugin() noexcept;
  // Reports each kind of MIDI loss counted since Open, once per Open.
  void ReportLosses() noexcept;
  void ApplyController(int controller, int value) noexcept;

  // Pins.
  std::int16_t channel_ = -1;
  midi_output midiOut_;
  bool replacingFix_ = false;
  bool alignmentFix_ = false;
  bool midiAutomation_ = false;
  bool controlsOnPanel_ = false;

  VstHostedPlugin* plugin_ = nullptr;
  IVstParameterList* parameters_ = nullptr;

  wv::vst2::VstEventList events_;
  // MIDI for the plug-in: events of this module's pool taken off its queue, in time order
  // (at their own times, the staging's too), and those handed to the plug-in by the last
  // call (a SysEx record points into its event until the call has returned).
  WavoricEvent* keptFirst_ = nullptr;
  WavoricEvent* keptLast_ = nullptr;
  WavoricEvent* sent_ = nullptr;
  // The notes (channel x 128 + key) the plug-in was given a note-on of and no note-off since.
  std::uint64_t heldNotes_[16 * 128 / 64] = {};
  int heldCount_ = 0;
  bool lossReported_ = false;
  std::int64_t lostAtOpen_ = 0;  // DroppedMidi() at Open

  // Audio: the plugs' blocks, the arrays handed to the plug-in (sized at Open), scratch buffers
  // for the plug-in's inputs (copies of the plugs' blocks, silence beyond them) and for its
  // outputs beyond the plugs, and the staging buffers (32 floats each: the run being staged, and
  // the output of the run before it, read while the next one is staged).
  std::vector<float*> inputBlocks_;
  std::vector<float*> outputBlocks_;
  std::vector<float*> inputPointers_;
  std::vector<float*> outputPointers_;
  std::vector<std::vector<float>> scratchIn_;
  std::vector<std::vector<float>> scratchOut_;
  std::vector<std::vector<float>> stagedIn_;
  std::vector<std::vector<float>> stagedOut_;
  int stagedCount_ = 0;
  bool staged_ = false;
  bool replacing_ = true;

  // The plug-in's call in progress: the time its output reaches the module's outputs, where its
  // events go out, and its sample count.
  bool inCall_ = false;
  SampleTime callTime_ = 0;
  int callCount_ = 1;
  // The sub-block's budget for MIDI from the plug-in: events looked at and bytes kept so far,
  // whether any was dropped, and whether that was reported (once per Open).
  int blockEvents_ = 0;
  int blockBytes_ = 0;
  bool flooded_ = false;
  bool floodReported_ = false;
  // What the call in progress sent, kept until it returns: each message's time, its place in
  // arrival order and its bytes (a short message's in the record, a SysEx's at `offset` in
  // `fromPluginBytes_`; both stores sized to the budget at construction).
  struct FromPlugin {
    SampleTime time;
    int order;
    int offset;  // -1: the bytes are in `bytes`
    int length;
    std::uint8_t bytes[4];
  };
  std::vector<FromPlugin> fromPlugin_;
  std::vector<std::uint8_t> fromPluginBytes_;
  int fromPluginCount_ = 0;
  int fromPluginUsed_ = 0;
  bool reported_ = false;
  // The plug-in's outputs at Open and before the present call; fewer is reported once.
  int openOutputs_ = 0;
  std::size_t liveOutputs_ = 0;
  bool fewerReported_ = false;
  bool badOutputReported_ = false;  // a sample out of bound, since Open
  int channelPlug_ = -1;            // plug indexes of "Channel" and "MIDI Automation"
  int automationPlug_ = -1;

  // Controllers: 128 lists, each a chain through `entries_` (sized at SetPlugin, 4 per
  // parameter) starting at `firstEntry_[number]` (-1 for none).
  struct MapEntry {
    IVstParameterProxy* parameter;
    int next;
  };
  std::vector<MapEntry> entries_;
  int firstEntry_[128];
  int rpnNumber_ = -1;
  int nrpnNumber_ = -1;

  std::int64_t droppedMidi_ = 0;
  std::atomic<std::int64_t> droppedFromPlugin_{0};
  // Of those, sent outside the processing call (any thread); the count at Open, and whether that
  // was reported.
  std::atomic<std::int64_t> outsideCall_{0};
  std::int64_t outsideCallAtOpen_ = 0;
  bool outsideCallReported_ = false;
};
