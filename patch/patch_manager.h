// CPatchManager: the panel-side memory of programs ("patches", 0..127) of one design. The root
// container of a design with a program memory owns exactly one. It keeps the current patch, the
// patch names, every patch parameter of the design grouped by the module that owns it, the MIDI
// input channel, the voice allocation mode and the clients that hear about parameter changes
// (IGuiHost). It selects patches and fans the selection out to the DSP side, the parameters, the
// root container's observers and the host; it creates parameters from module pin descriptions
// and the built-in host controls; it builds the DSP-side twin (dsp_patch_manager) when the engine
// starts; it lists the parameters the host sees; and it writes and reads the patch-memory chunk
// (patch_chunk.cpp).
//
// What the manager needs of the layers around it is reached through small interfaces:
// IPatchEngineLink (the application: the one road of every message to the DSP side,
// patch/patch_engine_link.h), IPatchMemoryRoot (the root container: the document, patch
// commands), IPatchHost (the plug-in shell: its current program, display updates, automation
// reports), IAssignControllerDialog (the "Edit..." item of MIDI learn) and IPatchPanelBinder (the
// older-SDK pin mappers and the automator's GUI side, made on first use through a process-wide
// factory). Each may be absent; the manager then does the rest of its work.
//
// Parameter order: parameters are kept grouped by owning module, the modules in the order their
// first parameter arrived, each group in insertion order. The same design therefore lists its
// parameters (and writes its chunk) in the same order in every run.
//
// Stored form (read only, class record "CPatchManager", schema 1; V = the design's file version):
// int32 current patch; from V 111000 int32 MIDI channel, then at V 111000 one byte skipped, from
// V 111001 int32 voice allocation mode; int32 n and n times {int32 patch, string name}; from
// V 95311 the parameters: below V 95321 an int32 count first, from 95321 none; each is an int32
// persistent type id (a negative one ends the list) and that type's record.
//
// GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/doc_ob.h"
#include "patch/gui_host.h"
#include "patch/patch_engine_link.h"
#include "patch/patch_parameter.h"
#include "platform/archive/class_record.h"
#include "values/gui_pin.h"

class CUG;
class IDesignDocument;
class IHandleRegistry;
class IPlug;
class PersistentTypeRegistry;
class dsp_patch_manager;
class ug_container;
struct parameter_description;
namespace wv {
class ClassRegistry;
}

// The root container as the patch manager sees it (the design's root container implements it).
class IPatchMemoryRoot {
 public:
  virtual ~IPatchMemoryRoot() = default;
  // The root container as a design module: the owner of the host controls, the object whose
  // observers hear that the patch changed (code 28), the way to the document.
  virtual CUG* GetRootModule() = 0;
  // A framed message to the engine's side under `handle`, through the GUI-to-DSP queue, while the
  // root container has a running run-time module; otherwise nothing is sent and the answer is
  // false. For the root's other design objects (the panels of newer-SDK modules): the manager's
  // own messages take its engine link.
  virtual bool SendToDsp(int handle, const char* id, const void* payload, int bytes) = 0;
  // A command of the "Patch Commands" list (1 Copy Patch, 2 Load Inst, 3 Save Inst, 4 Load Bank,
  // 5 Save Bank).
  virtual void DoPatchCommand(int command) = 0;
};

// The plug-in shell as the patch manager sees it.
class IPatchHost {
 public:
  virtual ~IPatchHost() = default;
  // The plug-in's current program becomes `program`.
  virtual void SetCurrentProgram(int program) = 0;
  // Asks the host to read the programs and parameters again (audioMasterUpdateDisplay).
  virtual void UpdateDisplay() = 0;
  // A field of `parameter` changed on the panel side; `value` is its normalised value. The shell
  // reports it to the host as automation under the parameter's host index (a negative index is
  // ignored there) unless the parameter's no-host-report flag is set.
  virtual void OnParameterChangedInGui(const PatchParameter_base& parameter, float value) = 0;
  // The "Grab" field of `parameter` changed: a control bound to it was taken hold of (`grabbed`)
  // or let go. The shell tells the host where the edit starts and ends.
  virtual void OnParameterGrabbed(const PatchParameter_base& parameter, bool grabbed) = 0;
  // Voice 0's value of `parameter` in `patch` (any patch, current or not) was stored changed on
  // the panel side. The shell keeps what the host reads for each of its programs.
  virtual void OnParameterStored(PatchParameter_base& parameter, int patch) {
    (void)parameter;
    (void)patch;
  }
};

