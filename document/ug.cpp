/*
 * Builds a design module from its module type or from an archive, keeps its plugs and title in
 * step with the document, and makes its run-time counterpart. The plug list is the state that most
 * methods share: lookups, value changes and teardown go through it, and calls into a plug may
 * alter it, so several loops work on a copy or look the plug up again. A module read by Serialize
 * keeps its links untrusted until SetLinksTrusted is called, and the destructor picks its path by
 * that flag. BuildDsp hands the run-time module to the target, sets it up, and then joins boundary
 * pins, which are found by their position among the plugs.
 */
#include "document/ug.h"

#include <algorithm>

#include "document/design_views.h"
#include "document/file_version.h"
#include "document/iterators.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/plug_layers.h"
#include "engine/conversions.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "platform/archive/archive.h"

namespace ug_cpp {
namespace {

// Takes a plug read from the archive; one that another module already took is refused.
std::unique_ptr<IPlug> TakePlug(wv::Archive& archive, IPlug* plug) {
  // The code after each Fail relies on it not returning: the next line already dereferences the
  // plug.
  if (plug == nullptr) archive.Fail(wv::kArchiveBadClass);
  std::unique_ptr<wv::Serializable> owned = archive.TakeObject(plug->AsSerializable());
  if (owned == nullptr) archive.Fail(wv::kArchiveBadIndex);
  // Both pointers denote one object. Without the release it would be destroyed here and the
  // returned pointer would dangle.
  owned.release();
  return std::unique_ptr<IPlug>(plug);
}

}  // namespace
}  // namespace ug_cpp

CUG::CUG() = default;

CUG::CUG(Module_Info* type) {
  SetModuleInfo(type);
  if (type != nullptr) {
    const std::u16string name = type->GetName();
    title_.SetValueSilent(name);
    title_pin_.SetValueSilent(name);
    CreatePlugs();
  }
}

// The derived part is already gone here, so virtual calls such as RemovePlug run CUG's own
// versions. On the trusted path plugs leave from the back, where GetPlugIndex finds them at its
// first step.
CUG::~CUG() {
  // A derived class may have pointed the run-time module at a link of its own, so the pointer is
  // cleared only when it still refers to this object's link.
  if (dsp_object_ != nullptr && dsp_object_->designObject == &design_link_) {
    dsp_object_->designObject = nullptr;
  }
  NotifyRelease(kDocObGoingAway);
  if (!links_trusted_) {
    // Read from a design that was never checked: the plugs go without following any link.
    plugs_.clear();
    return;
  }
  while (!plugs_.empty()) RemovePlug(plugs_.back().get());
  if (GetParent() != nullptr) {
    if (IModuleProgramMemory* memory = GetProgramMemory()) memory->RemoveModuleParameters(this);
  }
}

// The record is built on the first call and lives until the program ends. The base is given as a
// function address, so building this record does not need the base's record first.
const wv::ClassRecord& CUG::RuntimeClass() {
  static const wv::ClassRecord record{"CUG", 1, false, &CDocOb::RuntimeClass(),
                                      &MakeDesignObject<CUG>};
  return record;
}

void CUG::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  // Cleared before anything is read, so a load that stops halfway leaves an object whose
  // destructor follows no links.
  links_trusted_ = false;
  const int version = get_file_version();
  if (version > 36) CDocOb::Serialize(archive);
  if (version > 110000) {
    const std::int32_t count = archive.ReadInt();
    // Refused before the cast below: -1 would turn into 18446744073709551615.
    if (count < 0) archive.Fail(wv::kArchiveGeneric);
    archive.CheckCount(static_cast<std::uint64_t>(count), 2);
    for (std::int32_t i = 0; i < count; ++i) {
      plugs_.push_back(ug_cpp::TakePlug(archive, ReadPlugReference(archive)));
    }
  } else {
    // Old designs: an object list of CPlug2.
    const std::uint32_t count = archive.ReadCount();
    archive.CheckCount(count, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      plugs_.push_back(ug_cpp::TakePlug(archive, archive.ReadObjectOf<CPlug2>()));
    }
  }
  const std::u16string title = archive.ReadString();
  title_.SetValueSilent(title);
  title_pin_.SetValueSilent(title);
  // Plugs were appended directly and not through AddPlug, so the owner is set here and the stored
  // order stays until ResortPlugs runs.
  for (auto& plug : plugs_) plug->SetOwner(this);
  excluded_ = archive.ReadU16() != 0;
  if (version > 36) structure_rect_ = ReadViewRect(archive);
}

