/*
 * Layers of a plug's description chain sit here, each answering or storing one thing and leaving
 * the rest to the layer below through next_. At load, the class records create empty objects and
 * Serialize fills them from the archive, starting with the link to the next layer. Setting a value
 * on the bare description at the end puts a default layer into the chain, and that layer asks the
 * plug to remove it once its text equals the default below. The older-SDK layer holds a live GUI
 * value for an output or a control for an input, either the module's own or made here. Its
 * Initialise obtains these first and binds them along the wires afterwards.
 */
#include "document/plug_layers.h"

#include "document/file_version.h"
#include "document/iterators.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "platform/archive/archive.h"
#include "values/control.h"
#include "values/variable.h"

namespace plug_layers_cpp {
namespace {

// Reads the next layer of a chain: null, or a decorator or complete description. A plug, a
// module or anything else there is the bad-class error.
IPlugDescriptionDecorator* ReadLayerReference(wv::Archive& archive) {
  // Null is passed as the class here, so the two casts below decide what may stand in a chain.
  wv::Serializable* object = archive.ReadObject(nullptr);
  if (object == nullptr) return nullptr;
  // The plug test comes before the layer cast, so an object that is a plug is refused whatever
  // else it derives from.
  if (dynamic_cast<IPlug*>(object) != nullptr) archive.Fail(wv::kArchiveBadClass);
  auto* layer = dynamic_cast<IPlugDescriptionDecorator*>(object);
  if (layer == nullptr) archive.Fail(wv::kArchiveBadClass);
  return layer;
}

// Layers are only ever read: a storing archive is failed before any field is touched.
void LoadOnly(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
}

// Factory for the class records below. It default-constructs T, so a layer type registered with it
// needs a default constructor, and its members hold their initial values until Serialize runs.
template <typename T>
std::unique_ptr<wv::Serializable> MakeLayerObject() {
  return std::make_unique<T>();
}

using EnumValue = variable_base<short, MetaData_enum>;
using TextValue = variable_base<std::u16string, MetaData_filename>;
using BoolValue = variable_base<bool, MetaData_none>;
using FloatValue = variable_base<float, MetaData_ranged<float>>;
using IntValue = variable_base<int, MetaData_none>;

}  // namespace
}  // namespace plug_layers_cpp

// PlugDescriptionDecorator

const wv::ClassRecord& PlugDescriptionDecorator::RuntimeClass() {
  // No base record is named here; the derived layers pass this RuntimeClass function in that
  // place. They pass the function and not the record, so the order in which these local statics
  // are built does not matter.
  static const wv::ClassRecord record{"PlugDescriptionDecorator", 1, false, nullptr,
                                      &plug_layers_cpp::MakeLayerObject<PlugDescriptionDecorator>};
  return record;
}

// Derived layers call this before reading their own fields, because the stream holds the
// next-layer reference first. Changing that order would misread every field after it.
void PlugDescriptionDecorator::Serialize(wv::Archive& archive) {
  plug_layers_cpp::LoadOnly(archive);
  // Only the link is set. CPlug4 takes over the loaded chain and checks it for loops and shared
  // layers.
  next_ = plug_layers_cpp::ReadLayerReference(archive);
}

// Plug_decorator_namable

const wv::ClassRecord& Plug_decorator_namable::RuntimeClass() {
  static const wv::ClassRecord record{"Plug_decorator_namable", 1, false,
                                      &PlugDescriptionDecorator::RuntimeClass(),
                                      &plug_layers_cpp::MakeLayerObject<Plug_decorator_namable>};
  return record;
}

void Plug_decorator_namable::Serialize(wv::Archive& archive) {
  PlugDescriptionDecorator::Serialize(archive);
  name_ = archive.ReadString();
}

// The name stays in this layer and is not passed down. While a design loads it is only stored;
// otherwise the plug's observers hear of it first, then the owner, if there is one, is told and
// marked modified.
void Plug_decorator_namable::SetName(IPlug& plug, const std::u16string& text) {
  name_ = text;
  if (IsDesignLoading()) return;
  // Notify takes a pointer to non-const data, so observers get the address of a local copy and
  // cannot reach name_ or the caller's string.
  std::u16string name = text;
  plug.Notify(kPlugNameChanged, &name);
  if (CUG* owner = plug.GetOwner()) {
    owner->OnPlugsChanged(0);
    owner->SetModified();
  }
}

// Plug_decorator_default

