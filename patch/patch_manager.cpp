/*
 * Keeps the panel side's patch memory: the current program, program names, MIDI channel, voice
 * mode and an owned list of parameters grouped by owning module. Parameters enter through
 * AddParameter, whether loaded, made for a module or made for a host control, and leave through
 * DeleteParameterAt, which also unregisters their handles. Program changes from panel, host and
 * engine meet in ApplyPatch after their stamps are checked, and it passes them on to engine,
 * parameters and host. CreateDspPatchManager seeds an engine with this state; later changes travel
 * as messages. Parameter changes go out to the registered clients and then to the host.
 */
#include "patch/patch_manager.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "document/doc_ob.h"
#include "document/file_version.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/ug_container.h"
#include "patch/dsp_patch_manager.h"
#include "patch/host_controls.h"
#include "patch/patch_parameter_host.h"
#include "patch/patch_parameter_typed.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/numbers.h"

namespace patch_manager_cpp {
namespace {

// One factory for the whole process, read when a manager first needs a binder. A later replacement
// leaves the binders already made as they are.
std::atomic<PatchPanelBinderFactory> g_binder_factory{nullptr};

int HandleOf(const CDocOb* object) {
  return static_cast<const UniqueSnowflake*>(object)->GetHandle();
}

// Default construction leaves root_ null, so a manager made through the class record has no root
// module, document or handle registry until it is given a root.
std::unique_ptr<wv::Serializable> MakePatchManager() { return std::make_unique<CPatchManager>(); }

}  // namespace
}  // namespace patch_manager_cpp

void SetPatchPanelBinderFactory(PatchPanelBinderFactory factory) {
  patch_manager_cpp::g_binder_factory = factory;
}

// The message appears in three cases: no dialog, no host, or a dialog whose Run returns false. The
// test order matters, because Run is called through both pointers.
void OpenAssignControllerDialog(IAssignControllerDialog* dialog, IGuiHost* host,
                                IGuiHostParameter& parameter) {
  if (dialog == nullptr || host == nullptr || !dialog->Run(*host, parameter))
    wv::ShowMessage(u"Controller not assigned: the plug-in's editor is not open.");
}

// ---------------------------------------------------------------------------------------------
// PmParameterIterator

PmParameterIterator::PmParameterIterator(int module_handle, CPatchManager& manager)
    : moduleHandle_(module_handle), manager_(manager), position_(manager.Parameters().size()) {}

bool PmParameterIterator::Matches(const PatchParameter_base& parameter) const {
  // The owning module or any container around it; the walk is bounded.
  const CDocOb* object = parameter.GetOwner();
  // The depth limit ends the walk even if the parent links form a loop. A module nested in the
  // container with the wanted handle matches on a later step, so iterating over a container also
  // yields the parameters of what it holds.
  for (int depth = 0; object != nullptr && depth < 4096; ++depth) {
    if (patch_manager_cpp::HandleOf(object) == moduleHandle_) return true;
    object = object->GetParent();
  }
  return false;
}

void PmParameterIterator::SkipToMatch() {
  const auto& list = manager_.Parameters();
  while (position_ < list.size() && !Matches(*list[position_])) ++position_;
}

// A new iterator stands at the end of the list and reports itself done; First must be called
// before GetParameter can yield anything.
int PmParameterIterator::First() {
  position_ = 0;
  SkipToMatch();
  return 0;
}

int PmParameterIterator::Next() {
  // The bound check keeps position_ from running past the end, so Next on a finished iterator
  // changes nothing.
  if (position_ < manager_.Parameters().size()) ++position_;
  SkipToMatch();
  return 0;
}

// The end is measured against the list as it is now. The iterator keeps an index and no copy, so
// parameters added or removed during a walk can shift what the index refers to.
int PmParameterIterator::IsDone(bool* done) {
  if (done != nullptr) *done = position_ >= manager_.Parameters().size();
  return 0;
}