// Switches the destructor to the path that takes each plug out through RemovePlug. Plugs not
// derived from CPlugBase are passed over.
void CUG::SetLinksTrusted() {
  links_trusted_ = true;
  for (auto& plug : plugs_) {
    if (auto* base = dynamic_cast<CPlugBase*>(plug.get())) base->SetLinksTrusted();
  }
}

void CUG::CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (IDesignViews* views = GetDesignViews()) views->CreateTitleVisual(*this, view, pin_owners);
}

void CUG::CreateGuiPins(CVisualOb* view_object, CVisualOb* panel_object,
                        std::map<int, HasGuiPins*>* pin_owners) {
  if (IDesignViews* views = GetDesignViews()) {
    views->CreateGuiPins(*this, view_object, panel_object, pin_owners);
  }
}

// Without a module type the result is 0, so every flag test fails and BuildDsp skips the note
// source and boundary steps.
int CUG::GetModuleTypeFlags() const {
  Module_Info* type = GetModuleInfo();
  return type != nullptr ? type->GetFlags() : 0;
}

void CUG::Initialise(bool loaded) {
  CDocOb::Initialise(loaded);
  // The patch parameters of the module type's parameter records, in record order.
  if (Module_Info* type = GetModuleInfo()) {
    if (IModuleProgramMemory* memory = GetProgramMemory()) {
      // Positions run from 0 without gaps; the first null record ends the list.
      for (int n = 0;; ++n) {
        const parameter_description* record = type->GetParameterByPosition(n);
        if (record == nullptr) break;
        memory->CreateModuleParameter(this, *record);
      }
    }
  }
  // The walk uses a copy of the pointers because initialising one plug may add or remove others,
  // which would invalidate an iterator over plugs_. Plugs added meanwhile are not in the copy.
  const std::vector<IPlug*> plugs = [this] {
    std::vector<IPlug*> list;
    for (auto& plug : plugs_) list.push_back(plug.get());
    return list;
  }();
  for (IPlug* plug : plugs) {
    // GetPlugIndex compares addresses only, so a plug that has gone is skipped without being
    // touched.
    if (GetPlugIndex(plug) >= 0) plug->Initialise(loaded);
  }
}

void CUG::Delete() {
  // Every plug drops its wires, from the last; a removal that changes the list restarts the walk.
  for (;;) {
    bool changed = false;
    for (std::size_t i = plugs_.size(); i-- > 0;) {
      const std::size_t before = plugs_.size();
      plugs_[i]->RemoveAllLines();
      // After a change in size the index may no longer name the next plug, or any plug at all. The
      // outer loop ends once a whole pass leaves the size alone, so plugs already stripped of
      // wires can be visited again.
      if (plugs_.size() != before) {
        changed = true;
        break;
      }
    }
    if (!changed) break;
  }
  // The base part runs last, when the wires have been dropped.
  CDocOb::Delete();
}

ViewRect CUG::GetRect(int view_kind) {
  return view_kind == VIEW_STRUCTURE ? structure_rect_ : ViewRect{};
}

void CUG::SetRect(int view_kind, const ViewRect& rect) {
  // An unchanged rectangle returns early, so observers hear of real changes only. Other view kinds
  // are ignored here; classes with a panel handle theirs through SetRectWithPanel.
  if (view_kind != VIEW_STRUCTURE || rect == structure_rect_) return;
  structure_rect_ = rect;
  // The view kind itself travels in the pointer argument. Observers must cast it back to an
  // integer and never dereference it.
  Notify(kDocObRectChanged, reinterpret_cast<void*>(std::intptr_t{VIEW_STRUCTURE}));
}

