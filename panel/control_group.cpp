/*
 * Arranges child controls in a plain group and in one that shrinks to fit its children and can be
 * hidden by pins. In the second, Measure and RecalcLayout find the box around the children and
 * keep its corner in content_origin_; children keep their own coordinates, and Draw and
 * InvalidateArea subtract that corner. Pin changes lead to ComputeShown, whose result, shown_,
 * gates painting and hit testing. Windows inside are not held back by that gate, so they are
 * shifted by kAway instead.
 */
#include "panel/control_group.h"

#include <algorithm>
#include <memory>

#include "document/doc_ob.h"
#include "panel/groups.h"
#include "platform/gfx/device_context.h"

namespace control_group_cpp {
namespace {

constexpr int kUnbounded = 20000;
// The smallest rect holding both; an empty rect adds nothing.
wv::gfx::RECT Union(const wv::gfx::RECT& a, const wv::gfx::RECT& b) {
  // Matters for the first child: joined with a starting {0,0,0,0}, a child at {40,30,90,60} would
  // otherwise stretch the box to {0,0,90,60}.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return wv::gfx::RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                       std::max(a.bottom, b.bottom)};
}

}  // namespace
}  // namespace control_group_cpp

// control_group

control_group::control_group(CDocOb* container) : CMyView_base(container) { flags_ |= VO_OWNED; }

void control_group::TakeFocus() {
  // The group takes the focus itself only when no child accepted it.
  if (!PassFocusToChild(this)) CMyView_base::TakeFocus();
}

wv::gfx::SIZE control_group::GetMinimumSize() {
  wv::gfx::SIZE size;
  for (CVisualOb* child : children_) {
    const wv::gfx::RECT r = child->GetRect();
    const wv::gfx::SIZE minimum = child->GetMinimumSize();
    // Reaches from the group's origin, not from the leftmost child: a child at (10,5) with minimum
    // 30 x 20 needs 40 x 25.
    size.cx = std::max(size.cx, r.left + minimum.cx);
    size.cy = std::max(size.cy, r.top + minimum.cy);
  }
  return size;
}

// control_group_auto_size

control_group_auto_size::control_group_auto_size(CDocOb* container, int x, int y)
    : control_group(container), stored_{x, y} {
  flags_ |= VO_SIZE_TO_CHILD | VO_NO_HIT_TEST;
  controls_on_parent_out_.Attach(this, kControlsOnParentOut,
                                 new GuiPinUpdateDelegate_A([this] { OnAutoSizePinChanged(); }));
  controls_on_module_.Attach(this, kControlsOnModule,
                             new GuiPinUpdateDelegate_A([this] { UpdateShown(); }));
  controls_on_parent_.Attach(this, kControlsOnParent,
                             new GuiPinUpdateDelegate_A([this] { UpdateShown(); }));
  ignore_program_change_.Attach(this, kIgnoreProgramChange, nullptr);
}

control_group_auto_size::~control_group_auto_size() = default;

// The view kind is asked of the parent, since this group's own GetViewFlags answers VIEW_PANEL
// wherever it sits. Without a parent, or in another kind of view, the group is hidden. The result
// is stored in shown_ as well as returned.
bool control_group_auto_size::ComputeShown() {
  bool on = controls_on_parent_.GetValue();
  // A wire on the output (something observes it) makes the output the switch.
  if (controls_on_parent_out_.HasSubscribers()) on = controls_on_parent_out_.GetValue();
  const int kind = parent_ != nullptr ? parent_->GetViewFlags() : 0;
  if (kind == VIEW_PANEL) {
    shown_ = on;
  } else if (kind == VIEW_STRUCTURE) {
    shown_ = controls_on_module_.GetValue();
  } else {
    shown_ = false;
  }
  return shown_;
}

void control_group_auto_size::UpdateShown() {
  // Before the group is visible there is nothing to shift; Show works out the state itself.
  if (!IsVisible()) return;
  // Must be read first, because ComputeShown overwrites shown_. Shifting only on a real change
  // keeps the moves by +kAway and -kAway paired; a repeated one would leave the windows displaced.
  const bool before = shown_;
  if (ComputeShown() == before) return;
  // Painted contents are simply not drawn while hidden; windows inside move out of sight.
  CVisualOb::OnMoved(shown_ ? wv::gfx::POINT{-kAway, -kAway} : wv::gfx::POINT{kAway, kAway});
  InvalidateAll(false);
}

void control_group_auto_size::OnAutoSizePinChanged() {
  if (container_ != nullptr) container_->SetAutoSizePanel(controls_on_parent_out_.GetValue());
  UpdateShown();
}

int control_group_auto_size::GetViewFlags() { return VIEW_PANEL; }

CVisualOb* control_group_auto_size::HitTest(int x, int y, bool* hit) {
  return shown_ ? CVisualOb::HitTest(x, y, hit) : nullptr;
}