int PmParameterIterator::GetParameter(IGuiHostParameter** parameter) {
  if (parameter == nullptr) return 0;
  const auto& list = manager_.Parameters();
  *parameter = position_ < list.size() ? list[position_].get() : nullptr;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Construction

CPatchManager::CPatchManager() { BuildControllerNames(); }

CPatchManager::CPatchManager(IPatchMemoryRoot* root) : root_(root) { BuildControllerNames(); }

CPatchManager::~CPatchManager() {
  // The binder was built on this manager and connects its parameters, so it goes first, while they
  // still exist. The parameters then go through DeleteParameterAt so that their handles leave the
  // registry too.
  binder_.reset();
  while (!parameters_.empty()) DeleteParameterAt(parameters_.size() - 1);
}

const wv::ClassRecord& CPatchManager::RuntimeClass() {
  static const wv::ClassRecord record{"CPatchManager", 1, false, nullptr,
                                      &patch_manager_cpp::MakePatchManager};
  return record;
}

void RegisterPatchClasses(wv::ClassRegistry& classes) {
  classes.Register(CPatchManager::RuntimeClass());
}

const PersistentTypeRegistry& CPatchManager::Types() const {
  return types_ != nullptr ? *types_ : GetPersistentTypes();
}

CUG* CPatchManager::GetRootModule() const {
  return root_ != nullptr ? root_->GetRootModule() : nullptr;
}

// Null at any link of the chain from root to module to document gives null; callers then skip
// registration, and RegisterHandles can make up for it later.
IHandleRegistry* CPatchManager::GetHandleRegistry() const {
  CUG* root = GetRootModule();
  IDesignDocument* document = root != nullptr ? root->GetDocument() : nullptr;
  return document != nullptr ? document->GetHandleRegistry() : nullptr;
}

// False also when no link is set. The setters ignore the result, because their values are stored
// here first and CreateDspPatchManager hands them to the next engine.
bool CPatchManager::SendToDsp(int handle, const char* id, const void* payload, int bytes) {
  return engineLink_ != nullptr && engineLink_->SendToDsp(handle, id, payload, bytes);
}

// ---------------------------------------------------------------------------------------------
// Stored form

void CPatchManager::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  const int version = get_file_version();
  const std::int32_t current = archive.ReadInt();
  // A value out of range leaves currentPatch_ as it was; reading goes on, since the integer has
  // been consumed either way.
  if (current >= 0 && current < kPatches) currentPatch_ = current;
  if (version >= 111000) {
    const std::int32_t channel = archive.ReadInt();
    // Channels 0 to 15 and -1 are kept; anything else, such as 16, becomes -1.
    midiChannel_ = channel >= -1 && channel <= 15 ? channel : -1;
    // Version 111000 alone has one byte here, while 111001 and later have a four-byte voice mode.
    // Each must be consumed exactly, or every later field would be read from the wrong position.
    if (version == 111000) archive.ReadByte();
    if (version >= 111001) voiceMode_ = archive.ReadInt();
  }
  const std::int32_t names = std::max(archive.ReadInt(), 0);
  archive.CheckCount(static_cast<std::uint64_t>(names), 5);
  for (std::int32_t i = 0; i < names; ++i) {
    const std::int32_t patch = archive.ReadInt();
    std::u16string name = archive.ReadString();
    // The name has already been read, so an entry with a bad patch number is dropped without
    // losing the place in the stream. If a patch number occurs twice, the later name wins.
    if (patch >= 0 && patch < kPatches) names_[patch] = std::move(name);
  }
  if (version >= 95311) ReadStoredParameters(archive, version);
}

void CPatchManager::ReadStoredParameters(wv::Archive& archive, int version) {
  std::int64_t limit = -1;  // from 95321 the list ends with a negative type id
  if (version < 95321) limit = std::max(archive.ReadInt(), 0);
  // With limit -1 the loop runs until the terminator. A version 95320 stream with a count of 3
  // reads at most three records; a 95321 stream has no count and stops at the first negative type
  // id.
  for (std::int64_t i = 0; limit < 0 || i < limit; ++i) {
    const std::int32_t type_id = archive.ReadInt();
    if (type_id < 0) break;
    std::unique_ptr<PersistentParameter> made = Types().Create(type_id);
    auto* parameter = dynamic_cast<PatchParameter_base*>(made.get());
    if (parameter == nullptr) {
      // The record's length depends on its type: nothing after it can be read.
      wv::ShowMessage(
          wv::FormatWide("Patch parameters could not be loaded (unknown type %d).", type_id),
          wv::kMbIconError);
      archive.Fail(wv::kArchiveBadClass);
    }
    // The dynamic_cast only viewed the object; ownership now passes from the PersistentParameter
    // pointer to one of the type AddParameter takes.
    made.release();
    std::unique_ptr<PatchParameter_base> owned(parameter);
    owned->Serialize(archive);
    // AddParameter places the parameter by its owner and registers it, so the record is read
    // before this call.
    AddParameter(std::move(owned));
  }
}

// ---------------------------------------------------------------------------------------------
// Patch selection and names

