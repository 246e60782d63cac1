/*
 * Finds the text style an object draws with and measures text in it. Both style lookups go through
 * SkinOf, and turn to one built-in style when it yields no skin.
 */
#include "controls/control_fonts.h"

#include "platform/gfx/device_context.h"

namespace controls {

namespace control_fonts_cpp {
namespace {

const SkinFontInfo& Fallback() {
  // Made on first use and never deleted, so the reference handed out stays valid until the process
  // ends.
  static const SkinFontInfo* style = new SkinFontInfo(u"normal", u"Arial", 12, 0);
  return *style;
}

}  // namespace
}  // namespace control_fonts_cpp

SkinInfo* SkinOf(CVisualOb* object) {
  SkinInfo* skin = object != nullptr ? object->GetSkin() : nullptr;
  return skin != nullptr ? skin : SkinManager::Instance().GetSkin(u"default");
}

const SkinFontInfo& StyleNamed(CVisualOb* object, std::u16string_view category) {
  SkinInfo* skin = SkinOf(object);
  return skin != nullptr ? *skin->GetFontInfo(category) : control_fonts_cpp::Fallback();
}

const SkinFontInfo& StyleOfCategory(CVisualOb* object, int category) {
  SkinInfo* skin = SkinOf(object);
  return skin != nullptr ? *skin->GetFontInfoByCategory(category) : control_fonts_cpp::Fallback();
}

wv::gfx::SIZE TextExtent(const SkinFontInfo& style, std::u16string_view text) {
  // Each call has its own context, so the font selected here disturbs no caller's context.
  wv::gfx::DeviceContext screen;
  screen.SelectObject(style.GetFont());
  return screen.GetTextExtentPoint32(text);
}

}  // namespace controls
