// ug_base: the base of every run-time module. It is an EventProcessor and adds the module's pins,
// its place in the container tree, its voice, the current process function, the clone chain, the
// static countdown that lets a module whose inputs stopped changing fall asleep, and the link to
// the design object it was built from.
//
// A module's behaviour switches by swapping its process function (SetProcess), never by tests
// inside the sample loop. DoProcess runs that function over each run, split at the time stamps of
// pending events, which it hands to HandleEvent in between.
//
// Clones of one chain whose process function has a group form run together: the first of them
// the run list reaches computes every sibling that is on the run list at the same clock, in the
// same process function and with no event due inside the run, in groups of the engine's lane
// width (or of that width times the group form's span), and marks them run (`ranAhead`). Only
// siblings of the leader's sort order join, so none feeds another. The others (events due, another
// process function, asleep) run on their own as before; grouping changes no result, event or sleep.
//
// Contract: everything here runs on the audio thread once the engine runs, except PostNotify,
// ShowMessage and RequestUiRefresh (any thread; they only hand a message to the engine) and the
// set-up calls (AddPlug, ConnectPlugs, OnPlugsCreated), which run while the engine is stopped.
// Nothing on the audio thread throws; posting allocates only when a queue is deeper than ever
// before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/event_processor.h"
#include "engine/uplug.h"

class IContainerPatchManager;
class IDesignModuleSource;
class InterfaceObject;
class Voice;
class Module_Info;
class ULookup;
class ULookup_Integer;
using CloneLookup = std::unordered_map<const ug_base*, ug_base*>;

enum ugflags : std::uint32_t {
  UGF_IO_PASSTHROUGH = 0x1,
  UGF_VOICE_MONITOR_IGNORE = 0x2,
  UGF_POLYPHONIC = 0x4,
  UGF_POLY_NEEDED = 0x8,
  UGF_POLY_FED = 0x10,
  UGF_POLY_SOURCE = 0x20,
  UGF_POLY_AGGREGATOR = 0x40,
  UGF_ASLEEP = 0x80,
  UGF_OPEN = 0x100,
  UGF_NEVER_SLEEP = 0x200,
  UGF_VOICE_MUTE_NEEDED = 0x400,
  UGF_SELECTED = 0x1000,
  UGF_AUTOMATOR = 0x2000,
  UGF_POLY_MARK = 0x4000,
  UGF_PATCH_MIDI = 0x40000,
  UGF_PARAM_WATCHER = 0x80000,
  UGF_CLONED = 0x100000,
  UGF_VOICE_MUTE = 0x200000,
};

// What the engine needs of the design object a module was built from; the design layer
// implements it.
class IModuleDesignObject {
 public:
  virtual ~IModuleDesignObject() = default;
  virtual std::u16string GetTitle() const = 0;
  virtual int GetHandle() const = 0;
  // Set on the audio thread when a refresh was asked for, cleared by the design object on the
  // GUI thread once it has refreshed.
  virtual std::atomic<bool>& RefreshPending() = 0;
  // The enum-list text of the design object's `index`-th pin (from 0) of that direction and
  // datatype; for an enum output without a list of its own, the list of what it is wired to.
  // Empty when there is no such pin. Asked while the run-time graph is built (the design's
  // thread), never on the audio thread.
  virtual std::u16string GetPinEnumList(int direction, int datatype, int index) const { return {}; }
};

class ug_base : public EventProcessor {
 public:
  using ProcessFunction = void (ug_base::*)(int buffer_offset, int sample_count);
  // A group form computes `count` clones of one clone chain in one call, clone k in lane k of
  // vectors of `lane_width` lanes (4: SSE2, 8: AVX2), over the same run of `sample_count` samples
  // from `buffer_offset`; count <= lane_width x the span it was set with. Every lane gives exactly
  // the bits the process function gives that clone on its own. The engine hands it only clones
  // whose present process function is the one it was set with and which have no event due inside
  // the run.
  using GroupFunction = void (*)(ug_base* const* clones, int count, int lane_width,
                                 int buffer_offset, int sample_count);

  // The fields every run reads (DoProcess, and the group calls for each sibling) come first, right
  // behind the EventProcessor's, so that they share a cache line or two with its run-list fields.
  // The process function and its group form change only through SetProcess and
  // SetProcessSelection, which count the change for the chain's kept groups.
 private:
  ProcessFunction process = &ug_base::ProcessNothing;
  // The group form and the process function it belongs to; it applies only while `process` is
  // that function.
  ProcessFunction groupFor = nullptr;
  GroupFunction groupProcess = nullptr;

