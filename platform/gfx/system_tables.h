// The system colour and metric tables that panel code reads. There is no desktop theme to follow
// on this side: the colours are the platform's default scheme and the metrics its sizes at 96
// dots per inch, numbered as the platform numbers them. Any thread; nothing allocates.
#pragma once

#include "platform/gfx/color.h"

namespace wv::gfx {

enum SysColorIndex : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

enum SystemMetricIndex : int {
  SM_CXVSCROLL = 2,   // width of a vertical scroll bar
  SM_CYHSCROLL = 3,   // height of a horizontal scroll bar
  SM_CYVSCROLL = 20,  // height of the arrow of a vertical scroll bar
  SM_CXHSCROLL = 21,  // width of the arrow of a horizontal scroll bar
  SM_CXEDGE = 45,     // a three-dimensional edge
  SM_CYEDGE = 46,
  SM_CXSMICON = 49,  // the small icon
  SM_CYSMICON = 50,
};

// The colour of a display element as a COLORREF; 0 for an index outside the table.
COLORREF GetSysColor(int index);

// The size of a display element in pixels; 0 for an index the table does not hold.
int GetSystemMetrics(int index);

}  // namespace wv::gfx
