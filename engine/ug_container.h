// ug_container: the run-time object of a container (sub-patch). It owns its run-time modules,
// grouped into voices (its VoiceList base): a container whose modules are driven by a polyphonic
// note source is cloned once per voice, and the voice list gives voices to MIDI keys. The
// container answers for its sub-patch boundary (its I/O module, splicing its pins away), makes
// the auxiliary modules the graph needs (adders, the patch parameter setter and watcher, voice
// monitors) and takes the panel's program, channel and voice-mode messages.
//
// After the graph builder has made and wired the modules, the root container runs SpliceIoPlugs,
// SortModules and BuildVoices, in this order; then the engine opens it.
//
// Modules of the layers above the engine are reached by their registered type ids ("IO Mod",
// "VoiceMonitor", "Float Adder2", "WV Patch Parameter Setter", ...) through the module registry,
// and through the small interfaces below.
//
// Threads: building, splicing, sorting and cloning run while the engine is stopped (they
// allocate and may throw WvException). Open, Close, events and panel messages run on the audio
// thread and never allocate; a module type that is not registered simply is not made.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/module_registry.h"
#include "engine/module_setup.h"
#include "engine/ug_base.h"
#include "engine/voice_list.h"

class ModuleDatabase;
class my_input_stream;

// Modules and their clones, in the order they were cloned.
using ClonePairs = std::vector<std::pair<ug_base*, ug_base*>>;

// The type ids the container makes by name.
inline constexpr char16_t kIoModName[] = u"IO Mod";
inline constexpr char16_t kVoiceMonitorName[] = u"VoiceMonitor";
inline constexpr char16_t kParameterSetterName[] = u"WV Patch Parameter Setter";
inline constexpr char16_t kParameterWatcherName[] = u"WV Patch Parameter Watcher";

// A module that watches one voice (the voice monitor).
class IVoiceWatcher {
 public:
  virtual ~IVoiceWatcher() = default;
  virtual void SetWatchedVoice(Voice* voice) = 0;
};

// The patch parameter setter as the container sees it: reports voice values.
class IVoiceParameterSetter {
 public:
  virtual ~IVoiceParameterSetter() = default;
  virtual void SetVoiceParameter(SampleTime time, int voice_index, VoiceParameter which,
                                 float value) = 0;
};

// The patch automator and its output: take the MIDI channel the panel chooses ("setc").
class IMidiChannelUser {
 public:
  virtual ~IMidiChannelUser() = default;
  virtual void SetMidiChannel(int channel) = 0;
};

// A drum trigger as note receiver: numbers the voices of the modules behind its outputs.
class IDrumVoiceSource {
 public:
  virtual ~IDrumVoiceSource() = default;
  virtual void AssignOutputVoices() = 0;
};

// The container's own DSP-side patch manager (the patch layer implements it).
// It is also told of every note start of the voices whose note receiver uses it.
class IContainerPatchManager : public IVoiceNoteListener {
 public:
  // "setp" and "mono". Audio thread.
  virtual void OnUiMessage(int id, my_input_stream& payload) = 0;
  // Sends the initial parameter values when the container opens.
  virtual void SendInitialValues() = 0;
  // The MIDI channel of the patch memory (-1 all).
  virtual int GetMidiChannel() const = 0;
  // Set-up (ug_base::SetupFromModuleInfo): a pin joined to a host control, or bound to a
  // parameter of its module type, gets a DSP-side parameter that drives it. `parameter`
  // describes that parameter (for a host control, one made on the spot), `pin` the pin.
  virtual void CreateParameter(const parameter_description& parameter, const InterfaceObject& pin,
                               UPlug* plug) = 0;
};

class ug_container : public VoiceList, public ug_base, public IModuleContainer {
 public:
  // `registry` null: the process-wide module registry.
  explicit ug_container(ModuleDatabase* registry = nullptr);
  ~ug_container() override;

  // IModuleContainer: the module is made from the registry, added to the voice being built (the
  // last voice) and set up from its registration record.
  ug_base* CreateModule(std::u16string_view type_id) override;
  ug_base* GetFirstNoteReceiver() override { return voices[0]->noteReceiver; }

  // parent := this; appended to the last voice / to the given voice. A second polyphonic source
  // in one voice shows the several-sources message and asks the engine to stop.
  ug_base* AddModule(std::unique_ptr<ug_base> module);
  ug_base* AddModuleToVoice(Voice* voice, std::unique_ptr<ug_base> module);

  // The first module of voice 0 carrying UGF_IO_PASSTHROUGH, else a new "IO Mod".
  ug_base* GetIoModule();
  // Made on first use, while the graph is built; null when the type is not registered.
  ug_base* GetPatchParameterSetter();
  ug_base* GetPatchParameterWatcher();
  ug_base* ProvideDriverModule(bool parameter_pin) override;

  // The three steps after the graph is built, run on the root container in this order.
  void SpliceIoPlugs();
  // Orders every module of the tree; throws WvException on a feedback path.
  void SortModules();
  void BuildVoices();
  // Every module of the tree, for each voice the modules of each sub-container before it.
  std::vector<ug_base*> ListModules() const;

  // ug_base.
  int Open() override;
  int Close() override;
  void HandleEvent(WavoricEvent* event) override;
  void OnUiMessage(int id, my_input_stream& payload) override;
  std::unique_ptr<ug_base> Create() const override;
  // The base clone, whose voice 0 receives clones of this container's voice 0 (sub-containers
  // with their own voice 0); CloneConnections then wires them as it wires the container.
  std::unique_ptr<ug_base> Clone() override;
  void CloneConnections(ug_base* master_module, const CloneLookup& lookup) override;
  std::u16string GetTypeName() const override { return u"ug_container"; }
  // The container's own patch manager, else the nearest one of the containers above; null when
  // there is none.
  IContainerPatchManager* GetPatchManager() const override;

  // VoiceList: reports go to the existing patch parameter setter (none is made on the audio
  // thread).
  void SetVoiceParameter(SampleTime time, int voice_index, VoiceParameter which,
                         float value) override;
  ug_base* GetPendingNotesTarget() override { return parameterSetter; }

  ug_base* patchAutomator = nullptr;
  ug_base* automatorOutput = nullptr;
  std::unique_ptr<IContainerPatchManager> patchManager;
  ug_base* parameterSetter = nullptr;

 protected:
  IWvAudioMaster* GetVoiceMaster() const override { return master; }

 private:
  ModuleDatabase& Registry() const;
  // The voice pass of SpliceIoPlugs on voice 0.
  void DistributeVoices();
  void DistributeDrumVoices(ug_base* receiver);
  void InsertVoiceMonitor(Voice* voice);
  // Clones every polyphonic module of `source` into `target` and wires the clones.
  void CloneVoice(const Voice& source, Voice* target);
  void ReportSeveralSources(ug_base* module);

  ModuleDatabase* registry_;
  // A clone's voice-0 modules (those of nested containers too) with the modules they were cloned
  // from, kept from Clone until CloneConnections wires them.
  ClonePairs clonedModules_;
};

// For every wire leaving `pin` (to a destination D), every source feeding the partner pin is
// wired directly to D; then the wires of both pins are deleted. Set-up.
void BypassLink(UPlug* pin);

// Registers "Container" (a static record with the container's four pins); `design_factory` is
// the document layer's container design object, or null.
void RegisterContainerModule(ModuleDatabase& registry, DesignFactory design_factory);