const wv::ClassRecord& Plug_decorator_default::RuntimeClass() {
  static const wv::ClassRecord record{"Plug_decorator_default", 1, false,
                                      &PlugDescriptionDecorator::RuntimeClass(),
                                      &plug_layers_cpp::MakeLayerObject<Plug_decorator_default>};
  return record;
}

// Reading restores only the text. The GUI value gets it later, in Initialise, when the whole chain
// is in place.
void Plug_decorator_default::Serialize(wv::Archive& archive) {
  PlugDescriptionDecorator::Serialize(archive);
  text_ = archive.ReadString();
}

// A value change is reported to the owner module; SetDefaultValue differs only in leaving that
// call out.
void Plug_decorator_default::SetValueText(IPlug& plug, const std::u16string& text) {
  StoreAndMaybeRemove(plug, text, true);
}

void Plug_decorator_default::SetDefaultValue(IPlug& plug, const std::u16string& text) {
  StoreAndMaybeRemove(plug, text, false);
}

// The text is stored before anyone is told, so a module or GUI value that asks the plug for its
// default already gets the new one. The comparison at the end is on text, not on numbers: with "0"
// below, setting "0.5" keeps the layer, setting "0" removes it, and setting "0.0" keeps it.
void Plug_decorator_default::StoreAndMaybeRemove(IPlug& plug, const std::u16string& text,
                                                 bool tell_module) {
  text_ = text;
  CUG* owner = plug.GetOwner();
  if (tell_module && owner != nullptr) owner->OnPlugValueChanged(&plug);
  if (owner != nullptr) owner->SetModified();
  ApplyValueToGui(plug);
  // Back at the default: the layer is no longer needed. Removing it deletes this object, so it
  // is the very last thing done here.
  if (next_ != nullptr && text_ == next_->GetDefaultValue(plug)) plug.RemoveDecorator(this);
}

// The layers below first: an older-SDK layer takes its GUI value there, which may be a member
// of the module (GetGuiPinVariable) rather than one it fills from the plug's text, so the stored
// value reaches it only here.
void Plug_decorator_default::Initialise(IPlug& plug, bool loaded) {
  PlugDescriptionDecorator::Initialise(plug, loaded);
  ApplyValueToGui(plug);
}

// Pushes the current text into the live GUI value, converted to the plug's datatype. Only GUI
// plugs of the older SDK have such a value to fill.
void Plug_decorator_default::ApplyValueToGui(IPlug& plug) {
  if (!plug.IsGuiPlug()) return;
  // The plug is asked, not text_, so a layer above this one can still override the text.
  const std::u16string text = plug.GetDefaultValue();
  generic_feature* value = plug.IsSdk2Pin() ? plug.GetGuiValue() : nullptr;
  if (value == nullptr) return;  // the views of the panel are told by the document (none here)
  // Each case casts to the expected value type and does nothing when the value is of another type,
  // as may happen with one the module supplies.
  switch (plug.GetDatatype()) {
    case DT_ENUM:
      if (auto* v = dynamic_cast<plug_layers_cpp::EnumValue*>(value)) {
        v->SetValue(static_cast<short>(WStringToInt(text)), nullptr);
      }
      break;
    case DT_TEXT:
      if (auto* v = dynamic_cast<plug_layers_cpp::TextValue*>(value)) v->SetValue(text, nullptr);
      break;
    case DT_BOOL:
      if (auto* v = dynamic_cast<plug_layers_cpp::BoolValue*>(value))
        v->SetValue(WStringToInt(text) != 0, nullptr);
      break;
    // CreateGuiValue makes no value for DT_AUDIO, so for this layer's plugs that case matters only
    // when the module supplied a float value itself.
    case DT_AUDIO:
    case DT_FLOAT:
      if (auto* v = dynamic_cast<plug_layers_cpp::FloatValue*>(value)) {
        v->SetValue(static_cast<float>(StringToDouble(text)), nullptr);
      }
      break;
    case DT_INT:
      if (auto* v = dynamic_cast<plug_layers_cpp::IntValue*>(value))
        v->SetValue(WStringToInt(text), nullptr);
      break;
    default:
      break;
  }
}

// Plug_decorator_autoduplicate

const wv::ClassRecord& Plug_decorator_autoduplicate::RuntimeClass() {
  static const wv::ClassRecord record{
      "Plug_decorator_autoduplicate", 1, false, &PlugDescriptionDecorator::RuntimeClass(),
      &plug_layers_cpp::MakeLayerObject<Plug_decorator_autoduplicate>};
  return record;
}

void Plug_decorator_autoduplicate::Serialize(wv::Archive& archive) {
  PlugDescriptionDecorator::Serialize(archive);
  id_ = archive.ReadInt();
}

