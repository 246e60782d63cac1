// Design-time plugs: the thing a wire ends at on a module of the design.
//
// CPlugBase holds what every plug keeps itself (owner, wires, partner, hidden flag, observers).
// CPlug4 (current designs) answers every static question through its chain of description layers
// (plug_layers.h), ending in the module type's InterfaceObject or an owned
// PlugDescriptionSelfContained. CPlugSdk2Dynamic is a CPlug4 that older-SDK modules make at run
// time; CPlugIO4 is the plug of the two sides of a container boundary, paired with its partner
// on the other side. CPlug2 is the plug of old designs, answering from its module type's pin
// description at its stored position.
//
// Links read from a design are untrusted until CheckLoadedLinks (design_load.h) has checked them:
// until then a plug's destructor neither follows its wires nor its I/O partner, so a failed load
// can free objects in any order.
//
// Walks along wires and through I/O partners (FindEnd, NotifyUpstream/Downstream, the I/O plug's
// enum list, GUI flag and range) are bounded: a design that loops gives the neutral answer.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "document/notifier.h"
#include "document/wire_list.h"
#include "engine/interface_object.h"
#include "engine/plug_description.h"
#include "platform/archive/class_record.h"

class CUG;
class CLine2;

// Notification codes of plugs.
enum PlugNotification : int {
  kPlugGoingAway = 8,
  kPlugNameChanged = 10,
  kPlugEnumListChanged = 27,
  kPlugPartnerSet = 35,
  kPlugGuiWireRemoved = 54,
  kPlugGuiValueChanged = 57,
};

// The order a module keeps its plugs in: non-I/O before I/O, then GUI before DSP (unless the
// module type declares its own pins, flag 0x1000), then ascending id.
bool ComparePlugOrder(IPlug* a, IPlug* b);

