/*
 * Implements the connection points of modules, each holding a list of wires and a chain of
 * description layers that ends in a complete description. Lookups and change notices travel from
 * plug to plug along the wires, and an io plug hands them to its partner across a container's
 * boundary, under a guard that bounds the walk. Loading takes over the layers and collects wire
 * pointers that are not yet trusted; Initialise then swaps in the registered description. Wiring a
 * spare plug makes its successor, and removing a wire may delete a disposable plug.
 */
#include "document/plug.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "document/file_version.h"
#include "document/iterators.h"
#include "document/line.h"
#include "document/plug_layers.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"

namespace plug_cpp {
namespace {

// Limits of one walk along wires: how deep calls may nest and how many plugs one outermost walk
// may visit. Real designs stay far below both.
constexpr int kMaxWalkDepth = 64;
constexpr int kMaxWalkSteps = 100000;
// At most one layer of each of the four kinds and the complete description; a stored chain may
// carry a few more before it is refused as malformed.
constexpr std::size_t kMaxChainLength = 16;

// Per thread, so walks on different threads do not use up each other's limits.
thread_local int t_walk_depth = 0;
thread_local int t_walk_steps = 0;

// Factory for the class records: the object starts from its default constructor, which a class
// needs to be registered this way.
template <typename T>
std::unique_ptr<wv::Serializable> Make() {
  return std::make_unique<T>();
}

}  // namespace
}  // namespace plug_cpp

// Steps restart only for an outermost guard, so all nested and sibling calls of one walk share the
// same budget. A guard that fails has still counted itself, which is why the destructor can
// decrease the depth unconditionally. Callers must test ok() before going further.
PlugWalkGuard::PlugWalkGuard() {
  if (plug_cpp::t_walk_depth == 0) plug_cpp::t_walk_steps = 0;
  ++plug_cpp::t_walk_depth;
  ++plug_cpp::t_walk_steps;
  ok_ = plug_cpp::t_walk_depth <= plug_cpp::kMaxWalkDepth &&
        plug_cpp::t_walk_steps <= plug_cpp::kMaxWalkSteps;
}

PlugWalkGuard::~PlugWalkGuard() { --plug_cpp::t_walk_depth; }

// Io plugs sort last, then GUI plugs come before the others, then the id decides: a GUI plug with
// id 7 precedes a plain plug with id 2, and an io plug with id 0 follows both. A module with
// CF_BUILT_IN_PINS skips the GUI split. Only the owner of `a` is asked, so both plugs should
// belong to one module.
bool ComparePlugOrder(IPlug* a, IPlug* b) {
  const bool io_a = a->IsIoPlug();
  const bool io_b = b->IsIoPlug();
  if (io_a != io_b) return !io_a;
  CUG* owner = a->GetOwner();
  const bool own_pins = owner != nullptr && (owner->GetModuleTypeFlags() & CF_BUILT_IN_PINS);
  if (!own_pins) {
    const bool gui_a = a->IsGuiPlug();
    const bool gui_b = b->IsGuiPlug();
    if (gui_a != gui_b) return gui_a;
  }
  return a->GetId() < b->GetId();
}

// A stored null reference is a valid answer and stays null; an object of another kind fails the
// archive. The test is a C++ cast because the registered base of CPlug4 is a description layer.
IPlug* ReadPlugReference(wv::Archive& archive) {
  wv::Serializable* object = archive.ReadObject(nullptr);
  if (object == nullptr) return nullptr;
  auto* plug = dynamic_cast<IPlug*>(object);
  if (plug == nullptr) archive.Fail(wv::kArchiveBadClass);
  return plug;
}

// CPlugBase

CPlugBase::~CPlugBase() {
  // Serialize clears this flag, so a plug destroyed part-way through a load does not follow wire
  // pointers that nobody has checked yet.
  if (links_trusted_) {
    RemoveAllLines();
  }
  // The Notifier part tells the observers code 8.
}

bool CPlugBase::IsConnectedTo(IPlug* other) {
  for (CLine2* line : lines_.items()) {
    if (line->GetFrom() == other || line->GetTo() == other) return true;
  }
  return false;
}

// Null also for a wire that does not touch this plug, so callers can pass any wire and test the
// result.
IPlug* CPlugBase::FarEnd(CLine2* line) {
  if (line == nullptr) return nullptr;
  if (line->GetFrom() == this) return line->GetTo();
  if (line->GetTo() == this) return line->GetFrom();
  return nullptr;
}

