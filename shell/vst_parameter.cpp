#include "shell/vst_parameter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "document/line.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/conversions.h"
#include "engine/enum_list.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "patch/dsp_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_engine_link.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/patch_parameter_typed.h"
#include "values/metadata_ranged.h"

std::u16string param_info_new::GetName() const {
  return name_.empty() ? parameter_->GetName() : name_;
}

std::u16string param_info_new::GetDisplay() const {
  if (readoutDecimals_ >= 0) {
    if (auto* knob = dynamic_cast<PatchParameterFloat*>(parameter_)) {
      return FloatToText(knob->GetValue(), readoutDecimals_);
    }
  }
  return parameter_->GetValueText();
}

bool param_info_new::IsPersistent() const { return parameter_->IsPersistent(); }

namespace vst_parameter_cpp {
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

// After a message of the panel's went out, or as the engine takes a word while the panel's queue
// holds messages it has not delivered: a word of the host's the engine took, still waiting for the
// panel, may have reached the engine before that message, so the panel is to send it on as well.
// The fence pairs the panel's sending and the engine's taking: of the two sides' checks that
// follow, at least one sees the other's step (its message out, or the word taken).
void MarkForResend(std::atomic<std::uint64_t>& word) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::uint64_t w = word.load(std::memory_order_acquire);
  while ((w & HostWord::kPanel) != 0 && (w & (HostWord::kEngine | HostWord::kResend)) == 0) {
    if (word.compare_exchange_weak(w, w | HostWord::kResend, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      return;
    }
  }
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

namespace {

// The decimals of the panel's readout of `p`: a "Text To Float" fed by an output of its control
// that carries the parameter's value (the knobs of the default design, whose own readout is off,
// wire their "patchValue" out so) writes that value as text with its "Decimal Places". -1 when
// no readout gives a number of them: the value text then chooses them by magnitude.
int ReadoutDecimals(const PatchParameter_base& p) {
  CUG* module = p.GetOwner();
  if (module == nullptr) return -1;
  for (int i = 0; i < module->GetPlugCount(); ++i) {
    IPlug* out = module->GetPlug(i);
    if (out == nullptr || out->GetDirection() != DR_OUT || !out->IsParameter() ||
        out->GetParameterId() != p.GetParameterId()) {
      continue;
    }
    for (CLine2* line : out->GetLines()) {
      IPlug* far = line == nullptr          ? nullptr
                   : line->GetFrom() == out ? line->GetTo()
                                            : line->GetFrom();
      CUG* readout = far != nullptr ? far->GetOwner() : nullptr;
      const Module_Info* type = readout != nullptr ? readout->GetModuleInfo() : nullptr;
      if (type == nullptr || type->GetId() != u"Text To Float") continue;
      IPlug* places = readout->FindPlugByName(u"Decimal Places");
      if (places == nullptr) continue;
      // The list's value as a number ("<auto>" is -1).
      const std::u16string text = places->GetValueText();
      if (text.empty() || text[0] < u'0' || text[0] > u'9') continue;
      const int decimals = StringToInt(text);
      if (decimals <= 10) return decimals;
    }
  }
  return -1;
}

}  // namespace
}  // namespace vst_parameter_cpp

param_info_new::param_info_new(PatchParameter_base* parameter, int programs, std::u16string name)
    : parameter_(parameter),
      readoutDecimals_(parameter != nullptr ? vst_parameter_cpp::ReadoutDecimals(*parameter) : -1),
      name_(std::move(name)),
      programs_(std::clamp(programs, 1, PatchStorageBase::kMaxPatches)),
      words_(std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(programs_))) {}

std::atomic<std::uint64_t>& param_info_new::Word(int program) {
  if (oneProgram_.load(std::memory_order_relaxed)) return words_[0];
  return words_[static_cast<std::size_t>(std::clamp(program, 0, programs_ - 1))];
}

const std::atomic<std::uint64_t>& param_info_new::Word(int program) const {
  return const_cast<param_info_new*>(this)->Word(program);
}

float param_info_new::GetValue() const {
  return vst_parameter_cpp::ValueOf(
      Word(owner_ != nullptr ? owner_->GetHostProgram() : 0).load(std::memory_order_acquire));
}