void CPatchManager::SetProgramCount(int count) { programCount_ = std::clamp(count, 1, kPatches); }

// Unsigned wrap-around makes the sum after 0xFFFFFFFF equal 0, which means "no number"; the loop
// skips it and the next stamp is 1. The atomic increment gives concurrent callers different
// stamps. Relaxed order is enough because the stamp publishes no other data.
std::uint32_t CPatchManager::NextProgramStamp() {
  std::uint32_t stamp = 0;
  do {
    stamp = stampsIssued_.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (stamp == 0);
  return stamp;
}

// Numbers outside 0 to programCount_ - 1 are ignored before a stamp is used up. Only a change that
// is sent to the engine takes a stamp; with tell_dsp false, programStamp_ stays as it was and
// later comparisons are unaffected.
void CPatchManager::SetPatch(int patch, bool tell_dsp) {
  if (patch < 0 || patch >= programCount_) return;
  std::uint32_t stamp = 0;
  if (tell_dsp) {
    stamp = NextProgramStamp();
    programStamp_ = stamp;
  }
  ApplyPatch(patch, tell_dsp, stamp);
}

// Returns true only when the program was applied. With programStamp_ at 7, stamp 8 is taken, while
// 6 and a repeated 7 are refused. The range check comes first, so a bad program number does not
// move programStamp_ forward. Stamp 0 skips the comparison and leaves programStamp_ alone.
bool CPatchManager::TakeProgram(int patch, std::uint32_t stamp, bool tell_dsp) {
  if (patch < 0 || patch >= programCount_) return false;
  if (stamp != 0) {
    if (!ProgramStampIsNewer(stamp, programStamp_)) return false;
    programStamp_ = stamp;
  }
  ApplyPatch(patch, tell_dsp, stamp);
  return true;
}

// Unlike TakeProgram, this accepts an equal stamp: two engine changes in a row may carry the same
// one, and the second must still be followed. With programStamp_ at 9, a report stamped 8 is
// dropped, while 9 and 10 are followed. A report without a stamp is followed whenever its number
// is in range.
void CPatchManager::FollowRunTimeProgram(int program, std::optional<std::uint32_t> stamp) {
  if (program < 0 || program >= programCount_) return;
  if (stamp.has_value()) {
    // A change of the panel's or the host's that the engine had not taken when it made this one
    // reaches it afterwards: that one stays.
    if (ProgramStampIsNewer(programStamp_, *stamp)) return;
    // The engine took a program of the host's before this one: that one is older now.
    programStamp_ = *stamp;
  }
  // The engine plays it already: applying it there again would play it twice, the second time
  // whenever this side got to it.
  ApplyPatch(program, false, 0);
}

void CPatchManager::ApplyPatch(int patch, bool tell_dsp, std::uint32_t stamp) {
  // A depth count rather than a flag, so a program change started from one of the calls below does
  // not clear the mark of the outer one. The destructor of `applied` lowers it on every way out,
  // exceptions included.
  ++applyingProgram_;
  struct Applied {
    int& depth;
    ~Applied() { --depth; }
  } applied{applyingProgram_};
  // What the panel's editors hold unsaved goes to the program still current.
  if (CUG* root = GetRootModule()) root->Notify(kDocObProgramChanging, nullptr);
  // Must stay between the two notifications: kDocObProgramChanging is handled with the old program
  // current, kDocObProgramsChanged with the new one.
  currentPatch_ = patch;
  if (CUG* root = GetRootModule()) {
    if (tell_dsp) {
      // Two 32-bit words, program then stamp. The cast to signed keeps the stamp's bits, so the
      // receiver can turn them back into the same unsigned number.
      const std::int32_t words[2] = {patch, static_cast<std::int32_t>(stamp)};
      SendToDsp(patch_manager_cpp::HandleOf(root), "setp", words, static_cast<int>(sizeof words));
    }
    root->Notify(kDocObProgramsChanged, nullptr);
  }
  // Walked by index, since an iterator would become invalid if a callback changed the list.
  for (std::size_t i = 0; i < parameters_.size(); ++i) parameters_[i]->OnPatchChange(patch);
  if (host_ != nullptr) {
    // The host hears last, when the parameters have already been told of the new program.
    host_->SetCurrentProgram(patch);
    host_->UpdateDisplay();
  }
}

// -1 stands for the current patch. An unnamed patch gets a name counted from one and padded to
// three columns: patch 4 shows the number 5 after two padding spaces. A stored empty name counts
// as a name and is returned as it is.
std::u16string CPatchManager::GetPatchName(int patch) const {
  if (patch == -1) patch = currentPatch_;
  const auto it = names_.find(patch);
  if (it != names_.end()) return it->second;
  return wv::FormatWide("Patch %3d", patch + 1);
}

void CPatchManager::SetPatchName(int patch, std::u16string_view name) {
  if (patch == -1) patch = currentPatch_;
  // The bound is kPatches, not programCount_, so a patch beyond the present program count can be
  // named too.
  if (patch < 0 || patch >= kPatches) return;
  names_[patch] = std::u16string(name);
  // The false argument matters: renaming tells a host control that exists but does not create one
  // just to notify it.
  if (PatchParameter_base* list = GetHostControlParameter(u"ProgramNamesList", false)) {
    list->BroadcastField(FT_VALUE, 0);
  }
  if (patch != currentPatch_) return;
  if (PatchParameter_base* current = GetHostControlParameter(u"ProgramName", false)) {
    current->BroadcastField(FT_VALUE, 0);
  }
  if (host_ != nullptr) host_->UpdateDisplay();
}

void CPatchManager::CopyCurrentPatch(int first, int last) {
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    parameters_[i]->CopyPatch(currentPatch_, first, last);
  }
  // The copies' names and values: the host reads the programs again.
  if (host_ != nullptr) host_->UpdateDisplay();
}

