/*
 * Keeps a tree of modules and wires, reads it from an archive and turns it into a run-time graph.
 * Loading fills the child list without parents or notices; AttachToParent, RegisterHandle and
 * Initialise then pass over the tree separately. A container may own a program memory; calls that
 * read programs fall back to CDocOb's answer where it has none. BuildRunTimeGraph makes the root's
 * module, lets BuildDspChildren work down the tree and wire each level, then calls FinishDspBuild.
 * The design side keeps plain pointers into that graph, so ClearDspObject has to follow when a
 * graph is dropped.
 */
#include "document/container.h"

#include <algorithm>
#include <stdexcept>

#include "document/control.h"
#include "document/design_load.h"
#include "document/design_views.h"
#include "document/file_version.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/sequencer.h"
#include "engine/conversions.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "engine/wv_audio_master.h"
#include "engine/wv_exception.h"
#include "patch/dsp_patch_manager.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"
#include "platform/text/wide_string.h"

namespace container_cpp {
namespace {

// The containers whose stored form is being read on this thread, outermost first: a child list
// naming one of them would make a loop.
thread_local std::vector<const CContainer*> t_containers_loading;

// Marks a container as being read for as long as the scope lives. The destructor takes the mark
// off also when an archive error leaves Serialize early, so the list does not keep a pointer to a
// container that failed to load.
class LoadingScope {
 public:
  explicit LoadingScope(const CContainer* container) { t_containers_loading.push_back(container); }
  ~LoadingScope() { t_containers_loading.pop_back(); }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
};

// A stored position, limited as rectangles are (kStoredCoordinateLimit).
ViewPoint ReadPoint(wv::Archive& archive) {
  ViewPoint point;
  point.x = LimitStoredCoordinate(archive.ReadInt());
  point.y = LimitStoredCoordinate(archive.ReadInt());
  return point;
}

bool IsWire(const CDocOb* object) { return dynamic_cast<const CLine2*>(object) != nullptr; }

// The design pins a run-time module is set up from: the design object's plugs in plug order.
class DesignSource final : public IDesignModuleSource {
 public:
  DesignSource(CUG* design, IWvAudioMaster* engine) : design_(design), engine_(engine) {}
  IModuleDesignObject* GetDesignObject() override {
    ug_base* module = design_->GetDspObject();
    return module != nullptr ? module->designObject : nullptr;
  }
  IWvAudioMaster* GetAudioMaster() override { return engine_; }
  const Module_Info* GetModuleInfo() override { return design_->GetModuleInfo(); }
  bool GetAppliedSelection() override { return design_->GetAppliedSelection(); }
  // Listed once per source: the set-up and the plug values read the same list.
  std::vector<DesignPinInfo> GetDesignPins() override {
    // The pins are a snapshot: a plug changed after the first call is not seen by later calls on
    // the same source.
    if (!listed_) {
      pins_ = ListPins();
      listed_ = true;
    }
    return pins_;
  }

 private:
  std::vector<DesignPinInfo> ListPins() {
    std::vector<DesignPinInfo> pins;
    pins.reserve(static_cast<std::size_t>(design_->GetPlugCount()));
    for (int i = 0; i < design_->GetPlugCount(); ++i) {
      IPlug* plug = design_->GetPlug(i);
      DesignPinInfo pin;
      pin.id = plug->GetId();
      pin.direction = plug->GetDirection();
      pin.datatype = plug->GetDatatype();
      pin.gui_pin = plug->IsGuiPlug();
      pin.gui_parameter_pin = plug->IsGuiParameter();
      pin.auto_duplicate = plug->IsAutoDuplicate();
      pin.spare = plug->IsSpare();
      pin.uses_own_value = plug->UsesOwnValue();
      pin.host_connected = plug->IsHostConnected();
      pin.default_text = plug->GetDefaultValue();
      pins.push_back(std::move(pin));
    }
    return pins;
  }

  CUG* design_;
  IWvAudioMaster* engine_;
  std::vector<DesignPinInfo> pins_;
  bool listed_ = false;
};

// Takes the engine from the module's parent when the module has none of its own. patchContainer is
// set before the set-up so that SetupFromDesign can already use it, and one source serves both
// calls, so the pins are listed once.
void SetUpModule(ug_base* module, CUG* design, ug_base* patch_container) {
  if (module == nullptr || design == nullptr) return;
  module->patchContainer = patch_container;
  IWvAudioMaster* engine = module->master;
  if (engine == nullptr && module->parent != nullptr) engine = module->parent->master;
  DesignSource source(design, engine);
  module->SetupFromDesign(&source);
  module->InitPlugsFromDesign(&source);
}

}  // namespace
}  // namespace container_cpp

