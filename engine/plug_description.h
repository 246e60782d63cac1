// The design-time pin interface (IPlug) and the interface of a pin's description layers
// (IPlugDescriptionDecorator). Both live here, at the engine level, because the innermost layer of
// every chain is the module type's own InterfaceObject; the document layer implements the plugs
// and the decorator layers. Both are pure interfaces over forward-declared design types, so the
// engine still knows nothing of design objects.
//
// Every layer query carries the plug it is asked for; a layer's answer may ask that plug other
// questions, which run through the whole chain again.
//
// GUI thread only (design objects), except the descriptions themselves, which the registry shares
// read-only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CUG;
class CLine2;
class UPlug;
class generic_feature;
class generic_control;
class IPlug;
namespace wv {
class Serializable;
}

// A pin's range record: four doubles, by default 100, 0, 10, 0.
struct PinRange {
  std::array<double, 4> values{100.0, 0.0, 10.0, 0.0};
  bool operator==(const PinRange&) const = default;
};
// Splits the text into items at blanks and commas (white space after a separator is skipped; a
// leading blank or comma makes an empty first item); only exactly four items replace the
// defaults (each read as a C double without the locale, an item without a number as 0).
void ParsePinRange(PinRange& range, std::u16string_view text);

// Priorities of the layers, from the plug outwards.
enum PlugLayerPriority : int {
  kLayerNamable = 20,
  kLayerSdk2 = 30,
  kLayerDefault = 40,
  kLayerAutoduplicate = 50,
  kLayerComplete = 100,  // InterfaceObject, PlugDescriptionSelfContained
};

// The layers a complete description asks its plug to add (see IPlug::AddNewLayer).
enum class PlugLayerKind { Namable, Default, Autoduplicate };

class IPlugDescriptionDecorator {
 public:
  virtual ~IPlugDescriptionDecorator() = default;

  virtual bool IsValueEditable(IPlug& plug) = 0;
  virtual bool CanAutoRename(IPlug& plug) = 0;
  virtual bool AcceptsMoreLines(IPlug& plug) = 0;
  virtual bool IsDisposable(IPlug& plug) = 0;
  virtual bool UsesOwnValue(IPlug& plug) = 0;
  virtual bool IgnoresPatchChange(IPlug& plug) = 0;
  virtual bool IsShown(IPlug& plug) = 0;
  virtual bool IsFilename(IPlug& plug) = 0;
  virtual bool IsSpare(IPlug& plug) = 0;
  virtual bool IsDynamic(IPlug& plug) = 0;
  virtual bool IsAutoRename(IPlug& plug) = 0;
  virtual bool IsParameter(IPlug& plug) = 0;
  virtual bool IsHostConnected(IPlug& plug) = 0;
  virtual bool IsPolyphonic(IPlug& plug) = 0;
  virtual bool IsPolyphonicGate(IPlug& plug) = 0;
  virtual bool IsReservedFlag(IPlug& plug) = 0;
  virtual int GetParameterId(IPlug& plug) = 0;
  virtual int GetParameterField(IPlug& plug) = 0;
  virtual std::u16string GetHostConnectName(IPlug& plug) = 0;
  virtual bool IsGuiPlug(IPlug& plug) = 0;
  virtual bool IsSdk2Pin(IPlug& plug) = 0;
  virtual bool IsGuiParameter(IPlug& plug) = 0;
  virtual bool IsMinimised(IPlug& plug) = 0;
  virtual bool AutoConfiguresParameter(IPlug& plug) = 0;
  virtual bool IsIoPlug(IPlug& plug) = 0;
  virtual bool IsUnboundIoPlug(IPlug& plug) = 0;
  virtual bool IsEditableOutput(IPlug& plug) = 0;
  virtual bool IsAutoDuplicate(IPlug& plug) = 0;
  virtual bool ChecksEnumList(IPlug& plug) = 0;
  virtual bool IsPrivate(IPlug& plug) = 0;
  virtual bool IsAutoEnum(IPlug& plug) = 0;
  virtual std::u16string GetValueText(IPlug& plug) = 0;
  virtual std::u16string GetName(IPlug& plug) = 0;
  virtual int GetDatatype(IPlug& plug) = 0;
  virtual std::u16string GetNotes(IPlug& plug) = 0;
  virtual std::u16string GetFileExtension(IPlug& plug) = 0;
  virtual std::u16string GetDefaultValue(IPlug& plug) = 0;
  virtual std::u16string GetMetadataText(IPlug& plug) = 0;
  virtual int GetDirection(IPlug& plug) = 0;
  virtual UPlug* GetDspPlug(IPlug& plug) = 0;
  virtual std::u16string GetNotesText(IPlug& plug) = 0;
  virtual PinRange GetRange(IPlug& plug) = 0;
  virtual std::u16string GetUnits(IPlug& plug) = 0;
  // The serialisable object behind the layer.
  virtual wv::Serializable* AsSerializable() = 0;
  // Setters may remove the layer they reach (a default layer back at the default): callers never
  // touch a layer after calling one of these on it.
  virtual void SetValueText(IPlug& plug, const std::u16string& text) = 0;
  virtual void SetDefaultValue(IPlug& plug, const std::u16string& text) = 0;
  virtual void SetName(IPlug& plug, const std::u16string& text) = 0;
  virtual void OnLineAdded(IPlug& plug, CLine2* line) = 0;
  virtual void OnRemove(IPlug& plug) = 0;
  virtual void OnDisconnected(IPlug& plug) = 0;
  virtual void Initialise(IPlug& plug, bool loaded) = 0;
  virtual void ConnectGuiValues(IPlug& plug) = 0;
  virtual int GetId(IPlug& plug) = 0;
  virtual void SetId(IPlug& plug, int id) = 0;
  virtual generic_feature* GetGuiValue(IPlug& plug) = 0;
  virtual generic_control* GetGuiFeature(IPlug& plug) = 0;
  virtual int GetPriority() = 0;
  // The next layer; null at the complete description.
  virtual IPlugDescriptionDecorator* GetNext() = 0;
  virtual void SetNext(IPlugDescriptionDecorator* next) = 0;
  // True for a complete description (the end of every chain).
  virtual bool IsCompleteDescription() const = 0;
};