void CPatchManager::DoPatchCommand(int command) {
  if (root_ != nullptr) root_->DoPatchCommand(command);
}

// Stored even when there is no root or engine. The value is kept as given; the range test in
// Serialize applies only to loaded channels.
void CPatchManager::SetMidiChannel(int channel) {
  midiChannel_ = channel;
  if (CUG* root = GetRootModule()) {
    const std::int32_t word = channel;
    SendToDsp(patch_manager_cpp::HandleOf(root), "setc", &word, 4);
  }
}

void CPatchManager::SetVoiceMode(int mode) {
  voiceMode_ = mode;
  if (CUG* root = GetRootModule()) {
    const std::int32_t word = mode;
    SendToDsp(patch_manager_cpp::HandleOf(root), "mono", &word, 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters

PatchParameter_base* CPatchManager::AddParameter(std::unique_ptr<PatchParameter_base> parameter) {
  if (parameter == nullptr) return nullptr;
  PatchParameter_base* p = parameter.get();
  p->SetManager(this);
  // Without a registry the parameter is still added, and RegisterHandles registers it later.
  // Parameters from CreateParameter and GetHostControlParameter have usually been registered
  // before they arrive, so Register is called on them a second time here.
  if (IHandleRegistry* registry = GetHandleRegistry()) {
    registry->Register(p);
    p->SetHandleRegistered(true);
  }
  // Into its module's group (after the group's last member), or a new group at the end.
  auto last = std::find_if(parameters_.rbegin(), parameters_.rend(),
                           [p](const auto& other) { return other->GetOwner() == p->GetOwner(); });
  // base() of a reverse iterator is the position just after the element found. With owners A, A, B
  // and a new A, the search finds index 1 and inserts at index 2, before B. Only the owning
  // pointer moves, so p stays valid.
  parameters_.insert(last == parameters_.rend() ? parameters_.end() : last.base(),
                     std::move(parameter));
  return p;
}

// The handle is removed before the object is destroyed, or the registry would keep a pointer to a
// dead parameter. The erase shifts later elements down, which is why the loops that call this run
// from the back.
void CPatchManager::DeleteParameterAt(std::size_t index) {
  PatchParameter_base* p = parameters_[index].get();
  if (p->IsHandleRegistered()) {
    if (IHandleRegistry* registry = GetHandleRegistry()) registry->Remove(p->GetHandle());
  }
  parameters_.erase(parameters_.begin() + static_cast<std::ptrdiff_t>(index));
}

PatchParameter_base* CPatchManager::FindParameter(const CUG* module, int parameter_id) const {
  // A negative id matches nothing, even if a parameter carries that same id. CreateParameter
  // therefore makes a new parameter for such a description instead of reusing one.
  if (parameter_id < 0) return nullptr;
  for (const auto& p : parameters_) {
    if (p->GetOwner() == module && p->GetParameterId() == parameter_id) return p.get();
  }
  return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByHandle(int handle) const {
  for (const auto& p : parameters_) {
    if (p->GetHandle() == handle) return p.get();
  }
  return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterById(int legacy_id, int legacy_kind) const {
  for (const auto& p : parameters_) {
    if (p->GetLegacyId() == legacy_id && p->GetLegacyKind() == legacy_kind) return p.get();
  }
  return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByPin(const IPlug* pin) const {
  // Without this test a null pin would match the first parameter that has no design plug.
  if (pin == nullptr) return nullptr;
  for (const auto& p : parameters_) {
    if (p->GetDesignPlug() == pin) return p.get();
  }
  return nullptr;
}

PatchParameter_base* CPatchManager::FindParameterByName(const CUG* module,
                                                        std::u16string_view name) const {
  for (const auto& p : parameters_) {
    if (p->GetOwner() == module && p->GetName() == name) return p.get();
  }
  return nullptr;
}

// Works in two passes so that the list is not searched while it is being thinned out. With a1, b1,
// a2, c1 and a move from A to B, the first pass leaves b1, c1 and the second gives b1, a1, a2, c1:
// the moved ones keep their order and join the new owner's group. Pointers to the parameters stay
// valid.
void CPatchManager::MoveParameters(CUG* from, CUG* to) {
  if (from == to) return;
  std::vector<std::unique_ptr<PatchParameter_base>> moved;
  for (auto it = parameters_.begin(); it != parameters_.end();) {
    if ((*it)->GetOwner() == from) {
      moved.push_back(std::move(*it));
      it = parameters_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& p : moved) {
    p->SetOwner(to);
    auto last = std::find_if(parameters_.rbegin(), parameters_.rend(),
                             [to](const auto& other) { return other->GetOwner() == to; });
    parameters_.insert(last == parameters_.rend() ? parameters_.end() : last.base(), std::move(p));
  }
}

// Returns the module's existing parameter with this id, or makes one. Both kinds get the polyphony
// flags, the send mode and any metadata; only a new one gets its automation id, patch-change flag,
// registration and storage. A reused parameter keeps its type even if the description names
// another. An unsupported datatype gives null with nothing added.
PatchParameter_base* CPatchManager::CreateParameter(CUG* module,
                                                    const parameter_description& description) {
  PatchParameter_base* parameter = FindParameter(module, description.id);
  std::unique_ptr<PatchParameter_base> made;
  if (parameter == nullptr) {
    switch (description.datatype) {
      case DT_ENUM:
        made = std::make_unique<PatchParameterEnum>(module, description);
        break;
      case DT_TEXT:
        made = std::make_unique<PatchParameterText>(module, description);
        break;
      case DT_BOOL:
        made = std::make_unique<PatchParameterBool>(module, description);
        break;
      case DT_FLOAT:
        made = std::make_unique<PatchParameterFloat>(module, description);
        break;
      case DT_INT:
        made = std::make_unique<PatchParameterInt>(module, description);
        break;
      case DT_BLOB:
        made = std::make_unique<PatchParameterBlob>(module, description);
        break;
      default:
        return nullptr;
    }
    // A borrowed pointer that outlives the move of `made` into the list; `made` itself staying
    // null is what marks a reused parameter further down.
    parameter = made.get();
  }
  parameter->SetPolyphonic((description.flags & IO_POLYPHONIC) != 0,
                           (description.flags & IO_POLYPHONIC_GATE) != 0);
  const Module_Info* type = module != nullptr ? module->GetModuleInfo() : nullptr;
  parameter->SetSendImmediately(type != nullptr && type->GetModuleKind() == 1);
  if (!description.metadata.empty()) {
    if (auto* e = dynamic_cast<PatchParameterEnum*>(parameter)) {
      e->SetMetadataText(description.metadata);
    } else if (auto* t = dynamic_cast<PatchParameterText*>(parameter)) {
      t->SetMetadataText(description.metadata);
    }
  }
  if (made == nullptr) return parameter;  // reused
  RegisterMadeParameter(*parameter);
  parameter->SetAutomationIdSilent(description.automation);
  parameter->SetIgnorePatchChange((description.flags & IO_IGNORE_PATCH_CHANGE) != 0);
  AddParameter(std::move(made));
  parameter->CreateStorage(true, -1);
  return parameter;
}

// The seed holds the owner in the high half and the parameter id in the low half: owner 5 and id 2
// give 0x0000000500000002 before the XOR. The id is narrowed to 32 unsigned bits first, since a
// negative id would otherwise be sign-extended over the owner. XOR with a constant keeps different
// pairs different.
void CPatchManager::RegisterMadeParameter(PatchParameter_base& parameter) {
  IHandleRegistry* registry = GetHandleRegistry();
  if (registry == nullptr) return;
  const int owner = parameter.GetOwnerHandle();
  if (owner >= 0) {
    // The owner's handle is the design's, the parameter id the module type's: both are the same
    // in every instance of the design.
    const std::uint64_t seed =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(owner)) << 32) |
        static_cast<std::uint32_t>(parameter.GetParameterId());
    registry->RegisterSeeded(&parameter, seed ^ kMadeParameterSeed);
  } else {
    registry->RegisterNew(&parameter);
  }
  parameter.SetHandleRegistered(true);
}

// Finds by host control name first, so repeated requests share one parameter. When making one, six
// controls have classes of their own; the others take type, range, name and automation id from
// their table row. A name with no usable row gives null.
PatchParameter_base* CPatchManager::GetHostControlParameter(std::u16string_view name, bool create) {
  for (const auto& p : parameters_) {
    if (p->GetHostControlName() == name) return p.get();
  }
  if (!create) return nullptr;
  const int id = LookupHostControl(name);
  std::unique_ptr<PatchParameter_base> made;
  switch (id) {
    case kHostPatchCommands:
      made = std::make_unique<PatchParameter_host_PatchCommands>();
      break;
    case kHostMidiChannelIn:
      made = std::make_unique<PatchParameter_host_MidiChannelIn>();
      break;
    case kHostProgramNamesList:
      made = std::make_unique<PatchParameter_host_ProgramNamesList>();
      break;
    case kHostProgram:
      made = std::make_unique<PatchParameter_host_Program>();
      break;
    case kHostProgramName:
      made = std::make_unique<PatchParameter_host_ProgramName>();
      break;
    case kHostVoiceAllocationMode:
      made = std::make_unique<PatchParameter_host_VoiceAllocationMode>();
      break;
    default: {
      const HostControlValueRow* row = HostControlValue(id);
      if (row == nullptr) return nullptr;  // the placeholder row, or no row
      if (row->is_int) {
        auto typed = std::make_unique<PatchParameterInt>();
        typed->SetRange(static_cast<int>(row->minimum), static_cast<int>(row->maximum));
        made = std::move(typed);
      } else {
        auto typed = std::make_unique<PatchParameterFloat>();
        typed->SetRange(row->minimum, row->maximum);
        made = std::move(typed);
      }
      made->SetName(row->own_name);
      made->SetAutomationIdSilent(row->automation_id);
      made->SetPolyphonic(row->polyphonic, row->polyphonic_gate);
      made->CreateStorage(true, -1);
      break;
    }
  }
  // Set before AddParameter, which groups by owner: host controls thus collect in the root
  // module's group.
  made->SetOwner(GetRootModule());
  made->SetHostControlName(name);
  made->SetPersistent(false);  // never written into the chunk
  made->SetPrivate(true);      // never listed to the host
  if (IHandleRegistry* registry = GetHandleRegistry()) {
    registry->RegisterNew(made.get());
    made->SetHandleRegistered(true);
  }
  return AddParameter(std::move(made));
}

void CPatchManager::RemoveParameters(const CUG* module, int parameter_id) {
  // Backwards, so that deleting one element does not shift those still to be visited. A
  // parameter_id of -1 removes every parameter of the module.
  for (std::size_t i = parameters_.size(); i-- > 0;) {
    const PatchParameter_base& p = *parameters_[i];
    if (p.GetOwner() == module && (parameter_id == -1 || p.GetParameterId() == parameter_id)) {
      DeleteParameterAt(i);
    }
  }
}

void CPatchManager::ListParameters(std::vector<PatchParameter_base*>& list) const {
  for (const auto& p : parameters_) list.push_back(p.get());
}

void CPatchManager::ListHostParameters(std::vector<PatchParameter_base*>& list) const {
  for (const auto& p : parameters_) {
    // Leaves out host controls, which GetHostControlParameter marks private, and parameters that
    // do not take a normalized value. Matches are appended; the caller's list is not cleared.
    if (!p->IsPrivate() && p->TakesNormalized()) list.push_back(p.get());
  }
}

void CPatchManager::OnParameterChanged(PatchParameter_base& parameter, int field, int voice,
                                       const void* data, int size) {
  if (!clients_.empty()) {
    // A client may add or remove clients while it is told: the walk runs over a copy and skips
    // those gone meanwhile.
    const std::vector<IPluginGui*> snapshot = clients_;
    for (IPluginGui* client : snapshot) {
      // If client A removes client B during its own call, B is still in the snapshot but no longer
      // in clients_, and must not be called.
      if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) continue;
      client->OnParameterUpdate(parameter.GetHandle(), field, voice, data, size);
    }
  }
  if (host_ == nullptr) return;
  // A grab goes out as a state of its own; any other field reaches the host as the current
  // normalized value, whatever field changed.
  if (field == FT_GRAB) {
    host_->OnParameterGrabbed(parameter, parameter.IsGrabbed());
    return;
  }
  host_->OnParameterChangedInGui(parameter, parameter.GetNormalized());
}

void CPatchManager::UpdatePatchCounts() {
  for (std::size_t i = 0; i < parameters_.size(); ++i) parameters_[i]->UpdatePatchCount();
}

void CPatchManager::ClearHostControlPlugs() {
  for (const auto& p : parameters_) p->ClearDspPlugs();
}

void CPatchManager::RegisterHandles() {
  IHandleRegistry* registry = GetHandleRegistry();
  if (registry == nullptr) return;
  for (const auto& p : parameters_) {
    registry->Register(p.get());
    p->SetHandleRegistered(true);
  }
}

// Owners are compared by address only, so one that is not in `modules` is never dereferenced. That
// is why the owner test comes before GetPlugIndex. A parameter without an owner is kept but loses
// its design plug, as does one whose plug its owner does not list.
void CPatchManager::CheckLoadedLinks(const std::vector<CUG*>& modules) {
  const std::unordered_set<const CUG*> known(modules.begin(), modules.end());
  for (std::size_t i = parameters_.size(); i-- > 0;) {
    PatchParameter_base& p = *parameters_[i];
    CUG* owner = p.GetOwner();
    if (owner != nullptr && known.count(owner) == 0) {
      DeleteParameterAt(i);
      continue;
    }
    if (p.GetDesignPlug() != nullptr &&
        (owner == nullptr || owner->GetPlugIndex(p.GetDesignPlug()) < 0)) {
      p.SetDesignPlug(nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Engine

dsp_patch_manager* CPatchManager::CreateDspPatchManager(ug_container* root) {
  if (root == nullptr) return nullptr;
  auto made = std::make_unique<dsp_patch_manager>(root, types_);
  dsp_patch_manager* dsp = made.get();
  // The container now owns the DSP-side manager, and `dsp` is only borrowed. Any manager the
  // container held before is destroyed here.
  root->patchManager = std::move(made);
  dsp->SetCurrentPatch(currentPatch_);
  // The new engine starts from the newest stamp taken here, so it does not accept an older change
  // as new.
  dsp->SetProgramStamp(programStamp_);
  dsp->SetMidiChannel(midiChannel_);
  dsp->SetVoiceMode(voiceMode_);
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    PatchParameter_base& p = *parameters_[i];
    // Cleared before anything else, so that a parameter without a DSP side, or one for which no
    // twin can be made, does not keep a pointer into an earlier engine.
    p.SetDspTwin(nullptr);
    if (!p.HasDspSide()) continue;
    if (dsp_patch_parameter_base* twin = dsp->CreateParameterById(p.GetDspTypeId())) {
      p.AttachDspParameter(*twin);
      p.SetDspTwin(twin);
    }
  }
  return dsp;
}

// The twin pointers are borrowed from the engine side and have to be cleared when it goes, or they
// would dangle.
void CPatchManager::ForgetDspTwins() {
  for (const auto& p : parameters_) p->SetDspTwin(nullptr);
}

void CPatchManager::ConnectSdk2Plug(IPlug* pin) {
  if (pin == nullptr) return;
  PatchParameter_base* parameter = FindParameter(pin->GetOwner(), pin->GetParameterId());
  if (parameter == nullptr) return;
  // Made on first use and then kept. While no factory is installed nothing is connected, and the
  // next call tries again.
  if (binder_ == nullptr) {
    if (PatchPanelBinderFactory factory = patch_manager_cpp::g_binder_factory.load())
      binder_ = factory(*this);
  }
  if (binder_ != nullptr) binder_->ConnectSdk2Plug(*parameter, *pin);
}

// ---------------------------------------------------------------------------------------------
// IGuiHost

int CPatchManager::AddClient(IPluginGui* client) {
  // The pointer is not owned, so a client must remove itself before it is destroyed. One added
  // twice is told twice, and each RemoveClient takes away a single entry.
  if (client != nullptr) clients_.push_back(client);
  return 0;
}

int CPatchManager::RemoveClient(IPluginGui* client) {
  const auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
  return 0;
}

int CPatchManager::GetParameter(int handle, IGuiHostParameter** parameter) {
  // An unknown handle yields a null parameter while the return value is still 0, so callers must
  // test the pointer.
  if (parameter != nullptr) *parameter = FindParameterByHandle(handle);
  return 0;
}

int CPatchManager::CreateParameterIterator(int module_handle,
                                           std::unique_ptr<IGuiHostParameterIterator>* iterator) {
  // The iterator refers to this manager and must not outlive it.
  if (iterator != nullptr) *iterator = std::make_unique<PmParameterIterator>(module_handle, *this);
  return 0;
}

namespace patch_manager_cpp {
namespace {

// A parameter of this manager behind the host interface; null for any other object.
PatchParameter_base* OwnParameter(const std::vector<std::unique_ptr<PatchParameter_base>>& list,
                                  IGuiHostParameter* parameter) {
  auto* base = dynamic_cast<PatchParameter_base*>(parameter);
  if (base == nullptr) return nullptr;
  // The cast alone would also accept a parameter of another manager; the search by address rejects
  // it.
  for (const auto& p : list) {
    if (p.get() == base) return base;
  }
  return nullptr;
}

void SetTextField(PatchParameter_base& parameter, int field, const std::u16string& text) {
  // The length is in bytes and excludes the terminator: three UTF-16 units are passed as 6.
  parameter.SetFieldRaw(field, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), 0,
                        -1);
}

}  // namespace
}  // namespace patch_manager_cpp

void CPatchManager::SetParameterEnumList(IGuiHostParameter* parameter, const std::u16string& list) {
  PatchParameter_base* own = patch_manager_cpp::OwnParameter(parameters_, parameter);
  if (own == nullptr) return;
  patch_manager_cpp::SetTextField(*own, FT_ENUM_LIST, list);
  own->BroadcastField(FT_VALUE, 0);
}

// Takes name, default, limits and patch-change flag from the plug at the other end of the
// connection. The case is chosen by own_plug's datatype, not the connected plug's. Storage is
// created after the default and range are set, and the broadcasts come last so that listeners see
// the finished setup.
void CPatchManager::ConfigureParameterFromPlug(IGuiHostParameter* parameter, CUG* module,
                                               IPlug* own_plug, IPlug* connected) {
  PatchParameter_base* own = patch_manager_cpp::OwnParameter(parameters_, parameter);
  if (own == nullptr || own_plug == nullptr || connected == nullptr) return;
  CUG* other = connected->GetOwner();
  // Owner title, a space, then the plug name; with no owner the title is empty and the name starts
  // with the space.
  patch_manager_cpp::SetTextField(
      *own, FT_SHORT_NAME,
      (other != nullptr ? other->GetTitle() : std::u16string()) + u" " + connected->GetName());
  own->SetDefaultText(connected->GetDefaultValue());
  switch (own_plug->GetDatatype()) {
    case DT_ENUM:
      patch_manager_cpp::SetTextField(*own, FT_ENUM_LIST, connected->GetEnumList());
      break;
    case DT_TEXT:
      patch_manager_cpp::SetTextField(*own, FT_FILE_EXTENSION, connected->GetFileExtension());
      break;
    case DT_AUDIO:
    case DT_FLOAT: {
      const PinRange range = connected->GetRange();
      // PinRange holds the maximum in values[0] and the minimum in values[1]; swapping them would
      // turn the range around.
      const float maximum = static_cast<float>(range.values[0]);
      const float minimum = static_cast<float>(range.values[1]);
      own->SetFieldRaw(FT_RANGE_HI, &maximum, 4, 0, -1);
      own->SetFieldRaw(FT_RANGE_LO, &minimum, 4, 0, -1);
      break;
    }
    case DT_INT: {
      const PinRange range = connected->GetRange();
      const std::int32_t maximum = static_cast<std::int32_t>(range.values[0]);
      const std::int32_t minimum = static_cast<std::int32_t>(range.values[1]);
      own->SetFieldRaw(FT_RANGE_HI, &maximum, 4, 0, -1);
      own->SetFieldRaw(FT_RANGE_LO, &minimum, 4, 0, -1);
      break;
    }
    default:
      break;
  }
  own->SetIgnorePatchChange(connected->IgnoresPatchChange());
  own->CreateStorage(true, -1);
  own->BroadcastField(FT_VALUE, 0);
  own->BroadcastField(FT_NORMALIZED, 0);
}