// RuntimeBuildTarget

void RuntimeBuildTarget::AddModule(std::unique_ptr<ug_base> module) {
  container_->AddModule(std::move(module));
}

void RuntimeBuildTarget::SetPolyphonyReserve(int voices) {
  container_->SetPolyphonyReserve(voices);
}

void RuntimeBuildTarget::SetPolyphony(int voices) { container_->SetPolyphony(voices); }

void RuntimeBuildTarget::SetUpFromDesign(ug_base* module, CUG* design,
                                         IDspBuildTarget* patch_container) {
  auto* target = dynamic_cast<RuntimeBuildTarget*>(patch_container);
  container_cpp::SetUpModule(module, design, target != nullptr ? target->Container() : nullptr);
}

// CContainer

CContainer::CContainer() = default;

CContainer::CContainer(Module_Info* type) : CUG_with_patches(type) {}

void CContainer::AcceptVisitor(NodeVisitor& visitor) {
  visitor.Visit(this);
  // A copy: a visit may change the list (a reloaded module notifies its parent).
  const std::vector<CDocOb*> children = children_;
  for (CDocOb* child : children) visitor.Visit(child);
}

// The order matters: listeners are told while the children still exist, and the program memory
// goes after them, so it is still there while a child is being destroyed.
CContainer::~CContainer() {
  NotifyRelease(kDocObGoingAway);
  DeleteChildren();
  patch_manager_.reset();
}

const wv::ClassRecord& CContainer::RuntimeClass() {
  static const wv::ClassRecord record{"CContainer", 95, true, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CContainer>};
  return record;
}

// Refuses two kinds of bad reference. If A lists B and B lists A, A is still among the containers
// loading when B reads it, so the loop is caught; an object already taken by another owner comes
// back null from TakeObjectAs.
void CContainer::AdoptLoadedChild(wv::Archive& archive, CDocOb* child) {
  if (child == this || std::find(container_cpp::t_containers_loading.begin(),
                                 container_cpp::t_containers_loading.end(),
                                 child) != container_cpp::t_containers_loading.end()) {
    archive.Fail(wv::kArchiveBadIndex);
  }
  std::unique_ptr<CDocOb> owned = archive.TakeObjectAs(child);
  // Already held by a container (or listed twice): one owner only.
  if (owned == nullptr) archive.Fail(wv::kArchiveBadIndex);
  AddChildRaw(std::move(owned));
}

// Reads the fields in stored order, with the file version choosing the form. Up to 9 a plain count
// precedes the children, from 10 to 95320 a signed one, and from 95321 a null object ends the
// list. A version 95300 file, for example, gives the program memory, a count, the children and the
// panel rectangle, then the window rectangles. A read skipped or moved would shift all that
// follows.
void CContainer::Serialize(wv::Archive& archive) {
  CUG::Serialize(archive);
  container_cpp::LoadingScope scope(this);
  const int version = get_file_version();
  auto read_child = [&](wv::Serializable* object) {
    if (object == nullptr) return;
    if (auto* child = dynamic_cast<CDocOb*>(object)) AdoptLoadedChild(archive, child);
  };
  if (version <= 9) {
    const std::uint32_t count = archive.ReadCount();
    archive.CheckCount(count, 2);
    for (std::uint32_t i = 0; i < count; ++i) read_child(archive.ReadObject(nullptr));
  } else {
    if (version > 95269) {
      if (version > 111340) auto_size_panel_ = archive.ReadByte() != 0;
      if (CPatchManager* manager = archive.ReadObjectOf<CPatchManager>()) {
        std::unique_ptr<CPatchManager> owned = archive.TakeObjectAs(manager);
        if (owned == nullptr) archive.Fail(wv::kArchiveBadIndex);
        patch_manager_ = std::move(owned);
      }
    }
    std::int64_t count = -1;  // unlimited
    if (version < 95321) {
      count = archive.ReadInt();
      // -1 stands for no limit in this loop, so a negative count from the file is turned into 0
      // and not taken as unlimited.
      if (count < 0) count = 0;
    }
    for (std::int64_t read = 0; count < 0 || read < count; ++read) {
      wv::Serializable* object = archive.ReadObject(nullptr);
      if (object == nullptr) break;
      read_child(object);
    }
    if (version > 94950) panel_rect_ = ReadViewRect(archive);
  }
  panel_window_rect_ = ReadViewRect(archive);
  structure_window_rect_ = ReadViewRect(archive);
  if (version > 27) {
    panel_scroll_ = container_cpp::ReadPoint(archive);
    structure_scroll_ = container_cpp::ReadPoint(archive);
  }
  if (version > 8) view_flags_ = archive.ReadInt();
  skin_name_ = version > 47 ? archive.ReadString() : std::u16string(u"default");
  // Versions 50 to 95269 store bare program names. All are read, even beyond kPatches, to keep the
  // place in the archive, but just the first kPatches are used.
  if (version > 49 && version < 95270) {
    const std::uint32_t count = archive.ReadCount();
    archive.CheckCount(count, 1);
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(archive.ReadString());
    const std::int32_t current = archive.ReadInt();
    if (patch_manager_ == nullptr) patch_manager_ = std::make_unique<CPatchManager>(this);
    for (std::size_t i = 0; i < names.size() && i < CPatchManager::kPatches; ++i) {
      patch_manager_->SetPatchName(static_cast<int>(i), names[i]);
    }
    patch_manager_->SetPatch(current);
  }
  if (version > 94950) {
    hide_spare_plugs_ = archive.ReadByte() != 0;
    if (version > 110000) panel_position_ = container_cpp::ReadPoint(archive);
  }
  if (version < 94811) {
    SetModuleInfo(GetModuleDatabase().FindModule(u"Container"));
  }
}