// The assign-controller dialog of MIDI learn's "Edit..." item. Not modal: Run answers at once
// whether the dialog opened; the dialog writes the choice while it is open.
class IAssignControllerDialog {
 public:
  virtual ~IAssignControllerDialog() = default;
  // False when no dialog could open (no editor).
  virtual bool Run(IGuiHost& host, IGuiHostParameter& parameter) = 0;
};

// "Edit...": opens `dialog` (null while no editor is open) over `host` on `parameter`; without a
// dialog or a host, or when it cannot open, nothing changes and the notifier says so.
void OpenAssignControllerDialog(IAssignControllerDialog* dialog, IGuiHost* host,
                                IGuiHostParameter& parameter);

// The panel layer's side of the manager: the patch automator's GUI side and the older-SDK pin
// mappers bound through it. The manager makes one on first use and owns it.
class IPatchPanelBinder {
 public:
  virtual ~IPatchPanelBinder() = default;
  // A pin of an older-SDK module's panel bound to `parameter`.
  virtual void ConnectSdk2Plug(PatchParameter_base& parameter, IPlug& pin) = 0;
};
using PatchPanelBinderFactory = std::unique_ptr<IPatchPanelBinder> (*)(CPatchManager& manager);
// Installed by the panel layer's registration; null (the default) binds nothing.
void SetPatchPanelBinderFactory(PatchPanelBinderFactory factory);

class CPatchManager;

// The parameters of one module and of every module inside it (walking the design's parent
// chain), in the manager's order.
class PmParameterIterator final : public IGuiHostParameterIterator {
 public:
  PmParameterIterator(int module_handle, CPatchManager& manager);
  int First() override;
  int Next() override;
  int IsDone(bool* done) override;
  int GetParameter(IGuiHostParameter** parameter) override;

 private:
  void SkipToMatch();
  bool Matches(const PatchParameter_base& parameter) const;

  int moduleHandle_;
  CPatchManager& manager_;
  std::size_t position_;
};

class CPatchManager final : public wv::Serializable, public IGuiHost, public IModuleProgramMemory {
 public:
  static constexpr int kPatches = 128;
  static constexpr int kDefaultVoiceMode = 768;
  // Chunk layouts: the current one and the older ones the reader accepts.
  static constexpr int kChunkVersion = 852174;
  static constexpr int kChunkVersions[] = {852154, 852170, 852171, 852172, 852173, 852174, 852218};
  // Mixed into the seed of RegisterMadeParameter (any constant; fixed, as saved chunks hold the
  // handles it gives).
  static constexpr std::uint64_t kMadeParameterSeed = 0x5061746368506172ull;

  // The class factory's manager (no root until the container attaches it).
  CPatchManager();
  explicit CPatchManager(IPatchMemoryRoot* root);
  // Every parameter is unregistered from the document's handle map and deleted; the panel binder
  // goes with the manager.
  ~CPatchManager() override;
  CPatchManager(const CPatchManager&) = delete;
  CPatchManager& operator=(const CPatchManager&) = delete;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Reads the stored form (top of this file). A stored parameter whose type id the registry does
  // not know, or that is no panel-side parameter, ends the load with the bad-class error and a
  // message: the rest of the stream cannot be followed. A storing archive gets the write-only
  // error.
  void Serialize(wv::Archive& archive) override;

  // --- Collaborators.
  void SetRoot(IPatchMemoryRoot* root) { root_ = root; }
  IPatchMemoryRoot* GetRoot() const { return root_; }
  // The road to the running engine (null: none runs, nothing is sent).
  void SetEngineLink(IPatchEngineLink* link) { engineLink_ = link; }
  IPatchEngineLink* GetEngineLink() const { return engineLink_; }
  void SetHost(IPatchHost* host) { host_ = host; }
  void SetAssignControllerDialog(IAssignControllerDialog* dialog) { dialog_ = dialog; }
  IAssignControllerDialog* GetAssignControllerDialog() const { return dialog_; }
  // Where parameters are made by type id; null for the process-wide registry.
  void SetTypes(const PersistentTypeRegistry* types) { types_ = types; }
  CUG* GetRootModule() const;
  IHandleRegistry* GetHandleRegistry() const;

