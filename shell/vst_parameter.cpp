#include "shell/vst_parameter.h"

#include <algorithm>
#include <bit>

#include "document/ug.h"
#include "engine/module_registry.h"
#include "patch/dsp_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"

std::u16string param_info_new::GetName() const {
  return name_.empty() ? parameter_->GetName() : name_;
}

std::u16string param_info_new::GetDisplay() const { return parameter_->GetValueText(); }

bool param_info_new::IsPersistent() const { return parameter_->IsPersistent(); }

namespace {

std::uint32_t BitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
float ValueOf(std::uint64_t word) { return std::bit_cast<float>(HostWord::Bits(word)); }

// Clears `marks` of a word that carries `wanted`; answers the word as it was, or 0 when it did
// not carry `wanted` (no word of the host's waits for that side).
std::uint64_t Take(std::atomic<std::uint64_t>& word, std::uint64_t wanted, std::uint64_t marks) {
  std::uint64_t w = word.load(std::memory_order_acquire);
  do {
    if ((w & wanted) == 0) return 0;
  } while (!word.compare_exchange_weak(w, w & ~marks, std::memory_order_acq_rel,
                                       std::memory_order_acquire));
  return w;
}

// Sets a flag for the life of the scope.
struct FlagHold {
  explicit FlagHold(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~FlagHold() { flag_ = previous_; }
  FlagHold(const FlagHold&) = delete;
  FlagHold& operator=(const FlagHold&) = delete;
  bool& flag_;
  bool previous_;
};

}  // namespace

float param_info_new::GetValue() const { return ValueOf(word_.load(std::memory_order_acquire)); }

void param_info_new::SetIndex(IHostParameterOwner* owner, int index) {
  owner_ = owner;
  index_ = index;
  word_.store(HostWord::Pack(BitsOf(parameter_->GetNormalized()), 0, 0), std::memory_order_release);
  parameter_->SetHostIndex(index);
}

void param_info_new::SetFromHost(float value) {
  // Taken by both sides at once: the panel sends it on to the engine through its queue.
  word_.store(HostWord::Pack(BitsOf(value), 0, 0), std::memory_order_release);
  FlagHold hold(beingSetByHost_);
  parameter_->SetNormalized(value);
}

void param_info_new::QueueFromHost(float value, int program, WvAudioMaster* engine) {
  if (engine != nullptr) twin_.store(parameter_->GetDspTwin(), std::memory_order_release);
  // The newest word replaces any that waits, marks and all.
  word_.store(HostWord::Pack(BitsOf(value), program, HostWord::kEngine | HostWord::kPanel),
              std::memory_order_release);
  // The ring keeps the entry at most once; a waiting entry applies the newest word.
  if (engine != nullptr) engine->QueueParameter(this);
}

void param_info_new::ApplyQueued() {
  const std::uint64_t w = Take(word_, HostWord::kEngine, HostWord::kEngine);
  if (w == 0) return;  // the panel side sent it on already
  dsp_patch_parameter_base* twin = twin_.load(std::memory_order_acquire);
  if (twin != nullptr) twin->SetNormalizedInPatch(ValueOf(w), HostWord::Program(w));
}

bool param_info_new::CatchUp() {
  const std::uint64_t w = Take(word_, HostWord::kPanel, HostWord::kPanel | HostWord::kEngine);
  if (w == 0) return false;
  FlagHold hold(beingSetByHost_);
  if ((w & HostWord::kEngine) != 0) {
    // The engine has not taken it: the panel sends it on, after what it sent before.
    parameter_->SetNormalizedInPatch(ValueOf(w), HostWord::Program(w));
  } else {
    // The engine has it: the panel stores it without sending it again (as a value the engine
    // reported).
    auto taken = parameter_->HoldApplyingFromDsp();
    parameter_->SetNormalizedInPatch(ValueOf(w), HostWord::Program(w));
  }
  return true;
}

void param_info_new::ReportToHost(float value) {
  // The host's own value: it reads back what it gave.
  if (beingSetByHost_) return;
  std::uint64_t w = word_.load(std::memory_order_acquire);
  do {
    // A word of the host's that the panel has not taken comes next, and wins.
    if ((w & HostWord::kPanel) != 0) return;
    if (ValueOf(w) == value) return;
  } while (!word_.compare_exchange_weak(w, HostWord::Pack(BitsOf(value), 0, 0),
                                        std::memory_order_acq_rel, std::memory_order_acquire));
  if (parameter_->IsNoHostReport()) return;
  if (owner_ == nullptr || owner_->IsHostChange()) return;
  if (!parameter_->IsAlwaysReported() && !parameter_->IsAutomatable()) return;
  if (!parameter_->IsPrivate()) owner_->ReportAutomation(index_, value);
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

void param_info_patch::QueueFromHost(float value, int, WvAudioMaster* engine) {
  QueueProgram(static_cast<int>(value), engine);
}

void param_info_patch::QueueProgram(int program, WvAudioMaster* engine) {
  word_.store(
      HostWord::Pack(static_cast<std::uint32_t>(program), 0, HostWord::kEngine | HostWord::kPanel),
      std::memory_order_release);
  if (engine != nullptr) engine->QueueParameter(this);
}

void param_info_patch::ApplyQueued() {
  dsp_patch_manager* manager = owner_ != nullptr ? owner_->GetDspPatchManager() : nullptr;
  if (manager == nullptr) return;
  const std::uint64_t w = Take(word_, HostWord::kEngine, HostWord::kEngine);
  if (w != 0) manager->SetPatch(static_cast<int>(HostWord::Bits(w)), false);
}

bool param_info_patch::CatchUp() {
  const std::uint64_t w = Take(word_, HostWord::kPanel, HostWord::kPanel | HostWord::kEngine);
  if (w == 0) return false;
  if (owner_ != nullptr) {
    owner_->SelectProgram(static_cast<int>(HostWord::Bits(w)), (w & HostWord::kEngine) != 0);
  }
  return true;
}

bool HostParameterComesFirst(const vst_parameter& a, const vst_parameter& b) {
  if (a.IsPersistent() != b.IsPersistent()) return a.IsPersistent();
  if (a.IsNonAutomatable() != b.IsNonAutomatable()) return !a.IsNonAutomatable();
  return a.GetName() < b.GetName();
}

namespace {

// The name a host shows for `p` among the `listed`: the module's title where `p` carries only the
// name its module type gives the pin (the design named no parameter for the control) and it is
// the module's one parameter in the list; empty (the parameter's own name) otherwise.
std::u16string HostNameByTitle(const PatchParameter_base& p,
                               const std::vector<PatchParameter_base*>& listed) {
  CUG* module = p.GetOwner();
  const Module_Info* type = module != nullptr ? module->GetModuleInfo() : nullptr;
  const parameter_description* record =
      type != nullptr ? type->FindParameter(p.GetParameterId()) : nullptr;
  if (record == nullptr || record->name != p.GetName()) return {};
  for (const PatchParameter_base* other : listed) {
    if (other != &p && other->GetOwner() == module) return {};
  }
  return module->GetTitle();
}

}  // namespace

std::vector<std::unique_ptr<param_info_new>> BuildHostParameters(const CPatchManager& manager,
                                                                 IHostParameterOwner* owner) {
  std::vector<PatchParameter_base*> parameters;
  manager.ListHostParameters(parameters);
  std::vector<std::unique_ptr<param_info_new>> list;
  list.reserve(parameters.size());
  for (PatchParameter_base* p : parameters)
    list.push_back(std::make_unique<param_info_new>(p, HostNameByTitle(*p, parameters)));
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return HostParameterComesFirst(*a, *b); });
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i]->SetIndex(owner, static_cast<int>(i));
  }
  return list;
}
