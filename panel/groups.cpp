/*
 * Arranges child objects by a two-step protocol: Measure works out and caches a wanted size, then
 * SetRect places the children from their cached sizes, so measuring has to come first. Child rects
 * are relative to their container, while the container's own rect is relative to its parent. Sizes
 * also travel upwards: a child whose rect changes reaches its container through
 * OnChildRectChanged, which can resize the container in turn. The grid keeps a cell list beside
 * its child list, and both have to lose a child together.
 */
#include "panel/groups.h"

#include <algorithm>
#include <memory>

#include "document/doc_ob.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "platform/window/input.h"

namespace groups_cpp {
namespace {

// The entry at `index` becomes at least `value`; an entry the array did not hold yet (it grows
// with zeros) takes the value.
void GrowTo(std::vector<int>& sizes, int index, int value) {
  const auto at = static_cast<std::size_t>(index);
  if (at >= sizes.size()) {
    sizes.resize(at + 1, 0);
    sizes[at] = value;
  } else {
    sizes[at] = std::max(sizes[at], value);
  }
}

// Called with a cell's index as `count`, this gives the cell's offset; called with the full size,
// the total including the gap after the last entry. Sizes {10, 20, 30} with gap 4 put cell 2 at 14
// + 24 = 38 and total 72.
int SumWithGaps(const std::vector<int>& sizes, int gap, int count) {
  int total = 0;
  for (int i = 0; i < count && static_cast<std::size_t>(i) < sizes.size(); ++i)
    total += sizes[static_cast<std::size_t>(i)] + gap;
  return total;
}

}  // namespace
}  // namespace groups_cpp

// A negative tab index keeps a child out of the choice, and on equal indexes the child met first
// wins. The chosen child may itself be a group, whose TakeFocus then repeats the search one level
// down.
bool PassFocusToChild(CVisualOb* group) {
  // GetKeyState sets the high bit while the key is held, which makes the result negative.
  const bool highest = wv::win::GetKeyState(wv::win::VK_SHIFT) < 0;
  CVisualOb* chosen = nullptr;
  std::unique_ptr<it_visual_ob> it(group->NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    CVisualOb* child = it->CurrentItem();
    const int index = child->GetTabIndex();
    if (index < 0) continue;
    if (chosen == nullptr ||
        (highest ? index > chosen->GetTabIndex() : index < chosen->GetTabIndex())) {
      chosen = child;
    }
  }
  if (chosen == nullptr) return false;
  chosen->TakeFocus();
  return true;
}

// CGroup

CGroup::CGroup() { flags_ = VO_SIZE_TO_CHILD | VO_MENU_TO_PARENT; }

void CGroup::AddItem(CVisualOb* child, int row, int column) {
  if (child == nullptr) return;
  // Cells are later used as vector indexes, where a negative value would turn into a huge unsigned
  // one.
  row = std::max(row, 0);
  column = std::max(column, 0);
  // The qualified call matters: a virtual one would reach CGroupStack::AddChild, which calls
  // AddItem again without end.
  CVisualOb::AddChild(child);
  items_.push_back(group_item{child, row, column});
  // Removing a child does not lower this mark. A stack that held rows 0 to 2 and lost row 1 puts
  // its next child in row 3; the emptied row has height 0 but still counts its gap.
  highest_row_ = std::max(highest_row_, row);
}

// Columns past the end count as width 0, which happens when the owner's fixed widths are fewer
// than the columns in use.
int CGroup::ColumnWidth(int column) const {
  return static_cast<std::size_t>(column) < column_widths_.size()
             ? column_widths_[static_cast<std::size_t>(column)]
             : 0;
}

int CGroup::RowHeight(int row) const {
  return static_cast<std::size_t>(row) < row_heights_.size()
             ? row_heights_[static_cast<std::size_t>(row)]
             : 0;
}

int CGroup::TotalWidth() const {
  return groups_cpp::SumWithGaps(column_widths_, column_gap_,
                                 static_cast<int>(column_widths_.size()));
}