// Plug_decorator_sdk2

Plug_decorator_sdk2::Plug_decorator_sdk2() = default;

// One flag covers both pointers, since CreateGuiValue makes a value for an output or a control for
// an input, not both. Without the release calls the unique_ptr members would delete objects that
// belong to the module.
Plug_decorator_sdk2::~Plug_decorator_sdk2() {
  // The control leaves the value it watches first; both go only when this layer made them.
  if (!owns_both_) {
    (void)gui_control_.release();
    (void)gui_value_.release();
    return;
  }
  gui_control_.reset();
  gui_value_.reset();
}

const wv::ClassRecord& Plug_decorator_sdk2::RuntimeClass() {
  static const wv::ClassRecord record{"Plug_decorator_sdk2", 1, false,
                                      &PlugDescriptionDecorator::RuntimeClass(),
                                      &plug_layers_cpp::MakeLayerObject<Plug_decorator_sdk2>};
  return record;
}

void Plug_decorator_sdk2::Serialize(wv::Archive& archive) {
  PlugDescriptionDecorator::Serialize(archive);
  // Older files hold no id here. Reading one anyway would take bytes of the next item, so
  // parameter_id_ keeps its initial value instead.
  if (get_file_version() >= 111380) parameter_id_ = archive.ReadInt();
}

// The description decides whether there is a parameter at all. With 3 below and an own id of 7, an
// auto-duplicating plug answers 7 and another plug answers 3; with -1 below the answer is -1
// whatever the own id is.
int Plug_decorator_sdk2::GetParameterId(IPlug& plug) {
  const int next = next_->GetParameterId(plug);
  // The own id is given when an auto-duplicated parameter output stops being spare; its spare
  // sibling has none yet and answers the description's.
  if (next >= 0 && parameter_id_ >= 0 && plug.IsAutoDuplicate()) return parameter_id_;
  return next;
}

// An output answers with its live value as text, so changes made through the GUI value are seen.
// Inputs, outputs without a value, and values of an unexpected type fall back to the layers below.
std::u16string Plug_decorator_sdk2::GetValueText(IPlug& plug) {
  if (plug.GetDirection() == DR_OUT && gui_value_ != nullptr) {
    generic_feature* value = gui_value_.get();
    switch (plug.GetDatatype()) {
      case DT_ENUM:
        if (auto* v = dynamic_cast<plug_layers_cpp::EnumValue*>(value))
          return IntToText(v->GetValue());
        break;
      case DT_TEXT:
        if (auto* v = dynamic_cast<plug_layers_cpp::TextValue*>(value)) return v->GetValue();
        break;
      case DT_BOOL:
        if (auto* v = dynamic_cast<plug_layers_cpp::BoolValue*>(value))
          return v->GetValue() ? u"1" : u"0";
        break;
      case DT_FLOAT:
        if (auto* v = dynamic_cast<plug_layers_cpp::FloatValue*>(value))
          return FloatToText(v->GetValue(), -1);
        break;
      case DT_INT:
        if (auto* v = dynamic_cast<plug_layers_cpp::IntValue*>(value))
          return IntToText(v->GetValue());
        break;
      default:
        break;
    }
  }
  return PlugDescriptionDecorator::GetValueText(plug);
}

std::u16string Plug_decorator_sdk2::GetMetadataText(IPlug& plug) {
  if (plug.GetDirection() == DR_OUT) {
    // Casting a null pointer gives null, so a layer without a value goes on to the base answer
    // without a separate test. The owner, when there is one, has the last word on the list.
    if (auto* v = dynamic_cast<plug_layers_cpp::EnumValue*>(gui_value_.get())) {
      CUG* owner = plug.GetOwner();
      const std::u16string list = v->GetMetaData()->GetEnumList();
      return owner != nullptr ? owner->GetPlugEnumList(&plug, list) : list;
    }
  }
  return PlugDescriptionDecorator::GetMetadataText(plug);
}

// ConnectGuiValues leaves a control alone while it reports being connected, so the old link has to
// be dropped here before a later wire can bind it to another value.
void Plug_decorator_sdk2::OnDisconnected(IPlug& plug) {
  if (gui_control_ != nullptr && gui_control_->IsConnected()) {
    gui_control_->DetachFromFeature();
    gui_control_->Disconnect();
  }
  PlugDescriptionDecorator::OnDisconnected(plug);
}

// The unique_ptr serves as a plain pointer to the module's member. Releasing before the reset
// keeps the previous member from being deleted. Once this layer has made its own objects, the call
// is ignored.
void Plug_decorator_sdk2::SetGuiValue(generic_feature* value) {
  if (owns_both_) return;
  (void)gui_value_.release();
  gui_value_.reset(value);
}