// Children

void CContainer::AddChildRaw(std::unique_ptr<CDocOb> child) {
  if (child == nullptr) return;
  CDocOb* raw = child.release();
  // Wires go to the back and all else to the front: adding A, B, wire 1, C, wire 2 gives C, B, A,
  // wire 1, wire 2. DeleteChildren takes from the back and so removes wires before the modules
  // they join; loops that walk in reverse meet the wires first and then the modules in the order
  // they were added.
  if (container_cpp::IsWire(raw)) {
    children_.push_back(raw);
  } else {
    children_.insert(children_.begin(), raw);
  }
}

CDocOb* CContainer::AddChild(std::unique_ptr<CDocOb> child) {
  CDocOb* added = child.get();
  if (added == nullptr) return nullptr;
  AddChildRaw(std::move(child));
  added->SetParent(this);
  Notify(kDocObChildAdded, added);
  return added;
}

CLine2* CContainer::CreateLine(IPlug* a, IPlug* b) {
  auto line = std::make_unique<CLine2>(a, b);
  CLine2* made = line.get();
  AddChild(std::move(line));
  made->Initialise(false);
  return made;
}

// Takes the child off the list without deleting it, so the caller is left to own it. The search
// comes after the notice because listeners may have changed the list by then.
void CContainer::RemoveChild(CDocOb* child) {
  if (child == nullptr) return;
  child->NotifyRelease(kDocObGoingAway);
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
}

void CContainer::DeleteChildren() {
  IDesignDocument* document = GetDocument();
  IHandleRegistry* registry = document != nullptr ? document->GetHandleRegistry() : nullptr;
  // Each child leaves the list before it is deleted, so nothing called meanwhile can find a
  // half-destroyed one there. The handle is read beforehand because the registry entry goes last,
  // when the child can no longer be asked.
  while (!children_.empty()) {
    CDocOb* child = children_.back();
    children_.pop_back();
    const int handle = child->GetHandle();
    if (container_cpp::IsWire(child)) {
      // Off the list already: the wire need not look for itself in it.
      child->Notify(kDocObGoingAway, nullptr);
      child->SetParent(nullptr);
    }
    delete child;
    if (registry != nullptr && handle >= 0) registry->Remove(handle);
  }
}

CUG* CContainer::FindFirstNoteSource() {
  for (CDocOb* child : children_) {
    auto* module = dynamic_cast<CUG*>(child);
    if (module != nullptr && (module->GetModuleTypeFlags() & CF_NOTESOURCE)) return module;
  }
  return nullptr;
}

// Finds the module flagged CF_IO_MOD among the direct children or, when asked, makes one; null
// then means that kIoModName could not be created.
CUG* CContainer::GetIoModule(bool create) {
  for (CDocOb* child : children_) {
    auto* module = dynamic_cast<CUG*>(child);
    if (module != nullptr && (module->GetModuleTypeFlags() & CF_IO_MOD)) return module;
  }
  if (!create) return nullptr;
  std::unique_ptr<CUG> io(GetModuleDatabase().CreateDesignObject(kIoModName));
  if (io == nullptr) return nullptr;
  CUG* made = io.get();
  AddChild(std::move(io));
  made->Initialise(false);
  ViewRect rect = made->GetRect(VIEW_STRUCTURE);
  made->MoveTo(rect.left + 20, rect.top + 20, VIEW_STRUCTURE);
  return made;
}

void CContainer::ReparentChildren() {
  for (CDocOb* child : children_) child->SetParent(this);
}

void CContainer::BroadcastToChildren(int code) {
  const std::vector<CDocOb*> children = children_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->OnContainerBroadcast(code);
}