// Only the first wire counts: walks built on this follow a single path even when the plug has
// several wires.
IPlug* CPlugBase::GetConnectedPlug() {
  CLine2* first = lines_.front();
  return first != nullptr ? FarEnd(first) : nullptr;
}

void CPlugBase::GetPartner(IPlug** partner, void** data) {
  if (partner != nullptr) *partner = partner_;
  if (data != nullptr) *data = partner_data_;
}

void CPlugBase::RemoveLine(CLine2* line) { lines_.remove(line); }

// Takes the front anew on each pass instead of iterating, so a nested deletion cannot leave a
// stale iterator here.
void CPlugBase::RemoveAllLines() {
  // First wire first; deleting one may delete others (they leave this list as they go).
  while (CLine2* line = lines_.pop_front()) {
    line->DetachPlug(this);
    // A wire belongs to its container; one without a container stays with whoever made it.
    if (line->GetParent() != nullptr) line->Delete();
  }
}

// Answers this plug when it already has the wanted direction, otherwise asks the plug on the first
// wire. Null means an unwired plug on the way or a walk over the limits, so a ring of wires ends
// too.
IPlug* CPlugBase::FindEnd(int direction) {
  PlugWalkGuard guard;
  if (!guard.ok()) return nullptr;
  if (GetDirection() == direction) return this;
  IPlug* far = GetConnectedPlug();
  return far != nullptr ? far->FindEnd(direction) : nullptr;
}

UPlug* CPlugBase::GetModuleDspPlug() {
  return owner_ != nullptr ? owner_->GetDspPlug(this) : nullptr;
}

bool CPlugBase::IsHiddenByContainer() {
  CDocOb* container = owner_ != nullptr ? owner_->GetParent() : nullptr;
  return container != nullptr && container->HidesSparePlugs();
}

// Cleans a loaded list: null entries, wires with neither end on this plug and repeats go, and the
// order of the rest stays. With B ending elsewhere, A, null, B, A becomes A. The result is built
// aside because `lines` refers to the list being replaced.
void CPlugBase::KeepOnlyOwnLines() {
  const std::vector<CLine2*>& lines = lines_.items();
  std::vector<CLine2*> kept;
  std::unordered_set<CLine2*> seen;
  kept.reserve(lines.size());
  seen.reserve(lines.size());
  for (CLine2* line : lines) {
    if (line == nullptr) continue;
    if (line->GetFrom() != this && line->GetTo() != this) continue;
    if (!seen.insert(line).second) continue;
    kept.push_back(line);
  }
  lines_.assign(std::move(kept));
}

// The filter only looks up addresses and never reads a wire, so the list may hold pointers to
// wires that no longer exist when this runs.
void CPlugBase::DropLinesOutside(const std::unordered_set<CLine2*>& known) {
  std::vector<CLine2*> kept = lines_.items();
  std::erase_if(kept, [&known](CLine2* line) { return known.count(line) == 0; });
  lines_.assign(std::move(kept));
}

// Wires go straight into the list instead of through AddLine, so loading causes no renaming,
// duplicates or notices. Null references are skipped, and the list can end up shorter than the
// stored count.
void CPlugBase::ReadLines(wv::Archive& archive) {
  const std::uint32_t count = archive.ReadCount();
  archive.CheckCount(count, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (CLine2* line = archive.ReadObjectOf<CLine2>()) lines_.push_back(line);
  }
}

// CPlug4

CPlug4::CPlug4(CUG* owner, IPlugDescriptionDecorator* description)
    : first_(description != nullptr ? description : &InterfaceObject::Empty()) {
  // The caller keeps ownership of `description`, which must outlive its place in the chain. Null
  // selects the shared empty description, so the chain has an end either way.
  owner_ = owner;
}

CPlug4::CPlug4(CUG* owner, std::unique_ptr<IPlugDescriptionDecorator> owned_description)
    : first_(owned_description != nullptr ? owned_description.get() : &InterfaceObject::Empty()) {
  owner_ = owner;
  // The head was taken from the raw pointer before this move; moving the unique_ptr leaves the
  // object where it is, so first_ stays valid.
  if (owned_description != nullptr) owned_layers_.push_back(std::move(owned_description));
}

CPlug4::~CPlug4() {
  // Wires go before the chain: their removal still asks the plug (and so its layers).
  if (links_trusted_) RemoveAllLines();
  // Keeps ~CPlugBase from removing wires again, when the layers and the overrides of this class
  // are already gone.
  links_trusted_ = false;
}

