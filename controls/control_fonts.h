// The skin text styles controls measure and draw with: the object's skin (its tree's, else the
// skin "default"), the style by name or by category (Part of the skin: panel/skin.h).
//
// Under the UI lock.
#pragma once

#include <string_view>

#include "panel/skin.h"
#include "panel/visual_ob.h"
#include "platform/gfx/geometry.h"

namespace controls {

// The object's skin, else the skin "default"; null only when there is none at all.
SkinInfo* SkinOf(CVisualOb* object);
// The style by name / by category (never null: the skin's default style stands in).
const SkinFontInfo& StyleNamed(CVisualOb* object, std::u16string_view category);
const SkinFontInfo& StyleOfCategory(CVisualOb* object, int category);
// The extent of `text` in a style's font.
wv::gfx::SIZE TextExtent(const SkinFontInfo& style, std::u16string_view text);

}  // namespace controls