void Plug_decorator_sdk2::SetGuiControl(generic_control* control) {
  if (owns_both_) return;
  (void)gui_control_.release();
  gui_control_.reset(control);
}

// Drops the pointers without deleting what they point at, for when the module's members are about
// to go. Both are then null, so a later CreateGuiValue may make objects of its own.
void Plug_decorator_sdk2::ForgetModuleMembers() {
  if (owns_both_) return;
  (void)gui_value_.release();
  (void)gui_control_.release();
}

// Does nothing when either pointer is already set, so what the module supplied wins and a second
// call makes no second object. The new value starts from the plug's default text.
void Plug_decorator_sdk2::CreateGuiValue(IPlug& plug) {
  if (gui_value_ != nullptr || gui_control_ != nullptr) return;
  has_features* owner = plug.GetOwner();
  const std::u16string text = plug.GetDefaultValue();
  if (plug.GetDirection() == DR_OUT) {
    switch (plug.GetDatatype()) {
      case DT_ENUM: {
        auto v = std::make_unique<variable_addin<short, MetaData_enum>>(owner);
        // The list is taken from the layer below because this layer's own GetMetadataText answers
        // from the very value being built.
        v->SetEnumList(next_->GetMetadataText(plug));
        v->SetValueSilent(static_cast<short>(WStringToInt(text)));
        gui_value_ = std::move(v);
        break;
      }
      case DT_TEXT: {
        auto v = std::make_unique<variable_addin<std::u16string, MetaData_filename>>(owner);
        v->SetFileExtension(plug.GetFileExtension());
        v->SetValueSilent(text);
        gui_value_ = std::move(v);
        break;
      }
      case DT_BOOL: {
        auto v = std::make_unique<variable_addin<bool, MetaData_none>>(owner);
        v->SetValueSilent(WStringToInt(text) != 0);
        gui_value_ = std::move(v);
        break;
      }
      case DT_FLOAT: {
        auto v = std::make_unique<variable_addin<float, MetaData_ranged<float>>>(owner);
        v->SetValueSilent(static_cast<float>(StringToDouble(text)));
        gui_value_ = std::move(v);
        break;
      }
      case DT_INT: {
        auto v = std::make_unique<variable_addin<int, MetaData_none>>(owner);
        v->SetValueSilent(WStringToInt(text));
        gui_value_ = std::move(v);
        break;
      }
      default:
        // Leaving here keeps owns_both_ false, so for a datatype without a GUI value the layer
        // owns nothing and still accepts pointers from the module.
        return;
    }
  } else {
    switch (plug.GetDatatype()) {
      case DT_ENUM:
        gui_control_ = std::make_unique<control_addin<short, MetaData_enum>>(owner);
        break;
      case DT_TEXT:
        gui_control_ = std::make_unique<control_addin<std::u16string, MetaData_filename>>(owner);
        break;
      case DT_BOOL:
        gui_control_ = std::make_unique<control_addin<bool, MetaData_none>>(owner);
        break;
      case DT_FLOAT:
        gui_control_ = std::make_unique<control_addin<float, MetaData_ranged<float>>>(owner);
        break;
      case DT_INT:
        gui_control_ = std::make_unique<control_addin<int, MetaData_none>>(owner);
        break;
      default:
        return;
    }
  }
  // From here on the destructor deletes the object, and the setters and ForgetModuleMembers leave
  // it alone.
  owns_both_ = true;
}

// The order matters: the module may first hand over its own members, CreateGuiValue then fills in
// only if it did not, the layers below follow, and wires are bound last, when there is something
// to bind.
void Plug_decorator_sdk2::Initialise(IPlug& plug, bool loaded) {
  if (CUG* owner = plug.GetOwner()) owner->GetGuiPinVariable(plug.GetId(), this);
  CreateGuiValue(plug);
  PlugDescriptionDecorator::Initialise(plug, loaded);
  // A parameter output is bound to its patch parameter by the program memory's panel side.
  if (plug.IsParameter() && !plug.IsSpare() && plug.GetDirection() == DR_OUT) {
    if (CUG* owner = plug.GetOwner()) {
      if (IModuleProgramMemory* memory = owner->GetProgramMemory()) memory->ConnectSdk2Plug(&plug);
    }
  }
  ConnectGuiValues(plug);
  if (plug.IsAutoEnum()) {
    if (CUG* owner = plug.GetOwner()) owner->RefreshAutoEnumPlugs();
  }
}

