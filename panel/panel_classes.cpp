#include "panel/panel_classes.h"

#include "document/design_load.h"
#include "panel/anim_bitmap.h"
#include "panel/control_client.h"
#include "panel/gui_modules.h"
#include "panel/sdk2_mappers.h"
#include "panel/skin.h"
#include "panel/switch_design.h"
#include "platform/archive/class_record.h"

void RegisterPanelClasses(wv::ClassRegistry& classes) {
  RegisterDocumentClasses(classes);
  for (const wv::ClassRecord* record : {
           &SkinInfo::RuntimeClass(),
           &SkinFontInfo::RuntimeClass(),
           &CSkinBitmap::RuntimeClass(),
           &CAnimBitmap::RuntimeClass(),
           &CGraphicObject::RuntimeClass(),
           &CSwitch::RuntimeClass(),
       }) {
    classes.Register(*record);
  }
  RegisterGuiSideClasses(classes);
  // Older-SDK pins bound to patch parameters are mapped by this layer (a program memory's panel
  // side); installed before any design is read.
  SetPatchPanelBinderFactory(&MakePatchPanelBinder);
}