void CUG::SetTitle(const std::u16string& title) {
  title_.SetValue(title, nullptr);
  title_pin_.SetValue(title, nullptr);
  SetModified();
}

bool CUG::GetFeatureInfo(int index, FeatureInfo* info) {
  // The title is the one feature a plain module offers, so index 0 is the only one answered.
  if (index != 0 || info == nullptr) return false;
  info->name = u"Short Name";
  info->datatype = DT_TEXT;
  info->default_text.clear();
  // Points at the member itself, so it is valid only as long as this module lives.
  info->feature = &title_;
  info->flags = 256;
  return true;
}

void CUG::OnFeatureChanged(generic_feature* feature) {
  if (feature != &title_) return;
  SetModified();
  // Observers get the address of this local copy, which is good only during the Notify call.
  std::u16string title = title_.GetValue();
  title_pin_.SetValue(title, nullptr);
  Notify(kDocObTitleChanged, &title);
  if (CDocOb* parent = GetParent()) parent->NotifyCopy(kDocObChildChanged, this);
}

void CUG::OnMessage(int message_id, my_input_stream& payload) {
  if (message_id == kMsgRefresh) {
    // Cleared before Refresh, so a request raised while Refresh runs sets the flag again and is
    // not wiped out afterwards. The run-time module reaches the same flag through
    // DesignLink::RefreshPending.
    refresh_pending_ = false;
    Refresh();
  } else if (message_id == kMsgProgram) {
    // Starts outside the valid range, so a program that was not read cannot pass for program 0.
    std::int32_t program = -1;
    payload >> program;
    std::optional<std::uint32_t> stamp;
    // The stamp is optional: a payload of 4 bytes gives a program and no stamp, one of 8 gives
    // both. An absent stamp stays distinct from a stamp of 0.
    if (!payload.Failed() && payload.Remaining() >= 4) {
      std::uint32_t read = 0;
      payload >> read;
      stamp = read;
    }
    // Only a program that exists is selected.
    if (!payload.Failed() && program >= 0 && program < 128) OnProgramMessage(program, stamp);
  }
}

// Plugs

void CUG::CreatePlugs() {
  Module_Info* type = GetModuleInfo();
  if (type == nullptr) return;
  // GUI pins are offered first, but AddPlug places each plug by ComparePlugOrder, so this order
  // decides only between plugs that compare equal.
  for (const auto& [id, pin] : type->gui_pins()) AddPlug(CreatePlug(pin.get()));
  for (const auto& [id, pin] : type->dsp_pins()) AddPlug(CreatePlug(pin.get()));
}

std::unique_ptr<IPlug> CUG::CreatePlug(const InterfaceObject* description) {
  auto* shared = const_cast<InterfaceObject*>(description);  // the registry's, read only
  std::unique_ptr<CPlug4> plug;
  // A null description is not refused; it takes the CPlug4 branch.
  if (description != nullptr && (description->GetFlags() & IO_IO_PIN)) {
    plug = std::make_unique<CPlugIO4>(this, shared);
  } else {
    plug = std::make_unique<CPlug4>(this, shared);
  }
  if (plug->IsSdk2Pin()) plug->AddDecorator(std::make_unique<Plug_decorator_sdk2>());
  return plug;
}

IPlug* CUG::AddPlug(std::unique_ptr<IPlug> plug) {
  if (plug == nullptr) return nullptr;
  IPlug* added = plug.get();
  added->SetOwner(this);
  // A plug that sorts after the last one is appended after a single comparison. Otherwise it goes
  // before the first plug it precedes, and so behind its equals: with sort ranks 1, 2, 2, 4, a new
  // 2 lands just before the 4. With no such plug, find_if returns the end and the insert appends.
  if (!plugs_.empty() && !ComparePlugOrder(plugs_.back().get(), added)) {
    auto it = std::find_if(plugs_.begin(), plugs_.end(),
                           [added](const auto& p) { return ComparePlugOrder(added, p.get()); });
    plugs_.insert(it, std::move(plug));
  } else {
    plugs_.push_back(std::move(plug));
  }
  return added;
}

