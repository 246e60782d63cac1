#include "panel/sdk2_mappers.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "engine/interface_object.h"
#include "engine/plug_description.h"
#include "patch/gui_patch_automator.h"
#include "patch/sdk2_mapper_hooks.h"
#include "values/control.h"
#include "values/gui_pin_typed.h"

namespace sdk2_mappers_cpp {
namespace {

std::atomic<int> g_mapper_count{0};

// What every mapper shares: the value pin's hooks, the design control's owner, the count.
class Sdk2MapperBase : public HasGuiPins, public has_features, public ISdk2ControlMapper {
 public:
  Sdk2MapperBase() { ++g_mapper_count; }
  ~Sdk2MapperBase() override { --g_mapper_count; }
  bool GetFeatureInfo(int, FeatureInfo*) override { return false; }
  // The design control joins the pin's GUI value.
  virtual bool ConnectDesign(generic_feature* value) = 0;
  // Binds the pins through the automator in the binding order; false when the value pin found
  // no proxy (nothing then holds the mapper).
  virtual bool Bind(GuiPatchAutomator& automator, int handle, int field) = 0;

 protected:
  // The value pin: attached as pin 0 with its update hook and the disconnect hook.
  void AttachValuePin(GuiPin& pin, PatchPanelBinder& binder) {
    pin.Attach(this, 0, new Sdk2PinUpdateDelegate(*this));
    pin.AddUpdateDelegate(MakeMapperDisconnectDelegate(
        this, [&binder](ISdk2ControlMapper* mapper) { binder.Release(mapper); }));
  }
};

// What the metadata pin carries for each design value kind.
template <typename T, typename M, typename MetaPin>
void PublishMetaData(control_std<T, M>& design, MetaPin& meta) {
  if constexpr (std::is_same_v<M, MetaData_enum>) {
    meta = design.GetVariable()->GetMetaData()->GetEnumList();
  } else if constexpr (std::is_same_v<M, MetaData_filename>) {
    meta = design.GetVariable()->GetMetaData()->GetFileExtension();
  } else {
    meta = 0;  // never bound: no effect
  }
}

// The enum, text, bool and int members: T and M of the design value, V the value pin's type,
// Meta the metadata pin's type and MetaField the field it binds (-1: none).
template <typename T, typename M, typename V, typename Meta, int MetaField>
class control_mapper_sdk2_patchmem final : public Sdk2MapperBase {
 public:
  explicit control_mapper_sdk2_patchmem(PatchPanelBinder& binder) {
    AttachValuePin(value_, binder);
  }

  bool ConnectDesign(generic_feature* value) override { return design_.ConnectTo(value); }
  bool Bind(GuiPatchAutomator& automator, int handle, int field) override {
    if (!automator.ConnectField(handle, field, &value_, false)) return false;
    if constexpr (MetaField >= 0) {
      if (field == FT_VALUE) automator.ConnectField(handle, MetaField, &meta_, false);
    }
    return true;
  }

  // Design value -> parameter: the value pin writes into its proxy as the sender.
  void OnControlValueChanged(generic_control* control) override {
    if (control == &design_) value_ = static_cast<V>(design_.GetValue());
  }
  void OnControlMetaDataChanged(generic_control* control) override {
    if (control == &design_) PublishMetaData(design_, meta_);
  }
  // Parameter -> design value (an enum takes the low 16 bits of the int).
  void OnValuePinUpdate() override { design_.SetValue(static_cast<T>(value_.GetValue())); }

 private:
  GuiPinIn<V> value_;
  GuiPinIn<Meta> meta_;
  control_addin<T, M> design_{this};
};

class control_mapper_sdk2_patchmem_float final : public Sdk2MapperBase {
 public:
  explicit control_mapper_sdk2_patchmem_float(PatchPanelBinder& binder) {
    AttachValuePin(value_, binder);
    minimum_.Attach(this, 1, new Sdk2PinUpdateDelegate(*this, true));
    maximum_.Attach(this, 2, new Sdk2PinUpdateDelegate(*this, true));
  }

  bool ConnectDesign(generic_feature* value) override { return design_.ConnectTo(value); }
  // The value always on field 0; the range only for a pin on the value field, maximum first.
  bool Bind(GuiPatchAutomator& automator, int handle, int field) override {
    if (!automator.ConnectField(handle, FT_VALUE, &value_, false)) return false;
    if (field == FT_VALUE) {
      automator.ConnectField(handle, FT_RANGE_HI, &maximum_, false);
      automator.ConnectField(handle, FT_RANGE_LO, &minimum_, false);
    }
    automator_ = &automator;
    handle_ = handle;
    return true;
  }

