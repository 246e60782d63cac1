// The description layers of a design-time plug, between the plug and its complete description:
// PlugDescriptionDecorator (forwards everything to the next layer) and its kinds
// Plug_decorator_namable (20, the plug's own name), Plug_decorator_sdk2 (30, panel values of an
// older-SDK pin and its parameter id), Plug_decorator_default (40, the plug's own value text) and
// Plug_decorator_autoduplicate (50, the plug's own pin id); and PlugDescriptionSelfContained, a
// complete description owned by one plug (pins that older-SDK modules make at run time).
//
// Ownership: the plug owns its decorator layers and a self-contained end; an InterfaceObject end
// belongs to the module registry. Layers never own or delete each other.
//
// Stored form (read only): a decorator reads its next layer as an object reference (the rest of
// the chain follows in place), then its own field. A next layer must be a decorator or a complete
// description; anything else is the bad-class error. Whether the chain is sound (no loop, no
// layer shared by two plugs, a complete end) is checked by the plug that adopts it.
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/plug_description.h"
#include "platform/archive/class_record.h"

class PlugDescriptionDecorator : public IPlugDescriptionDecorator, public wv::Serializable {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  bool IsValueEditable(IPlug& plug) override { return next_->IsValueEditable(plug); }
  bool CanAutoRename(IPlug& plug) override { return next_->CanAutoRename(plug); }
  bool AcceptsMoreLines(IPlug& plug) override { return next_->AcceptsMoreLines(plug); }
  bool IsDisposable(IPlug& plug) override { return next_->IsDisposable(plug); }
  bool UsesOwnValue(IPlug& plug) override { return next_->UsesOwnValue(plug); }
  bool IgnoresPatchChange(IPlug& plug) override { return next_->IgnoresPatchChange(plug); }
  bool IsShown(IPlug& plug) override { return next_->IsShown(plug); }
  bool IsFilename(IPlug& plug) override { return next_->IsFilename(plug); }
  bool IsSpare(IPlug& plug) override { return next_->IsSpare(plug); }
  bool IsDynamic(IPlug& plug) override { return next_->IsDynamic(plug); }
  bool IsAutoRename(IPlug& plug) override { return next_->IsAutoRename(plug); }
  bool IsParameter(IPlug& plug) override { return next_->IsParameter(plug); }
  bool IsHostConnected(IPlug& plug) override { return next_->IsHostConnected(plug); }
  bool IsPolyphonic(IPlug& plug) override { return next_->IsPolyphonic(plug); }
  bool IsPolyphonicGate(IPlug& plug) override { return next_->IsPolyphonicGate(plug); }
  bool IsReservedFlag(IPlug& plug) override { return next_->IsReservedFlag(plug); }
  int GetParameterId(IPlug& plug) override { return next_->GetParameterId(plug); }
  int GetParameterField(IPlug& plug) override { return next_->GetParameterField(plug); }
  std::u16string GetHostConnectName(IPlug& plug) override {
    return next_->GetHostConnectName(plug);
  }
  bool IsGuiPlug(IPlug& plug) override { return next_->IsGuiPlug(plug); }
  bool IsSdk2Pin(IPlug& plug) override { return next_->IsSdk2Pin(plug); }
  bool IsGuiParameter(IPlug& plug) override { return next_->IsGuiParameter(plug); }
  bool IsMinimised(IPlug& plug) override { return next_->IsMinimised(plug); }
  bool AutoConfiguresParameter(IPlug& plug) override {
    return next_->AutoConfiguresParameter(plug);
  }
  bool IsIoPlug(IPlug& plug) override { return next_->IsIoPlug(plug); }
  bool IsUnboundIoPlug(IPlug& plug) override { return next_->IsUnboundIoPlug(plug); }
  bool IsEditableOutput(IPlug& plug) override { return next_->IsEditableOutput(plug); }
  bool IsAutoDuplicate(IPlug& plug) override { return next_->IsAutoDuplicate(plug); }
  bool ChecksEnumList(IPlug& plug) override { return next_->ChecksEnumList(plug); }
  bool IsPrivate(IPlug& plug) override { return next_->IsPrivate(plug); }
  bool IsAutoEnum(IPlug& plug) override { return next_->IsAutoEnum(plug); }
  std::u16string GetValueText(IPlug& plug) override { return next_->GetValueText(plug); }
  std::u16string GetName(IPlug& plug) override { return next_->GetName(plug); }
  int GetDatatype(IPlug& plug) override { return next_->GetDatatype(plug); }
  std::u16string GetNotes(IPlug& plug) override { return next_->GetNotes(plug); }
  std::u16string GetFileExtension(IPlug& plug) override { return next_->GetFileExtension(plug); }
  std::u16string GetDefaultValue(IPlug& plug) override { return next_->GetDefaultValue(plug); }
  std::u16string GetMetadataText(IPlug& plug) override { return next_->GetMetadataText(plug); }
  int GetDirection(IPlug& plug) override { return next_->GetDirection(plug); }
  UPlug* GetDspPlug(IPlug& plug) override { return next_->GetDspPlug(plug); }
  std::u16string GetNotesText(IPlug& plug) override { return next_->GetNotesText(plug); }
  PinRange GetRange(IPlug& plug) override { return next_->GetRange(plug); }
  std::u16string GetUnits(IPlug& plug) override { return next_->GetUnits(plug); }
  wv::Serializable* AsSerializable() override { return this; }
  void SetValueText(IPlug& plug, const std::u16string& text) override {
    next_->SetValueText(plug, text);
  }
  void SetDefaultValue(IPlug& plug, const std::u16string& text) override {
    next_->SetDefaultValue(plug, text);
  }
  void SetName(IPlug& plug, const std::u16string& text) override { next_->SetName(plug, text); }
  void OnLineAdded(IPlug& plug, CLine2* line) override { next_->OnLineAdded(plug, line); }
  void OnRemove(IPlug& plug) override { next_->OnRemove(plug); }
  void OnDisconnected(IPlug& plug) override { next_->OnDisconnected(plug); }
  void Initialise(IPlug& plug, bool loaded) override { next_->Initialise(plug, loaded); }
  void ConnectGuiValues(IPlug& plug) override { next_->ConnectGuiValues(plug); }
  int GetId(IPlug& plug) override { return next_->GetId(plug); }
  void SetId(IPlug& plug, int id) override { next_->SetId(plug, id); }
  generic_feature* GetGuiValue(IPlug& plug) override { return next_->GetGuiValue(plug); }
  generic_control* GetGuiFeature(IPlug& plug) override { return next_->GetGuiFeature(plug); }
  int GetPriority() override { return kLayerComplete; }
  IPlugDescriptionDecorator* GetNext() override { return next_; }
  void SetNext(IPlugDescriptionDecorator* next) override { next_ = next; }
  bool IsCompleteDescription() const override { return false; }