IPlug* CUG::AddPlugAndNotify(std::unique_ptr<IPlug> plug) {
  IPlug* added = AddPlug(std::move(plug));
  NotifyParent(kDocObChildChanged);
  return added;
}

void CUG::NotifyParent(int code) {
  if (CDocOb* parent = GetParent()) parent->Notify(code, this);
}

// Empties the list and adds the plugs again one by one. Only the owning pointers move, so IPlug
// pointers held elsewhere stay valid, and equal plugs keep their relative order.
void CUG::ResortPlugs() {
  std::vector<std::unique_ptr<IPlug>> plugs;
  plugs.swap(plugs_);
  for (auto& plug : plugs) AddPlug(std::move(plug));
}

IPlug* CUG::GetPlug(int index) const {
  if (index < 0 || index >= static_cast<int>(plugs_.size())) return nullptr;
  return plugs_[static_cast<std::size_t>(index)].get();
}

IPlug* CUG::FindPlugByName(std::u16string_view name) const {
  for (auto& plug : plugs_) {
    if (plug->GetName() == name) return plug.get();
  }
  return nullptr;
}

IPlug* CUG::FindPlugById(int id) const {
  for (auto& plug : plugs_) {
    if (plug->GetId() == id) return plug.get();
  }
  return nullptr;
}

// Here n counts matching plugs, not positions. The decrement runs only when direction and datatype
// both match: for n = 1 and the plugs out, in, out of one datatype, asking for outputs returns the
// third.
IPlug* CUG::FindPlug(int direction, int datatype, int n) const {
  for (auto& plug : plugs_) {
    if (plug->GetDirection() == direction && plug->GetDatatype() == datatype && n-- == 0) {
      return plug.get();
    }
  }
  return nullptr;
}

// The run-time module's question for the list of one of its design pins (a "Voltage To List"
// reads what its output is wired to).
std::u16string CUG::DesignLink::GetPinEnumList(int direction, int datatype, int index) const {
  // The index counts among plugs of the same direction and datatype; it is not a position in the
  // whole list.
  IPlug* plug = owner_.FindPlug(direction, datatype, index);
  return plug != nullptr ? plug->GetEnumList() : std::u16string();
}

// Compares addresses and never dereferences the argument, so callers may use it to ask whether a
// plug they noted earlier is still here. The result holds only until the list changes.
int CUG::GetPlugIndex(const IPlug* plug) const {
  // From the end: a module going away removes its plugs last first.
  for (std::size_t i = plugs_.size(); i-- > 0;) {
    if (plugs_[i].get() == plug) return static_cast<int>(i);
  }
  return -1;
}

CPlugIO4* CUG::FindSpareIoPlug() const {
  for (std::size_t i = plugs_.size(); i-- > 0;) {
    // The search stops at the last spare plug, so the result is null if that one is not a
    // CPlugIO4.
    if (plugs_[i]->IsSpare()) return dynamic_cast<CPlugIO4*>(plugs_[i].get());
  }
  return nullptr;
}

// Turns a design plug into the position of its run-time pin by counting only plugs that have one.
// Spare plugs and GUI plugs that are not GUI parameters are left out and give -1. For a plain
// plug, a GUI plug, a GUI parameter and another plain plug the results are 0, -1, 1 and 2. The
// count must agree with the run-time module's pin order, since GetDspPlug uses it as an index.
int CUG::GetDspPlugIndex(IPlug* plug) const {
  int index = 0;
  for (auto& p : plugs_) {
    if (p->IsSpare() || (p->IsGuiPlug() && !p->IsGuiParameter())) {
      if (p.get() == plug) return -1;
      continue;
    }
    if (p.get() == plug) return index;
    ++index;
  }
  return -1;
}