// Counts the nesting of walks along wires on this thread; a walk that goes too deep or takes too
// many steps is cut short.
class PlugWalkGuard {
 public:
  PlugWalkGuard();
  ~PlugWalkGuard();
  PlugWalkGuard(const PlugWalkGuard&) = delete;
  PlugWalkGuard& operator=(const PlugWalkGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

class CPlugBase : public IPlug, public wv::Serializable, public Notifier {
 public:
  CPlugBase() = default;
  // The wires are dropped (when trusted), then the observers hear code 8.
  ~CPlugBase() override;

  bool IsHidden() override { return hidden_; }
  void SetHidden(bool hidden) override { hidden_ = hidden; }
  bool IsConnectedTo(IPlug* other) override;
  CUG* GetOwner() override { return owner_; }
  void SetOwner(CUG* owner) override { owner_ = owner; }
  IPlug* GetConnectedPlug() override;
  int GetLineCount() override { return static_cast<int>(lines_.size()); }
  const std::vector<CLine2*>& GetLines() override { return lines_.items(); }
  void GetPartner(IPlug** partner, void** data) override;
  wv::Serializable* AsSerializable() override { return this; }
  void RemoveLine(CLine2* line) override;
  void RemoveAllLines() override;
  IPlug* FindEnd(int direction) override;
  void Notify(int code, void* data) override { Notifier::Notify(code, data); }
  UPlug* GetModuleDspPlug() override;
  bool IsHiddenByContainer() override;

  // The far end of `line` seen from this plug (null when the line does not reach another plug).
  IPlug* FarEnd(CLine2* line);
  // Links read from a design are trusted once checked (design_load.h); new plugs are trusted.
  bool AreLinksTrusted() const { return links_trusted_; }
  void SetLinksTrusted() { links_trusted_ = true; }
  // Keeps only the lines that really end at this plug, each once (the load check).
  void KeepOnlyOwnLines();
  // Drops every line not in `known` (the load check).
  void DropLinesOutside(const std::unordered_set<CLine2*>& known);
  // Lets callers learn that a call they made destroyed this plug.
  LifeTracker& Life() { return life_; }

 protected:
  // Reads a list of CLine2 references (an object list).
  void ReadLines(wv::Archive& archive);

  CUG* owner_ = nullptr;
  WireList lines_;  // not owned
  IPlug* partner_ = nullptr;
  void* partner_data_ = nullptr;
  bool hidden_ = false;
  bool links_trusted_ = true;

 private:
  LifeTracker life_;
};

class CPlug4 : public CPlugBase {
 public:
  // A plug for `description` (the registry's, not owned); null gives the empty description.
  explicit CPlug4(CUG* owner = nullptr, IPlugDescriptionDecorator* description = nullptr);
  // Takes an owned complete description (PlugDescriptionSelfContained).
  CPlug4(CUG* owner, std::unique_ptr<IPlugDescriptionDecorator> owned_description);
  ~CPlug4() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // The description chain (next layer as an object reference, the rest in place), then the
  // wires. The chain is adopted here: a loop, a layer another plug already holds, or anything
  // but layers is refused; a chain without a complete end gets the empty description; a stored
  // InterfaceObject end is shared (with other plugs and records that name it), so the plug never
  // depends on a record read with it and a back-reference costs no copy.
  void Serialize(wv::Archive& archive) override;

  bool IsValueEditable() override { return first_->IsValueEditable(*this); }
  bool CanAutoRename() override { return first_->CanAutoRename(*this); }
  bool AcceptsMoreLines() override { return first_->AcceptsMoreLines(*this); }
  bool IsDisposable() override { return first_->IsDisposable(*this); }
  bool UsesOwnValue() override { return first_->UsesOwnValue(*this); }
  bool IgnoresPatchChange() override { return first_->IgnoresPatchChange(*this); }
  bool IsShown() override { return first_->IsShown(*this); }
  bool IsFilename() override { return first_->IsFilename(*this); }
  bool IsSpare() override { return first_->IsSpare(*this); }
  bool IsDynamic() override { return first_->IsDynamic(*this); }
  bool IsAutoRename() override { return first_->IsAutoRename(*this); }
  bool IsParameter() override { return first_->IsParameter(*this); }
  bool IsHostConnected() override { return first_->IsHostConnected(*this); }
  bool IsPolyphonic() override { return first_->IsPolyphonic(*this); }
  bool IsPolyphonicGate() override { return first_->IsPolyphonicGate(*this); }
  bool IsReservedFlag() override { return first_->IsReservedFlag(*this); }
  int GetParameterId() override { return first_->GetParameterId(*this); }
  int GetParameterField() override { return first_->GetParameterField(*this); }
  std::u16string GetHostConnectName() override { return first_->GetHostConnectName(*this); }
  bool IsGuiPlug() override { return first_->IsGuiPlug(*this); }
  bool IsSdk2Pin() override { return first_->IsSdk2Pin(*this); }
  bool IsGuiParameter() override { return first_->IsGuiParameter(*this); }
  bool IsMinimised() override { return first_->IsMinimised(*this); }
  bool AutoConfiguresParameter() override { return first_->AutoConfiguresParameter(*this); }
  bool IsIoPlug() override { return first_->IsIoPlug(*this); }
  bool IsUnboundIoPlug() override { return first_->IsUnboundIoPlug(*this); }
  bool IsEditableOutput() override { return first_->IsEditableOutput(*this); }
  bool IsAutoDuplicate() override { return first_->IsAutoDuplicate(*this); }
  bool ChecksEnumList() override { return first_->ChecksEnumList(*this); }
  bool IsPrivate() override { return first_->IsPrivate(*this); }
  bool IsAutoEnum() override { return first_->IsAutoEnum(*this); }
  std::u16string GetValueText() override { return first_->GetValueText(*this); }
  std::u16string GetName() override { return first_->GetName(*this); }
  int GetDatatype() override { return first_->GetDatatype(*this); }
  std::u16string GetNotes() override { return first_->GetNotes(*this); }
  std::u16string GetFileExtension() override { return first_->GetFileExtension(*this); }
  bool HasActiveLine() override;
  std::u16string GetDefaultValue() override { return first_->GetDefaultValue(*this); }
  std::u16string GetEnumList() override;
  int GetDirection() override { return first_->GetDirection(*this); }
  UPlug* GetDspPlug() override { return first_->GetDspPlug(*this); }
  std::u16string GetNotesText() override { return first_->GetNotesText(*this); }
  PinRange GetRange() override { return first_->GetRange(*this); }
  std::u16string GetUnits() override { return first_->GetUnits(*this); }
  void SetPartner(IPlug* partner, void* data) override;
  void SetValueText(const std::u16string& text) override;
  void SetDefaultValue(const std::u16string& text) override;
  void SetName(const std::u16string& text) override { first_->SetName(*this, text); }
  void AddLine(CLine2* line) override;
  void OnRemove() override { first_->OnRemove(*this); }
  void OnDisconnected() override { first_->OnDisconnected(*this); }
  void Initialise(bool loaded) override;
  void OnLineRemoved() override;
  void NotifyLines(int code, void* data) override;
  void NotifyUpstream(IPlug* plug, int code) override;
  void NotifyDownstream(IPlug* plug, int code) override;
  void ConnectGuiValues() override { first_->ConnectGuiValues(*this); }
  std::unique_ptr<IPlug> CreateDuplicate() override;
  IPlugDescriptionDecorator* AddDecorator(
      std::unique_ptr<IPlugDescriptionDecorator> layer) override;
  void RemoveDecorator(IPlugDescriptionDecorator* layer) override;
  int GetId() override { return first_->GetId(*this); }
  void SetId(int id) override { first_->SetId(*this, id); }
  generic_feature* GetGuiValue() override { return first_->GetGuiValue(*this); }
  generic_control* GetGuiFeature() override { return first_->GetGuiFeature(*this); }
  IPlugDescriptionDecorator* AddNewLayer(PlugLayerKind kind) override;

  // The first layer (the head of the chain) and the complete description at its end.
  IPlugDescriptionDecorator* FirstLayer() const { return first_; }
  IPlugDescriptionDecorator* LastLayer() const;
  // Replaces the complete description at the end of the chain (the registry's, not owned).
  void ReplaceDescription(IPlugDescriptionDecorator* description);

 protected:
  void AdoptLoadedChain(wv::Archive& archive);

  IPlugDescriptionDecorator* first_;
  std::vector<std::unique_ptr<IPlugDescriptionDecorator>> owned_layers_;
  std::shared_ptr<InterfaceObject> stored_description_;  // a stored end, shared with others
};

class CPlugSdk2Dynamic : public CPlug4 {
 public:
  using CPlug4::CPlug4;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
};

class CPlugIO4 : public CPlug4 {
 public:
  using CPlug4::CPlug4;
  // Unlinks the partner (when trusted) before the plug goes.
  ~CPlugIO4() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // The CPlug4 part, then direction and datatype (16 bits each; unknown values are refused with
  // the generic archive error before anything uses them), then the partner (a CPlugIO4 or null).
  void Serialize(wv::Archive& archive) override;

  bool IsDisposable() override { return IsSpare(); }
  bool IsSpare() override;
  bool IsDynamic() override { return true; }
  bool IsGuiPlug() override;
  bool IsIoPlug() override { return true; }
  bool IsUnboundIoPlug() override;
  bool IsAutoDuplicate() override { return true; }
  int GetDatatype() override { return datatype_; }
  std::u16string GetFileExtension() override;
  std::u16string GetEnumList() override;
  int GetDirection() override { return direction_; }
  PinRange GetRange() override;
  void SetName(const std::u16string& text) override;
  void AddLine(CLine2* line) override;
  void OnRemove() override;
  void NotifyUpstream(IPlug* plug, int code) override;
  void NotifyDownstream(IPlug* plug, int code) override;
  IPlug* FindEnd(int direction) override;
  generic_feature* GetGuiValue() override;
  generic_control* GetGuiFeature() override { return nullptr; }

  CPlugIO4* GetIoPartner() const { return io_partner_; }
  void SetIoPartner(CPlugIO4* partner) { io_partner_ = partner; }
  // Makes this plug and its partner pins that stay when nothing is wired to them: never spare,
  // never disposed when their last wire goes. The loader holds the instrument's own pins so that
  // its inputs and outputs stay the design's whatever the modules inside do to their wires.
  void Hold();
  void SetIoDirection(int direction) { direction_ = direction; }
  void SetIoDatatype(int datatype) { datatype_ = datatype; }
  // Finds the other side's spare I/O plug and links both; false when there is none.
  bool MakePartner();

 private:
  CPlugIO4* io_partner_ = nullptr;
  bool held_ = false;
  int direction_ = DR_IN;
  int datatype_ = DT_AUDIO;
};

class CPlug2 : public CPlugBase {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Pin position (16 bits), value text, then from file version 36 on the wires.
  void Serialize(wv::Archive& archive) override;

  // The module type's pin at the stored position; the empty description for a negative or too
  // large position and for a module without type.
  const InterfaceObject& GetDescription();
  int GetFlags() { return GetDescription().GetFlags(); }

  bool IsValueEditable() override { return false; }
  bool CanAutoRename() override { return false; }
  bool AcceptsMoreLines() override { return true; }
  bool IsDisposable() override { return true; }
  bool UsesOwnValue() override { return false; }
  bool IgnoresPatchChange() override { return Flag(IO_IGNORE_PATCH_CHANGE); }
  bool IsShown() override { return true; }
  bool IsFilename() override { return false; }
  bool IsSpare() override { return true; }
  bool IsDynamic() override { return Flag(IO_DYNAMIC); }
  bool IsAutoRename() override { return Flag(IO_RENAME); }
  bool IsParameter() override { return Flag(IO_PATCH_STORE) || Flag(IO_PARAMETER_SCREEN); }
  bool IsHostConnected() override { return false; }
  bool IsPolyphonic() override { return false; }
  bool IsPolyphonicGate() override { return false; }
  bool IsReservedFlag() override { return false; }
  int GetParameterId() override { return -1; }
  int GetParameterField() override { return -1; }
  std::u16string GetHostConnectName() override { return {}; }
  bool IsGuiPlug() override { return Flag(IO_UI_COMMUNICATION); }
  bool IsSdk2Pin() override { return Flag(IO_OLD_STYLE_SDK); }
  bool IsGuiParameter() override { return Flag(IO_UI_COMMUNICATION) && Flag(IO_PARAMETER_SCREEN); }
  bool IsMinimised() override { return Flag(IO_MINIMISED); }
  bool AutoConfiguresParameter() override { return false; }
  bool IsIoPlug() override { return false; }
  bool IsUnboundIoPlug() override { return false; }
  bool IsEditableOutput() override { return Flag(IO_EDITABLE_OUTPUT); }
  bool IsAutoDuplicate() override { return Flag(IO_AUTODUPLICATE); }
  bool ChecksEnumList() override { return !Flag(IO_NO_ENUM_TEST); }
  bool IsPrivate() override { return Flag(IO_PRIVATE); }
  bool IsAutoEnum() override { return false; }
  std::u16string GetValueText() override { return {}; }
  std::u16string GetName() override { return GetDescription().GetNameRef(); }
  int GetDatatype() override { return GetDescription().GetDatatype(); }
  std::u16string GetNotes() override { return GetDescription().GetNotes(); }
  std::u16string GetFileExtension() override { return {}; }
  bool HasActiveLine() override { return false; }
  std::u16string GetDefaultValue() override { return value_text_; }
  std::u16string GetEnumList() override { return {}; }
  int GetDirection() override { return GetDescription().GetDirection(); }
  UPlug* GetDspPlug() override { return nullptr; }
  std::u16string GetNotesText() override { return GetDescription().GetNotes(); }
  PinRange GetRange() override;
  std::u16string GetUnits() override { return {}; }
  void SetPartner(IPlug*, void*) override {}
  void SetValueText(const std::u16string&) override {}
  void SetDefaultValue(const std::u16string&) override {}
  void SetName(const std::u16string&) override {}
  void AddLine(CLine2*) override {}
  void OnRemove() override {}
  void OnDisconnected() override {}
  void Initialise(bool) override {}
  void OnLineRemoved() override {}
  void NotifyLines(int, void*) override {}
  void NotifyUpstream(IPlug*, int) override {}
  void NotifyDownstream(IPlug*, int) override {}
  void ConnectGuiValues() override {}
  std::unique_ptr<IPlug> CreateDuplicate() override { return nullptr; }
  IPlugDescriptionDecorator* AddDecorator(std::unique_ptr<IPlugDescriptionDecorator>) override {
    return nullptr;
  }
  void RemoveDecorator(IPlugDescriptionDecorator*) override {}
  int GetId() override { return position_; }
  void SetId(int id) override { position_ = static_cast<std::int16_t>(id); }
  generic_feature* GetGuiValue() override { return nullptr; }
  generic_control* GetGuiFeature() override { return nullptr; }
  IPlugDescriptionDecorator* AddNewLayer(PlugLayerKind) override { return nullptr; }

 private:
  bool Flag(std::uint32_t flag) {
    return (static_cast<std::uint32_t>(GetDescription().GetFlags()) & flag) != 0;
  }

  std::u16string value_text_;
  std::int16_t position_ = 0;
};

// Reads one object reference that must be a plug (CPlug4, CPlugIO4, CPlugSdk2Dynamic or CPlug2)
// or null; anything else is the bad-class error.
IPlug* ReadPlugReference(wv::Archive& archive);
