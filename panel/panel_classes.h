// Registers the panel layer's serialisable classes after the document's and the engine's: the skin
// classes that a stored design's skins block holds (SkinInfo, SkinFontInfo, CSkinBitmap,
// CAnimBitmap), CGraphicObject, which containers of old designs list, and the design object
// CSwitch.
#pragma once

namespace wv {
class ClassRegistry;
}

void RegisterPanelClasses(wv::ClassRegistry& classes);