 protected:
  IPlugDescriptionDecorator* next_ = nullptr;  // not owned
};

class Plug_decorator_namable : public PlugDescriptionDecorator {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  std::u16string GetName(IPlug&) override { return name_; }
  // Stores the name; outside a load the plug's observers hear code 10 with the new name, the
  // module that its plugs changed, and the document that it was modified.
  void SetName(IPlug& plug, const std::u16string& text) override;
  int GetPriority() override { return kLayerNamable; }

 private:
  std::u16string name_;
};

class Plug_decorator_default : public PlugDescriptionDecorator {
 public:
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  std::u16string GetDefaultValue(IPlug&) override { return text_; }
  // Both store the text and push it to the panel; SetValueText also tells the module. When the
  // text is back at the next layer's default the layer removes (deletes) itself, last of all.
  void SetValueText(IPlug& plug, const std::u16string& text) override;
  void SetDefaultValue(IPlug& plug, const std::u16string& text) override;
  void Initialise(IPlug& plug, bool loaded) override;
  int GetPriority() override { return kLayerDefault; }

 private:
  void ApplyValueToGui(IPlug& plug);
  void StoreAndMaybeRemove(IPlug& plug, const std::u16string& text, bool tell_module);

  std::u16string text_;
};

class Plug_decorator_autoduplicate : public PlugDescriptionDecorator {
 public:
  Plug_decorator_autoduplicate() = default;
  explicit Plug_decorator_autoduplicate(int id) : id_(id) {}
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  int GetId(IPlug&) override { return id_; }
  void SetId(IPlug&, int id) override { id_ = id; }
  int GetPriority() override { return kLayerAutoduplicate; }

 private:
  int id_ = -1;
};

class Plug_decorator_sdk2 : public PlugDescriptionDecorator {
 public:
  Plug_decorator_sdk2();
  ~Plug_decorator_sdk2() override;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // The parameter id is stored from file version 111380 on.
  void Serialize(wv::Archive& archive) override;

  // Its own id once set (the plug stopped being spare) for an auto-duplicating plug whose
  // description names a parameter; otherwise the next layer's.
  int GetParameterId(IPlug& plug) override;
  std::u16string GetValueText(IPlug& plug) override;
  std::u16string GetMetadataText(IPlug& plug) override;
  void OnDisconnected(IPlug& plug) override;
  void Initialise(IPlug& plug, bool loaded) override;
  void ConnectGuiValues(IPlug& plug) override;
  generic_feature* GetGuiValue(IPlug&) override { return gui_value_.get(); }
  generic_control* GetGuiFeature(IPlug&) override { return gui_control_.get(); }
  int GetPriority() override { return kLayerSdk2; }