// Binds from whichever end is ready: an output offers its value to every unconnected older-SDK
// control it reaches, while an input looks for the value at its first far end only. Whichever plug
// is initialised later finds the other, and the IsConnected tests keep repeated calls from binding
// twice.
void Plug_decorator_sdk2::ConnectGuiValues(IPlug& plug) {
  if (plug.GetDirection() == DR_OUT) {
    if (gui_value_ != nullptr) {
      it_plug_destinations it(&plug);
      for (it.First(); !it.IsDone(); it.Next()) {
        IPlug* destination = it.CurrentItem();
        if (!destination->IsSdk2Pin()) continue;
        generic_control* control = destination->GetGuiFeature();
        if (control != nullptr && !control->IsConnected()) control->ConnectTo(gui_value_.get());
      }
    }
  } else {
    if (gui_control_ != nullptr && !gui_control_->IsConnected()) {
      it_plug_destinations it(&plug);
      it.First();
      if (!it.IsDone() && it.CurrentItem()->IsSdk2Pin()) {
        if (generic_feature* value = it.CurrentItem()->GetGuiValue())
          gui_control_->ConnectTo(value);
      }
    }
    // Sent even when no control was bound, and after the attempt, so plugs further down ask for
    // their enum list again once this input's source is known.
    if (plug.GetDatatype() == DT_ENUM) plug.NotifyDownstream(&plug, kPlugEnumListChanged);
  }
  PlugDescriptionDecorator::ConnectGuiValues(plug);
}

// PlugDescriptionSelfContained

PlugDescriptionSelfContained::PlugDescriptionSelfContained(int id, std::u16string name,
                                                           int datatype, int direction,
                                                           bool minimised)
    : id_(id),
      minimised_(minimised),
      name_(std::move(name)),
      datatype_(datatype),
      direction_(direction) {}

// No base record is given, unlike the decorators, and Serialize reads no next reference: this
// description ends a chain.
const wv::ClassRecord& PlugDescriptionSelfContained::RuntimeClass() {
  static const wv::ClassRecord record{
      "PlugDescriptionSelfContained", 1, false, nullptr,
      &plug_layers_cpp::MakeLayerObject<PlugDescriptionSelfContained>};
  return record;
}

void PlugDescriptionSelfContained::Serialize(wv::Archive& archive) {
  plug_layers_cpp::LoadOnly(archive);
  const int id = archive.ReadInt();
  const bool minimised = archive.ReadByte() != 0;
  std::u16string name = archive.ReadString();
  const int datatype = archive.ReadInt();
  const int direction = archive.ReadInt();
  // The fields are checked while still in locals. This relies on Fail not returning, since the
  // assignments below would otherwise store an unknown datatype or direction.
  if (!IsKnownDatatype(datatype) || (direction != DR_IN && direction != DR_OUT)) {
    archive.Fail(wv::kArchiveGeneric);
  }
  id_ = id;
  minimised_ = minimised;
  name_ = std::move(name);
  datatype_ = datatype;
  direction_ = direction;
}

// The description itself has no place for a value, so a new default layer takes the text. Setting
// "5" adds a layer holding "5"; setting an empty text later goes to that layer, which finds it
// equal to the empty default here and has itself removed.
void PlugDescriptionSelfContained::SetValueText(IPlug& plug, const std::u16string& text) {
  if (text.empty()) return;  // its own default text is empty
  if (IPlugDescriptionDecorator* layer = plug.AddNewLayer(PlugLayerKind::Default)) {
    layer->SetValueText(plug, text);
  }
}

void PlugDescriptionSelfContained::SetDefaultValue(IPlug& plug, const std::u16string& text) {
  if (text.empty()) return;
  if (IPlugDescriptionDecorator* layer = plug.AddNewLayer(PlugLayerKind::Default)) {
    layer->SetDefaultValue(plug, text);
  }
}

// Only the autoduplicate layer uses id; the other kinds ignore it. The caller owns the result,
// which is not yet linked into a chain.
std::unique_ptr<IPlugDescriptionDecorator> MakePlugLayer(PlugLayerKind kind, int id) {
  switch (kind) {
    case PlugLayerKind::Namable:
      return std::make_unique<Plug_decorator_namable>();
    case PlugLayerKind::Default:
      return std::make_unique<Plug_decorator_default>();
    case PlugLayerKind::Autoduplicate:
      return std::make_unique<Plug_decorator_autoduplicate>(id);
  }
  // Reached for a kind without a case above, so callers have to allow for null.
  return nullptr;
}