namespace vst_parameter_cpp {
namespace {

// A ranged value as its metadata converts it: the normalised value `x` stored and read back.
template <typename T>
float RangedStep(std::uint64_t range, float x) {
  MetaData_ranged<T> meta;
  T bound{};
  std::memcpy(&bound, &range, sizeof bound);
  meta.SetMinimum(bound);
  const std::uint64_t high = range >> 32;
  std::memcpy(&bound, &high, sizeof bound);
  meta.SetMaximum(bound);
  T value{};
  meta.NormalizedToValue(std::isnan(x) ? 0.0f : x, value);
  return meta.ValueToNormalized(value);
}

// The four bytes of a field of `parameter` (0 when it has none).
std::uint64_t FieldBits(PatchParameter_base& parameter, int field) {
  std::uint32_t bits = 0;
  if (const RawField bytes = parameter.GetFieldRaw(field, 0, -1); bytes && bytes->size() == 4) {
    std::memcpy(&bits, bytes->data(), 4);
  }
  return bits;
}

}  // namespace
}  // namespace vst_parameter_cpp

float param_info_new::Step(float value) const {
  const std::uint64_t shape = shape_.load(std::memory_order_relaxed);
  switch (kind_.load(std::memory_order_relaxed)) {
    case Kind::kKnob:
      return vst_parameter_cpp::RangedStep<float>(shape, value);
    case Kind::kWhole:
      return vst_parameter_cpp::RangedStep<int>(shape, value);
    case Kind::kSwitch:
      return BoolToNormalized(value >= 0.5f);
    case Kind::kList: {
      // As the lists' positions read it: item floor(x n) of n, at item / (n - 1).
      const auto items = static_cast<std::int64_t>(shape);
      if (items < 2) return 0.0f;
      const float x = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;  // NaN reads as 0
      const auto item = std::clamp<std::int64_t>(
          static_cast<std::int64_t>(x * static_cast<float>(items)), 0, items - 1);
      return static_cast<float>(item) / static_cast<float>(items - 1);
    }
    case Kind::kNone:
      break;
  }
  return 0.0f;  // a text or a blob, which the host cannot set
}

void param_info_new::Publish(int program, float value) {
  std::atomic<std::uint64_t>& word = Word(program);
  const std::uint64_t wanted = HostWord::Pack(vst_parameter_cpp::BitsOf(value), 0);
  std::uint64_t w = word.load(std::memory_order_acquire);
  do {
    // A word of the host's that the panel has not taken comes next, and wins, after the value the
    // panel just sent; one the panel has, of the same value, stays for the engine's ring.
    if ((w & HostWord::kPanel) != 0) {
      vst_parameter_cpp::MarkForResend(word);
      return;
    }
    if ((w & ~(HostWord::kEngine | HostWord::kRing)) == wanted) return;
  } while (
      !word.compare_exchange_weak(w, wanted, std::memory_order_acq_rel, std::memory_order_acquire));
}

std::uint64_t param_info_new::ReadShape(Kind& kind) {
  int datatype = DT_FLOAT;
  parameter_->GetFieldType(FT_VALUE, &datatype);
  if (const RawField list = parameter_->GetFieldRaw(FT_ENUM_LIST, 0, -1)) {
    kind = Kind::kList;
    std::u16string text(list->size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), list->data(), text.size() * 2);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(it_enum_list(text).Count64(), 0));
  }
  if (datatype == DT_BOOL) {
    kind = Kind::kSwitch;
    return 0;
  }
  if (datatype == DT_FLOAT || datatype == DT_INT) {
    kind = datatype == DT_FLOAT ? Kind::kKnob : Kind::kWhole;
    return vst_parameter_cpp::FieldBits(*parameter_, FT_RANGE_LO) |
           vst_parameter_cpp::FieldBits(*parameter_, FT_RANGE_HI) << 32;
  }
  kind = Kind::kNone;
  return 0;
}

bool param_info_new::ShapeChanged() {
  Kind kind = Kind::kNone;
  const std::uint64_t shape = ReadShape(kind);
  return (parameter_->GetStoredPatchCount() <= 1) != oneProgram_.load(std::memory_order_relaxed) ||
         shape != shape_.load(std::memory_order_relaxed) ||
         kind != kind_.load(std::memory_order_relaxed);
}

void param_info_new::LearnShape() {
  oneProgram_.store(parameter_->GetStoredPatchCount() <= 1, std::memory_order_relaxed);
  Kind kind = Kind::kNone;
  shape_.store(ReadShape(kind), std::memory_order_relaxed);
  kind_.store(kind, std::memory_order_relaxed);
}

void param_info_new::PublishAll() {
  for (int p = 0; p < (oneProgram_.load(std::memory_order_relaxed) ? 1 : programs_); ++p) {
    Publish(p, parameter_->GetNormalizedInPatch(p));
  }
}

void param_info_new::SetIndex(IHostParameterOwner* owner, int index) {
  owner_ = owner;
  index_ = index;
  LearnShape();
  PublishAll();
  reported_ = parameter_->GetNormalized();
  parameter_->SetHostIndex(index);
}