  // A value the design side wrote (a typed readout's) goes to the parameter, which holds it to
  // its range: the value it kept comes back to the design value (the readout shows 4.50, not
  // the 99 typed). The proxy, and with it the automator, lives while the pin is connected.
  void OnControlValueChanged(generic_control* control) override {
    if (control != &design_) return;
    value_ = design_.GetValue();
    if (automator_ != nullptr && value_.IsConnected()) automator_->Refresh(handle_, FT_VALUE);
  }
  void OnControlMetaDataChanged(generic_control* control) override {
    if (control != &design_) return;
    MetaData_ranged<float>* range = design_.GetVariable()->GetMetaData();
    minimum_ = range->GetMinimum();
    maximum_ = range->GetMaximum();
  }
  void OnValuePinUpdate() override { design_.SetValue(value_.GetValue()); }
  // The parameter's range becomes the design value's.
  void OnRangePinUpdate() override {
    auto* variable = design_.GetVariable();
    MetaData_ranged<float>* range = variable->GetMetaData();
    if (range->GetMinimum() == minimum_.GetValue() && range->GetMaximum() == maximum_.GetValue()) {
      return;
    }
    range->SetMinimum(minimum_.GetValue());
    range->SetMaximum(maximum_.GetValue());
    range->OnMetaDataChanged();
  }

 private:
  GuiPinIn<float> value_;
  GuiPinIn<float> minimum_;
  GuiPinIn<float> maximum_;
  control_addin<float, MetaData_ranged<float>> design_{this};
  GuiPatchAutomator* automator_ = nullptr;  // bound by Bind
  int handle_ = -1;
};

}  // namespace
}  // namespace sdk2_mappers_cpp

int Sdk2MapperCount() { return sdk2_mappers_cpp::g_mapper_count.load(); }

// PatchPanelBinder -------------------------------------------------------------------------------

PatchPanelBinder::PatchPanelBinder(CPatchManager& manager)
    : automator_(std::make_unique<GuiPatchAutomator>(&manager)) {}

PatchPanelBinder::~PatchPanelBinder() {
  ++depth_;
  automator_.reset();  // every proxy tells its observers: the value pins release their mappers
  --depth_;
  DeleteReleased();
}

void PatchPanelBinder::Release(ISdk2ControlMapper* mapper) {
  released_.push_back(mapper);
  if (depth_ == 0) DeleteReleased();
}

void PatchPanelBinder::DeleteReleased() {
  std::vector<ISdk2ControlMapper*> released;
  released.swap(released_);
  for (ISdk2ControlMapper* mapper : released) delete mapper;
}

void PatchPanelBinder::ConnectSdk2Plug(PatchParameter_base& parameter, IPlug& pin) {
  std::unique_ptr<sdk2_mappers_cpp::Sdk2MapperBase> mapper;
  switch (pin.GetDatatype()) {
    case DT_ENUM:
      mapper = std::make_unique<sdk2_mappers_cpp::control_mapper_sdk2_patchmem<
          short, MetaData_enum, int, std::u16string, FT_ENUM_LIST>>(*this);
      break;
    case DT_TEXT:
      mapper = std::make_unique<sdk2_mappers_cpp::control_mapper_sdk2_patchmem<
          std::u16string, MetaData_filename, std::u16string, std::u16string, FT_FILE_EXTENSION>>(
          *this);
      break;
    case DT_BOOL:
      mapper = std::make_unique<
          sdk2_mappers_cpp::control_mapper_sdk2_patchmem<bool, MetaData_none, bool, int, -1>>(
          *this);
      break;
    case DT_INT:
      mapper = std::make_unique<
          sdk2_mappers_cpp::control_mapper_sdk2_patchmem<int, MetaData_none, int, int, -1>>(*this);
      break;
    case DT_FLOAT:
      mapper = std::make_unique<sdk2_mappers_cpp::control_mapper_sdk2_patchmem_float>(*this);
      break;
    default:
      return;  // other datatypes have no mapper
  }
  mapper->ConnectDesign(pin.GetGuiValue());
  // Once its value pin watches a proxy, the proxy's going releases the mapper.
  if (mapper->Bind(*automator_, parameter.GetHandle(), pin.GetParameterField())) {
    (void)mapper.release();
  }
}

std::unique_ptr<IPatchPanelBinder> MakePatchPanelBinder(CPatchManager& manager) {
  return std::make_unique<PatchPanelBinder>(manager);
}
