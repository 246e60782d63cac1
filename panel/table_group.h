// CTableGroup: a grid whose column widths are set by its owner (SetColumnWidths) rather than
// computed from the children, so the rows of a table line up; everything else is CGroup's. The
// parameter table of a hosted plug-in derives from it.
#pragma once

#include "panel/groups.h"

class CTableGroup : public CGroup {
 public:
  CTableGroup() { SetFixedColumns(true); }
};