  // --- Patch selection and names.
  // The programs that can be selected: 0..count-1 (count 1..128; 128 until the plug-in shell
  // gives the number of programs it shows the host). The memory keeps all 128 either way.
  void SetProgramCount(int count);
  int GetProgramCount() const { return programCount_; }
  int GetCurrentPatch() const { return currentPatch_; }
  // In this order: code 29 to the root container's observers (an editor's typing is committed
  // to the program still current); the current patch; "setp" to the root container's run-time
  // side (unless `tell_dsp` is false: the engine took the change already); code 28 to the root
  // container's observers; OnPatchChange of every parameter; the plug-in's current program and a
  // display update. A patch outside 0..GetProgramCount()-1 is ignored, whether the panel, MIDI or
  // the host asked for it: the current one stays. A change told to the DSP side is numbered
  // (patch/patch_engine_link.h): "setp" carries int32 patch, uint32 stamp.
  void SetPatch(int patch, bool tell_dsp = true);
  // The host's program given off the GUI role, numbered `stamp` (0: no number): selected as
  // SetPatch does ("setp" with `stamp` only when `tell_dsp`: the engine has not taken it), unless
  // a newer change was taken here (the panel's own, a newer one of the host's, or one the engine
  // made after the engine took this one); false then, and for a patch out of range.
  bool TakeProgram(int patch, std::uint32_t stamp, bool tell_dsp);
  // The next stamp of the sequence (never 0). Any thread.
  std::uint32_t NextProgramStamp();
  // The newest stamp taken here; an engine built from this side starts from it.
  std::uint32_t GetProgramStamp() const { return programStamp_; }
  // -1: the current patch. The stored name, else "Patch %3d" with the patch number from 1.
  std::u16string GetPatchName(int patch) const;
  // -1: the current patch; only patches 0..127 take a name. The "ProgramNamesList" host control
  // broadcasts its value; for the current patch "ProgramName" does too and the host is asked to
  // update its display.
  void SetPatchName(int patch, std::u16string_view name);
  const std::map<int, std::u16string>& GetPatchNames() const { return names_; }
  // Every parameter copies its current patch's value into patches first..last; the host is asked
  // to update its display (the copies' names and values).
  void CopyCurrentPatch(int first, int last);
  // True while a program change is applied (SetPatch, TakeProgram, FollowRunTimeProgram, on any
  // road): the values it moves are the program's, not a user's gesture on a control.
  bool IsApplyingProgram() const { return applyingProgram_ > 0; }
  void DoPatchCommand(int command);

  // --- MIDI channel (-1 all, 0..15) and voice allocation mode; each change goes to the DSP side
  // ("setc", "mono").
  int GetMidiChannel() const { return midiChannel_; }
  void SetMidiChannel(int channel);
  int GetVoiceMode() const { return voiceMode_; }
  void SetVoiceMode(int mode);