void CContainer::SetChildrenSelected(bool selected, CDocOb* except) {
  for (CDocOb* child : children_) {
    if (child != except) child->SetSelected(selected, false);
  }
}

// Document, windows, skin

IDesignDocument* CContainer::GetDocument() {
  if (document_ != nullptr) return document_;
  return GetParent() != nullptr ? GetParent()->GetDocument() : nullptr;
}

ViewRect CContainer::GetWindowRect(int view_kind) {
  if (view_kind == VIEW_PANEL) return panel_window_rect_;
  if (view_kind == VIEW_STRUCTURE) return structure_window_rect_;
  return {};
}

void CContainer::SetWindowRect(int view_kind, const ViewRect& rect) {
  if (view_kind == VIEW_PANEL) {
    panel_window_rect_ = rect;
  } else if (view_kind == VIEW_STRUCTURE) {
    structure_window_rect_ = rect;
  } else {
    return;
  }
  SetModified();
}

ViewRect CContainer::GetRect(int view_kind) { return GetRectWithPanel(panel_rect_, view_kind); }

void CContainer::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panel_rect_, view_kind, rect);
}

void CContainer::OpenEditor(CVisualOb* view) {
  if (IDesignViews* views = GetDesignViews()) views->OpenEditor(*this, view);
}

void CContainer::CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (IDesignViews* views = GetDesignViews()) {
    views->CreateContainerTitleVisual(*this, view, pin_owners);
  }
}

void CContainer::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (IDesignViews* views = GetDesignViews()) {
    views->CreateContainerPanelGui(*this, view, pin_owners);
  }
}

void CContainer::LinkPanelPinsToParameters(std::map<int, HasGuiPins*>* fresh,
                                           std::map<int, HasGuiPins*>* shown) {
  IDesignViews* views = GetDesignViews();
  if (views == nullptr || fresh == nullptr) return;
  IDesignDocument* document = GetDocument();
  auto* registry = dynamic_cast<SnowflakeRegistry*>(
      document != nullptr ? document->GetHandleRegistry() : nullptr);
  views->LinkPanelPinsToParameters(*this, registry, *fresh, shown != nullptr ? *shown : *fresh);
}

ViewPoint CContainer::GetScrollPosition(int view_kind) {
  if (view_kind == VIEW_PANEL) return panel_scroll_;
  if (view_kind == VIEW_STRUCTURE) return structure_scroll_;
  return {};
}

// Any kind but VIEW_PANEL writes the structure position, and scrolling does not mark the design as
// modified.
void CContainer::SetScrollPosition(int view_kind, int x, int y) {
  (view_kind == VIEW_PANEL ? panel_scroll_ : structure_scroll_) = {x, y};
}

void CContainer::SetSkinName(const std::u16string& name) {
  skin_name_ = name;
  Notify(kDocObSkinChanged, &skin_name_);
}

void CContainer::SetAutoSizePanel(bool on) {
  auto_size_panel_ = on;
  SetModified();
}

void CContainer::ToggleHideSpare() {
  hide_spare_plugs_ = !hide_spare_plugs_;
  Notify(kDocObSparePlugsShown, &hide_spare_plugs_);
  if (IPlug* spare = FindPlugByName(u"Spare")) spare->SetHidden(hide_spare_plugs_);
  if (CDocOb* parent = GetParent()) parent->Notify(kDocObChildChanged, this);
}

// Lifecycle

void CContainer::RegisterHandle() {
  if (patch_manager_ != nullptr) patch_manager_->RegisterHandles();
  CDocOb::RegisterHandle();
  const std::vector<CDocOb*> children = children_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->RegisterHandle();
}

// Works from the top down: this container has its parent before the children are attached, so each
// of them can already search upwards. A program memory read from the archive gets its container
// here.
void CContainer::AttachToParent(CDocOb* parent) {
  SetParent(parent);
  if (patch_manager_ != nullptr) patch_manager_->SetRoot(this);
  const std::vector<CDocOb*> children = children_;
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->AttachToParent(this);
}

void CContainer::Initialise(bool loaded) {
  // The root and a container with a patch automator need a program memory; one read from the
  // archive is kept. It is made before CUG::Initialise and the children's turn, so that they can
  // already ask for it.
  if ((GetParent() == nullptr || ContainsPatchAutomator()) && patch_manager_ == nullptr) {
    patch_manager_ = std::make_unique<CPatchManager>(this);
  }
  CUG::Initialise(loaded);
  if (loaded) {
    if (IPlug* spare = FindPlugByName(u"Spare")) spare->SetHidden(hide_spare_plugs_);
    const std::vector<CDocOb*> children = children_;
    for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->Initialise(true);
  } else if (GetParent() != nullptr) {
    GetIoModule(true);
  }
}

