// Table groups: the owner's column widths hold whatever the cells measure, so rows line up.
#include "panel/table_group.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/panel_bench.h"

namespace wvtest {
namespace table_group_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;

TEST(CTableGroup, ColumnsKeepTheOwnersWidthsAndTheRestIsAGrid) {
  CTableGroup table;
  table.SetColumnWidths({40, 60});
  std::vector<ProbeObject*> cells;
  const SIZE sizes[2][2] = {{{30, 10}, {90, 12}}, {{55, 8}, {20, 10}}};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      auto* cell = new ProbeObject("cell", nullptr);
      cell->wanted = sizes[row][column];
      cell->SetFlags(VO_OWNED, true);
      table.AddItem(cell, row, column);
      cells.push_back(cell);
    }
  }
  // Widths 40 and 60 with their gaps of 2; rows as tall as their tallest cell, gaps of 4.
  EXPECT_EQ(table.Measure(20000, 20000), (SIZE{40 + 2 + 60 + 2, 12 + 4 + 10 + 4}));
  EXPECT_EQ(table.ColumnWidths(), (std::vector<int>{40, 60}));
  table.SetRect(RECT{0, 0, 104, 30});
  EXPECT_EQ(cells[1]->GetRect().left, 42);
  EXPECT_EQ(cells[3]->GetRect().left, 42);
  // A grid of the same cells computes its columns from them.
  CGroup grid;
  for (int i = 0; i < 4; ++i) {
    auto* cell = new ProbeObject("cell", nullptr);
    cell->wanted = sizes[i / 2][i % 2];
    cell->SetFlags(VO_OWNED, true);
    grid.AddItem(cell, i / 2, i % 2);
  }
  grid.Measure(20000, 20000);
  EXPECT_EQ(grid.ColumnWidths(), (std::vector<int>{55, 90}));
  table.DeleteOwnedChildren();
  grid.DeleteOwnedChildren();
}

}  // namespace
}  // namespace table_group_test
}  // namespace wvtest
