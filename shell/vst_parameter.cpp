#include "shell/vst_parameter.h"

#include <algorithm>

#include "patch/dsp_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"

std::u16string param_info_new::GetName() const { return parameter_->GetName(); }

std::u16string param_info_new::GetDisplay() const { return parameter_->GetValueText(); }

bool param_info_new::IsPersistent() const { return parameter_->IsPersistent(); }

void param_info_new::SetIndex(IHostParameterOwner* owner, int index) {
  owner_ = owner;
  index_ = index;
  cached_.store(parameter_->GetNormalized(), std::memory_order_release);
  parameter_->SetHostIndex(index);
}

void param_info_new::SetFromHost(float value) {
  cached_.store(value, std::memory_order_release);
  beingSetByHost_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{beingSetByHost_};
  parameter_->SetNormalized(value);
}

void param_info_new::QueueFromHost(float value, WvAudioMaster& engine) {
  cached_.store(value, std::memory_order_release);
  twin_.store(parameter_->GetDspTwin(), std::memory_order_release);
  // The ring keeps the entry at most once; a waiting entry applies the newest cached value.
  engine.QueueParameter(this);
}

void param_info_new::ApplyQueued() {
  dsp_patch_parameter_base* twin = twin_.load(std::memory_order_acquire);
  if (twin != nullptr) twin->SetNormalized(cached_.load(std::memory_order_acquire));
}

void param_info_new::ApplyWithoutEngine() { SetFromHost(cached_.load(std::memory_order_acquire)); }

void param_info_new::ReportToHost(float value) {
  if (value == cached_.load(std::memory_order_acquire)) return;
  cached_.store(value, std::memory_order_release);
  if (parameter_->IsNoHostReport()) return;
  if (!parameter_->IsAlwaysReported() && (beingSetByHost_ || !parameter_->IsAutomatable())) {
    return;
  }
  if (!parameter_->IsPrivate() && owner_ != nullptr) owner_->ReportAutomation(index_, value);
}

void param_info_new::ReportGrab(bool grabbed) {
  if (grabbed == editOpen_ || owner_ == nullptr) return;
  // Only a start is checked: an edit the host heard start always ends.
  if (grabbed && (parameter_->IsPrivate() ||
                  !(parameter_->IsAlwaysReported() || parameter_->IsAutomatable()))) {
    return;
  }
  editOpen_ = grabbed;
  owner_->ReportEdit(index_, grabbed);
}

void param_info_patch::QueueFromHost(float value, WvAudioMaster& engine) {
  QueueProgram(static_cast<int>(value), engine);
}

void param_info_patch::QueueProgram(int program, WvAudioMaster& engine) {
  program_.store(program, std::memory_order_release);
  engine.QueueParameter(this);
}

void param_info_patch::ApplyQueued() {
  dsp_patch_manager* manager = owner_ != nullptr ? owner_->GetDspPatchManager() : nullptr;
  if (manager != nullptr) manager->SetPatch(program_.load(std::memory_order_acquire));
}

void param_info_patch::ApplyWithoutEngine() {
  if (owner_ != nullptr) owner_->SelectProgram(program_.load(std::memory_order_acquire));
}

bool HostParameterComesFirst(const vst_parameter& a, const vst_parameter& b) {
  if (a.IsPersistent() != b.IsPersistent()) return a.IsPersistent();
  if (a.IsNonAutomatable() != b.IsNonAutomatable()) return !a.IsNonAutomatable();
  return a.GetName() < b.GetName();
}

std::vector<std::unique_ptr<param_info_new>> BuildHostParameters(const CPatchManager& manager,
                                                                 IHostParameterOwner* owner) {
  std::vector<PatchParameter_base*> parameters;
  manager.ListHostParameters(parameters);
  std::vector<std::unique_ptr<param_info_new>> list;
  list.reserve(parameters.size());
  for (PatchParameter_base* p : parameters) list.push_back(std::make_unique<param_info_new>(p));
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return HostParameterComesFirst(*a, *b); });
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i]->SetIndex(owner, static_cast<int>(i));
  }
  return list;
}