  // --- Parameters.
  // Takes the parameter: its manager becomes this one, it is registered in the document's handle
  // map (when there is one) and joins its owning module's group.
  PatchParameter_base* AddParameter(std::unique_ptr<PatchParameter_base> parameter);
  // A negative id or no match gives null.
  PatchParameter_base* FindParameter(const CUG* module, int parameter_id) const;
  PatchParameter_base* FindParameterByHandle(int handle) const;
  PatchParameter_base* FindParameterById(int legacy_id, int legacy_kind) const;
  PatchParameter_base* FindParameterByPin(const IPlug* pin) const;
  PatchParameter_base* FindParameterByName(const CUG* module, std::u16string_view name) const;
  void MoveParameters(CUG* from, CUG* to);
  // The parameter of the module with that id, made from the description when there is none yet
  // (by datatype: enum, text, bool, float, int, blob; other datatypes make nothing). New and
  // reused parameters alike take the polyphony flags, the older-SDK flag and the description's
  // metadata text.
  PatchParameter_base* CreateParameter(CUG* module, const parameter_description& description);
  // Registers a parameter made while the design is read or built, not one the design stores (a
  // module type's parameter, a value a design object keeps for its panel): its handle is drawn
  // from its owning module's handle and its parameter id (IHandleRegistry::RegisterSeeded), so
  // every instance of the same design gives it the same handle and a chunk saved by one instance
  // loads into another. Without an owner handle it gets a random one. Nothing without a document.
  void RegisterMadeParameter(PatchParameter_base& parameter);
  // The host control of that name, made when `create` and it is one of the table's (see
  // host_controls.h); null otherwise.
  PatchParameter_base* GetHostControlParameter(std::u16string_view name, bool create);
  // Removes and deletes the module's parameters with that id (-1: all of them).
  void RemoveParameters(const CUG* module, int parameter_id);
  void ListParameters(std::vector<PatchParameter_base*>& list) const;
  // Every parameter that is not private and that a normalised value sets (TakesNormalized: no
  // text or blob, which a host could list but never set), in the manager's order; the shell
  // makes its host parameters from them and sorts them.
  void ListHostParameters(std::vector<PatchParameter_base*>& list) const;
  const std::vector<std::unique_ptr<PatchParameter_base>>& Parameters() const {
    return parameters_;
  }
  // Every client hears (handle, field, voice, bytes), in client order; then the shell hears the
  // parameter's normalised value, or for field 14 ("Grab") whether it is grabbed.
  void OnParameterChanged(PatchParameter_base& parameter, int field, int voice, const void* data,
                          int size);
  // Voice 0's value of `parameter` in `patch` changed in its store: the shell hears it.
  void OnValueStored(PatchParameter_base& parameter, int patch) {
    if (host_ != nullptr) host_->OnParameterStored(parameter, patch);
  }
  void UpdatePatchCounts();
  void ClearHostControlPlugs();
  // Registers every parameter in the document's handle map (after a design load).
  void RegisterHandles();
  // After a design load, while the archive that read it still exists: parameters whose owning
  // module is not one of `modules` (and not null) are dropped, and design plugs that are not a
  // plug of their owner are forgotten. Until then no parameter follows those links.
  void CheckLoadedLinks(const std::vector<CUG*>& modules);

  // --- Engine.
  // Makes the DSP-side manager in `root`, copies the current patch, channel and voice mode, and
  // makes and fills the DSP twin of every parameter that has one, in the manager's order; each
  // parameter keeps its twin (PatchParameter_base::GetDspTwin), the others none.
  dsp_patch_manager* CreateDspPatchManager(ug_container* root);
  // The DSP side is gone (the container forgets its run-time module): no parameter keeps a twin.
  void ForgetDspTwins();
  // A message to the DSP side under `handle`, through the engine link (false without one).
  bool SendToDsp(int handle, const char* id, const void* payload, int bytes);
  // A pin of an older-SDK module's panel bound to a parameter of its module: handed to the panel
  // binder (made on first use).
  void ConnectSdk2Plug(IPlug* pin) override;
  IPatchPanelBinder* GetPanelBinder() const { return binder_.get(); }

  // --- IModuleProgramMemory (what design modules ask).
  void CreateModuleParameter(CUG* module, const parameter_description& record) override {
    CreateParameter(module, record);
  }
  void RemoveModuleParameters(const CUG* module) override { RemoveParameters(module, -1); }
  IGuiHostParameter* FindModuleParameter(const CUG* module, int parameter_id) override {
    return FindParameter(module, parameter_id);
  }
  // The engine's own program change ("pat2"): selected without telling the DSP side, unless a
  // change numbered newer than `stamp` was taken here (it reaches the engine after this one). A
  // message without a stamp is followed.
  void FollowRunTimeProgram(int program, std::optional<std::uint32_t> stamp) override;
  void SetParameterEnumList(IGuiHostParameter* parameter, const std::u16string& list) override;
  // Field 1 the connected module's title, a blank and the plug's name; the default text the
  // connected plug's; by the own plug's datatype: enum list (field 7), file extension (8), or
  // range maximum and minimum (6, 5; floats for audio and float, int32 for int); then the
  // connected plug's program behaviour, new storage, fields 0 and 15 broadcast.
  void ConfigureParameterFromPlug(IGuiHostParameter* parameter, CUG* module, IPlug* own,
                                  IPlug* connected) override;