const wv::ClassRecord& CPlug4::RuntimeClass() {
  // Registered as a description layer: a plug's own decorator part heads its chain. Readers
  // tell plugs from layers by their C++ kind, never by this base.
  static const wv::ClassRecord record{"CPlug4", 1, false, &PlugDescriptionDecorator::RuntimeClass(),
                                      &plug_cpp::Make<CPlug4>};
  return record;
}

void CPlug4::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  // Cleared before the first read, so a failure at any later point leaves the destructor hands off
  // the wires.
  links_trusted_ = false;
  // The chain: the next layer as an object reference, the rest in place.
  wv::Serializable* object = archive.ReadObject(nullptr);
  IPlugDescriptionDecorator* next = nullptr;
  if (object != nullptr) {
    next = dynamic_cast<IPlugDescriptionDecorator*>(object);
    // An object that is also a plug is refused, since it would otherwise be owned as a layer of
    // this one.
    if (next == nullptr || dynamic_cast<IPlug*>(object) != nullptr) {
      archive.Fail(wv::kArchiveBadClass);
    }
  }
  // May be null for the moment; AdoptLoadedChain puts the empty description there.
  first_ = next;
  AdoptLoadedChain(archive);
  ReadLines(archive);
}

void CPlug4::AdoptLoadedChain(wv::Archive& archive) {
  // The layers met so far: a chain is short, so a small array searched in order (no allocation
  // per loaded plug).
  std::array<IPlugDescriptionDecorator*, plug_cpp::kMaxChainLength> seen{};
  std::size_t seen_count = 0;
  IPlugDescriptionDecorator* previous = nullptr;
  IPlugDescriptionDecorator* layer = first_;
  // Attaches `to` behind the last adopted layer, or as the head when none was adopted, which cuts
  // off whatever followed.
  auto link = [&](IPlugDescriptionDecorator* to) {
    if (previous == nullptr) {
      first_ = to;
    } else {
      previous->SetNext(to);
    }
  };
  while (layer != nullptr) {
    const auto seen_end = seen.begin() + static_cast<std::ptrdiff_t>(seen_count);
    // A loop shows at the first layer met twice. Sixteen distinct layers fit in `seen`; a
    // seventeenth is refused.
    if (std::find(seen.begin(), seen_end, layer) != seen_end || seen_count == seen.size()) {
      // A chain that loops, or one too long to be a real one.
      first_ = &InterfaceObject::Empty();
      // The head was reset first, so the plug does not keep the looping chain when the load fails.
      archive.Fail(wv::kArchiveBadIndex);
    }
    seen[seen_count++] = layer;
    if (auto* description = dynamic_cast<InterfaceObject*>(layer)) {
      // Shared, not copied: the stored one may also belong to a module record that is dropped
      // after the load, and many plugs may name one description.
      stored_description_ = archive.ShareObjectAs(description);
      if (stored_description_ == nullptr) {
        link(&InterfaceObject::Empty());
        archive.Fail(wv::kArchiveBadIndex);
      }
      link(description);
      return;
    }
    std::unique_ptr<wv::Serializable> owned = archive.TakeObject(layer->AsSerializable());
    if (owned == nullptr) {
      // Adopted by another plug already (or not made by this archive).
      link(&InterfaceObject::Empty());
      archive.Fail(wv::kArchiveBadIndex);
    }
    // The same object changes from a Serializable pointer to a layer pointer, the type
    // owned_layers_ holds.
    owned.release();
    owned_layers_.emplace_back(layer);
    // Nothing behind a complete description is followed, even if its next pointer is set.
    if (layer->IsCompleteDescription()) return;
    previous = layer;
    layer = layer->GetNext();
  }
  // A chain without a complete end answers as the empty description.
  link(&InterfaceObject::Empty());
}

// The hop limit ends the search even on a chain that loops. Needs a first_ that is not null.
IPlugDescriptionDecorator* CPlug4::LastLayer() const {
  IPlugDescriptionDecorator* layer = first_;
  for (std::size_t i = 0; i < plug_cpp::kMaxChainLength && layer->GetNext() != nullptr; ++i) {
    layer = layer->GetNext();
  }
  return layer;
}

