// PatchParameter_base: the panel-side half of one automatable value of a design module (a knob
// position, a switch, a file name, a blob). It keeps the value once per program ("patch": 128 of
// them, or one when the parameter ignores program changes) and once per voice (128 for a
// polyphonic parameter, else one), with its metadata, its MIDI-learn binding and its host
// parameter slot. The patch manager (CPatchManager) creates and owns it and routes every change
// to its clients and to the plug-in shell. Every change of a stored value is sent to the
// parameter's DSP-side twin (dsp_patch_parameter<T,M>), built from this object when the engine
// starts.
//
// The typed families PatchParameter<T,M> (patch_parameter_typed.h) and PatchParameter_host<T,M>
// (patch_parameter_host.h) supply the value type.
//
// Fields of the IGuiHostParameter protocol (patch -1 is the effective current patch):
//   0 Value            the stored bytes of that voice and patch
//   1 ShortName        the name (setting it broadcasts field 2)
//   2                  the owning module's path, "/", the name (read only)
//   3 MenuItems        "Learn=1, UnLearn, Edit..." (size 0 for text and blob parameters)
//   4 MenuSelection    reads -1; writing runs the item: 1 Learn, 2 UnLearn, 3 Edit...
//   9 IgnoreProgramChange, 10 Private, 14 Grab: one byte each
//   11 Automation      int32 automation id (writing sends "CCID")
//   12 Automation Sysex  the SysEx template (writing sends "CCSX")
//   15 Normalized      float 0..1
//   16                 host-control marker: 0 here, 1 for host controls
// The typed families answer 5-8 (metadata) and 13 (Default). A write whose byte count is not the
// field's size is refused.
//
// Messages to the DSP twin (only while the root container has a running engine):
//   "ppc"  uint8 origin (0 edit, 1 loaded), int32 patch, [int32 voice: polyphonic],
//          [int32 byte count: text and blobs], value bytes
//   "CCID" int32 automation id;  "CCSX" the SysEx text;  "meta" the enum list (enum only)
// Messages from the DSP twin (OnMessage): "lern" (a finished MIDI learn), "ppc" (values changed
// on the DSP side; its first byte is the no-host-report flag, held while the values are stored),
// "ppca" (a normalised value).
//
// GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/doc_ob.h"
#include "patch/gui_host.h"
#include "patch/patch_storage.h"
#include "patch/persistent_types.h"

class CPatchManager;
class CUG;
class IPlug;
class InterfaceObject;
class MpBlob;
class UPlug;
class dsp_patch_parameter_base;
class my_input_stream;
class my_output_stream;
struct parameter_description;
namespace wv {
class Archive;
}

// A container that may hold the patch parameters of its modules to one program. The design's
// containers implement it; a parameter asks the container of its owning module.
class IProgramChangeScope {
 public:
  virtual ~IProgramChangeScope() = default;
  virtual bool IgnoresProgramChange() = 0;
};