  // --- The patch-memory chunk (patch_chunk.cpp).
  // Writes the current layout: the current patch only (`preset`) or all 128. A loading archive
  // gets the read-only error.
  void SavePatchMemory(wv::Archive& archive, bool preset);
  // Reads any accepted layout into the parameters and names; a layout of another version changes
  // nothing. Archive errors (a chunk that ends early) leave what was read so far and propagate.
  void LoadPatchMemory(wv::Archive& archive, bool preset);
  // The chunk as the host stores it.
  std::vector<std::uint8_t> GetChunk(bool preset);

  // Why a chunk is refused. The layouts written here hold one patch in a preset chunk and all 128
  // in a bank chunk, so a chunk of the other kind is refused; a chunk none of whose values is for
  // a parameter of this design belongs to another one.
  enum class ChunkVerdict {
    kLoads,
    kUnknownVersion,
    kPresetAsBank,
    kBankAsPreset,
    kAnotherDesign,
    kDamaged,  // an archive error (it ends early, a count it cannot hold), or no memory
  };
  struct ChunkCheck {
    ChunkVerdict verdict = ChunkVerdict::kLoads;
    std::int32_t version = 0;
    std::string detail;  // kDamaged: the archive error
  };
  // Reads the chunk whole without changing anything (names are only read, parameter blocks go
  // into scratch parameters) and answers whether SetChunk would load it.
  ChunkCheck CheckChunk(std::span<const std::uint8_t> bytes, bool preset) noexcept;
  // One message for a refused chunk ("The saved state was not loaded: ..."); nothing for kLoads.
  static void ReportChunkRefusal(const ChunkCheck& check);
  // Loads a chunk from the host's bytes when CheckChunk accepts it; a refused chunk changes
  // nothing, is reported once, and answers false. Nothing crosses the host's call.
  bool SetChunk(std::span<const std::uint8_t> bytes, bool preset) noexcept;

  // --- IGuiHost.
  int AddClient(IPluginGui* client) override;
  int RemoveClient(IPluginGui* client) override;
  int GetParameter(int handle, IGuiHostParameter** parameter) override;
  int CreateParameterIterator(int module_handle,
                              std::unique_ptr<IGuiHostParameterIterator>* iterator) override;
  const std::vector<IPluginGui*>& Clients() const { return clients_; }

 private:
  const PersistentTypeRegistry& Types() const;
  void DeleteParameterAt(std::size_t index);
  // Reads a parameter list of the stored form.
  void ReadStoredParameters(wv::Archive& archive, int version);
  // What reading a chunk ahead found (CheckChunk).
  struct ChunkReading {
    std::int32_t version = 0;
    bool accepted = false;  // a layout the reader knows
    std::int64_t stored_patches = 0;
    std::int64_t entries = 0;  // parameter entries in the chunk
    std::int64_t matched = 0;  // entries that would load into a parameter
    bool unchecked = false;    // a block could not be read ahead; the rest was not looked at
    std::span<const std::uint8_t> bytes;  // the chunk the archive reads
  };
  // The chunk reader: loads (`check` null) or reads ahead into `check`, changing nothing.
  void ReadPatchMemory(wv::Archive& archive, bool preset, ChunkReading* check);
  // Its steps, one per part of the layouts (patch_chunk.cpp).
  class ChunkReader;

  // Selects `patch` (in range); "setp" numbered `stamp` when `tell_dsp`.
  void ApplyPatch(int patch, bool tell_dsp, std::uint32_t stamp);

  int currentPatch_ = 0;
  int applyingProgram_ = 0;  // depth of ApplyPatch (GUI role)
  int programCount_ = kPatches;
  std::atomic<std::uint32_t> stampsIssued_{0};
  std::uint32_t programStamp_ = 0;  // the newest numbered program change taken (GUI role)
  int midiChannel_ = -1;
  std::map<int, std::u16string> names_;
  std::vector<std::unique_ptr<PatchParameter_base>> parameters_;
  IPatchMemoryRoot* root_ = nullptr;
  IPatchEngineLink* engineLink_ = nullptr;
  std::vector<IPluginGui*> clients_;
  std::unique_ptr<IPatchPanelBinder> binder_;
  int voiceMode_ = kDefaultVoiceMode;
  IPatchHost* host_ = nullptr;
  IAssignControllerDialog* dialog_ = nullptr;
  const PersistentTypeRegistry* types_ = nullptr;
};

// Registers the patch folder's serialisable classes ("CPatchManager").
void RegisterPatchClasses(wv::ClassRegistry& classes);