int CGroup::TotalHeight() const {
  return groups_cpp::SumWithGaps(row_heights_, row_gap_, static_cast<int>(row_heights_.size()));
}

void CGroup::ComputeCells(const wv::gfx::SIZE* available, int* stretch_row, int* stretch_column) {
  row_heights_.clear();
  if (!fixed_columns_) column_widths_.clear();
  *stretch_row = -1;
  *stretch_column = -1;
  // When several children can stretch, the item added last decides the row or column. With fixed
  // columns the stretch column stays -1, so the owner's widths are not altered by Measure or
  // SetRect.
  for (const group_item& item : items_) {
    CVisualOb* child = item.child;
    if (!fixed_columns_ && child->TestFlags(VO_FLEX_WIDTH)) *stretch_column = item.column;
    if (child->TestFlags(VO_FLEX_HEIGHT)) *stretch_row = item.row;
    const wv::gfx::SIZE size = available != nullptr ? child->Measure(available->cx, available->cy)
                                                    : child->GetMeasuredSize();
    groups_cpp::GrowTo(row_heights_, item.row, size.cy);
    if (!fixed_columns_) groups_cpp::GrowTo(column_widths_, item.column, size.cx);
  }
}

wv::gfx::SIZE CGroup::Measure(int available_width, int available_height) {
  const wv::gfx::SIZE available{available_width, available_height};
  int stretch_row = -1;
  int stretch_column = -1;
  ComputeCells(&available, &stretch_row, &stretch_column);
  int total_height = TotalHeight();
  int total_width = TotalWidth();
  // Only a surplus is handled here; spare room is left for SetRect to hand out.
  if (total_height > available_height && stretch_row >= 0) {
    const int old_height = RowHeight(stretch_row);
    // The height left for the stretch row once the other rows and the gaps are paid for. Rows of
    // 30 and 100 with gap 4 total 138; with 100 available the second row is offered 100 + 100 -
    // 138 = 62. If its child still wants 80, the row becomes 80 and the total 118, more than was
    // available.
    const int reduced = available_height + old_height - total_height;
    int height = reduced;
    for (const group_item& item : items_) {
      if (item.row != stretch_row) continue;
      height = std::max(height, item.child->Measure(ColumnWidth(item.column), reduced).cy);
    }
    // No upper bound check is needed: ComputeCells has just grown the heights to hold the row of
    // each item.
    row_heights_[static_cast<std::size_t>(stretch_row)] = height;
    total_height += height - old_height;
  }
  if (total_width > available_width && stretch_column >= 0 &&
      static_cast<std::size_t>(stretch_column) < column_widths_.size()) {
    const int old_width = ColumnWidth(stretch_column);
    const int reduced = available_width + old_width - total_width;
    int width = reduced;
    for (const group_item& item : items_) {
      if (item.column != stretch_column) continue;
      // Runs after the height step, so the children are measured against row heights that may
      // already have shrunk.
      width = std::max(width, item.child->Measure(reduced, RowHeight(item.row)).cx);
    }
    column_widths_[static_cast<std::size_t>(stretch_column)] = width;
    total_width += width - old_width;
  }
  measured_ = wv::gfx::SIZE{total_width, total_height};
  return measured_;
}