// Swaps the last layer and keeps the decorators before it. The new description is borrowed, so it
// must outlive the plug. The relinking comes before the old end is released, so the chain does not
// point at a deleted layer in between. A `previous` of null means the chain was nothing but its
// end.
void CPlug4::ReplaceDescription(IPlugDescriptionDecorator* description) {
  if (description == nullptr) return;
  IPlugDescriptionDecorator* previous = nullptr;
  IPlugDescriptionDecorator* layer = first_;
  for (std::size_t i = 0; i < plug_cpp::kMaxChainLength && layer->GetNext() != nullptr; ++i) {
    previous = layer;
    layer = layer->GetNext();
  }
  if (previous == nullptr) {
    first_ = description;
  } else {
    previous->SetNext(description);
  }
  // The replaced end goes when the plug owned it.
  if (layer == stored_description_.get()) {
    stored_description_.reset();
  } else {
    auto it = std::find_if(owned_layers_.begin(), owned_layers_.end(),
                           [layer](const auto& owned) { return owned.get() == layer; });
    if (it != owned_layers_.end()) owned_layers_.erase(it);
  }
}

// A plug wired solely to excluded modules answers false although its list is not empty.
bool CPlug4::HasActiveLine() {
  for (CLine2* line : lines_.items()) {
    IPlug* far = FarEnd(line);
    CUG* module = far != nullptr ? far->GetOwner() : nullptr;
    if (module != nullptr && !module->IsExcluded()) return true;
  }
  return false;
}

// The list belongs to SDK2 outputs and to inputs of the other kind; the opposite ends ask the plug
// on their first wire. An SDK2 input wired to an output of the other kind finds no holder: each
// asks the other until the guard stops the walk with an empty list.
std::u16string CPlug4::GetEnumList() {
  PlugWalkGuard guard;
  if (!guard.ok()) return {};
  const bool output = GetDirection() == DR_OUT;
  const bool sdk2 = IsSdk2Pin();
  if ((sdk2 && output) || (!sdk2 && !output)) {
    const std::u16string metadata = first_->GetMetadataText(*this);
    return owner_ != nullptr ? owner_->GetPlugEnumList(this, metadata) : metadata;
  }
  IPlug* far = GetConnectedPlug();
  return far != nullptr ? far->GetEnumList() : std::u16string();
}

void CPlug4::SetPartner(IPlug* partner, void* data) {
  partner_ = partner;
  partner_data_ = data;
  // Sent after both fields are stored, so a receiver that calls GetPartner sees the new pair.
  NotifyLines(kPlugPartnerSet, nullptr);
}

// Plain outputs silently ignore the text; inputs, GUI plugs and editable outputs pass it to the
// layers. SetDefaultValue keeps the same rule.
void CPlug4::SetValueText(const std::u16string& text) {
  if (GetDirection() == DR_OUT && !IsGuiPlug() && !IsEditableOutput()) return;
  first_->SetValueText(*this, text);
}

void CPlug4::SetDefaultValue(const std::u16string& text) {
  if (GetDirection() == DR_OUT && !IsGuiPlug() && !IsEditableOutput()) return;
  first_->SetDefaultValue(*this, text);
}

void CPlug4::AddLine(CLine2* line) {
  if (line == nullptr) return;
  // Asked before the wire enters the list, because having a wire can end the spare state.
  const bool was_spare = IsSpare();
  lines_.push_back(line);
  if (owner_ != nullptr) owner_->OnLineConnected(line);
  // The first wire gives an editable output the default of the input it feeds; later wires leave
  // its value alone.
  if (IsEditableOutput() && lines_.size() == 1) {
    IPlug* input = line->GetTo();
    if (input != nullptr && input != this) SetValueText(input->GetDefaultValue());
  }
  if (was_spare) {
    IPlug* far = FarEnd(line);
    if (IsAutoRename() && far != nullptr) SetName(far->GetName());
    if (owner_ != nullptr) {
      // The used spare leaves a fresh one behind. Without a duplicate, for example when the chain
      // does not end in an InterfaceObject, the module simply gets no new plug.
      if (std::unique_ptr<IPlug> duplicate = CreateDuplicate()) {
        IPlug* added = owner_->AddPlugAndNotify(std::move(duplicate));
        added->Initialise(false);
      }
    }
  }
  // An SDK2 plug outside the GUI sends both notices. They go out after the wire is listed, since
  // the walks follow that list.
  if (GetDatatype() == DT_ENUM) {
    if (!IsGuiPlug()) NotifyUpstream(this, kPlugEnumListChanged);
    if (IsSdk2Pin()) NotifyDownstream(this, kPlugEnumListChanged);
  }
  first_->OnLineAdded(*this, line);
}