// Replaces the type records that came with the design by the registry's own, for the objects the
// walk meets and then for this container. An unknown id is answered once, however many objects use
// it.
std::vector<std::u16string> CContainer::RebindModuleInfos(const ModuleDatabase& registry) {
  std::vector<std::u16string> unknown;
  auto rebind = [&](CDocOb* object) {
    Module_Info* stored = object->GetModuleInfo();
    if (stored == nullptr) return;
    Module_Info* found = registry.FindModule(stored->GetId());
    if (found != nullptr) {
      if (found != stored) object->SetModuleInfo(found);
      return;
    }
    // Unknown: the stored record stays (the loader keeps it); the object makes no run-time
    // module, since a stored record has no factory.
    if (std::find(unknown.begin(), unknown.end(), stored->GetId()) == unknown.end()) {
      unknown.push_back(stored->GetId());
    }
  };
  it_doc_ob_recursive walk(this);
  for (walk.First(); !walk.IsDone(); walk.Next()) rebind(walk.CurrentItem());
  rebind(this);
  return unknown;
}

// Program memory

CPatchManager* CContainer::GetPatchManager() {
  // Calls that read programs go through here and may get what CDocOb finds; the setters use
  // patch_manager_ directly, so without a memory of its own a container ignores them.
  if (patch_manager_ != nullptr) return patch_manager_.get();
  return CDocOb::GetPatchManager();
}

IModuleProgramMemory* CContainer::GetProgramMemory() {
  if (patch_manager_ != nullptr) return patch_manager_.get();
  return CDocOb::GetProgramMemory();
}

void CContainer::SetPatchManager(std::unique_ptr<CPatchManager> manager) {
  patch_manager_ = std::move(manager);
  if (patch_manager_ != nullptr) patch_manager_->SetRoot(this);
}

bool CContainer::ContainsPatchAutomator() {
  for (CDocOb* child : children_) {
    Module_Info* type = child->GetModuleInfo();
    if (type != nullptr && type->GetId() == u"WV Patch Automator") return true;
  }
  return false;
}

bool CContainer::IsPatchAutomated() {
  CDocOb* object = this;
  // The depth limit ends the walk even if the parent chain were to loop.
  for (int depth = 0; object != nullptr && depth < 4096; ++depth) {
    if (auto* container = dynamic_cast<CContainer*>(object);
        container != nullptr && container->ContainsPatchAutomator()) {
      return true;
    }
    object = object->GetParent();
  }
  return false;
}

bool CContainer::IgnoresProgramChange() {
  // Iterative up the parent chain: plug 3 ("Ignore Program Change") by its pin id.
  CDocOb* object = this;
  for (int depth = 0; object != nullptr && depth < 4096; ++depth) {
    if (auto* container = dynamic_cast<CContainer*>(object)) {
      IPlug* plug = container->FindPlugById(3);
      if (plug != nullptr && plug->IsGuiPlug() && plug->GetValueText() == u"1") return true;
    }
    object = object->GetParent();
  }
  return false;
}

void CContainer::OnPatchesChanged() { NotifyPatchChanged(); }

std::int32_t CContainer::GetUniqueId() {
  // The document's id: program and bank files carry it and are checked against it. A container
  // outside a document has no id of its own: four blanks, which every module accepts.
  IDesignDocument* document = GetDocument();
  return document != nullptr ? document->GetUniqueId() : 0x20202020;
}

int CContainer::GetCurrentPatch() {
  CPatchManager* manager = GetPatchManager();
  return manager != nullptr ? manager->GetCurrentPatch() : 0;
}

void CContainer::SetCurrentPatch(int patch) {
  if (patch_manager_ != nullptr) patch_manager_->SetPatch(patch);
}

void CContainer::SetCurrentPatchName(const std::u16string& name) {
  if (patch_manager_ == nullptr) return;
  patch_manager_->SetPatchName(-1, name);
  NotifyPatchChanged();
}

std::u16string CContainer::GetCurrentPatchName() { return GetPatchName(-1); }

std::u16string CContainer::GetPatchName(int patch) {
  CPatchManager* manager = GetPatchManager();
  return manager != nullptr ? manager->GetPatchName(patch) : std::u16string();
}

void CContainer::SetPatchName(const std::u16string& name, int patch) {
  if (patch_manager_ != nullptr) patch_manager_->SetPatchName(patch, name);
}