// Null is a normal answer, both before the run-time module exists and for plugs without a run-time
// pin, so callers must test for it.
UPlug* CUG::GetDspPlug(IPlug* plug) const {
  if (dsp_object_ == nullptr) return nullptr;
  const int index = GetDspPlugIndex(plug);
  return index >= 0 ? dsp_object_->GetPlug(index) : nullptr;
}

// Counts GUI parameters alone, so the number differs from GetDspPlugIndex: a GUI parameter that is
// third in the list but the first of its kind gives 0.
int CUG::GetGuiParameterIndex(IPlug* plug) const {
  int index = 0;
  for (auto& p : plugs_) {
    if (!(p->IsParameter() && p->IsGuiPlug())) continue;
    if (p.get() == plug) return index;
    ++index;
  }
  return -1;
}

int CUG::CountAudioPlugs(int direction) const {
  int count = 0;
  for (auto& p : plugs_) {
    if (p->GetDirection() == direction && !p->IsSpare() && p->GetDatatype() == DT_AUDIO) ++count;
  }
  return count;
}

IPlug* CUG::FindMidiInputPlug() const {
  for (auto& p : plugs_) {
    if (p->GetDirection() == DR_IN && !p->IsSpare() && p->GetDatatype() == DT_MIDI) return p.get();
  }
  return nullptr;
}

IPlug* CUG::FindMidiOutputPlug() const {
  for (auto& p : plugs_) {
    if (p->GetDirection() == DR_OUT && !p->IsSpare() && p->GetDatatype() == DT_MIDI) {
      return p.get();
    }
  }
  return nullptr;
}

// An automatic list is made of the names of the auto-duplicating plugs that have wires, in plug
// order: wired plugs A and B give "A,B". Other plugs get the default list back unchanged.
std::u16string CUG::GetPlugEnumList(IPlug* plug, const std::u16string& default_list) {
  if (plug == nullptr || !plug->IsAutoEnum()) return default_list;
  std::u16string list;
  for (auto& p : plugs_) {
    if (!p->IsAutoDuplicate() || p->GetLineCount() == 0) continue;
    if (!list.empty()) list += u",";
    list += p->GetName();
  }
  return list.empty() ? u"<none>" : list;
}

void CUG::RefreshAutoEnumPlugs() {
  // The plugs with an automatic list are picked first (asking tells no one); each is checked to
  // be still here before it is told, since telling one may remove others. Picking first keeps
  // this linear in the plugs, and taking a module of many plugs apart quadratic, not cubic.
  std::vector<IPlug*> plugs;
  for (auto& p : plugs_) {
    if (p->IsAutoEnum()) plugs.push_back(p.get());
  }
  for (IPlug* plug : plugs) {
    if (GetPlugIndex(plug) < 0) continue;
    // A run-time plug passes the news to what feeds it, with itself as the source whose list is to
    // be read. A GUI plug gets the list written into its value's metadata, and only if that value
    // is a short with enum metadata; the cast gives null otherwise.
    if (!plug->IsGuiPlug()) {
      plug->NotifyUpstream(plug, kPlugEnumListChanged);
    } else if (plug->IsSdk2Pin()) {
      if (auto* value = dynamic_cast<variable_base<short, MetaData_enum>*>(plug->GetGuiValue())) {
        value->GetMetaData()->SetEnumList(plug->GetEnumList());
      }
    }
  }
}

void CUG::RemovePlug(IPlug* plug) {
  const int index = GetPlugIndex(plug);
  if (index < 0) return;
  // The plug is still in the list while OnRemove runs, so code called from it can find the plug by
  // index.
  plug->OnRemove();
  // OnRemove may have changed the list (an I/O plug's partner on this module).
  const int now = GetPlugIndex(plug);
  if (now < 0) return;
  // Ownership moves out before the erase, so the plug's destructor runs when the list no longer
  // holds an entry for it.
  std::unique_ptr<IPlug> owned = std::move(plugs_[static_cast<std::size_t>(now)]);
  plugs_.erase(plugs_.begin() + now);
  // Destroyed before the automatic lists are refreshed, so they are rebuilt without this plug.
  owned.reset();
  RefreshAutoEnumPlugs();
}