void param_info_new::SetFromHost(float value) {
  // Taken by both sides at once: the panel sends it on to the engine through its queue.
  const int program = parameter_->GetEffectivePatch();
  {
    vst_parameter_cpp::FlagHold hold(beingSetByHost_);
    parameter_->SetNormalized(value);
  }
  Word(program).store(
      HostWord::Pack(vst_parameter_cpp::BitsOf(parameter_->GetNormalizedInPatch(program)), 0),
      std::memory_order_release);
}

void param_info_new::QueueFromHost(float value, int program, WvAudioMaster* engine) {
  if (engine != nullptr) {
    twin_.store(parameter_->GetDspTwin(), std::memory_order_release);
    engine_.store(engine, std::memory_order_release);
  }
  // The newest word of the program replaces any that waits there, marks and all.
  const std::uint64_t ring = engine != nullptr ? HostWord::kRing : 0;
  Word(program).store(HostWord::Pack(vst_parameter_cpp::BitsOf(Step(value)),
                                     HostWord::kEngine | HostWord::kPanel | ring),
                      std::memory_order_release);
  // The ring keeps the entry at most once; a waiting entry applies the newest words.
  if (engine != nullptr) engine->QueueParameter(this);
}

void param_info_new::ApplyQueued() {
  dsp_patch_parameter_base* twin = twin_.load(std::memory_order_acquire);
  WvAudioMaster* engine = engine_.load(std::memory_order_acquire);
  for (int p = 0; p < programs_; ++p) {
    std::atomic<std::uint64_t>& word = words_[static_cast<std::size_t>(p)];
    const std::uint64_t w =
        vst_parameter_cpp::Take(word, HostWord::kEngine, HostWord::kEngine | HostWord::kRing);
    // Nothing when the panel side sent it on already.
    if (w == 0) continue;
    if (twin != nullptr) twin->SetNormalizedInPatch(vst_parameter_cpp::ValueOf(w), p);
    // A message the panel sent after this block's delivery (an older word, or its own value)
    // comes after this word: the panel is to send the word on once it takes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (engine != nullptr && engine->HasUndeliveredGuiMessages())
      vst_parameter_cpp::MarkForResend(word);
  }
}

bool param_info_new::CatchUp() {
  bool any = false;
  for (int p = 0; p < programs_; ++p) {
    std::atomic<std::uint64_t>& word = words_[static_cast<std::size_t>(p)];
    // A word in the engine's ring keeps the engine's mark: the engine takes it at its next block
    // even when this pass runs as that block begins, before the panel's queue reaches it.
    std::uint64_t w = word.load(std::memory_order_acquire);
    std::uint64_t left = 0;
    do {
      if ((w & HostWord::kPanel) == 0) break;
      const std::uint64_t engine = (w & HostWord::kRing) != 0 ? 0 : HostWord::kEngine;
      left = w & ~(HostWord::kPanel | HostWord::kResend | engine);
    } while (
        !word.compare_exchange_weak(w, left, std::memory_order_acq_rel, std::memory_order_acquire));
    if ((w & HostWord::kPanel) == 0) continue;
    any = true;
    {
      vst_parameter_cpp::FlagHold hold(beingSetByHost_);
      if ((w & (HostWord::kEngine | HostWord::kResend)) != 0) {
        // The engine has not taken it (or may have it from before an older word the panel sent):
        // the panel sends it on, after what it sent before.
        parameter_->SetNormalizedInPatch(vst_parameter_cpp::ValueOf(w), p);
        vst_parameter_cpp::MarkForResend(word);
      } else {
        // The engine has it: the panel stores it without sending it again (as a value the
        // engine reported).
        auto taken = parameter_->HoldApplyingFromDsp();
        parameter_->SetNormalizedInPatch(vst_parameter_cpp::ValueOf(w), p);
      }
    }
    Publish(p, parameter_->GetNormalizedInPatch(p));
  }
  return any;
}

void param_info_new::OnStored(int program) {
  // The host's own value: SetFromHost and CatchUp give the host what it reads back.
  if (beingSetByHost_ || program < 0 || program >= programs_) return;
  Publish(program, parameter_->GetNormalizedInPatch(program));
}