void CGroup::SetRect(const wv::gfx::RECT& rect) {
  if (rect.Width() == rect_.Width() && rect.Height() == rect_.Height()) {
    CPaintObject::SetRect(rect);
    return;
  }
  int stretch_row = -1;
  int stretch_column = -1;
  // Null keeps the sizes from the last measuring, so the difference to `rect` is taken against
  // what the children asked for. The difference may be negative, and the stretch cell then
  // shrinks.
  ComputeCells(nullptr, &stretch_row, &stretch_column);
  const int extra_width = rect.Width() - TotalWidth();
  const int extra_height = rect.Height() - TotalHeight();
  if (extra_width != 0 && stretch_column >= 0 &&
      static_cast<std::size_t>(stretch_column) < column_widths_.size())
    column_widths_[static_cast<std::size_t>(stretch_column)] += extra_width;
  if (extra_height != 0 && stretch_row >= 0)
    row_heights_[static_cast<std::size_t>(stretch_row)] += extra_height;

  // Placing a child can come back through OnChildRectChanged; without this guard the group would
  // measure and lay itself out again in the middle of the loop.
  in_layout_ = true;
  for (const group_item& item : items_) {
    CVisualOb* child = item.child;
    const wv::gfx::SIZE measured = child->GetMeasuredSize();
    const int column_width = ColumnWidth(item.column);
    const int row_height = RowHeight(item.row);
    int width = measured.cx;
    int x = 0;
    if (child->TestFlags(VO_FLEX_WIDTH)) {
      width = column_width;
    } else if (child->TestFlags(VO_CENTER_H)) {
      x = (column_width - measured.cx) / 2;
    }
    int height = measured.cy;
    int y = 0;
    if (child->TestFlags(VO_FLEX_HEIGHT)) {
      height = row_height;
    } else {
      // Vertical centring is the default, whereas horizontally a child sits at the left unless it
      // carries VO_CENTER_H. A child 20 high in a row of 40 starts 10 down.
      y = (row_height - measured.cy) / 2;
    }
    x += groups_cpp::SumWithGaps(column_widths_, column_gap_, item.column);
    y += groups_cpp::SumWithGaps(row_heights_, row_gap_, item.row);
    child->SetRect(wv::gfx::RECT{x, y, x + width, y + height});
  }
  in_layout_ = false;
  CPaintObject::SetRect(rect);
}

void CGroup::OnChildRectChanged(CVisualOb* child) {
  if (in_layout_ || !TestFlags(VO_SIZE_TO_CHILD)) return;
  // The generous limits keep the shrinking steps out of play for ordinary sizes, so the group
  // takes its natural size.
  const wv::gfx::SIZE size = Measure(20000, 20000);
  SetRect(wv::gfx::RECT{rect_.left, rect_.top, rect_.left + size.cx, rect_.top + size.cy});
}

void CGroup::Paint(wv::gfx::DeviceContext& dc) {
  if (!row_separators_ && !column_separators_) return;
  const wv::gfx::Pen previous = dc.SelectObject(wv::gfx::Pen(1, 0xC8C8C8));
  const int width = rect_.Width();
  const int height = rect_.Height();
  if (row_separators_) {
    // Starting half a gap back puts the lines mid-gap. With gap 4 and rows of 30 and 20, y goes
    // from -2 to 32 (the gap spans 30 to 34) and then to 56 (54 to 58).
    int y = -(row_gap_ / 2);
    for (int row_height : row_heights_) {
      y += row_height + row_gap_;
      dc.MoveTo(0, y);
      dc.LineTo(width, y);
    }
  }
  if (column_separators_) {
    int x = -(column_gap_ / 2);
    for (int column_width : column_widths_) {
      x += column_width + column_gap_;
      dc.MoveTo(x, 0);
      dc.LineTo(x, height);
    }
  }
  dc.SelectObject(previous);
}

void CGroup::TakeFocus() {
  if (!PassFocusToChild(this)) CPaintObject::TakeFocus();
}

void CGroup::OnNotify(Notifier* sender, int code, void* data) {
  if (code == 8) {
    if (auto* gone = dynamic_cast<CVisualOb*>(sender)) {
      // Cells hold plain pointers, so one left behind would have the next layout call into an
      // object that is gone.
      std::erase_if(items_, [gone](const group_item& item) { return item.child == gone; });
    }
  }
  CPaintObject::OnNotify(sender, code, data);
}

void CGroup::RemoveChild(CVisualOb* child) {
  std::erase_if(items_, [child](const group_item& item) { return item.child == child; });
  CPaintObject::RemoveChild(child);
}

// GroupLoose