void CContainer::CopyPrograms(int first, int last) {
  if (patch_manager_ == nullptr) return;
  first = std::clamp(first, 0, CPatchManager::kPatches - 1);
  last = std::clamp(last, 0, CPatchManager::kPatches - 1);
  if (last < first) return;
  // Read once before the loop, since the current program may lie in the range: "Lead" copied to
  // 3..5 gives "(Copy 1) Lead" to "(Copy 3) Lead", while asking again each time could give "(Copy
  // 2) (Copy 1) Lead".
  const std::u16string current = patch_manager_->GetPatchName(-1);
  int copy = 1;
  for (int i = first; i <= last; ++i, ++copy) {
    patch_manager_->SetPatchName(i, u"(Copy " + IntToText(copy) + u") " + current);
  }
  patch_manager_->CopyCurrentPatch(first, last);
}

// The bytes answered belong to chunk_ and last until the next call or the container's end;
// MakeChunk gives the caller a buffer of its own.
std::span<const std::uint8_t> CContainer::GetChunk(bool program) {
  chunk_ = MakeChunk(program);  // the previous buffer is freed
  return chunk_;
}

std::vector<std::uint8_t> CContainer::MakeChunk(bool program) {
  if (patch_manager_ == nullptr) return {};
  return patch_manager_->GetChunk(program);
}

int CContainer::SetChunk(std::span<const std::uint8_t> bytes, bool program) {
  // The manager reads the caller's bytes in place, refuses (and reports) a chunk it cannot load
  // whole, and catches every archive error. Hosts are answered 0 either way.
  if (patch_manager_ != nullptr) patch_manager_->SetChunk(bytes, program);
  return 0;
}

// Judges a chunk without loading it. A container without program memory accepts whatever comes, as
// SetChunk would then ignore the bytes.
bool CContainer::AcceptChunk(std::span<const std::uint8_t> bytes, bool program) {
  if (patch_manager_ == nullptr) return true;
  const CPatchManager::ChunkCheck check = patch_manager_->CheckChunk(bytes, program);
  CPatchManager::ReportChunkRefusal(check);
  return check.verdict == CPatchManager::ChunkVerdict::kLoads;
}

bool CContainer::SendIntToDsp(const char* id, std::int32_t value) {
  return SendToDsp(GetHandle(), id, &value, 4);
}

// The container's own module serves just to reach the engine; `handle` names the receiver. False
// means that the change was not queued.
bool CContainer::SendToDsp(int handle, const char* id, const void* payload, int bytes) {
  ug_base* module = GetDspObject();
  if (module == nullptr) return false;
  auto* engine = dynamic_cast<WvAudioMaster*>(module->master);
  if (engine == nullptr) return false;
  // A stopped engine (a suspended plug-in) drains no queue: rather than pile changes up for it,
  // it is marked, and the next start builds it again from the panel's state. A change the queue
  // drops leaves it behind as well.
  if (!engine->IsRunning() || !engine->SendGuiMessage(handle, id, payload, bytes)) {
    engine->MarkOutOfStep();
    return false;
  }
  return true;
}

// Run-time graph

ug_container* CContainer::GetDspContainer() const {
  return dynamic_cast<ug_container*>(GetDspObject());
}

// Flat means that the children can be built straight into the surrounding run-time container. A
// program memory or a child that needs its own container rules it out; excluded children do not
// count.
bool CContainer::IsFlat() {
  if (patch_manager_ != nullptr) return false;
  for (CDocOb* child : children_) {
    auto* module = dynamic_cast<CUG*>(child);
    if (module == nullptr || module->GetExcludedFlag()) continue;
    if (module->GetModuleTypeFlags() & CF_OWN_RUNTIME_CONTAINER) return false;
  }
  return true;
}

// Builds the module together with its contents, using it both as target and as patch container.
// Code that must set up the module before its children calls CUG::CreateDspObject instead, which
// leaves the contents out.
ug_base* CContainer::CreateDspObject() {
  ug_base* made = CUG::CreateDspObject();
  auto* container = dynamic_cast<ug_container*>(made);
  if (container != nullptr) BuildDspChildren(container, container);
  return made;
}