void param_info_new::ReportToHost(float value) {
  // A field changed: the list's items, or whether one value serves every program, may have.
  if (ShapeChanged()) {
    LearnShape();
    PublishAll();
  }
  const bool changed = value != reported_;
  reported_ = value;
  // The host's own value: it reads back what it gave.
  if (beingSetByHost_) return;
  const int program = parameter_->GetEffectivePatch();
  if (std::atomic<std::uint64_t>& word = Word(program);
      (word.load(std::memory_order_acquire) & HostWord::kPanel) != 0) {
    // The host's word comes next, and wins, after what the panel sent.
    vst_parameter_cpp::MarkForResend(word);
    return;
  }
  Publish(program, value);
  if (!changed) return;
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

namespace vst_parameter_cpp {
namespace {

// The program word: the program in the low byte, its stamp in the 32 bits above it, the marks
// above those.
constexpr std::uint64_t ProgramWord(int program, std::uint32_t stamp, std::uint64_t marks) {
  return (static_cast<std::uint64_t>(program) & 0xFFu) | std::uint64_t{stamp} << 8 | marks;
}
constexpr int ProgramOf(std::uint64_t word) { return static_cast<int>(word & 0xFFu); }
constexpr std::uint32_t StampOf(std::uint64_t word) {
  return static_cast<std::uint32_t>(word >> 8);
}
static_assert(ProgramWord(127, 0xFFFFFFFFu, 0) < HostWord::kEngine);

}  // namespace
}  // namespace vst_parameter_cpp

void param_info_patch::QueueFromHost(float value, int, WvAudioMaster* engine) {
  if (!(value >= 0.0f && value < 128.0f)) return;
  QueueProgram(static_cast<int>(value), engine);
}

void param_info_patch::QueueProgram(int program, WvAudioMaster* engine) {
  if (program < 0 || program > 127) return;
  const std::uint32_t stamp = owner_ != nullptr ? owner_->NextProgramStamp() : 0;
  word_.store(vst_parameter_cpp::ProgramWord(program, stamp, HostWord::kEngine | HostWord::kPanel),
              std::memory_order_release);
  if (engine != nullptr) engine->QueueParameter(this);
}

void param_info_patch::ApplyQueued() {
  dsp_patch_manager* manager = owner_ != nullptr ? owner_->GetDspPatchManager() : nullptr;
  if (manager == nullptr) return;
  const std::uint64_t w = vst_parameter_cpp::Take(word_, HostWord::kEngine, HostWord::kEngine);
  if (w != 0) manager->TakeProgram(vst_parameter_cpp::ProgramOf(w), vst_parameter_cpp::StampOf(w));
}

bool param_info_patch::CatchUp() {
  // A numbered program keeps the engine's mark: the engine takes it from its ring at the next
  // block even while the panel is sending it on (it takes whichever comes first and leaves the
  // other, which is not newer), so an idle pass taking it as a block begins never delays it.
  std::uint64_t w = word_.load(std::memory_order_acquire);
  std::uint64_t left = 0;
  do {
    if ((w & HostWord::kPanel) == 0) return false;
    const std::uint64_t engine = vst_parameter_cpp::StampOf(w) != 0 ? 0 : HostWord::kEngine;
    left = w & ~(HostWord::kPanel | HostWord::kResend | engine);
  } while (
      !word_.compare_exchange_weak(w, left, std::memory_order_acq_rel, std::memory_order_acquire));
  const bool tell_engine = (w & (HostWord::kEngine | HostWord::kResend)) != 0;
  if (owner_ != nullptr)
    owner_->SelectProgram(vst_parameter_cpp::ProgramOf(w), vst_parameter_cpp::StampOf(w),
                          tell_engine);
  if (tell_engine) vst_parameter_cpp::MarkForResend(word_);
  return true;
}

bool HostParameterComesFirst(const vst_parameter& a, const vst_parameter& b) {
  if (a.IsPersistent() != b.IsPersistent()) return a.IsPersistent();
  if (a.IsNonAutomatable() != b.IsNonAutomatable()) return !a.IsNonAutomatable();
  return a.GetName() < b.GetName();
}

namespace vst_parameter_cpp {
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
}  // namespace vst_parameter_cpp

std::vector<std::unique_ptr<param_info_new>> BuildHostParameters(const CPatchManager& manager,
                                                                 IHostParameterOwner* owner) {
  std::vector<PatchParameter_base*> parameters;
  manager.ListHostParameters(parameters);
  std::vector<std::unique_ptr<param_info_new>> list;
  list.reserve(parameters.size());
  for (PatchParameter_base* p : parameters) {
    list.push_back(std::make_unique<param_info_new>(
        p, manager.GetProgramCount(), vst_parameter_cpp::HostNameByTitle(*p, parameters)));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return HostParameterComesFirst(*a, *b); });
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i]->SetIndex(owner, static_cast<int>(i));
  }
  return list;
}
