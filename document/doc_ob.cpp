/*
 * Gives design objects their default behaviour, most of it by climbing the parent chain to the
 * document. An object with no parent finds no document, so handle registration, status text, idle
 * and modified calls then do nothing. Loading takes several steps: Serialize takes the archive's
 * module record and the handle, RebindModuleInfo swaps that record for the registry's own, and
 * RegisterHandle needs the parent to be set first.
 */
#include "document/doc_ob.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "document/file_version.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"

std::u16string ModuleInfoType::GetName() const {
  return info != nullptr ? info->GetName() : std::u16string();
}

int ModuleInfoType::GetFlags() const { return info != nullptr ? info->GetFlags() : 0; }

const wv::ClassRecord& CDocOb::RuntimeClass() {
  static const wv::ClassRecord record{
      "CDocOb", 1, false, nullptr,
      []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<CDocOb>(); }};
  return record;
}

void CDocOb::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  const int version = get_file_version();
  if (version > 110000) {
    SetModuleInfo(archive.ReadObjectOf<Module_Info>());
    SetHandle(archive.ReadInt());
  }
  // Old designs stored the parent link; the parent is set when the tree is attached.
  if (version < 59) archive.ReadObject(&CDocOb::RuntimeClass());
}

void CDocOb::SetModuleInfo(Module_Info* info) {
  module_info_.info = info;
  // Points at this object's own member, so it lives as long as the object does. With null info it
  // becomes null too, and the name and flags fall back to empty and 0.
  module_type_ = info != nullptr ? &module_info_ : nullptr;
}

void CDocOb::RebindModuleInfo() { RebindModuleInfo(GetModuleDatabase()); }

void CDocOb::RebindModuleInfo(const ModuleDatabase& registry) {
  Module_Info* stored = module_info_.info;
  // Without a stored record nothing changes, so a module type given to the constructor survives.
  if (stored == nullptr) return;
  SetModuleInfo(registry.FindModule(stored->GetId()));
}

void CDocOb::RegisterHandle() {
  IDesignDocument* document = GetDocument();
  IHandleRegistry* registry = document != nullptr ? document->GetHandleRegistry() : nullptr;
  if (registry == nullptr) return;
  // A stored handle of 0 is valid and kept; -1 is replaced.
  if (GetHandle() < 0) {
    registry->RegisterNew(this);
  } else {
    registry->Register(this);
  }
}

void CDocOb::Initialise(bool loaded) {
  // A loaded object keeps its stored handle, which RegisterNew would replace; RegisterHandle
  // serves that case.
  if (loaded) return;
  IDesignDocument* document = GetDocument();
  IHandleRegistry* registry = document != nullptr ? document->GetHandleRegistry() : nullptr;
  if (registry != nullptr) registry->RegisterNew(this);
}

IDesignDocument* CDocOb::GetDocument() {
  return parent_ != nullptr ? parent_->GetDocument() : nullptr;
}

void CDocOb::ShowStatusText() {
  IDesignDocument* document = GetDocument();
  if (document == nullptr) return;
  std::u16string text = module_type_ != nullptr ? module_type_->GetName() : std::u16string();
  const std::u16string title = GetTitle();
  // A type "Slider" titled "Volume" shows as Slider 'Volume'.
  if (title != text) text += u" '" + title + u"'";
  document->ShowPatchList(this, VIEW_STATUS_TEXT, text, -1);
}

void CDocOb::Delete() {
  // Document and handle are fetched first because the parent link may be gone after RemoveChild,
  // and no member may be touched after delete this. The last step uses only these locals.
  IDesignDocument* document = GetDocument();
  const int handle = GetHandle();
  if (parent_ != nullptr) parent_->RemoveChild(this);
  if (document != nullptr) document->SetModified(true);
  delete this;
  if (document != nullptr && handle >= 0) {
    if (IHandleRegistry* registry = document->GetHandleRegistry()) registry->Remove(handle);
  }
}

void CDocOb::SetSelected(bool selected, bool exclusive) {
  // Runs before the early return, so an exclusive click on an already selected object still
  // deselects its siblings.
  if (exclusive && parent_ != nullptr) parent_->SetChildrenSelected(false, this);
  if (selected_ == selected) return;
  selected_ = selected;
  // The pointer argument itself carries 1 or 0; observers must not dereference it.
  Notify(kDocObSelectionChanged, reinterpret_cast<void*>(std::intptr_t{selected ? 1 : 0}));
}

int CDocOb::GetModuleFlags() { return module_type_ != nullptr ? module_type_->GetFlags() : 0; }

CPatchManager* CDocOb::GetPatchManager() {
  return parent_ != nullptr ? parent_->GetPatchManager() : nullptr;
}

IModuleProgramMemory* CDocOb::GetProgramMemory() {
  return parent_ != nullptr ? parent_->GetProgramMemory() : nullptr;
}

void CDocOb::SetModified() {
  if (IDesignDocument* document = GetDocument()) document->SetModified(true);
}

void CDocOb::StartIdle() {
  if (IDesignDocument* document = GetDocument()) document->AddIdleClient(this);
}

void CDocOb::StopIdle() {
  if (IDesignDocument* document = GetDocument()) document->RemoveIdleClient(this);
}

void CDocOb::MoveTo(int x, int y, int view_kind) {
  const ViewRect rect = GetRect(view_kind);
  // 64-bit so that a far-off rectangle cannot overflow while it is moved.
  const std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
  const std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
  ViewRect moved;
  moved.left = x;
  moved.top = y;
  // A rectangle from 10 to 110 moved to x = 500 ends at 600.
  moved.right = static_cast<int>(x + width);
  moved.bottom = static_cast<int>(y + height);
  SetRect(view_kind, moved);
}

int LimitStoredCoordinate(int value) {
  // For example, 5000000 becomes 1000000.
  return std::clamp(value, -kStoredCoordinateLimit, kStoredCoordinateLimit);
}

ViewRect ReadViewRect(wv::Archive& archive) {
  ViewRect rect;
  rect.left = LimitStoredCoordinate(archive.ReadInt());
  rect.top = LimitStoredCoordinate(archive.ReadInt());
  rect.right = LimitStoredCoordinate(archive.ReadInt());
  rect.bottom = LimitStoredCoordinate(archive.ReadInt());
  return rect;
}
