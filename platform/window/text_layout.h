// Word wrapping for tooltips (private).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/device_context.h"

namespace wv::win::detail {

struct TextLine {
  std::u16string text;
  int width = 0;  // in the context's font
};

// Breaks `text` into lines no wider than `width` in the font selected into `dc`: at line feeds,
// and at blanks before a word that would cross the width. A word wider than the width stands
// alone on its line. Blanks at a break are dropped.
std::vector<TextLine> WrapText(const gfx::DeviceContext& dc, std::u16string_view text, int width);

}  // namespace wv::win::detail