void CUG::OnPlugsChanged(int) {
  NotifyParent(kDocObChildChanged);
  RefreshAutoEnumPlugs();
}

void CUG::OnPlugValueChanged(IPlug* plug) {
  if (dsp_object_ == nullptr || plug == nullptr || plug->IsGuiPlug()) return;
  // The design value counts at run time only where no active wire supplies one. A connected input
  // is therefore left alone, while an editable output is always passed on.
  const bool unconnected_input = plug->GetDirection() == DR_IN && !plug->HasActiveLine();
  if (!plug->IsEditableOutput() && !unconnected_input) return;
  if (UPlug* dsp_plug = GetDspPlug(plug)) dsp_plug->SetDefault(plug->GetDefaultValue());
}

void CUG::OnPlugEvent(IPlug* plug, IPlug* source, int code) {
  if (code == kPlugGuiWireRemoved && plug != nullptr && plug->IsGuiPlug()) {
    plug->OnDisconnected();
  }
  // The new list comes from the source plug but is put on the module's first parameter, whichever
  // plug received the event.
  if (code == kPlugEnumListChanged && plug != nullptr && source != nullptr &&
      plug->AutoConfiguresParameter()) {
    IModuleProgramMemory* memory = GetProgramMemory();
    IGuiHostParameter* parameter = GetFirstParameter();
    if (memory != nullptr && parameter != nullptr) {
      memory->SetParameterEnumList(parameter, source->GetEnumList());
    }
  }
}

IGuiHostParameter* CUG::GetFirstParameter() {
  IModuleProgramMemory* memory = GetProgramMemory();
  if (memory == nullptr) return nullptr;
  for (auto& plug : plugs_) {
    // The first parameter plug decides: if the program memory has no parameter for it, later plugs
    // are not tried.
    if (plug->IsParameter()) return memory->FindModuleParameter(this, plug->GetParameterId());
  }
  return nullptr;
}

void CUG::ConfigureParameterFromPlug(IPlug* own, IPlug* connected) {
  if (own == nullptr || connected == nullptr) return;
  IModuleProgramMemory* memory = GetProgramMemory();
  IGuiHostParameter* parameter = GetFirstParameter();
  if (memory != nullptr && parameter != nullptr) {
    memory->ConfigureParameterFromPlug(parameter, this, own, connected);
  }
}

void CUG::OnProgramMessage(int program, std::optional<std::uint32_t> stamp) {
  if (IModuleProgramMemory* memory = GetProgramMemory()) {
    memory->FollowRunTimeProgram(program, stamp);
  }
}

void CUG::ForEachDspClone(int code, int value) {
  if (dsp_object_ == nullptr) return;
  it_ug_clones clones(dsp_object_);
  for (clones.First(); !clones.IsDone(); clones.Next())
    clones.CurrentItem()->PostNotify(code, value);
}

bool CUG::IsExcluded() {
  // The parent chain is walked iteratively (a deep tree costs no stack).
  CDocOb* object = this;
  // The depth limit ends the walk even if the parent chain were a loop; reaching it counts as not
  // excluded.
  for (int depth = 0; object != nullptr && depth < 4096; ++depth) {
    // One excluded ancestor excludes everything inside it. Parents that are not modules are
    // stepped over, and the flag is read directly, since calling IsExcluded on each parent would
    // recurse.
    if (auto* module = dynamic_cast<CUG*>(object); module != nullptr && module->excluded_) {
      return true;
    }
    object = object->GetParent();
  }
  return false;
}

// Only the flag changes here. The run-time side takes it into account when CreateDspObject next
// runs.
void CUG::ToggleExcluded() {
  excluded_ = !excluded_;
  bool flag = excluded_;
  Notify(kDocObExcludedChanged, &flag);
  SetModified();
}