// After a load the last layer is matched by id with the pins of the module type, so the plug
// follows the registered description rather than the stored copy. The layers are initialised
// afterwards and therefore see the final chain. ReplaceDescription may delete `stored`, which must
// not be used after it.
void CPlug4::Initialise(bool loaded) {
  Module_Info* type = owner_ != nullptr ? owner_->GetModuleInfo() : nullptr;
  if (loaded && type != nullptr) {
    IPlugDescriptionDecorator* stored = LastLayer();
    const InterfaceObject* current = nullptr;
    // GUI pins have their own table here, searched by the stored id; the ordinary pins, searched
    // by the plug's id, are the fallback.
    if (IsGuiPlug() && !IsSdk2Pin() && stored->IsGuiPlug(*this)) {
      current = type->FindGuiPin(stored->GetId(*this));
      if (current == nullptr) current = type->FindPin(GetId());
    } else {
      current = type->FindPin(stored->GetId(*this));
    }
    // Found: the registry's description, which lives as long as the process, replaces the
    // stored one; not found: the stored one stays.
    if (current != nullptr) ReplaceDescription(const_cast<InterfaceObject*>(current));
  }
  first_->Initialise(*this, loaded);
  // A host-connected plug's host control is made once the whole design is loaded
  // (LoadDesignTree), when the patch memory exists.
}

void CPlug4::OnLineRemoved() {
  // Kept in a local because RemovePlug destroys this plug and its owner_ field while the parent
  // still has to be told.
  CUG* owner = owner_;
  if (owner == nullptr) return;
  owner->OnLineRemoved(this);
  if (IsDisposable()) {
    owner->RemovePlug(this);  // deletes this plug: nothing of it is touched afterwards
    if (CDocOb* parent = owner->GetParent()) parent->Notify(kDocObChildChanged, owner);
  }
}

// Iterates over a copy, since a receiver may change the list. The copy holds plain pointers, so a
// receiver must not delete a wire that is still to be told.
void CPlug4::NotifyLines(int code, void* data) {
  const std::vector<CLine2*> lines = lines_.items();
  for (CLine2* line : lines) line->Notify(code, data);
}

// Climbs from inputs along every wire, unlike FindEnd, and stops at the outputs, whose modules get
// the event. `plug` stays the one that started the notice. Called on an output, it tells that
// plug's own module at once.
void CPlug4::NotifyUpstream(IPlug* plug, int code) {
  PlugWalkGuard guard;
  if (!guard.ok()) return;
  if (GetDirection() == DR_OUT) {
    if (owner_ != nullptr) owner_->OnPlugEvent(this, plug, code);
    return;
  }
  const std::vector<CLine2*> lines = lines_.items();
  for (CLine2* line : lines) {
    IPlug* from = line->GetFrom();
    if (from != nullptr && from != this) from->NotifyUpstream(plug, code);
  }
}

// Mirror of NotifyUpstream: outputs pass the notice along their wires, and each input reached
// tells its module.
void CPlug4::NotifyDownstream(IPlug* plug, int code) {
  PlugWalkGuard guard;
  if (!guard.ok()) return;
  if (GetDirection() == DR_IN) {
    if (owner_ != nullptr) owner_->OnPlugEvent(this, plug, code);
    return;
  }
  const std::vector<CLine2*> lines = lines_.items();
  for (CLine2* line : lines) {
    IPlug* to = line->GetTo();
    if (to != nullptr && to != this) to->NotifyDownstream(plug, code);
  }
}

// Makes a new plug from the description at the chain's end, without adding it to the module; the
// caller does that. It can also change this plug, which may receive a parameter id of its own.
std::unique_ptr<IPlug> CPlug4::CreateDuplicate() {
  if (owner_ == nullptr) return nullptr;
  auto* description = dynamic_cast<InterfaceObject*>(LastLayer());
  if (description == nullptr) return nullptr;
  std::unique_ptr<IPlug> duplicate = owner_->CreatePlug(description);
  if (duplicate == nullptr) return nullptr;
  if (description->GetFlags() & IO_AUTODUPLICATE) {
    Module_Info* type = owner_->GetModuleInfo();
    if (type != nullptr && type->GetModuleKind() == 2) {
      // The duplicate is not in the module yet, so this is an existing plug: if its id is 4, the
      // new one gets 5.
      IPlug* last = owner_->GetPlug(owner_->GetPlugCount() - 1);
      if (last != nullptr) duplicate->SetId(last->GetId() + 1);
    } else if (type != nullptr && (description->GetFlags() & IO_OLD_STYLE_SDK) &&
               description->GetDirection() == DR_OUT &&
               (description->GetFlags() & (IO_PATCH_STORE | IO_PARAMETER_SCREEN)) &&
               type->FindParameter(description->GetParameterId()) != nullptr) {
      // This plug has just stopped being spare: it takes the next free parameter id. Making its
      // patch parameter waits for the patch manager.
      int highest = -1;
      // Parameter ids 0, 3 and -1 give a highest of 3, so this plug gets 4. With none above -1 it
      // gets 0.
      for (int i = 0; i < owner_->GetPlugCount(); ++i) {
        highest = std::max(highest, owner_->GetPlug(i)->GetParameterId());
      }
      // The id goes to the first SDK2 layer of this plug, not of the duplicate; the search ends at
      // the complete description.
      for (IPlugDescriptionDecorator* layer = first_; layer != nullptr; layer = layer->GetNext()) {
        if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(layer)) {
          sdk2->SetOwnParameterId(highest + 1);
          break;
        }
        if (layer->IsCompleteDescription()) break;
      }
    }
  }
  return duplicate;
}

