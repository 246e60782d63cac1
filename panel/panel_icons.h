// The icons panel objects draw, compiled into the library and found by their resource id:
// 139, the mark a module title shows at its right end (16 x 16, a red bar sign). No other id is
// among them (141 is asked for by module titles and finds nothing).
#pragma once

namespace wv::gfx {
class Icon;
}

// The icon of `id`, or null when there is none. Any thread; made once.
const wv::gfx::Icon* FindPanelIcon(int id);
