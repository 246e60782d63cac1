// Registers the panel layer's serialisable classes after the document's and the engine's: the skin
// classes that a stored design's skins block holds (SkinInfo, SkinFontInfo, CSkinBitmap,
// CAnimBitmap), CGraphicObject, which containers of old designs list, the design object
// CSwitch and the design-side GUI modules' classes (panel/gui_modules.h). It also installs the
// patch manager's panel binder (the older-SDK pin mappers, panel/sdk2_mappers.h).
#pragma once

namespace wv {
class ClassRegistry;
}

void RegisterPanelClasses(wv::ClassRegistry& classes);
