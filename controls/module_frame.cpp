/*
 * Keeps a frame in the structure view and its module in step, with the module holding the
 * rectangle that counts. Reading the frame's rectangle asks the module, and setting it writes to
 * the module before the border. Changes made elsewhere come back as notifications, which update
 * the border alone. Mouse presses go the same way: they select or open the module, and the frame
 * follows its report.
 */
#include "controls/module_frame.h"

#include <cstdint>

#include "document/ug.h"
#include "panel/design_views.h"
#include "panel/wnd_ob.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"

namespace module_frame_cpp {
namespace {

wv::gfx::RECT ToRect(const ViewRect& r) { return {r.left, r.top, r.right, r.bottom}; }
ViewRect ToViewRect(const wv::gfx::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace
}  // namespace module_frame_cpp

Ctl_Wnd::Ctl_Wnd(CDocOb* module, const wv::gfx::RECT* rect) : CBorder(module) {
  SetFlags(VO_SIZE_TO_CHILD | VO_HAS_TOOLTIP | VO_REDRAW_ON_SELECT | VO_DRAGGABLE | VO_OWNED, true);
  // The qualified call places the frame without going through the override below, so building a
  // frame writes nothing into the module.
  if (rect != nullptr) CPaintObject::SetRect(*rect);
  // Its selection and its rectangle follow the module's reports (9, 35).
  if (module != nullptr) module->Attach(this);
  // Reports tell only of later changes, so the selection the module already has is copied once
  // here.
  SetFlags(VO_SELECTED, module != nullptr && module->IsSelected());
}

Ctl_Wnd::~Ctl_Wnd() = default;

wv::gfx::RECT Ctl_Wnd::GetRect() {
  if (owner_ == nullptr) return CBorder::GetRect();
  return module_frame_cpp::ToRect(owner_->GetRect(GetViewFlags()));
}

void Ctl_Wnd::SetRect(const wv::gfx::RECT& rect) {
  if (owner_ != nullptr) owner_->SetRect(GetViewFlags(), module_frame_cpp::ToViewRect(rect));
  CBorder::SetRect(rect);
}

void Ctl_Wnd::Paint(wv::gfx::DeviceContext& dc) {
  // The fill comes first, as it would otherwise cover what the border paints.
  dc.FillRect(GetClientArea(), wv::gfx::GetSysColorBrush(wv::gfx::COLOR_BTNFACE));
  CBorder::Paint(dc);
}

void Ctl_Wnd::OnLButtonDown(unsigned flags, int x, int y) {
  // The press selects the module (its report, 9, selects the frame) and starts the drag: moves
  // are measured from this point, which the frame carries along.
  if (owner_ != nullptr && !owner_->IsSelected()) owner_->SetSelected(true, true);
  SetMouseCapture();
  s_lastMousePoint = {x, y};
  if (CWndOb* window = FindWndOb()) window->StartAutoScroll();
  CBorder::OnLButtonDown(flags, x, y);
}

void Ctl_Wnd::OnLButtonUp(unsigned flags, int x, int y) { DoLButtonUp(flags, x, y); }

void Ctl_Wnd::OnLButtonDblClk(unsigned, int, int) {
  // A capture still held from the press ends before the module opens, so the drag does not go on
  // behind it.
  if (s_mouseCapture == this) ReleaseMouseCapture();
  if (owner_ != nullptr) owner_->Open();
}

void Ctl_Wnd::OnNotify(Notifier* sender, int code, void* data) {
  switch (code) {
    case 10:
      return;
    case kDocObRectChanged: {
      if (owner_ == nullptr || sender != static_cast<Notifier*>(owner_)) return;
      // The pointer itself carries the view kind as a number and is never dereferenced. A module
      // keeps a rectangle for each kind, and a change for another kind does not concern this
      // frame.
      const int kind = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
      if (kind != GetViewFlags()) return;
      // The module already holds the rectangle: only the border follows.
      const wv::gfx::RECT stored = module_frame_cpp::ToRect(owner_->GetRect(kind));
      // The border's own setter is used because this class's SetRect would write the rectangle
      // back to the module. Nothing is done when both the painted and the border's rectangle
      // already match.
      if (stored != GetPaintRect() || stored != CBorder::GetRect()) CBorder::SetRect(stored);
      return;
    }
    default:
      CBorder::OnNotify(sender, code, data);  // may delete this object (code 8)
      return;
  }
}

void InstallModuleFrames() {
  InstallPanelDesignViews().Parts().structure_frame = [](CUG& module, const ViewRect& r) {
    // A local is enough, since the constructor reads the rectangle through the pointer and does
    // not keep it.
    const wv::gfx::RECT rect = module_frame_cpp::ToRect(r);
    return static_cast<CVisualOb*>(new Ctl_Wnd(&module, &rect));
  };
}