// The design-time pin. Operations marked "chain" in the plug classes ask the description layers.
class IPlug {
 public:
  virtual ~IPlug() = default;

  virtual bool IsValueEditable() = 0;
  virtual bool CanAutoRename() = 0;
  virtual bool AcceptsMoreLines() = 0;
  virtual bool IsDisposable() = 0;
  virtual bool UsesOwnValue() = 0;
  virtual bool IgnoresPatchChange() = 0;
  virtual bool IsShown() = 0;
  virtual bool IsFilename() = 0;
  virtual bool IsSpare() = 0;
  virtual bool IsDynamic() = 0;
  virtual bool IsAutoRename() = 0;
  virtual bool IsParameter() = 0;
  virtual bool IsHostConnected() = 0;
  virtual bool IsPolyphonic() = 0;
  virtual bool IsPolyphonicGate() = 0;
  virtual bool IsReservedFlag() = 0;
  virtual int GetParameterId() = 0;
  virtual int GetParameterField() = 0;
  virtual std::u16string GetHostConnectName() = 0;
  virtual bool IsGuiPlug() = 0;
  virtual bool IsSdk2Pin() = 0;
  virtual bool IsGuiParameter() = 0;
  virtual bool IsMinimised() = 0;
  virtual bool AutoConfiguresParameter() = 0;
  virtual bool IsIoPlug() = 0;
  virtual bool IsUnboundIoPlug() = 0;
  virtual bool IsEditableOutput() = 0;
  virtual bool IsHidden() = 0;
  virtual bool IsAutoDuplicate() = 0;
  virtual bool ChecksEnumList() = 0;
  virtual bool IsPrivate() = 0;
  virtual bool IsAutoEnum() = 0;
  virtual bool IsConnectedTo(IPlug* other) = 0;
  virtual CUG* GetOwner() = 0;
  virtual IPlug* GetConnectedPlug() = 0;
  virtual std::u16string GetValueText() = 0;
  virtual std::u16string GetName() = 0;
  virtual int GetDatatype() = 0;
  virtual std::u16string GetNotes() = 0;
  virtual std::u16string GetFileExtension() = 0;
  virtual int GetLineCount() = 0;
  virtual bool HasActiveLine() = 0;
  virtual std::u16string GetDefaultValue() = 0;
  virtual void GetPartner(IPlug** partner, void** data) = 0;
  virtual std::u16string GetEnumList() = 0;
  virtual int GetDirection() = 0;
  virtual UPlug* GetDspPlug() = 0;
  virtual std::u16string GetNotesText() = 0;
  virtual PinRange GetRange() = 0;
  virtual std::u16string GetUnits() = 0;
  virtual const std::vector<CLine2*>& GetLines() = 0;
  virtual wv::Serializable* AsSerializable() = 0;
  virtual void SetPartner(IPlug* partner, void* data) = 0;
  virtual void SetHidden(bool hidden) = 0;
  virtual void SetValueText(const std::u16string& text) = 0;
  virtual void SetDefaultValue(const std::u16string& text) = 0;
  virtual void SetName(const std::u16string& text) = 0;
  virtual void SetOwner(CUG* owner) = 0;
  virtual void AddLine(CLine2* line) = 0;
  virtual void OnRemove() = 0;
  virtual void OnDisconnected() = 0;
  virtual void Initialise(bool loaded) = 0;
  virtual void RemoveLine(CLine2* line) = 0;
  virtual void OnLineRemoved() = 0;
  virtual void RemoveAllLines() = 0;
  virtual void NotifyLines(int code, void* data) = 0;
  virtual void NotifyUpstream(IPlug* plug, int code) = 0;
  virtual void NotifyDownstream(IPlug* plug, int code) = 0;
  virtual void ConnectGuiValues() = 0;
  // A new plug for the same pin, owned by the caller (who adds it to the module); null when the
  // plug cannot make one.
  virtual std::unique_ptr<IPlug> CreateDuplicate() = 0;
  // Takes the layer into the chain in priority order and answers it; null (and nothing taken)
  // for plugs without a chain.
  virtual IPlugDescriptionDecorator* AddDecorator(
      std::unique_ptr<IPlugDescriptionDecorator> layer) = 0;
  // Unlinks and deletes an owned layer; the complete description is never removed.
  virtual void RemoveDecorator(IPlugDescriptionDecorator* layer) = 0;
  virtual void Notify(int code, void* data) = 0;
  virtual int GetId() = 0;
  virtual void SetId(int id) = 0;
  virtual IPlug* FindEnd(int direction) = 0;
  virtual generic_feature* GetGuiValue() = 0;
  virtual generic_control* GetGuiFeature() = 0;