// Copies the opposite way to OnFeatureChanged, which carries the title to the pin.
void CUG::TitleFromPin() { title_.SetValueSilent(title_pin_.GetValue()); }

// Titles are collected from this module outwards and joined in reverse. The root, which has no
// parent, is left out: a module "Osc" in a container "Voice" under the root gives "/Voice/Osc",
// and the root itself gives an empty path.
std::u16string CUG::GetPath() {
  std::vector<std::u16string> titles;
  for (CDocOb* object = this; object != nullptr && object->GetParent() != nullptr;
       object = object->GetParent()) {
    titles.push_back(object->GetTitle());
    if (titles.size() > 4096) break;
  }
  std::u16string path;
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) path += u"/" + *it;
  return path;
}

bool CUG::HighlightLinesTo(CUG* module) {
  bool any = false;
  for (auto& p : plugs_) {
    if (p->GetDirection() != DR_OUT) continue;
    // Works on a copy of the wire list, and does not stop at the first match, so each wire that
    // leads to the module is highlighted.
    const std::vector<CLine2*> lines = p->GetLines();
    for (CLine2* line : lines) {
      IPlug* to = line->GetTo();
      if (to != nullptr && to->GetOwner() == module) {
        line->Highlight();
        any = true;
      }
    }
  }
  return any;
}

void CUG::UpdateDspInfoLabel() {
  if (dsp_object_ == nullptr) return;
  // The label goes out through the title notification only; the stored title stays as it is. A
  // polyphonic module without the mark flag, with sort order 12, voice 3 and title "Osc", reads
  // "+12v3 Osc". A negative order shows as "?", and a negative voice number leaves out the voice
  // part with its space.
  std::u16string label;
  if (dsp_object_->flags & UGF_POLYPHONIC) {
    label += (dsp_object_->flags & UGF_POLY_MARK) ? u"*" : u"+";
  }
  const int order = dsp_object_->sortorder;
  label += order < 0 ? std::u16string(u"?") : IntToText(order);
  if (dsp_object_->voiceNumber >= 0) label += u"v" + IntToText(dsp_object_->voiceNumber) + u" ";
  label += GetTitle();
  Notify(kDocObTitleChanged, &label);
}

// Run-time graph

ug_base* CUG::CreateDspObject() {
  // A request left pending by an earlier run-time module must not carry over to the new one.
  refresh_pending_ = false;
  if (IsExcluded()) return nullptr;
  Module_Info* type = GetModuleInfo();
  // The caller owns the result; dsp_object_ merely observes it and has to be reset through
  // ClearDspObject when the run-time module goes.
  dsp_object_ = type != nullptr ? type->CreateDspObject() : nullptr;
  if (dsp_object_ != nullptr) dsp_object_->designObject = &design_link_;
  return dsp_object_;
}