// Keeps the chain in rising priority: adding 20 to 10, 30 passes 10 and stops before 30. On a tie
// the new layer goes behind an equal head but in front of an equal layer further on. The plug owns
// the layer, and the answered pointer is valid until it is removed.
IPlugDescriptionDecorator* CPlug4::AddDecorator(std::unique_ptr<IPlugDescriptionDecorator> layer) {
  if (layer == nullptr) return nullptr;
  IPlugDescriptionDecorator* added = layer.get();
  const int priority = added->GetPriority();
  if (first_ == nullptr || first_->GetPriority() > priority) {
    added->SetNext(first_);
    first_ = added;
  } else {
    IPlugDescriptionDecorator* after = first_;
    while (after->GetNext() != nullptr && after->GetNext()->GetPriority() < priority) {
      after = after->GetNext();
    }
    added->SetNext(after->GetNext());
    after->SetNext(added);
  }
  owned_layers_.push_back(std::move(layer));
  return added;
}

// A layer without a successor is the chain's end and is kept, as the plug needs a description.
// Others are unlinked first and deleted after that if the plug owns them, so the caller's pointer
// is then dead.
void CPlug4::RemoveDecorator(IPlugDescriptionDecorator* layer) {
  if (layer == nullptr || layer->GetNext() == nullptr) return;  // the end stays
  IPlugDescriptionDecorator* previous = nullptr;
  for (IPlugDescriptionDecorator* it = first_; it != nullptr; it = it->GetNext()) {
    if (it == layer) break;
    previous = it;
    if (it->GetNext() == nullptr) return;  // not in this chain
  }
  if (previous == nullptr) {
    if (first_ != layer) return;
    first_ = layer->GetNext();
  } else {
    previous->SetNext(layer->GetNext());
  }
  auto it = std::find_if(owned_layers_.begin(), owned_layers_.end(),
                         [layer](const auto& owned) { return owned.get() == layer; });
  if (it != owned_layers_.end()) owned_layers_.erase(it);
}

IPlugDescriptionDecorator* CPlug4::AddNewLayer(PlugLayerKind kind) {
  return AddDecorator(MakePlugLayer(kind, -1));
}

const wv::ClassRecord& CPlugSdk2Dynamic::RuntimeClass() {
  static const wv::ClassRecord record{"CPlugSdk2Dynamic", 1, false, &CPlug4::RuntimeClass(),
                                      &plug_cpp::Make<CPlugSdk2Dynamic>};
  return record;
}

// CPlugIO4

CPlugIO4::~CPlugIO4() {
  // An untrusted partner pointer is not followed. The partner's link is cleared only if it leads
  // back here, so a pairing it has with another plug survives.
  if (links_trusted_ && io_partner_ != nullptr) {
    if (io_partner_->io_partner_ == this) io_partner_->io_partner_ = nullptr;
    io_partner_ = nullptr;
  }
}

const wv::ClassRecord& CPlugIO4::RuntimeClass() {
  static const wv::ClassRecord record{"CPlugIO4", 1, false, &CPlug4::RuntimeClass(),
                                      &plug_cpp::Make<CPlugIO4>};
  return record;
}

void CPlugIO4::Serialize(wv::Archive& archive) {
  CPlug4::Serialize(archive);
  // Held in locals until both are checked, then copied to the members.
  const int direction = archive.ReadU16();
  const int datatype = archive.ReadU16();
  // Refused before anything indexes a table by them.
  if (direction != DR_IN && direction != DR_OUT) archive.Fail(wv::kArchiveGeneric);
  if (!IsKnownDatatype(datatype)) archive.Fail(wv::kArchiveGeneric);
  direction_ = direction;
  datatype_ = datatype;
  // Taken as stored, without checking that the partner points back; links_trusted_ is still false,
  // so the destructor leaves it alone.
  io_partner_ = static_cast<CPlugIO4*>(archive.ReadObjectOf<CPlugIO4>());
}