wv::gfx::SIZE GroupLoose::Measure(int available_width, int available_height) {
  for (CVisualOb* child : children_) child->Measure(available_width, available_height);
  measured_ = GetMinimumSize();
  return measured_;
}

// Uses the children's current positions with their last measured sizes, not their current widths.
// Starting from the first child instead of 0 lets the result be negative when all children end
// left of or above the origin.
wv::gfx::SIZE GroupLoose::GetMinimumSize() {
  wv::gfx::SIZE size;
  bool first = true;
  for (CVisualOb* child : children_) {
    const wv::gfx::RECT r = child->GetRect();
    const wv::gfx::SIZE measured = child->GetMeasuredSize();
    const int right = r.left + measured.cx;
    const int bottom = r.top + measured.cy;
    size.cx = first ? right : std::max(size.cx, right);
    size.cy = first ? bottom : std::max(size.cy, bottom);
    first = false;
  }
  return size;
}

void GroupLoose::SetRect(const wv::gfx::RECT& rect) {
  CPaintObject::SetRect(rect);
  // The loop runs over a copy, so a change to the child list during a child's SetRect cannot
  // invalidate the iteration.
  const std::vector<CVisualOb*> children(children_.begin(), children_.end());
  for (CVisualOb* child : children) {
    const wv::gfx::RECT r = child->GetRect();
    const wv::gfx::SIZE measured = child->GetMeasuredSize();
    child->SetRect(wv::gfx::RECT{r.left, r.top, r.left + measured.cx, r.top + measured.cy});
  }
}

void GroupLoose::TakeFocus() {
  if (!PassFocusToChild(this)) CPaintObject::TakeFocus();
}

// Left and top are searched separately and may come from different children: (30, 50) and (10, 80)
// move by (-10, -50) to (20, 0) and (0, 30). The group's own rect stays as it is.
void GroupLoose::MoveChildrenToOrigin() {
  if (children_.empty()) return;
  // The search starts at the first child, so children lying anywhere reach the origin.
  const wv::gfx::RECT first = children_.front()->GetRect();
  int left = first.left;
  int top = first.top;
  for (CVisualOb* child : children_) {
    const wv::gfx::RECT r = child->GetRect();
    left = std::min(left, r.left);
    top = std::min(top, r.top);
  }
  const std::vector<CVisualOb*> children(children_.begin(), children_.end());
  for (CVisualOb* child : children) child->MoveBy(wv::gfx::POINT{-left, -top});
}

// CBorder

void CBorder::SetRect(const wv::gfx::RECT& rect) {
  CPaintObject::SetRect(rect);
  if (child_ == nullptr) return;
  const int a = Inset();
  // Only the size of `rect` counts here, as the child's position is relative to the border: 100 by
  // 40 with inset 1 gives {1, 1, 99, 39}.
  child_->SetRect(wv::gfx::RECT{a, a, rect.Width() - a, rect.Height() - a});
}

wv::gfx::SIZE CBorder::Measure(int available_width, int available_height) {
  const int a = Inset();
  wv::gfx::SIZE size;
  if (child_ != nullptr) size = child_->Measure(available_width - a, available_height - a);
  measured_ = wv::gfx::SIZE{size.cx + 2 * a, size.cy + 2 * a};
  return measured_;
}

void CBorder::OnChildRectChanged(CVisualOb* child) {
  if (!TestFlags(VO_SIZE_TO_CHILD)) return;
  const int a = Inset();
  const wv::gfx::RECT c = child->GetRect();
  const wv::gfx::RECT r{rect_.left, rect_.top, rect_.left + c.Width() + 2 * a,
                        rect_.top + c.Height() + 2 * a};
  // The comparison ends the round trip: SetRect resizes the child, and if the child reports back,
  // the rect computed then equals the one already stored.
  if (r != rect_) SetRect(r);
}

