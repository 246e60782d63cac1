// The painted containers that arrange panel objects:
//
// - CGroup: a grid. Each child sits in a cell (row, column); row heights and column widths are
//   the largest measured sizes of their cells; one row and one column may stretch (the last cell
//   whose child carries VO_FLEX_HEIGHT or VO_FLEX_WIDTH); optional separator lines.
// - CGroupStack: a CGroup whose children are stacked one per row in the order they are added.
// - GroupLoose: children at free positions; the group is as large as the area they cover.
// - CBorder: a frame around exactly one child, inset by 1 px (3 px with VO_KEEP_WIDTH or
//   VO_KEEP_HEIGHT).
// - control_frame_grab: an invisible 8-px margin around exactly one child (a module's controls on
//   the panel); it is never hit itself, follows its child's size and passes selection on.
//
// Children carrying VO_OWNED are deleted with the group (DeleteOwnedChildren by whoever deletes
// it). Under the UI lock, like every panel object.
#pragma once

#include <list>
#include <vector>

#include "panel/paint_object.h"

class CGroup : public CPaintObject {
 public:
  struct group_item {
    CVisualOb* child;
    int row;
    int column;
  };

  // Flags VO_SIZE_TO_CHILD and VO_MENU_TO_PARENT; column gap 2, row gap 4; no owner.
  CGroup();

  void SetSpacing(int column_gap, int row_gap) {
    column_gap_ = column_gap;
    row_gap_ = row_gap;
  }
  void SetSeparators(bool rows, bool columns) {
    row_separators_ = rows;
    column_separators_ = columns;
  }
  // When set, column widths are the owner's (SetColumnWidths), not computed from the children.
  void SetFixedColumns(bool fixed) { fixed_columns_ = fixed; }
  void SetColumnWidths(std::vector<int> widths) { column_widths_ = std::move(widths); }

  // Adds the child (in layer order) in the cell (row, column); negative cells count as 0.
  void AddItem(CVisualOb* child, int row, int column);

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
  // Measures every cell's child, sums rows and columns with their gaps (the last one's included)
  // and, when that is more than is available, shrinks the stretch row and column as far as their
  // children allow when measured with the reduced size.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // A rect of the same size only moves the group. Otherwise the cells are laid out again from
  // the children's measured sizes, the extra (or missing) size going to the stretch row and
  // column.
  void SetRect(const wv::gfx::RECT& rect) override;
  // With VO_SIZE_TO_CHILD and outside a layout: measured again and sized to that.
  void OnChildRectChanged(CVisualOb* child) override;
  // The separator lines, 1 px of 0xC8C8C8 in the middle of each gap after a row or column.
  void Paint(wv::gfx::DeviceContext& dc) override;
  // The child with the lowest tab index (0 or more) takes the focus, the highest with Shift
  // held; without one the group takes it.
  void TakeFocus() override;
  // Code 8 from a child drops its cell.
  void OnNotify(Notifier* sender, int code, void* data) override;
  // Also drops the child's cell, so that no layout reaches a child that left.
  void RemoveChild(CVisualOb* child) override;

  int GetHighestRow() const { return highest_row_; }
  const std::vector<int>& ColumnWidths() const { return column_widths_; }
  const std::vector<int>& RowHeights() const { return row_heights_; }
  const std::vector<group_item>& Items() const { return items_; }

 protected:
  std::list<CVisualOb*> children_;

 private:
  // Row heights and (unless fixed) column widths from the children's sizes, measured with the
  // available size or, when `available` is null, as they were last measured. Answers the
  // stretch row and column (-1: none).
  void ComputeCells(const wv::gfx::SIZE* available, int* stretch_row, int* stretch_column);
  int TotalWidth() const;
  int TotalHeight() const;
  int ColumnWidth(int column) const;
  int RowHeight(int row) const;

  bool fixed_columns_ = false;
  int highest_row_ = -1;
  int row_gap_ = 4;
  int column_gap_ = 2;
  bool row_separators_ = false;
  bool column_separators_ = false;
  std::vector<group_item> items_;
  std::vector<int> column_widths_;
  std::vector<int> row_heights_;
  bool in_layout_ = false;
};

class CGroupStack : public CGroup {
 public:
  int GetRowCount() const { return GetHighestRow() + 1; }
  // A new row below the others, in column 0.
  void AddChild(CVisualOb* child) override { AddItem(child, GetRowCount(), 0); }
};

// Passes a focus it receives to the child with the lowest tab index (the highest with Shift
// held); answers whether a child took it.
bool PassFocusToChild(CVisualOb* group);

class GroupLoose : public CPaintObject {
 public:
  GroupLoose() = default;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
  // Every child measured with the available size; the result is GetMinimumSize.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The largest right (left + measured width) and bottom over the children.
  wv::gfx::SIZE GetMinimumSize() override;
  // Every child keeps its top-left and takes its measured size.
  void SetRect(const wv::gfx::RECT& rect) override;
  void TakeFocus() override;
  // Moves every child by minus the smallest left and the smallest top over the children, so the
  // top-left-most one touches (0, 0).
  void MoveChildrenToOrigin();

 private:
  std::list<CVisualOb*> children_;
};

class CBorder : public CPaintObject {
 public:
  explicit CBorder(CDocOb* owner = nullptr) : CPaintObject(owner) {}

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  // The child gets the rect inset by the border's inset.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The child measured with the available size less the inset, plus twice the inset.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // With VO_SIZE_TO_CHILD: the child's size plus twice the inset, the top-left kept.
  void OnChildRectChanged(CVisualOb* child) override;
  // Right and bottom edges in the button-shadow colour, left and top in 0xB4B4B4.
  void Paint(wv::gfx::DeviceContext& dc) override;

  // 3 with VO_KEEP_WIDTH or VO_KEEP_HEIGHT, else 1.
  int Inset() const { return TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT) ? 3 : 1; }
  CVisualOb* GetChild() const { return child_; }

 private:
  CVisualOb* child_ = nullptr;
};

class control_frame_grab : public CPaintObject {
 public:
  static constexpr int kMargin = 8;
  // `frame` less the margin on every side, never inverted: what a frame at `frame` shows and
  // answers clicks on (the margin is never drawn nor hit).
  static wv::gfx::RECT LessMargin(const wv::gfx::RECT& frame);

  // Flags VO_OWNED, VO_DRAGGABLE, VO_REDRAW_ON_SELECT; placed at `rect` grown by the margin.
  control_frame_grab(CDocOb* owner, const wv::gfx::RECT& rect);

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  bool WantsMouseClicks() override { return false; }
  // The frame itself is never hit, only its child.
  bool ContainsPoint(const wv::gfx::POINT&) override { return false; }
  // Selects itself, then the child.
  void Select(bool state) override;
  // The child gets the rect less the margin.
  void SetRect(const wv::gfx::RECT& rect) override;
  // The child's wanted size (the owner's stored width or height instead with VO_KEEP_WIDTH or
  // VO_KEEP_HEIGHT on the frame, when not 0) plus the margins.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // Follows the child's rect plus the margins; with VO_KEEP_WIDTH or VO_KEEP_HEIGHT on the child
  // the frame only grows.
  void OnChildRectChanged(CVisualOb* child) override;

  CVisualOb* GetChild() const { return child_; }

 private:
  CVisualOb* child_ = nullptr;
};