void control_group_auto_size::Draw(wv::gfx::DeviceContext& dc) {
  if (!shown_) return;
  // With content_origin_ at (40,30), a child at (40,30) is painted at the group's top-left. The
  // call returns the previous origin, which is put back after the children are drawn.
  const wv::gfx::POINT origin = dc.OffsetViewportOrg(-content_origin_.x, -content_origin_.y);
  DrawChildren(dc);
  dc.SetViewportOrg(origin.x, origin.y);
}

void control_group_auto_size::InvalidateArea(const wv::gfx::RECT& area) {
  CPaintObject::InvalidateArea(wv::gfx::Offset(area, -content_origin_.x, -content_origin_.y));
}

// The offered space is ignored. Children wanting 50 x 20 at (40,30) and 30 x 30 at (100,10) give
// {40,10,130,50} before LessMargin. Besides measured_, this changes content_origin_, and with it
// where Draw places the children.
wv::gfx::SIZE control_group_auto_size::Measure(int, int) {
  wv::gfx::RECT bounds;
  for (CVisualOb* child : children_) {
    const wv::gfx::SIZE wanted =
        child->Measure(control_group_cpp::kUnbounded, control_group_cpp::kUnbounded);
    const wv::gfx::RECT r = child->GetRect();
    bounds = control_group_cpp::Union(
        bounds, wv::gfx::RECT{r.left, r.top, r.left + wanted.cx, r.top + wanted.cy});
  }
  if (bounds.IsEmpty()) {
    content_origin_ = wv::gfx::POINT{};
    measured_ = wv::gfx::SIZE{};
  } else {
    bounds = control_frame_grab::LessMargin(bounds);
    content_origin_ = wv::gfx::POINT{bounds.left, bounds.top};
    measured_ = wv::gfx::SIZE{bounds.Width(), bounds.Height()};
  }
  return measured_;
}

void control_group_auto_size::Show() {
  // The base goes first, because child windows may be created only when shown and must exist
  // before they can be moved away.
  CMyView_base::Show();
  if (!ComputeShown()) {
    CVisualOb::OnMoved(wv::gfx::POINT{kAway, kAway});
    InvalidateAll(false);
  }
}

void control_group_auto_size::RemoveChild(CVisualOb* child) {
  CVisualOb::RemoveChild(child);
  // Runs after the removal so that the child no longer counts towards the bounds.
  RecalcLayout();
}

// Refits the group to the rects its children have now, where Measure uses the sizes they ask for.
// It does nothing until the group is visible.
void control_group_auto_size::RecalcLayout() {
  if (!IsVisible()) return;
  const wv::gfx::RECT before = rect_;
  const wv::gfx::POINT origin_before = content_origin_;

  wv::gfx::RECT bounds;
  for (CVisualOb* child : children_) bounds = control_group_cpp::Union(bounds, child->GetRect());
  if (!bounds.IsEmpty()) bounds = control_frame_grab::LessMargin(bounds);
  content_origin_ = bounds.IsEmpty() ? wv::gfx::POINT{} : wv::gfx::POINT{bounds.left, bounds.top};

  const bool resized = bounds.Width() != rect_.Width() || bounds.Height() != rect_.Height();
  if (resized) {
    measured_ = wv::gfx::SIZE{bounds.Width(), bounds.Height()};
    // The top-left stays and only the size follows the contents; the base method stores the rect.
    CPaintObject::SetRect(wv::gfx::RECT{rect_.left, rect_.top, rect_.left + bounds.Width(),
                                        rect_.top + bounds.Height()});
  }

  // The group's origin in the enclosing view goes back to where it was first seen: the
  // top-level object of the view holding the group moves, the contents move the other way so
  // that the windows inside stay where they are.
  CMyView_base* view = parent_ != nullptr ? FindMyViewBase(parent_) : nullptr;
  if (view != nullptr) {
    wv::gfx::POINT place{rect_.left, rect_.top};
    parent_->MapPointTo(view, &place);
    if (stored_.x == kNotPlaced) {
      stored_ = place;
    } else {
      // If the group was first seen at (100,80) and now maps to (110,80), delta is (-10,0): the
      // top-level object moves 10 left and the contents are told to move 10 right.
      const wv::gfx::POINT delta{stored_.x - place.x, stored_.y - place.y};
      CVisualOb* top = parent_;
      while (top != nullptr && top->GetParent() != view) top = top->GetParent();
      // top is null when the climb finds no object directly below the view, as when parent_ is
      // itself the view; nothing is moved then.
      if (top != nullptr && (delta.x != 0 || delta.y != 0)) {
        top->MoveBy(delta);
        CVisualOb::OnMoved(wv::gfx::POINT{-delta.x, -delta.y});
      }
    }
  }

  // A changed content origin needs a repaint even at the same size, since the children are then
  // drawn elsewhere. The area covers the old and new rects, so a shrinking group leaves no remains
  // behind.
  if ((resized || content_origin_.x != origin_before.x || content_origin_.y != origin_before.y) &&
      parent_ != nullptr)
    parent_->InvalidateArea(control_group_cpp::Union(before, rect_));
}

// The "Container" record and its four pins come from the design layer's registration.
const kit::ControlType control_group_auto_size::kType{
    .id = u"Container",
    .display_text = nullptr,
    .flags = 0,
    .gui_pins = {},
};