// Builds one level in four steps: the modules, the automator pair, the wires, the patch manager.
// The wires wait until the level's modules exist, because either end may come first in the list.
// Nested containers are handled by recursion, so each level wires its own children.
void CContainer::BuildDspChildren(ug_container* target, ug_container* patch_container) {
  // The automator modules of a program memory go into the target's first voice; the check comes
  // before anything is built, so a refused build leaves no half-made graph behind.
  if (patch_manager_ != nullptr && (target->voices.empty() || target->voices[0] == nullptr)) {
    throw std::invalid_argument("the container has no voice for its patch automator");
  }
  // A container with a program memory is its own patch container: what lies below it, down to the
  // next such container, gets this one and not the caller's.
  if (patch_manager_ != nullptr) {
    if (ug_container* own = GetDspContainer()) {
      patch_container = own;
      own->patchContainer = own;
    }
  }
  RuntimeBuildTarget to(target);
  RuntimeBuildTarget patch_to(patch_container);
  const std::vector<CDocOb*> children = children_;
  std::vector<CUG*> modules;
  for (CDocOb* child : children) {
    auto* module = dynamic_cast<CUG*>(child);
    if (module == nullptr) continue;
    modules.push_back(module);
    auto* nested = dynamic_cast<CContainer*>(module);
    if (nested == nullptr) {
      module->BuildDsp(&to, &patch_to);
      continue;
    }
    // The qualified call makes the bare container module. The override would build the contents
    // now, before the module has been added to the target and set up.
    std::unique_ptr<ug_base> made(nested->CUG::CreateDspObject());
    auto* inner = dynamic_cast<ug_container*>(made.get());
    if (inner == nullptr) continue;  // excluded
    target->AddModule(std::move(made));
    inner->patchContainer = patch_container;
    container_cpp::DesignSource source(nested, target->master);
    inner->SetupFromDesign(&source);
    // Flat contents go into the outer target, while `inner` still exists for the pins of the
    // nested container; otherwise they go into `inner`. The pin values follow in
    // InitPlugsFromDesign after the contents are built.
    if (nested->IsFlat()) {
      nested->BuildDspChildren(target, patch_container);
    } else {
      nested->BuildDspChildren(inner, patch_container);
      inner->GetPatchParameterSetter();
    }
    inner->InitPlugsFromDesign(&source);
  }

  ug_base* automator = nullptr;
  ug_base* output = nullptr;
  if (patch_manager_ != nullptr) {
    // The children are built by now, so an automator placed in the design is found in the first
    // voice and reused; just a missing one is created.
    automator = target->voices[0]->FindPatchAutomator();
    if (automator == nullptr) {
      automator = target->CreateModule(u"WV Patch Automator");
      if (automator != nullptr) automator->patchContainer = target;
    }
    output = target->CreateModule(u"MIDI Automator Output");
    if (output != nullptr) output->patchContainer = target;
    target->patchAutomator = automator;
    target->automatorOutput = output;
  }

  // Wiring: every output plug's wires whose far end has a run-time pin.
  for (CUG* module : modules) {
    if (module->GetDspObject() == nullptr) continue;
    for (int i = 0; i < module->GetPlugCount(); ++i) {
      IPlug* plug = module->GetPlug(i);
      // Wires are taken from their output end alone, so each is connected once. GUI plugs are left
      // out of the run-time graph.
      if (plug->GetDirection() != DR_OUT || plug->IsGuiPlug()) continue;
      UPlug* from = module->GetDspPlug(plug);
      if (from == nullptr) continue;
      for (CLine2* line : plug->GetLines()) {
        if (line == nullptr) continue;
        IPlug* far = line->GetTo() == plug ? line->GetFrom() : line->GetTo();
        if (far == nullptr || far->IsUnboundIoPlug()) continue;
        CUG* other = far->GetOwner();
        if (other == nullptr || other->GetDspObject() == nullptr) continue;
        UPlug* to_pin = other->GetDspPlug(far);
        if (to_pin == nullptr) continue;
        ug_base::ConnectPlugs(from, to_pin);
      }
    }
  }

  if (patch_manager_ != nullptr && automator != nullptr && output != nullptr) {
    // Pin 3 of the automator is joined to the "MIDI In" of each module in the first voice that
    // carries UGF_PATCH_MIDI; a module without that pin is passed over.
    UPlug* hidden = automator->FindPlugById(3);
    for (const auto& module : target->voices[0]->Modules()) {
      if ((module->flags & UGF_PATCH_MIDI) == 0) continue;
      UPlug* midi_in = FindDeclaredPin(module.get(), u"MIDI In");
      if (hidden != nullptr && midi_in != nullptr) ug_base::ConnectPlugs(hidden, midi_in);
    }
  }
  if (patch_manager_ != nullptr) patch_manager_->CreateDspPatchManager(patch_container);
}

// Meant for the root, after the levels below have been built and wired. Splicing comes before the
// sort, so the modules are ordered by the connections that remain, and the voices are built last.
void CContainer::FinishDspBuild() {
  ug_container* root = GetDspContainer();
  if (root == nullptr) return;
  root->SpliceIoPlugs();
  root->SortModules();
  root->BuildVoices();
}

