#include "panel/gui_param_modules.h"

#include "document/line.h"
#include "document/plug.h"
#include "engine/conversions.h"

// "PatchMemListIn_B" -----------------------------------------------------------------------------

ui_param_enum_in_B::ui_param_enum_in_B(Module_Info* type) : GuiModule(type) {
  BindPin(kName, name_);
  BindPin(kValue, value_);
  BindPin(kListOut, list_out_);
}

void ui_param_enum_in_B::Initialise(bool loaded) {
  CUG::Initialise(loaded);
  if (!loaded) return;
  // A stored choice reaches what "List Out" is joined to.
  if (IPlug* list_out = FindPlugByName(u"List Out")) value_.SetEnumList(list_out->GetEnumList());
  OnFeatureChanged(&value_);
}

void ui_param_enum_in_B::OnPlugEvent(IPlug* plug, IPlug* source, int code) {
  // The far plug's own report; the module's own plug reporting itself carries no list of its own.
  if (code == kPlugEnumListChanged && source != nullptr && source->GetOwner() != this) {
    value_.SetEnumList(source->GetEnumList());
    value_.SetValue(static_cast<short>(StringToInt(source->GetDefaultValue(), 10)), nullptr);
  }
  CUG::OnPlugEvent(plug, source, code);
}

void ui_param_enum_in_B::OnControlValueChanged(generic_control* control) {
  if (control != &list_out_ || busy_) return;
  kit::Reentry reentry(busy_);
  kit::Publish(value_, list_out_.GetValue());
}

void ui_param_enum_in_B::OnFeatureChanged(generic_feature* feature) {
  CUG::OnFeatureChanged(feature);
  if (feature != &value_ || busy_) return;
  kit::Reentry reentry(busy_);
  kit::WriteBack(list_out_, value_.GetValue());
}

// "System Command2" ------------------------------------------------------------------------------

ui_system_command::ui_system_command(Module_Info* type) : GuiModule(type) {
  command_.SetEnumList(u",edit,explore,find,open,print,properties");
  BindPin(kTrigger, trigger_);
  BindPin(kCommand, command_);
  BindPin(kFilename, filename_);
}

// ui_control2 ------------------------------------------------------------------------------------

const wv::ClassRecord& ui_control2::RuntimeClass() {
  static const wv::ClassRecord record{"ui_control2", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<ui_control2>};
  return record;
}

void ui_control2::OnLineConnected(CLine2* line) {
  if (line == nullptr) return;
  IPlug* output = line->GetFrom();
  IPlug* input = line->GetTo();
  if (output == nullptr || input == nullptr || output->GetOwner() != this) return;
  if (output->GetLineCount() != 1 || output->GetDatatype() == DT_MIDI) return;
  IPlug* far = input->FindEnd(DR_IN);
  if (far == nullptr || far == output) return;
  Refresh();
  const std::u16string text = input->GetDefaultValue();
  if (!text.empty()) SetFirstPatchValueText(text);
  if (far->IgnoresPatchChange()) {
    if (IPlug* ignore = FindPlugByName(u"Ignore Program Change")) ignore->SetValueText(u"1");
  }
}

int ui_control2::Slot(int patch) {
  if (GetPatchCount() <= 1) return 0;
  if (patch < 0) patch = GetCurrentPatch();
  return patch >= 0 && patch < static_cast<int>(values_.size()) ? patch : 0;
}

void ui_control2::SetFloatValue(int patch, double value) {
  double& slot = values_[static_cast<std::size_t>(Slot(patch))];
  if (slot == value) return;
  slot = value;
  OnValueChanged(true);
}

float ui_control2::GetFloatValue(int patch) {
  return static_cast<float>(values_[static_cast<std::size_t>(Slot(patch))]);
}

// Registrations ----------------------------------------------------------------------------------

namespace {

constexpr PinDescriptionEntry kParamEnumInPins[] = {
    {u"Name", DR_OUT, DT_TEXT, nullptr, nullptr, kit::kGuiPin | IO_PATCH_STORE, u"{FT_SHORT_NAME}"},
    {u"Value", DR_OUT, DT_ENUM, nullptr, nullptr, kit::kGuiPin | IO_PATCH_STORE, nullptr},
    {u"List Out", DR_IN, DT_ENUM, nullptr, nullptr, kit::kGuiPin, nullptr},
};
constexpr PinDescriptionEntry kSystemCommandPins[] = {
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, kit::kGuiPin, nullptr},
    {u"Command", DR_OUT, DT_ENUM, nullptr, u",edit,explore,find,open,print,properties",
     kit::kGuiPin, nullptr},
    {u"Filename", DR_OUT, DT_TEXT, nullptr, nullptr, kit::kGuiPin, nullptr},
};

}  // namespace

const kit::GuiModuleType ui_param_enum_in_B::kType{
    .id = "PatchMemListIn_B",
    .class_name = "ui_param_enum_in_B",
    .name_string_id = 196,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = kParamEnumInPins,
};
const kit::GuiModuleType ui_system_command::kType{
    .id = "System Command2",
    .class_name = "ui_system_command",
    .name_string_id = 134,
    .group_string_id = kit::kGuiModulesGroup,
    .pins = kSystemCommandPins,
};
