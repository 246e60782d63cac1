/*
 * Gives design objects that paint themselves two parallel bases, one on CControl and one on CUG.
 * Each reads the CUG part and then a panel rectangle, and builds its panel object by setting the
 * size flags on the parent view before handing over to hasOwnerDrawn. Repaints and the object's
 * end travel as notifications, so neither class keeps a pointer to its panel object here.
 */
#include "controls/self_drawing.h"

#include "document/file_version.h"
#include "panel/visual_ob.h"
#include "platform/archive/archive.h"
#include "platform/window/input.h"

namespace self_drawing_cpp {
namespace {

constexpr int kSelfDrawnRepaint = kDocObProgramsChanged;  // 28: the panel object repaints

}  // namespace
}  // namespace self_drawing_cpp

wv::gfx::SIZE ClientSizeOf(CVisualOb* visual) {
  if (visual == nullptr) return {0, 0};
  const wv::gfx::RECT r = visual->GetClientArea();
  return {r.Width(), r.Height()};
}

void KeepStoredSize(CVisualOb* parent) {
  if (parent != nullptr) parent->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, true);
}

// GetKeyState sets the top bit of its 16-bit result while the key is down, which makes the value
// negative; the toggle bit at the bottom does not affect the test.
bool ShiftOrCtrlHeld() {
  return wv::win::GetKeyState(wv::win::VK_SHIFT) < 0 ||
         wv::win::GetKeyState(wv::win::VK_CONTROL) < 0;
}

// Ctl_SelfDrawing

Ctl_SelfDrawing::Ctl_SelfDrawing(Module_Info* type)
    : CControl(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

// A derived class's part is already gone here, so virtual calls made in answer to the notice reach
// this class's versions and not the derived ones.
Ctl_SelfDrawing::~Ctl_SelfDrawing() { CDocOb::NotifyRelease(kDocObGoingAway); }

const wv::ClassRecord& Ctl_SelfDrawing::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_SelfDrawing", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_SelfDrawing>};
  return record;
}

// Calls CUG's version and not CControl's, because the rectangle is read here under a version test.
// Reading it from an older file would consume the bytes that follow and shift everything after
// them.
void Ctl_SelfDrawing::Serialize(wv::Archive& archive) {
  CUG::Serialize(archive);
  if (get_file_version() >= kRectFileVersion) PanelRect() = ReadViewRect(archive);
}

void Ctl_SelfDrawing::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>*) {
  if (view == nullptr) return;
  KeepStoredSize(view);
  hasOwnerDrawn::CreatePanelGui(view, view->GetViewFlags());
}

void Ctl_SelfDrawing::Refresh() { CDocOb::Notify(self_drawing_cpp::kSelfDrawnRepaint, nullptr); }

// Ctl_SelfDrawing2

Ctl_SelfDrawing2::Ctl_SelfDrawing2(Module_Info* type)
    : CUG(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

Ctl_SelfDrawing2::~Ctl_SelfDrawing2() { CDocOb::NotifyRelease(kDocObGoingAway); }

const wv::ClassRecord& Ctl_SelfDrawing2::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_SelfDrawing2", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<Ctl_SelfDrawing2>};
  return record;
}

void Ctl_SelfDrawing2::Serialize(wv::Archive& archive) {
  CUG::Serialize(archive);
  panel_rect_ = ReadViewRect(archive);
}

ViewRect Ctl_SelfDrawing2::GetRect(int view_kind) {
  return GetRectWithPanel(panel_rect_, view_kind);
}

void Ctl_SelfDrawing2::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panel_rect_, view_kind, rect);
}

void Ctl_SelfDrawing2::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>*) {
  if (view == nullptr) return;
  KeepStoredSize(view);
  hasOwnerDrawn::CreatePanelGui(view, view->GetViewFlags());
}

void Ctl_SelfDrawing2::Refresh() { Notify(self_drawing_cpp::kSelfDrawnRepaint, nullptr); }