// Both sides of the boundary must be unwired. A held plug is not spare even without wires.
bool CPlugIO4::IsSpare() {
  if (!lines_.empty() || held_) return false;
  return io_partner_ == nullptr || io_partner_->GetLineCount() == 0;
}

// Marks both sides, because IsSpare looks only at its own flag.
void CPlugIO4::Hold() {
  held_ = true;
  if (io_partner_ != nullptr) io_partner_->held_ = true;
}

// An io plug has no kind of its own and takes it from the first destination on its side, or else
// on its partner's side. Unwired on both, it answers false. The destination can be another io
// plug, hence the guard.
bool CPlugIO4::IsGuiPlug() {
  PlugWalkGuard guard;
  if (!guard.ok()) return false;
  {
    it_plug_destinations it(this);
    it.First();
    if (!it.IsDone()) return it.CurrentItem()->IsGuiPlug();
  }
  if (io_partner_ != nullptr) {
    it_plug_destinations it(io_partner_);
    it.First();
    if (!it.IsDone()) return it.CurrentItem()->IsGuiPlug();
  }
  return false;
}

bool CPlugIO4::IsUnboundIoPlug() { return io_partner_ == nullptr || !io_partner_->HasActiveLine(); }

std::u16string CPlugIO4::GetFileExtension() {
  PlugWalkGuard guard;
  if (!guard.ok()) return {};
  // GUI plugs take the answer from the output end of the connection, others from the input end.
  // GetEnumList chooses the same way.
  IPlug* end = FindEnd(IsGuiPlug() ? DR_OUT : DR_IN);
  return end != nullptr && end != this ? end->GetFileExtension() : std::u16string();
}

std::u16string CPlugIO4::GetEnumList() {
  PlugWalkGuard guard;
  if (!guard.ok()) return {};
  IPlug* end = FindEnd(IsGuiPlug() ? DR_OUT : DR_IN);
  return end != nullptr && end != this ? end->GetEnumList() : std::u16string();
}

// The range comes from the text of the input end; a fixed range stands in when no such end is
// found.
PinRange CPlugIO4::GetRange() {
  PlugWalkGuard guard;
  IPlug* end = guard.ok() ? FindEnd(DR_IN) : nullptr;
  if (end == nullptr || end == this) return PinRange{{10.0, 0.0, 10.0, 0.0}};
  PinRange range;
  ParsePinRange(range, end->GetEnumList());
  return range;
}

void CPlugIO4::SetName(const std::u16string& text) {
  PlugWalkGuard guard;
  if (!guard.ok()) return;
  CPlug4::SetName(text);
  // This plug's name is set first, so when the partner calls back it finds equal names and the
  // exchange stops.
  if (io_partner_ != nullptr && io_partner_->GetName() != text) io_partner_->SetName(text);
}

// Pairs a plug of the io module with one of the container, or the other way round, using the other
// side's spare. A spare that already has a partner is refused, so an existing pair is not broken.
// True also when a partner was there before.
bool CPlugIO4::MakePartner() {
  if (io_partner_ != nullptr) return true;
  if (owner_ == nullptr) return false;
  CUG* other = nullptr;
  if (owner_->GetModuleTypeFlags() & CF_IO_MOD) {
    other = dynamic_cast<CUG*>(owner_->GetParent());
  } else {
    other = owner_->GetIoModule(true);
  }
  if (other == nullptr || other == owner_) return false;
  CPlugIO4* spare = other->FindSpareIoPlug();
  if (spare == nullptr || spare == this || spare->io_partner_ != nullptr) return false;
  io_partner_ = spare;
  spare->io_partner_ = this;
  return true;
}