void CUG::BuildDsp(IDspBuildTarget* target, IDspBuildTarget* patch_container) {
  if (target == nullptr) return;
  std::unique_ptr<ug_base> module(CreateDspObject());
  if (module == nullptr) return;
  // The owning pointer is empty after the move below, so the set-up needs this plain one.
  ug_base* m = module.get();
  target->AddModule(std::move(module));
  const int flags = GetModuleTypeFlags();
  if (flags & CF_NOTESOURCE) {
    if (IPlug* reserve = FindPlugByName(u"Polyphony Reserve")) {
      // The plug text is clamped into the engine's range: a reserve of 50 becomes 32, while a
      // polyphony of 0 becomes 1 and one of 200 becomes 128.
      target->SetPolyphonyReserve(
          std::clamp(WStringToInt(reserve->GetDefaultValue()), 0, kMaxPolyphonyReserve));
    }
    if (IPlug* polyphony = FindPlugByName(u"Polyphony")) {
      target->SetPolyphony(
          std::clamp(WStringToInt(polyphony->GetDefaultValue()), 1, kMaxPolyphony));
    }
  }
  target->SetUpFromDesign(m, this, patch_container);
  if (flags & CF_IO_MOD) {
    for (auto& p : plugs_) {
      auto* io = dynamic_cast<CPlugIO4*>(p.get());
      if (io == nullptr || io->IsGuiPlug() || io->GetIoPartner() == nullptr) continue;
      CPlugIO4* partner = io->GetIoPartner();
      UPlug* mine = GetDspPlug(io);
      CUG* other = partner->GetOwner();
      // Null while the module on the other side has no run-time module or pin yet; then nothing is
      // joined in this call. As both directions are set together, one side finding the other is
      // enough.
      UPlug* theirs = other != nullptr ? other->GetDspPlug(partner) : nullptr;
      // The two run-time pins of a boundary pair are each other's partner (this module's pins
      // exist once it is set up), so the container's splice (ug_container::SpliceIoPlugs)
      // wires the modules on both sides straight to each other. They are not made each other's
      // redirect: a redirect is followed to its end when a wire is made, and a pair pointing at
      // each other has none; the wires would stay on the "IO Mod", whose inputs and outputs
      // then read as a loop through it.
      if (mine != nullptr && theirs != nullptr) {
        mine->partner = theirs;
        theirs->partner = mine;
      }
    }
  }
}

ViewRect CUG::GetRectWithPanel(const ViewRect& panel, int view_kind) {
  // The qualified call is essential: a virtual GetRect would land in CUG2's override, which calls
  // this method again without end. SetRectWithPanel qualifies its call for the same reason.
  return view_kind == VIEW_PANEL ? panel : CUG::GetRect(view_kind);
}

void CUG::SetRectWithPanel(ViewRect& panel, int view_kind, const ViewRect& rect) {
  if (view_kind != VIEW_PANEL) {
    CUG::SetRect(view_kind, rect);
    return;
  }
  if (rect == panel) return;
  panel = rect;
  Notify(kDocObRectChanged, reinterpret_cast<void*>(std::intptr_t{VIEW_PANEL}));
}

UPlug* FindDeclaredPin(ug_base* module, std::u16string_view name) {
  if (module == nullptr) return nullptr;
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  module->ListInterface(declared);
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i] != nullptr && declared[i]->GetNameRef() == name) {
      // A pin's position in the declared list serves as its id, so the third entry is looked up as
      // id 2. The declarations are temporary and freed on return; the pin belongs to the module.
      return module->FindPlugById(static_cast<int>(i));
    }
  }
  return nullptr;
}

CUG* CreatePlainDesignObject(Module_Info* type) { return new CUG(type); }
CUG* CreateGuiDesignObject(Module_Info* type) { return new CUG2(type); }

// CUG2

const wv::ClassRecord& CUG2::RuntimeClass() {
  static const wv::ClassRecord record{"CUG2", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CUG2>};
  return record;
}

void CUG2::Serialize(wv::Archive& archive) {
  CUG::Serialize(archive);
  // Follows the whole CUG part, as the stored form demands, and unlike the structure rectangle it
  // is read at every version.
  panel_rect_ = ReadViewRect(archive);
}

void CUG2::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (IDesignViews* views = GetDesignViews()) views->CreatePanelGui(*this, view, pin_owners);
}

ViewRect CUG2::GetRect(int view_kind) { return GetRectWithPanel(panel_rect_, view_kind); }

void CUG2::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panel_rect_, view_kind, rect);
}

void CUG2::OnMessage(int message_id, my_input_stream& payload) {
  if (message_id != kMsgSdk) {
    CUG::OnMessage(message_id, payload);
    return;
  }
  std::int32_t value = 0;
  std::vector<std::uint8_t> bytes;
  if (!ReadSdkPayload(payload, &value, &bytes)) return;
  // Points into the local byte buffer, so observers must copy what they want to keep beyond the
  // Notify call.
  SdkMessage message{value, static_cast<int>(bytes.size()), bytes.data()};
  Notify(kDocObSdkMessage, &message);
}