void CBorder::Paint(wv::gfx::DeviceContext& dc) {
  const int w = rect_.Width();
  const int h = rect_.Height();
  const wv::gfx::Pen previous =
      dc.SelectObject(wv::gfx::Pen(1, wv::gfx::GetSysColor(wv::gfx::COLOR_BTNSHADOW)));
  // The - 1 keeps the 1 px lines inside the border's own rect.
  const wv::gfx::POINT shadow[] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
  dc.Polyline(shadow);
  dc.SelectObject(wv::gfx::Pen(1, 0xB4B4B4));
  const wv::gfx::POINT light[] = {{0, h - 1}, {0, 0}, {w - 1, 0}};
  dc.Polyline(light);
  dc.SelectObject(previous);
}

// control_frame_grab

wv::gfx::RECT control_frame_grab::LessMargin(const wv::gfx::RECT& frame) {
  wv::gfx::RECT inner{frame.left + kMargin, frame.top + kMargin, frame.right - kMargin,
                      frame.bottom - kMargin};
  // A frame narrower than two margins collapses to an empty rect: from 0 to 10 the sides would be
  // 8 and 2, so right is raised to 8.
  inner.right = std::max(inner.right, inner.left);
  inner.bottom = std::max(inner.bottom, inner.top);
  return inner;
}

control_frame_grab::control_frame_grab(CDocOb* owner, const wv::gfx::RECT& rect)
    : CPaintObject(owner) {
  flags_ = VO_OWNED | VO_DRAGGABLE | VO_REDRAW_ON_SELECT;
  // `rect` is the area of the controls themselves; LessMargin of the resulting frame gives it
  // back. {20, 20, 120, 60} is stored as {12, 12, 128, 68}.
  CPaintObject::SetRect(wv::gfx::RECT{rect.left - kMargin, rect.top - kMargin, rect.right + kMargin,
                                      rect.bottom + kMargin});
}

void control_frame_grab::Select(bool state) {
  CPaintObject::Select(state);
  if (child_ != nullptr) child_->Select(state);
}

void control_frame_grab::SetRect(const wv::gfx::RECT& rect) {
  CPaintObject::SetRect(rect);
  if (child_ != nullptr)
    child_->SetRect(
        wv::gfx::RECT{kMargin, kMargin, rect.Width() - kMargin, rect.Height() - kMargin});
}

// The available size is ignored, so the controls are measured at their natural size however small
// the view is.
wv::gfx::SIZE control_frame_grab::Measure(int, int) {
  wv::gfx::SIZE size;
  if (child_ != nullptr) size = child_->Measure(20000, 20000);
  if (owner_ != nullptr) {
    // The stored size belongs to the view given by the flags and excludes the margin, which is
    // added below: a stored width of 200 yields 216. A stored 0 leaves the child's own size in
    // force.
    const ViewRect stored = owner_->GetRect(GetViewFlags());
    const int stored_width = stored.right - stored.left;
    const int stored_height = stored.bottom - stored.top;
    if (stored_width != 0 && TestFlags(VO_KEEP_WIDTH)) size.cx = stored_width;
    if (stored_height != 0 && TestFlags(VO_KEEP_HEIGHT)) size.cy = stored_height;
  }
  measured_ = wv::gfx::SIZE{size.cx + 2 * kMargin, size.cy + 2 * kMargin};
  return measured_;
}

void control_frame_grab::OnChildRectChanged(CVisualOb* child) {
  const wv::gfx::RECT c = child->GetRect();
  const int grown_width = c.Width() + 2 * kMargin;
  const int grown_height = c.Height() + 2 * kMargin;
  int width = grown_width;
  int height = grown_height;
  if (child->TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT)) {
    width = std::max(rect_.Width(), grown_width);
    height = std::max(rect_.Height(), grown_height);
  }
  const wv::gfx::RECT r{rect_.left, rect_.top, rect_.left + width, rect_.top + height};
  // The base class call resizes the frame alone. The frame's own SetRect would push its size back
  // onto the child, stretching a child that has become smaller than a frame that only grows.
  if (r != rect_) CPaintObject::SetRect(r);
}
