/*
 * Keeps a windowless object's pixels current by sending every repaint request up the parent chain.
 * rect_ holds the position within the parent, while paint_rect_ remembers the area last occupied,
 * so that area can still be repainted after a change. Show copies the first into the second, and
 * SetRect updates both.
 */
#include "panel/paint_object.h"

#include <algorithm>

#include "panel/wnd_ob.h"
#include "platform/gfx/device_context.h"

namespace paint_object_cpp {
namespace {

// The smallest rect holding both; an empty rect adds nothing.
wv::gfx::RECT UnionOfRects(const wv::gfx::RECT& a, const wv::gfx::RECT& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return wv::gfx::RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                       std::max(a.bottom, b.bottom)};
}

}  // namespace
}  // namespace paint_object_cpp

void CPaintObject::Draw(wv::gfx::DeviceContext& dc) {
  Paint(dc);
  DrawChildren(dc);
}

void CPaintObject::InvalidateArea(const wv::gfx::RECT& area) {
  if (!IsVisible() || parent_ == nullptr) return;
  // A child area (0,0,20,10) in an object at (5,7) reaches the parent as (5,7,25,17).
  parent_->InvalidateArea(wv::gfx::Offset(area, rect_.left, rect_.top));
}

void CPaintObject::InvalidateAll(bool) { RepaintPaintRect(); }

void CPaintObject::RepaintPaintRect() {
  if (parent_ != nullptr) parent_->InvalidateArea(paint_rect_);
}

void CPaintObject::Show() {
  paint_rect_ = rect_;
  CVisualOb::Show();
  RepaintPaintRect();
}

void CPaintObject::Hide() {
  if (!IsVisible()) return;
  // Must precede the base call, while the object still counts as visible.
  RepaintPaintRect();
  CVisualOb::Hide();
}

void CPaintObject::Select(bool state) {
  if (state == IsSelected()) return;
  CVisualOb::Select(state);
  RepaintPaintRect();
}

void CPaintObject::BringToFront() {
  CVisualOb::BringToFront();
  RepaintPaintRect();
}

void CPaintObject::SendToBack() {
  CVisualOb::SendToBack();
  RepaintPaintRect();
}

void CPaintObject::SetRect(const wv::gfx::RECT& rect) {
  if (rect == paint_rect_) return;
  // Moving (10,10,50,30) to (20,10,60,30) gives the union (10,10,60,30) and delta (10,0); taken
  // before paint_rect_ is overwritten, so the vacated strip is repainted too.
  const wv::gfx::RECT both = paint_object_cpp::UnionOfRects(paint_rect_, rect);
  const wv::gfx::POINT delta{rect.left - paint_rect_.left, rect.top - paint_rect_.top};
  paint_rect_ = rect;
  CVisualOb::SetRect(rect);
  if (delta.x != 0 || delta.y != 0) {
    std::unique_ptr<it_visual_ob> it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) it->CurrentItem()->OnMoved(delta);
  }
  if (IsVisible() && parent_ != nullptr) parent_->InvalidateArea(both);
}

void CPaintObject::TakeFocus() {
  if (CWndOb* window = FindWndOb()) window->FocusWindow();
  CVisualOb::TakeFocus();
}

void CPaintObject::OnNotify(Notifier* sender, int code, void* data) {
  if (code != 9 && code != 36) {
    CVisualOb::OnNotify(sender, code, data);  // may delete this object (code 8)
    return;
  }
  // Decided before the base call, which may change the selection; non-null data means selected.
  const bool repaint = TestFlags(VO_REDRAW_ON_SELECT) && IsSelected() != (data != nullptr);
  CVisualOb::OnNotify(sender, code, data);
  if (repaint) InvalidateAll(false);
}
