/*
 * Keeps one text per program, in a text parameter of the patch manager once Attach has obtained
 * one, and in local_ otherwise. Get and Set turn the program number into an index and then ask
 * Parameter which store applies, so callers need not know. OnParameterUpdate reports changes made
 * elsewhere, with setting_ marking this object's own writes. The free functions find the text
 * parameter behind a module's plug, fill empty programs and carry a GUI text to its plug.
 */
#include "controls/program_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "document/control.h"
#include "document/plug.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "values/variable.h"

ProgramText::ProgramText(CControl& owner, int parameter_id, std::u16string name,
                         std::function<void()> changed)
    : owner_(owner),
      parameter_id_(parameter_id),
      name_(std::move(name)),
      changed_(std::move(changed)) {}

ProgramText::~ProgramText() {
  if (manager_ != nullptr) manager_->RemoveClient(this);
}

PatchParameterText* ProgramText::Parameter() const {
  if (manager_ == nullptr) return nullptr;
  // Looked up by handle on each call instead of keeping a pointer; if the lookup yields no text
  // parameter, callers fall back to local_.
  return dynamic_cast<PatchParameterText*>(manager_->FindParameterByHandle(handle_));
}

void ProgramText::Attach(bool one_program, const std::u16string& design_text) {
  if (manager_ != nullptr) return;
  auto* manager = dynamic_cast<CPatchManager*>(owner_.GetProgramMemory());
  if (manager == nullptr) return;
  // The design's own parameter of that id when it stores one; else one made like a module type's
  // (private: the host lists no text).
  parameter_description description;
  description.id = parameter_id_;
  description.name = name_;
  description.datatype = DT_TEXT;
  description.default_text = design_text;  // a new parameter's every program
  description.flags = IO_PERSISTENT | IO_PRIVATE_PARAMETER;
  if (one_program) description.flags |= IO_IGNORE_PATCH_CHANGE;
  auto* parameter =
      dynamic_cast<PatchParameterText*>(manager->CreateParameter(&owner_, description));
  if (parameter == nullptr) return;  // the design's parameter of that id holds no text
  // Set on the parameter itself as well, since CreateParameter may have returned the design's own,
  // which the description did not shape.
  parameter->SetIgnorePatchChange(one_program);
  parameter->SetOptionalInChunk(true);
  parameter->SetPanelOnly(true);
  // Stored only once a text parameter is in hand. The early returns above leave it null, so local_
  // stays in use and Attach can be tried again.
  manager_ = manager;
  handle_ = parameter->GetHandle();
  FillEmptyPrograms(*parameter, design_text);
  // Joined after the filling, so the broadcast in FillEmptyPrograms goes out before this object
  // listens.
  manager_->AddClient(this);
}

// A negative program means the current one. A parameter that ignores program changes has its text
// at index 0, whichever program is asked for.
int ProgramText::Index(int program) {
  if (PatchParameterText* parameter = Parameter()) {
    if (parameter->IgnoresPatchChange()) return 0;
    return program < 0 ? parameter->GetEffectivePatch() : std::clamp(program, 0, kPrograms - 1);
  }
  return std::clamp(program < 0 ? owner_.GetCurrentPatch() : program, 0, kPrograms - 1);
}

std::u16string ProgramText::Get(int program) {
  const int index = Index(program);
  if (PatchParameterText* parameter = Parameter()) return parameter->GetValue(index);
  return local_[static_cast<std::size_t>(index)];
}

void ProgramText::Set(int program, const std::u16string& text) {
  const int index = Index(program);
  if (PatchParameterText* parameter = Parameter()) {
    const bool was = setting_;
    setting_ = true;
    parameter->SetValue(index, text);
    // The earlier state is restored, not plain false, so a Set nested in another leaves the outer
    // one marked.
    setting_ = was;
    return;
  }
  local_[static_cast<std::size_t>(index)] = text;
}

void ProgramText::SetOneProgram(bool one_program) {
  PatchParameterText* parameter = Parameter();
  // Compared first, so that an unchanged setting causes no broadcast.
  if (parameter != nullptr && parameter->GetIgnorePatchChangeFlag() != one_program) {
    parameter->SetIgnorePatchChange(one_program);  // the stores follow; field 0 is broadcast
  }
}

int ProgramText::OnParameterUpdate(int handle, int field, int voice, const void*, int) {
  // changed_ is tested because calling an empty std::function throws.
  if (handle == handle_ && field == FT_VALUE && voice == 0 && !setting_ && changed_) changed_();
  return 0;
}

PatchParameterText* BoundTextParameter(CUG& module, IPlug& plug) {
  IModuleProgramMemory* memory = module.GetProgramMemory();
  if (memory == nullptr || !plug.IsParameter()) return nullptr;
  return dynamic_cast<PatchParameterText*>(
      memory->FindModuleParameter(&module, plug.GetParameterId()));
}

void FillEmptyPrograms(PatchParameterText& parameter, const std::u16string& text) {
  if (!text.empty()) {
    const std::vector<std::uint8_t> bytes = CopyValueBytes(text);
    for (int program = 0; program < parameter.GetStoredPatchCount(); ++program) {
      // Programs that hold a text keep it: "", "A", "" filled with "B" become "B", "A", "B".
      if (parameter.GetValue(program).empty()) {
        parameter.StoreRaw(bytes.data(), static_cast<int>(bytes.size()), 0, program);
      }
    }
  }
  // One broadcast serves all the programs, and it is sent even when none was filled.
  parameter.BroadcastField(FT_VALUE, 0);
}

// The result tells whether the feature is this plug's GUI value, not whether a text was set: an
// empty text, or one equal to GetDefaultValue, still returns true.
bool FollowGuiValue(IPlug* plug, generic_feature* feature) {
  if (plug == nullptr || feature == nullptr || feature != plug->GetGuiValue()) return false;
  auto* value = dynamic_cast<variable_base<std::u16string, MetaData_filename>*>(feature);
  if (value != nullptr) {
    const std::u16string text = value->GetValue();
    if (!text.empty() && text != plug->GetDefaultValue()) plug->SetValueText(text);
  }
  return true;
}