void CPlugIO4::AddLine(CLine2* line) {
  if (line == nullptr) return;
  // Read before MakePartner and the wire change the state; both halves of the spare handling
  // depend on it.
  const bool was_spare = IsSpare();
  if (was_spare) {
    MakePartner();
    if (IPlug* far = FarEnd(line)) {
      datatype_ = far->GetDatatype();
      if (io_partner_ != nullptr) io_partner_->datatype_ = datatype_;
      // This side takes the opposite direction of the far plug and the partner takes the same one:
      // a far output makes this an input and the partner an output.
      if (far->GetDirection() == DR_OUT) {
        direction_ = DR_IN;
        if (io_partner_ != nullptr) io_partner_->direction_ = DR_OUT;
      } else {
        direction_ = DR_OUT;
        if (io_partner_ != nullptr) {
          io_partner_->direction_ = DR_IN;
          // The partner becomes an input first, because SetValueText ignores a plain output.
          io_partner_->SetValueText(far->GetDefaultValue());
        }
      }
      SetName(far->GetName());
    }
  }
  // Runs after type and direction are settled, since it uses them for defaults and enum notices.
  // The plug still counts as spare at its start, so it makes the successor on this side.
  CPlug4::AddLine(line);
  // The partner received no wire, so the successor on its side has to be made here.
  if (was_spare && io_partner_ != nullptr) {
    CPlugIO4* partner = io_partner_;
    if (CUG* partner_owner = partner->GetOwner()) {
      if (std::unique_ptr<IPlug> duplicate = partner->CreateDuplicate()) {
        partner_owner->AddPlugAndNotify(std::move(duplicate))->Initialise(false);
      }
    }
    partner->SetName(GetName());
  }
}

void CPlugIO4::OnRemove() {
  CPlugIO4* partner = io_partner_;
  if (partner != nullptr) {
    // The pair is cut in both directions before the partner goes, so its removal finds no way back
    // to this plug.
    io_partner_ = nullptr;
    partner->io_partner_ = nullptr;
    if (CUG* module = partner->GetOwner()) {
      module->RemovePlug(partner);
      if (CDocOb* parent = module->GetParent()) parent->Notify(kDocObChildChanged, module);
    }
  }
  CPlug4::OnRemove();
}

// An output of this kind is fed from across the boundary, so the notice moves to the partner, an
// input whose wires lead further up. Without a partner it ends here.
void CPlugIO4::NotifyUpstream(IPlug* plug, int code) {
  PlugWalkGuard guard;
  if (!guard.ok()) return;
  if (direction_ == DR_OUT) {
    if (io_partner_ != nullptr) io_partner_->NotifyUpstream(plug, code);
    return;
  }
  CPlug4::NotifyUpstream(plug, code);
}

// The same crossing the other way: an input hands the notice to its partner, whose wires lead
// further down.
void CPlugIO4::NotifyDownstream(IPlug* plug, int code) {
  PlugWalkGuard guard;
  if (!guard.ok()) return;
  if (direction_ == DR_IN) {
    if (io_partner_ != nullptr) io_partner_->NotifyDownstream(plug, code);
    return;
  }
  CPlug4::NotifyDownstream(plug, code);
}

// Having the wanted direction does not make an io plug an end. Asked for DR_IN, an io input passes
// to its partner, an io output, which follows its first wire to the real input inside. A missing
// partner or wire gives null.
IPlug* CPlugIO4::FindEnd(int direction) {
  PlugWalkGuard guard;
  if (!guard.ok()) return nullptr;
  if (direction == direction_) {
    return io_partner_ != nullptr ? io_partner_->FindEnd(direction) : nullptr;
  }
  IPlug* far = GetConnectedPlug();
  return far != nullptr ? far->FindEnd(direction) : nullptr;
}

// The value is held at the output end; a plug that is not a GUI plug answers null without
// searching.
generic_feature* CPlugIO4::GetGuiValue() {
  PlugWalkGuard guard;
  if (!guard.ok() || !IsGuiPlug()) return nullptr;
  IPlug* end = FindEnd(DR_OUT);
  return end != nullptr && end != this ? end->GetGuiValue() : nullptr;
}

// CPlug2

const wv::ClassRecord& CPlug2::RuntimeClass() {
  static const wv::ClassRecord record{"CPlug2", 2, true, nullptr, &plug_cpp::Make<CPlug2>};
  return record;
}

void CPlug2::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  links_trusted_ = false;
  position_ = archive.ReadI16();
  value_text_ = archive.ReadString();
  // Files below version 36 have no wire list at this place, so reading one would consume the data
  // that follows.
  if (get_file_version() >= 36) ReadLines(archive);
}

// Looked up on each call from the module type by position, so nothing is owned here. No owner, a
// negative position or an unknown pin gives the empty description, and callers need no null test.
const InterfaceObject& CPlug2::GetDescription() {
  Module_Info* type = owner_ != nullptr ? owner_->GetModuleInfo() : nullptr;
  if (type == nullptr || position_ < 0) return InterfaceObject::Empty();
  const InterfaceObject* pin = type->GetPinByPosition(position_);
  return pin != nullptr ? *pin : InterfaceObject::Empty();
}

PinRange CPlug2::GetRange() {
  PinRange range;
  ParsePinRange(range, GetDescription().GetMetadataRef());
  return range;
}
