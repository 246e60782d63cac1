/*
 * Keeps a wire and the plugs at its two ends in step: the constructor adds the wire to both plugs'
 * lists and the destructor takes it out again. Loading differs: ends read from an archive stay
 * untrusted until SetCheckedEnds, and the destructor of an untrusted wire leaves them alone.
 */
#include "document/line.h"

#include "document/file_version.h"
#include "document/plug.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"

namespace line_cpp {
namespace {
std::unique_ptr<wv::Serializable> MakeLine() { return std::make_unique<CLine2>(); }
}  // namespace
}  // namespace line_cpp

CLine2::CLine2() = default;

CLine2::CLine2(IPlug* a, IPlug* b) {
  SetModuleInfo(GetModuleDatabase().FindModule(u"Line"));
  // Neither plug may be null. No pair is refused: with two plain inputs, `b` becomes the output
  // end.
  if ((a->IsUnboundIoPlug() || a->GetDirection() != DR_IN) && b->GetDirection() != DR_OUT) {
    from_ = a;
    to_ = b;
  } else {
    from_ = b;
    to_ = a;
  }
  from_->AddLine(this);
  to_->AddLine(this);
}

CLine2::~CLine2() {
  if (!links_trusted_) return;
  if (CDocOb* parent = GetParent()) parent->RemoveChild(this);
  IPlug* from = from_;
  IPlug* to = to_;
  // Both lists drop the wire before either end is told, so neither plug hears of the removal while
  // the other still lists it.
  if (from != nullptr) from->RemoveLine(this);
  if (to != nullptr) to->RemoveLine(this);
  // Telling one end may remove plugs (a disposable plug goes, and with an I/O plug its partner):
  // the other end is told only while it still exists.
  auto* to_base = dynamic_cast<CPlugBase*>(to);
  if (to_base == nullptr) {
    if (from != nullptr) from->OnLineRemoved();
    return;
  }
  // The guard must exist before the output end is told, since that call may destroy `to`.
  LifeTracker::Guard to_alive(to_base->Life());
  if (from != nullptr) from->OnLineRemoved();
  if (to_alive.Alive()) to->OnLineRemoved();
}

const wv::ClassRecord& CLine2::RuntimeClass() {
  static const wv::ClassRecord record{"CLine2", 1, false, &CDocOb::RuntimeClass(),
                                      &line_cpp::MakeLine};
  return record;
}

void CLine2::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  // Cleared before the ends are read, so a load that breaks off midway leaves the destructor
  // nothing to follow.
  links_trusted_ = false;
  if (get_file_version() > 36) CDocOb::Serialize(archive);
  from_ = ReadPlugReference(archive);
  to_ = ReadPlugReference(archive);
}

ViewRect CLine2::GetRect(int view_kind) {
  return view_kind == VIEW_STRUCTURE ? structure_rect_ : ViewRect{};
}

void CLine2::SetRect(int view_kind, const ViewRect& rect) {
  if (!(rect == structure_rect_)) structure_rect_ = rect;
}

void CLine2::ReattachPlugs() {
  if (from_ != nullptr) from_->AddLine(this);
  if (to_ != nullptr) to_->AddLine(this);
}

void CLine2::DetachPlug(IPlug* plug) {
  if (plug == nullptr) return;
  const bool both = from_ == plug && to_ == plug;
  if (from_ == plug) {
    from_ = nullptr;
    if (!both) return;
  }
  if (to_ == plug) to_ = nullptr;
}

void CLine2::Highlight() {
  highlighted_ = 1;
  Notify(kDocObRectChanged, nullptr);
  Notify(kDocObWireHighlighted, nullptr);
}

void CLine2::SetHighlight(int value) {
  highlighted_ = value;
  Notify(kDocObRectChanged, nullptr);
}

// Adds the wire to neither list: the plugs given must already hold it, as the destructor will now
// call them.
void CLine2::SetCheckedEnds(IPlug* from, IPlug* to) {
  from_ = from;
  to_ = to;
  links_trusted_ = true;
}