class PatchParameter_base : public PersistentParameter,
                            public ui_msg_target,
                            public IGuiHostParameter {
 public:
  static constexpr int kPolyphonicVoices = 128;
  static constexpr int kPatches = PatchStorageBase::kMaxPatches;
  // The text of field 3.
  static constexpr char16_t kMenuItems[] = u"Learn=1, UnLearn, Edit...";

  // For the persistent-type registry: persistent, ignoring program changes, no automation, no
  // parameter id, no host index; filled by reading the stored record.
  PatchParameter_base();
  // From a module type's parameter: name, automation id, parameter id and the flags 0x20000
  // (private), 0x1000000 (persistent), 0x400000 (polyphonic), 0x800000 (polyphonic gate);
  // ignoring program changes until the manager sets the description's own flag.
  PatchParameter_base(CUG* owner, const parameter_description& description);
  ~PatchParameter_base() override;
  PatchParameter_base(const PatchParameter_base&) = delete;
  PatchParameter_base& operator=(const PatchParameter_base&) = delete;

  // --- Operations of the families.
  // "lern", "ppc" and "ppca" from the DSP twin; others are ignored.
  void OnMessage(int message_id, my_input_stream& payload) override;
  // Whether the parameter gets a DSP twin when the engine starts.
  virtual bool HasDspSide() const { return !panelOnly_; }
  // Reads the stored-design record (the file version in force gates the fields); a storing
  // archive gets the write-only error.
  virtual void Serialize(wv::Archive& archive);
  // The parameter's value block in the patch-memory chunk: `patch` -1 for all programs.
  virtual void SerializePatches(wv::Archive& archive, int patch, int version, bool notify) = 0;
  // Voice 0's value in the effective current patch (an int32 byte count first for text and
  // blobs).
  virtual void WriteValue(my_output_stream& out);
  virtual void WriteMetaData(my_output_stream& out) = 0;
  // Values sent by the DSP twin: {int32 voice, int32 patch, [int32 count], bytes} until voice -1.
  virtual void ReadPatchValues(my_input_stream& in);
  // Unless program changes are ignored, fields 0 and 15 of voice 0 are broadcast.
  virtual void OnPatchChange(int patch);
  virtual int GetPersistentTypeId() const = 0;
  virtual int GetDspTypeId() const = 0;
  virtual bool IsVariableSize() const = 0;
  virtual void SendMetaDataToDsp() {}
  virtual bool IsPersistent() const { return persistent_; }
  // True when the parameter carries what its run-time module reports for display (a meter's
  // reading, on an output pin that is no GUI parameter pin): shown on the panel, but not the
  // instrument's state, so chunks and program files leave it out.
  bool IsModuleReading() const;
  virtual bool IsAutomatable() const { return true; }
  virtual bool IsAlwaysReported() const { return false; }
  virtual bool IsPrivate() const { return private_; }
  virtual bool Reserved17() const { return true; }
  virtual void SetNormalized(float normalized) {}
  // Whether SetNormalized sets the value (a number, a list choice, a switch): a host can set only
  // such a parameter. Texts and blobs take no normalised value.
  virtual bool TakesNormalized() const { return false; }
  // The normalised value into voice 0 of `patch` (-1, or any patch of a parameter that ignores
  // program changes: the effective current patch). The base takes only the current patch.
  virtual void SetNormalizedInPatch(float normalized, int patch) {
    if (patch == -1 || patch == GetEffectivePatch()) SetNormalized(normalized);
  }
  virtual float GetNormalized() { return 0.0f; }
  // Voice 0's value in `patch` (-1, or any patch of a parameter that keeps one value: the
  // effective current patch) on the 0..1 scale.
  virtual float GetNormalizedInPatch(int patch) {
    return patch == -1 || patch == GetEffectivePatch() ? GetNormalized() : 0.0f;
  }
  virtual std::u16string GetValueText() = 0;
  // Unless program changes are ignored: voice 0's value in the effective current patch goes into
  // every patch from `first` to `last` (within 0..127).
  virtual void CopyPatch(int source, int first, int last);
  // The field protocol (see the top of this file); `patch` -1 is the effective current patch.
  virtual void SetFieldRaw(int field, const void* data, int bytes, int voice, int patch);
  virtual RawField GetFieldRaw(int field, int voice, int patch);
  virtual int GetFieldSize(int field, int voice, int patch);
  virtual void SetDefaultText(std::u16string_view text) {}
  // A value of field 0 for `patch` held to the parameter's range, in place (`bytes` its size; a
  // size other than the type's is left for the store to refuse): false for one that is not a
  // number, which is not stored. The families with a range hold theirs; the rest take any value.
  virtual bool HoldValue(std::uint8_t* data, int bytes) { return true; }
  // The same for a value read from a chunk or a program file: one that is not a number becomes
  // the program's default (the design's value for `patch`).
  virtual void HoldReadValue(std::vector<std::uint8_t>& value, int patch) {
    (void)value;
    (void)patch;
  }
  // Fills the DSP twin: handle, flags, stores, every value, metadata, SysEx text, automation id,
  // owning module; then binds it to its module's pin, or to the run-time pins of a host control.
  virtual void AttachDspParameter(dsp_patch_parameter_base& twin);
  virtual void CopyMetaDataToDsp(dsp_patch_parameter_base& twin) = 0;
  // The DSP twin while the engine's DSP side stands, for the host's queued road: set by the manager
  // when it builds the DSP side (CPatchManager::CreateDspPatchManager), null before that and once
  // that side is gone (CPatchManager::ForgetDspTwins, as the design forgets its run-time modules).
  // Set on the GUI role while no engine runs; read on any thread while the engine it belongs to
  // runs.
  dsp_patch_parameter_base* GetDspTwin() const { return dspTwin_.load(std::memory_order_acquire); }
  void SetDspTwin(dsp_patch_parameter_base* twin) {
    dspTwin_.store(twin, std::memory_order_release);
  }

  // --- IGuiHostParameter (voice `voice`, the effective current patch).
  int Reserved0() final { return 0; }
  int GetAutomatable(bool* automatable) final;
  int GetPolyphonic(bool* polyphonic) final;
  int GetAlwaysReported(bool* always) final;
  int GetPrivate(bool* is_private) final;
  int GetHandle(int* handle) final;
  int GetFieldType(int field, int* datatype) override;
  int SetFieldRaw(int field, int voice, const void* data, int bytes) final;
  int GetFieldSize(int field, int voice, int* bytes) final;
  int GetFieldRaw(int field, int voice, RawField* data) final;
  using UniqueSnowflake::GetHandle;

  // --- Programs and storage.
  bool IgnoresPatchChange();
  int GetEffectivePatch();
  int GetPatchCount() { return IgnoresPatchChange() ? 1 : kPatches; }
  int GetStoredPatchCount() const;
  int GetVoiceCount() const { return static_cast<int>(storages_.size()); }
  void SetIgnorePatchChange(bool ignore);
  // Every store to 1 or 128 patches (GetPatchCount), then fields 0 and 15 broadcast.
  void UpdatePatchCount();
  // One store per voice (128 when polyphonic), `patch_count` patches (-1: GetPatchCount); when
  // `fill`, every value is the default (field 13).
  void CreateStorage(bool fill, int patch_count);
  void FreeStorage() { storages_.clear(); }
  const PatchStorageBase* GetStorage(int voice) const;
  // Stores into one voice and patch directly (no message, nobody told); false when refused or
  // unchanged.
  bool StoreRaw(const void* data, int bytes, int voice, int patch);
  // Reads the field for the effective current patch and tells the manager.
  void BroadcastField(int field, int voice);
  std::u16string GetLongName();

  // --- Messages to the DSP twin.
  void SendValueToDsp(bool loaded, int patch, int voice);
  void SendAutomationToDsp();
  void SendSysexToDsp();

  // --- Plain state.
  CPatchManager* GetManager() const { return manager_; }
  void SetManager(CPatchManager* manager) { manager_ = manager; }
  CUG* GetOwner() const { return owner_; }
  void SetOwner(CUG* owner) { owner_ = owner; }
  int GetOwnerHandle() const;
  IPlug* GetDesignPlug() const { return designPlug_; }
  void SetDesignPlug(IPlug* plug) { designPlug_ = plug; }
  const std::u16string& GetName() const { return name_; }
  void SetName(std::u16string_view name) { name_.assign(name); }
  const std::u16string& GetSysex() const { return sysex_; }
  int GetAutomationId() const { return automationId_; }
  // Stores the id without telling anyone (set-up and the chunk reader).
  void SetAutomationIdSilent(int id) { automationId_ = id; }
  void SetSysexSilent(std::u16string_view text) { sysex_.assign(text); }
  const std::u16string& GetHostControlName() const { return hostControlName_; }
  void SetHostControlName(std::u16string_view name) { hostControlName_.assign(name); }
  int GetParameterId() const { return parameterId_; }
  void SetParameterId(int id) { parameterId_ = id; }
  bool IsPolyphonic() const { return polyphonic_; }
  bool IsPolyphonicGate() const { return polyphonicGate_; }
  void SetPolyphonic(bool polyphonic, bool gate) {
    polyphonic_ = polyphonic;
    polyphonicGate_ = gate;
  }
  void SetPersistent(bool persistent) { persistent_ = persistent; }
  // A value that chunks saved before the design kept it do not hold (what a design object's
  // panel draws, such as an envelope): the chunk check does not count on it when it asks whether
  // a chunk is this design's.
  bool IsOptionalInChunk() const { return optionalInChunk_; }
  void SetOptionalInChunk(bool optional) { optionalInChunk_ = optional; }
  // A value that stays on the panel side (one a design object hands its module itself): it gets
  // no DSP twin, and nothing is sent to the DSP side under its handle.
  bool IsPanelOnly() const { return panelOnly_; }
  void SetPanelOnly(bool panel_only) { panelOnly_ = panel_only; }
  void SetPrivate(bool is_private) { private_ = is_private; }
  bool GetIgnorePatchChangeFlag() const { return ignorePatchChange_; }
  bool IsGrabbed() const { return grab_; }
  int GetHostIndex() const { return hostIndex_; }
  void SetHostIndex(int index) { hostIndex_ = index; }
  bool GetSendImmediately() const { return sendImmediately_; }
  void SetSendImmediately(bool at_once) { sendImmediately_ = at_once; }
  int GetLegacyId() const { return legacyId_; }
  void SetLegacyId(int id) { legacyId_ = id; }
  int GetLegacyKind() const { return legacyKind_; }
  void SetLegacyKind(int kind) { legacyKind_ = static_cast<std::uint8_t>(kind); }
  // Set while a change must not be reported to the host as automation (a chunk load, values the
  // host itself gave the DSP side).
  bool IsNoHostReport() const { return noHostReport_; }
  bool IsApplyingFromDsp() const { return applyingFromDsp_; }
  // Whether the manager entered the parameter in the document's handle map (it then removes it
  // from there before deleting it).
  bool IsHandleRegistered() const { return handleRegistered_; }
  void SetHandleRegistered(bool registered) { handleRegistered_ = registered; }
  // Run-time pins a host control drives; handed to the DSP twin and then forgotten.
  void AddDspPlug(UPlug* plug) { dspPlugs_.push_back(plug); }
  void ClearDspPlugs() { dspPlugs_.clear(); }
  const std::vector<UPlug*>& GetDspPlugs() const { return dspPlugs_; }

  // Sets a byte flag for the life of the scope (also when an exception leaves it).
  class FlagScope {
   public:
    explicit FlagScope(bool& flag, bool value = true) : flag_(flag), previous_(flag) {
      flag_ = value;
    }
    ~FlagScope() { flag_ = previous_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

   private:
    bool& flag_;
    bool previous_;
  };
  // The no-host-report flag for the life of the returned scope (a chunk load).
  FlagScope HoldNoHostReport() { return FlagScope(noHostReport_); }
  FlagScope HoldApplyingFromDsp() { return FlagScope(applyingFromDsp_); }

 protected:
  // The manager is told (OnParameterChanged) when `patch` is -1 or the effective current patch.
  void TellManager(int field, int voice, int patch, const void* data, int bytes);
  // Field 0: the store, "ppc" on a change (unless it came from the DSP), field 15 on a change of
  // the current patch, and the manager told. A voice or patch outside the stores, or a byte count
  // other than a fixed-size value's, is refused; a value is held to the range (HoldValue), and one
  // that is not a number is refused.
  void StoreValueField(const void* data, int bytes, int voice, int patch);
  bool HasStorage() const { return !storages_.empty(); }

 private:
  void RunMenuItem(int item);
  // The parameter's pin among the run-time pins of its owner's module type (null when it has
  // none: GUI pins have none, unless they are GUI parameter pins), with its position there.
  const InterfaceObject* FindDspPin(int& position) const;

  std::u16string name_;
  std::u16string sysex_;
  bool grab_ = false;
  int automationId_ = -1;
  bool noHostReport_ = false;
  bool applyingFromDsp_ = false;
  bool private_ = false;
  bool ignorePatchChange_ = true;
  CPatchManager* manager_ = nullptr;
  IPlug* designPlug_ = nullptr;
  std::u16string hostControlName_;
  std::vector<std::unique_ptr<PatchStorageBase>> storages_;
  std::vector<UPlug*> dspPlugs_;
  bool persistent_ = false;
  CUG* owner_ = nullptr;
  int parameterId_ = -1;
  bool polyphonic_ = false;
  bool polyphonicGate_ = false;
  int hostIndex_ = -1;
  bool sendImmediately_ = false;
  int legacyId_ = -1;
  std::uint8_t legacyKind_ = 0;
  bool handleRegistered_ = false;
  bool optionalInChunk_ = false;
  bool panelOnly_ = false;
  std::atomic<dsp_patch_parameter_base*> dspTwin_{nullptr};
};

// Raw value conversions of the field protocol, the stores and the messages.
std::vector<std::uint8_t> CopyValueBytes(std::u16string_view text);
std::vector<std::uint8_t> CopyValueBytes(const MpBlob& blob);
int ValueByteSize(std::u16string_view text);
int ValueByteSize(const MpBlob& blob);
// Text takes size / 2 code units (an odd last byte is dropped); a size of 0 or less, or no data,
// gives an empty value.
void ValueFromBytes(const void* data, int size, std::u16string& text);
void ValueFromBytes(const void* data, int size, MpBlob& blob);
// A float (datatype 6) formatted with "%f"; any other datatype gives "??UNT??".
std::u16string RawValueToText(int datatype, const void* data, int size);