  void SetOwnParameterId(int id) { parameter_id_ = id; }
  int GetOwnParameterId() const { return parameter_id_; }
  // The owning module's own member stands for the plug's GUI value or GUI control (the answer
  // to GetGuiPinVariable): not owned, and the layer then makes none of its own. Ignored once the
  // layer has made its own.
  void SetGuiValue(generic_feature* value);
  void SetGuiControl(generic_control* control);
  // Drops the module's members set above without touching them (the module is going and they
  // are gone already); the layer's own value and control stay.
  void ForgetModuleMembers();

 private:
  void CreateGuiValue(IPlug& plug);

  // Declared value first: the control goes first and leaves the value it watches.
  std::unique_ptr<generic_feature> gui_value_;
  std::unique_ptr<generic_control> gui_control_;
  bool owns_both_ = false;
  int parameter_id_ = -1;
};

class PlugDescriptionSelfContained : public CompletePlugDescription, public wv::Serializable {
 public:
  PlugDescriptionSelfContained() = default;
  PlugDescriptionSelfContained(int id, std::u16string name, int datatype, int direction,
                               bool minimised);
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // int32 id, byte minimised, name, int32 datatype, int32 direction; an unknown datatype or
  // direction is refused (generic archive error) before anything uses it.
  void Serialize(wv::Archive& archive) override;

  bool IsValueEditable(IPlug&) override { return direction_ == 1; }
  bool CanAutoRename(IPlug&) override { return false; }
  bool AcceptsMoreLines(IPlug&) override { return true; }
  bool IsDisposable(IPlug&) override { return false; }
  bool UsesOwnValue(IPlug&) override { return false; }
  bool IgnoresPatchChange(IPlug&) override { return false; }
  bool IsShown(IPlug&) override { return !minimised_; }
  bool IsFilename(IPlug&) override { return false; }
  bool IsSpare(IPlug&) override { return false; }
  bool IsDynamic(IPlug&) override { return false; }
  bool IsAutoRename(IPlug&) override { return false; }
  bool IsParameter(IPlug&) override { return false; }
  bool IsHostConnected(IPlug&) override { return false; }
  bool IsPolyphonic(IPlug&) override { return false; }
  bool IsPolyphonicGate(IPlug&) override { return false; }
  bool IsReservedFlag(IPlug&) override { return false; }
  int GetParameterId(IPlug&) override { return -1; }
  int GetParameterField(IPlug&) override { return -1; }
  std::u16string GetHostConnectName(IPlug&) override { return {}; }
  bool IsGuiPlug(IPlug&) override { return true; }
  bool IsSdk2Pin(IPlug&) override { return true; }
  bool IsGuiParameter(IPlug&) override { return false; }
  bool IsMinimised(IPlug&) override { return minimised_; }
  bool AutoConfiguresParameter(IPlug&) override { return false; }
  bool IsIoPlug(IPlug&) override { return false; }
  bool IsUnboundIoPlug(IPlug&) override { return false; }
  bool IsEditableOutput(IPlug&) override { return false; }
  bool IsAutoDuplicate(IPlug&) override { return false; }
  bool ChecksEnumList(IPlug&) override { return false; }
  bool IsPrivate(IPlug&) override { return false; }
  bool IsAutoEnum(IPlug&) override { return false; }
  std::u16string GetValueText(IPlug&) override { return {}; }
  std::u16string GetName(IPlug&) override { return name_; }
  int GetDatatype(IPlug&) override { return datatype_; }
  std::u16string GetNotes(IPlug&) override { return {}; }
  std::u16string GetFileExtension(IPlug&) override { return {}; }
  std::u16string GetDefaultValue(IPlug&) override { return {}; }
  std::u16string GetMetadataText(IPlug&) override { return {}; }
  int GetDirection(IPlug&) override { return direction_; }
  UPlug* GetDspPlug(IPlug&) override { return nullptr; }
  std::u16string GetNotesText(IPlug&) override { return {}; }
  PinRange GetRange(IPlug&) override { return PinRange{{10.0, 0.0, 10.0, 0.0}}; }
  std::u16string GetUnits(IPlug&) override { return {}; }
  wv::Serializable* AsSerializable() override { return this; }
  void SetValueText(IPlug& plug, const std::u16string& text) override;
  void SetDefaultValue(IPlug& plug, const std::u16string& text) override;
  void SetName(IPlug&, const std::u16string& text) override { name_ = text; }
  int GetId(IPlug&) override { return id_; }
  void SetId(IPlug&, int id) override { id_ = id; }

 private:
  int id_ = -1;
  bool minimised_ = false;
  std::u16string name_;
  int datatype_ = 6;   // DT_FLOAT
  int direction_ = 0;  // DR_IN
};

// A new layer of that kind (namable, default or autoduplicate with `id`).
std::unique_ptr<IPlugDescriptionDecorator> MakePlugLayer(PlugLayerKind kind, int id = -1);
