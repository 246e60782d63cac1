// Registers the panel layer's serialisable classes (the skin classes that a stored design's
// skins block holds: SkinInfo, SkinFontInfo, CSkinBitmap, CAnimBitmap) after the document's
// and the engine's.
#pragma once

namespace wv {
class ClassRegistry;
}

void RegisterPanelClasses(wv::ClassRegistry& classes);