  // What the plug offers the layers of its chain.
  // The owning module's run-time pin for this plug; null without one.
  virtual UPlug* GetModuleDspPlug() = 0;
  // True when the owning module's container hides its optional plugs.
  virtual bool IsHiddenByContainer() = 0;
  // Makes a new layer of that kind, adds it to the chain and answers it; null for plugs without
  // a chain.
  virtual IPlugDescriptionDecorator* AddNewLayer(PlugLayerKind kind) = 0;
};

// The end of a description chain (InterfaceObject, PlugDescriptionSelfContained): it answers every
// question itself, has no next layer, and the plug's life-cycle hooks do nothing.
class CompletePlugDescription : public IPlugDescriptionDecorator {
 public:
  void OnLineAdded(IPlug&, CLine2*) override {}
  void OnRemove(IPlug&) override {}
  void OnDisconnected(IPlug&) override {}
  void Initialise(IPlug&, bool) override {}
  void ConnectGuiValues(IPlug&) override {}
  generic_feature* GetGuiValue(IPlug&) override { return nullptr; }
  generic_control* GetGuiFeature(IPlug&) override { return nullptr; }
  int GetPriority() override { return kLayerComplete; }
  IPlugDescriptionDecorator* GetNext() override { return nullptr; }
  void SetNext(IPlugDescriptionDecorator*) override {}
  bool IsCompleteDescription() const override { return true; }
};