// Forgets the pointers into the run-time graph here, in the program memory and down through nested
// containers. The graph itself belongs to whoever holds the result of BuildRunTimeGraph.
void CContainer::ClearDspObject() {
  CUG::ClearDspObject();
  if (patch_manager_ != nullptr) patch_manager_->ForgetDspTwins();
  for (CDocOb* child : children_) {
    if (auto* module = dynamic_cast<CUG*>(child)) module->ClearDspObject();
  }
}

void CContainer::UpdateDspInfoLabel() {
  for (CDocOb* child : children_) {
    if (auto* module = dynamic_cast<CUG*>(child)) module->UpdateDspInfoLabel();
  }
  CUG::UpdateDspInfoLabel();
}

std::unique_ptr<ug_container> BuildRunTimeGraph(CContainer& root, IWvAudioMaster* engine) {
  return BuildRunTimeGraph(root, engine, nullptr);
}

// Answers the finished graph, which the caller then owns, or null; a failed build is also reported
// to the user.
std::unique_ptr<ug_container> BuildRunTimeGraph(
    CContainer& root, IWvAudioMaster* engine,
    const std::function<std::vector<std::u16string>(const WvException&)>& describe_feedback) {
  std::unique_ptr<ug_base> made(root.CUG::CreateDspObject());
  auto* container = dynamic_cast<ug_container*>(made.get());
  if (container == nullptr) {
    root.ClearDspObject();
    return nullptr;
  }
  std::unique_ptr<ug_container> graph(container);
  made.release();
  // Set before the children are built, because their set-up takes the engine from the target or
  // from a module's parent.
  graph->master = engine;
  std::u16string failure;
  try {
    root.BuildDspChildren(graph.get(), graph.get());
    root.FinishDspBuild();
    return graph;
  } catch (const std::invalid_argument& error) {
    failure = wv::Widen(error.what());
  } catch (const WvException& error) {
    // The lines are written while the graph is still alive, since the error may refer to modules
    // in it. Then the graph goes, the design's pointers are cleared, and after that the message
    // appears, so nothing half-built is reachable while it is open.
    if (error.code == WvException::kFeedbackPath && describe_feedback) {
      const std::vector<std::u16string> lines = describe_feedback(error);
      graph.reset();
      root.ClearDspObject();
      wv::ShowMessageLines(lines);
      return nullptr;
    }
    failure = wv::Widen(error.what());
  }
  graph.reset();
  root.ClearDspObject();
  wv::ShowMessage(u"The design cannot be run: " + failure, wv::kMbIconWarning);
  return nullptr;
}

// Registration

CUG* CreateContainerDesignObject(Module_Info* type) { return new CContainer(type); }

namespace container_cpp {
namespace {

// Read with the same index as kNames in ContainerGuiPin, so both tables must keep four entries in
// the same order.
constexpr int kGuiPinFlags[] = {0x41000, 0x2000, 0x1000, 0x2000};

// An index outside the table gives false and leaves `entry` untouched. Index 0 is the sole output.
// Index 3 is the plug that IgnoresProgramChange looks for by its id, so the order of the names
// must stay.
bool ContainerGuiPin(int index, PinDescriptionEntry* entry) {
  static const char16_t* const kNames[] = {u"Controls on Parent", u"Controls on Module",
                                           u"Controls on Parent", u"Ignore Program Change"};
  if (index < 0 || index >= 4) return false;
  *entry = PinDescriptionEntry{kNames[index], index == 0 ? DR_OUT : DR_IN, DT_BOOL, u"",
                               u"",           kGuiPinFlags[index],         u""};
  return true;
}

void ContainerGuiInfo(GuiModuleInfo* info) {
  info->id = "Container";
  info->group_and_name = u"Container";
  info->flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW;
}

}  // namespace
}  // namespace container_cpp

void RegisterContainerGuiModule(ModuleDatabase& registry) {
  registry.RegisterGuiModule(&container_cpp::ContainerGuiInfo, &container_cpp::ContainerGuiPin,
                             nullptr);
}

// The groups of the document, patches and sequencer are registered by their own functions; the
// list adds the container, control and module classes. The records are function statics, so their
// addresses hold until the program ends.
void RegisterDesignTreeClasses(wv::ClassRegistry& classes) {
  RegisterDocumentClasses(classes);
  RegisterPatchClasses(classes);
  RegisterSequencerClasses(classes);
  for (const wv::ClassRecord* record : {
           &CUG_with_patches::RuntimeClass(),
           &CContainer::RuntimeClass(),
           &CControl::RuntimeClass(),
           &CControlPlugs::RuntimeClass(),
           &CMidiAutomator::RuntimeClass(),
           &CFeedbackDelay::RuntimeClass(),
           &control_ob_base::RuntimeClass(),
           &control_ob::RuntimeClass(),
       }) {
    classes.Register(*record);
  }
}