 public:
  ug_base* nextClone = nullptr;
  ug_base* cloneMaster = this;
  // The clone-runs the group calls this clone led computed (itself and its siblings), so that
  // tests can see that grouping happened: summed over a chain, the runs its clones ran grouped.
  std::int64_t groupedRuns = 0;
  // Runs this clone led with the groups formed in an earlier run (kept, not formed again), and
  // runs in which it formed groups that were then kept: tests see the kept road run and stop.
  std::int64_t groupsReused = 0;
  std::int64_t groupsFormed = 0;

 private:
  // How many vectors of lanes the group form takes.
  std::uint8_t groupSpan = 1;

 public:
  explicit ug_base(IWvAudioMaster* engine = nullptr);
  ~ug_base() override;

  // EventProcessor.
  void DoProcess(int buffer_offset, int sample_count) override;
  // Code 1 sends the pending output values; other codes are the module's.
  void OnNotify(int code, int value) override;
  void HandleEvent(WavoricEvent* event) override;
  // A message from the panel: resumes a suspended module that is not asleep, then OnUiMessage.
  void ReceiveUiMessage(int id, my_input_stream& payload) override;
  // "noti" goes to the engine, which delivers it as OnNotify; a pin default ("pdef": pin index,
  // text) is applied at once. Modules that take further messages override this and call the
  // base for the rest.
  virtual void OnUiMessage(int id, my_input_stream& payload);

  // Module operations with their base behaviour.
  virtual void OnProgramChange(SampleTime time, int program) {}
  // The voice system's sleep: unless UGF_NEVER_SLEEP, leave the run list and set UGF_ASLEEP.
  virtual void Sleep();
  // Only when asleep: clear UGF_ASLEEP, rejoin the run list (or resume when events wait) and
  // restart a running static countdown at a full sub-block.
  virtual void Wake();
  // A change on an input: the pin's first wire (null for an input without wires) and ST_RUN for
  // a stream that starts, ST_STATIC for a new value or a stream that stops.
  virtual void OnPlugStateChange(SampleTime time, connector* wire, state_type state) {}
  virtual void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) {}
  // Counts down from the sub-block size, joins the run list, fills the buffer members, sets
  // UGF_OPEN and posts UET_OPEN at time 0 to itself. Modules pick their first process function
  // and call this.
  virtual int Open();
  virtual int Close();
  virtual bool NeedsPolyphony() const;
  // Creates the value storage of every audio pin.
  virtual void OnPlugsCreated();
  virtual void OnBankProgramChange(int bank, int program) {}
  // Whether the module ends its voice's sound within a few milliseconds on UET_SOUND_OFF (All
  // Sound Off), whatever its settings: the voice list posts that event to these modules only.
  virtual bool EndsSoundOnSoundOff() const { return false; }
  virtual bool CanSuspend() const { return !HasPendingEvents(); }
  // The DSP-side patch manager this module uses: the base asks the parent; a container answers
  // with its own when it has one. Null when no container above has one.
  virtual IContainerPatchManager* GetPatchManager() const;
  // The module that hosts the hidden driver of an unconnected input of a module in this
  // container (its I/O module, or its patch parameter setter for a parameter pin). The base asks
  // the parent; containers answer. Set-up, or the audio thread for a default changed while
  // running.
  virtual ug_base* ProvideDriverModule(bool parameter_pin);

  // Pins. GetPlug answers null for an index outside the pin array (asserting in debug builds).
  UPlug* GetPlug(int index) const noexcept;
  int GetPlugCount() const noexcept { return static_cast<int>(plugs.size()); }
  UPlug* FindPlugById(int id) const noexcept;
  // Whether pin `index` streams (ST_RUN); false for an index outside the pin array.
  bool PlugStreams(int index) const noexcept {
    const UPlug* plug = GetPlug(index);
    return plug != nullptr && plug->state == ST_RUN;
  }
  // The sample pin `index` holds now (UPlug::GetCurrentSample); 0 for an index outside the pin
  // array.
  float PlugSample(int index) const noexcept {
    const UPlug* plug = GetPlug(index);
    return plug != nullptr ? plug->GetCurrentSample() : 0.0f;
  }
  // Appends the pin; its index becomes its position, and its id the index when it had none.
  UPlug* AddPlug(std::unique_ptr<UPlug> plug);
  void DeletePlugs();
  // Wires an output to an input, following redirects to their ends. Set-up.
  static connector* ConnectPlugs(UPlug* from, UPlug* to);

  // Queues a pin event for this module: the payload is two pieces (wrapped ring data needs no
  // copy); up to 4 bytes travel inside the event. A module asleep is not resumed, and keeps only
  // the newest due value per pin (MIDI excepted). `at_once` marks a program's value (see
  // PinValueAtOnce). False when the event had to be dropped.
  bool PostPinEvent(SampleTime time, int pin_index, int datatype, const void* data1, int size1,
                    const void* data2 = nullptr, int size2 = 0, bool at_once = false) noexcept;
  // PostPinEvent on every input wired to the output.
  void SendPinData(SampleTime time, UPlug* output, int size, const void* data,
                   bool at_once = false) noexcept;
  // Inside OnPlugStateChange: whether the new value is a program's (sent by a program change or
  // a load), which a module that smooths its changes takes at once; a value moved by hand, by
  // the host or by automation is not.
  bool PinValueAtOnce() const noexcept { return pinValueAtOnce_; }
  // Sends the output's present value by datatype.
  void SendPinValue(SampleTime time, UPlug* output) noexcept;
  // Announces every output marked pending at the module's clock and clears the mark.
  void FlushPendingOutputs() noexcept;
  // Writes a UET_EVENT_SETPIN payload into its pin's variable.
  void ApplySetPinEvent(const WavoricEvent& event) noexcept;
  // A default the panel gave a pin while the engine runs, applied here on the audio thread.
  void ApplyPinDefault(int plug_index, std::u16string_view text);

  // Process functions and sleep.
  template <typename Derived>
  void SetProcess(void (Derived::*function)(int, int)) noexcept {
    static_assert(std::is_base_of_v<ug_base, Derived>);
    process = static_cast<ProcessFunction>(function);
    groupProcess = nullptr;
    NoteGroupChange();
  }
  static constexpr int kMaxLaneWidth = 8;
  // The most clones one group call takes: a group form of span 2 computes two vectors of lanes
  // side by side, so that a recursion bound by its chain of dependent operations runs two
  // independent chains at once.
  static constexpr int kMaxSpan = 2;
  static constexpr int kMaxGroupClones = kMaxLaneWidth * kMaxSpan;
  // The process function with its group form (see DoProcess), which takes up to `span` vectors
  // of lanes (1 .. kMaxSpan).
  template <typename Derived>
  void SetProcess(void (Derived::*function)(int, int), GroupFunction group, int span = 1) noexcept {
    SetProcess(function);
    groupProcess = group;
    groupFor = process;
    groupSpan = static_cast<std::uint8_t>(span < 1 ? 1 : (span > kMaxSpan ? kMaxSpan : span));
  }
  ProcessFunction GetProcess() const noexcept { return process; }
  // Whether the present process function has a group form (the engine may group the clone).
  bool HasGroupForm() const noexcept { return groupProcess != nullptr && process == groupFor; }
  // The process function with its group form, as a whole: a module that switches its process
  // function for a moment puts back what it saved.
  struct ProcessSelection {
    ProcessFunction process;
    ProcessFunction groupFor;
    GroupFunction group;
    std::uint8_t span;
  };
  ProcessSelection GetProcessSelection() const noexcept {
    return {process, groupFor, groupProcess, groupSpan};
  }
  void SetProcessSelection(const ProcessSelection& selection) noexcept;
  void ProcessNothing(int buffer_offset, int sample_count) {}
  // Leaves the run list (marked suspended) when CanSuspend and no event is pending.
  void SleepProcess(int buffer_offset, int sample_count);
  // Runs the present process function for one sample, then holds every audio output for one
  // more sub-block, then sleeps.
  void StartHoldAfterOneSample() noexcept;
  void OneSampleThenHold(int buffer_offset, int sample_count);
  void StaticFillProcess(int buffer_offset, int sample_count);
  void StartStaticCountdown() noexcept { staticCountdown = BlockSize(); }
  // The static hold in a module's own words: `Held` (a process function of the module's class,
  // say &ug_pan::ProcessStaticGains) writes every run, from the present sample, until one whole
  // sub-block is written; then the module sleeps (StaticHoldProcess).
  template <auto Held>
  void StartStaticHold() noexcept {
    SetProcess(&ug_base::StaticHoldProcess<Held>);
    StartStaticCountdown();
  }
  template <auto Held>
  void StaticHoldProcess(int buffer_offset, int sample_count) {
    using Module = typename ProcessOwner<decltype(Held)>::type;
    (static_cast<Module*>(this)->*Held)(buffer_offset, sample_count);
    CountStaticDown(sample_count);
  }
  // Counts `sample_count` held samples off the static countdown; when it reaches 0 or below,
  // installs SleepProcess and answers true (the run that ended the hold).
  bool CountStaticDown(int sample_count) noexcept {
    staticCountdown -= sample_count;
    if (staticCountdown > 0) return false;
    SetProcess(&ug_base::SleepProcess);
    return true;
  }
  // Leaves the run list without asking CanSuspend.
  void Suspend();

  // Engine and panel.
  int BlockSize() const noexcept;
  void PostNotify(int code, int value);
  void ShowMessage(std::u16string_view text, unsigned flags = 0);
  void RequestUiRefresh();
  std::u16string GetClassName() const;
  // The run-time class name when the module has no design object.
  virtual std::u16string GetTypeName() const { return u"ug_base"; }

  bool IsAsleep() const { return (flags & UGF_ASLEEP) != 0; }
  bool IsPolyFed() const { return (flags & UGF_POLY_FED) != 0; }
  bool IsPolyNeeded() const { return (flags & UGF_POLY_NEEDED) != 0; }
  bool IsPolyAggregator() const { return (flags & UGF_POLY_AGGREGATOR) != 0; }
  void SetPolyphonic(bool on) { SetFlag(UGF_POLYPHONIC, on); }
  void SetPolyNeeded(bool on) { SetFlag(UGF_POLY_NEEDED, on); }
  void SetPolyFed(bool on) { SetFlag(UGF_POLY_FED, on); }

  // Set-up, wiring and cloning (ug_base_setup.cpp); the engine is being built, nothing runs.
  // Pins from the design object, in design order (GUI pins only when they are parameter pins);
  // the module is registered under the design object's handle.
  void SetupFromDesign(IDesignModuleSource* design);
  // Pins from a registration record, for modules made at run time (new negative handle).
  void SetupFromModuleInfo(const Module_Info* info);
  // One pin per declared pin of ListInterface, skipping flags 0x48 and panel pins without 0x8000;
  // each pin's id is its position in the declared list.
  void CreatePlugsFromInterface();
  // The same from declarations already listed.
  void CreatePlugsFrom(const std::vector<std::unique_ptr<InterfaceObject>>& declared);
  // A clone's pins, index for index those of `master_module`.
  void ClonePlugs(ug_base* master_module);
  // Design defaults of the pins that use their own value.
  void InitPlugsFromDesign(IDesignModuleSource* design);
  // Binds a pin of an external module type to the module's member; the base binds nothing.
  virtual void BindPlugVariable(int pin_id, UPlug* plug) {}
  // A new, empty module of the same type; null for types that cannot be cloned.
  virtual std::unique_ptr<ug_base> Create() const { return nullptr; }
  // Create, then AddClone. The caller (the voice) owns the clone. A container's clone also holds
  // clones of its voice 0; CloneConnections wires them.
  virtual std::unique_ptr<ug_base> Clone();
  // Appends `clone` to the clone chain and gives it this module's identity, place and pins.
  void AddClone(ug_base* clone);
  // Copies the master's wires onto this clone (see the source for the rules).
  virtual void CloneConnections(ug_base* master_module, const CloneLookup& lookup);
  // Puts a voice mute and a summing adder behind every wire that leaves the voice.
  void InsertVoiceMutes();
  // Polyphony and voice passes. A pass walks the graph from one module with a work list, never by
  // recursion: the walk calls each module's own step, which updates the module and appends the
  // modules the pass goes on to. A module type joined to another without a wire (a feedback-delay
  // pair) overrides a step to hand the pass on to its partner as well.
  using WorkList = std::vector<ug_base*>;
  // Unless poly-fed or an aggregator: marks the module poly-fed, and every input wired to one of
  // its non-MIDI outputs poly-fed, and goes on to the modules of those inputs.
  virtual void PropagatePolyDownstream(WorkList& next);
  // Only when poly-fed and not yet poly-needed: marks the module poly-needed and goes on to every
  // module feeding one of its inputs.
  virtual void PropagatePolyUpstream(WorkList& next);
  // Poly-fed and poly-needed makes the module polyphonic.
  void ResolvePolyphony();
  // Nothing when the module serves every voice (0), already plays `voice` or is an aggregator;
  // else takes `voice` (when it had none) or 0 (when it had another) and goes on downstream to
  // the modules of the same container its outputs feed / upstream to the modules feeding its
  // non-MIDI inputs.
  virtual void PropagateVoiceDownstream(int voice, WorkList& next);
  virtual void PropagateVoiceUpstream(int voice, WorkList& next);
  // Run a whole pass from this module.
  void StartPolyDownstream();
  void StartPolyUpstream();
  void StartVoiceDownstream(int voice);
  void StartVoiceUpstream(int voice);
  ug_base* GetCloneMaster() const noexcept { return cloneMaster; }
  // The instance's shared table of that name (see LookupTableRegistry); null without one.
  ULookup* GetSharedLookup(std::u16string_view name, int key);
  ULookup_Integer* GetSharedLookupInteger(std::u16string_view name, int key);
  // The shared windowed-sinc table "Sine-C Interpolation": 33 rows of 8 taps for positions
  // i/32 between samples, each row summing to 1, plus one guard entry. Built once per
  // instance; null when the engine has no shared tables. Set-up thread.
  ULookup* GetSincInterpolationTable();

  // The tree around the module.
  ug_base* GetContainer() const noexcept { return parent; }
  // The parent container's voice this module plays in; null outside a container or out of range.
  Voice* GetVoice() const noexcept;
  // The owner of the input at the far end of the first connected output, searched from the last
  // pin; null when no output is wired.
  ug_base* GetDownstreamModule() const noexcept;
  // The titles of the enclosing containers and of the module, outermost first, each followed
  // by "/".
  std::u16string GetPath() const;

  // How many times one instant may be handled again because handlers posted events due at once
  // to their own module; further ones wait until the next split point or run.
  static constexpr int kMaxPassesPerInstant = 8;

  int voiceNumber = -1;
  std::vector<std::unique_ptr<UPlug>> plugs;
  ug_base* parent = nullptr;
  ug_base* patchContainer = nullptr;
  int staticCountdown = 0;
  IModuleDesignObject* designObject = nullptr;

 protected:
  bool pinValueAtOnce_ = false;  // the pin event being handled carries a program's value

  ProcessFunction savedProcess = nullptr;

 private:
  // The class a process function belongs to (StaticHoldProcess).
  template <typename>
  struct ProcessOwner;
  template <typename Module>
  struct ProcessOwner<void (Module::*)(int, int)> {
    using type = Module;
  };

  void SetFlag(std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
  void ProcessBetweenEvents(int buffer_offset, int sample_count);
  // The group road of DoProcess: false when this clone must run on its own.
  bool RunGroups(int buffer_offset, int sample_count) noexcept;
  // Whether this clone joins the group of `leader` in the run from `start` to `end`, and when
  // not, whether it stays out until a change is counted on the chain or only in this run.
  enum class Join { kYes, kNotUntilAChange, kNotThisRun };
  Join JoinsGroupOf(const ug_base& leader, SampleTime start, SampleTime end) const noexcept;
  void RunLanes(GroupFunction group, ug_base* const* lanes, int count, int lane_width,
                int buffer_offset, int sample_count, SampleTime end) noexcept;
  // Forms the groups of this run from the clone chain (see RunGroups) and keeps them when they
  // can be kept.
  bool FormGroups(int width, int buffer_offset, int sample_count) noexcept;
  void HandleDueEvents(SampleTime now) noexcept;
  void UnlinkFromCloneChain() noexcept;

  // In the clone master of a chain of two or more: every member in chain order, the master first
  // (empty otherwise). The group calls walk it instead of following nextClone from clone to
  // clone, so that the processor fetches the clones side by side. Changed only while the chain
  // is built or torn down (set-up).
  std::vector<ug_base*> chain_;

  // In the clone master of a chain of two or more: the groups of the last run, kept for the next
  // runs while nothing that decides them can have changed. `members` lists the leader and its
  // siblings in the order the groups take them; `until` is the earliest event pending on any of
  // them. They hold while the same leader reaches them at the run's start they were left for
  // (`start`), with the chain's change count (`changes`) and the lane width they were formed at,
  // and the run ends no later than `until`. `single` is a clone that was left alone behind the
  // groups: it runs on its own without a search.
  struct KeptGroups {
    std::vector<ug_base*> members;  // capacity: the chain's length, reserved at set-up
    ug_base* leader = nullptr;
    ug_base* single = nullptr;
    SampleTime start = 0;
    SampleTime until = 0;
    std::uint32_t changes = 0;
    int width = 0;
    int limit = 0;
    bool valid = false;
  };
  std::unique_ptr<KeptGroups> kept_;
};
