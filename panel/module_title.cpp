/*
 * Draws a module's caption: the label's text with an icon at the right edge, in system caption
 * colours while in the structure view. Notifications drive it: selection recolours it, two others
 * switch style bits from a byte, and the module's end clears both pointers to it. Show recolours
 * too, so the first display need not wait for a notification.
 */
#include "panel/module_title.h"

#include <algorithm>

#include "document/ug.h"
#include "panel/panel_icons.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"

CUGWndTitle::CUGWndTitle(CUG* module) : module_(module), module_notifier_(module) {
  SetFlags(VO_MENU_TO_PARENT | VO_FLEX_WIDTH, true);
}

CUGWndTitle::~CUGWndTitle() {
  if (module_ != nullptr) module_->Detach(this);
}

void CUGWndTitle::Show() {
  CMyTextLabel::Show();
  ApplyCaptionColours();
}

wv::gfx::SIZE CUGWndTitle::Measure(int available_width, int available_height) {
  wv::gfx::SIZE size = CMyTextLabel::Measure(available_width, available_height);
  // The floor applies before the icon is added: a label 2 wide becomes 6, or 22 with a 16 wide
  // icon. The missing bit alone reserves no room.
  size.cx = std::max(size.cx, 6);
  if (own_icon_ != 0 || (label_style_ & kIconMark) != 0)
    size.cx += wv::gfx::GetSystemMetrics(wv::gfx::SM_CXSMICON);
  measured_ = size;
  return measured_;
}

void CUGWndTitle::Paint(wv::gfx::DeviceContext& dc) {
  CMyTextLabel::Paint(dc);
  int icon_id = own_icon_;
  // The mark outranks the missing bit, and either one replaces the title's own icon, even when the
  // lookup below finds nothing and no icon is drawn.
  if ((label_style_ & kIconMark) != 0) {
    icon_id = kMarkIconId;
  } else if ((label_style_ & kIconMissing) != 0) {
    icon_id = kMissingIconId;
  }
  if (icon_id == 0) return;
  const wv::gfx::Icon* icon = FindPanelIcon(icon_id);
  if (icon == nullptr) return;
  const int size = wv::gfx::GetSystemMetrics(wv::gfx::SM_CXSMICON);
  // In a parent 200 wide, a 16 wide icon starts at x = 184.
  const int width = parent_ != nullptr ? parent_->GetClientArea().Width() : rect_.Width();
  dc.DrawIconEx(width - size, 0, *icon, size, wv::gfx::GetSystemMetrics(wv::gfx::SM_CYSMICON),
                wv::gfx::DI_NORMAL);
}

void CUGWndTitle::ApplyCaptionColours() {
  if (GetViewFlags() != VIEW_STRUCTURE) return;
  const bool active = module_ != nullptr && module_->IsSelected();
  SetTextColour(wv::gfx::GetSysColor(active ? wv::gfx::COLOR_CAPTIONTEXT
                                            : wv::gfx::COLOR_INACTIVECAPTIONTEXT));
  SetBackgroundColour(
      wv::gfx::GetSysColor(active ? wv::gfx::COLOR_ACTIVECAPTION : wv::gfx::COLOR_INACTIVECAPTION));
}

void CUGWndTitle::OnNotify(Notifier* sender, int code, void* data) {
  switch (code) {
    case kDocObSelectionChanged:
      ApplyCaptionColours();
      return;
    case kDocObExcludedChanged:
      SetStyleBit(kIconMark, data != nullptr && *static_cast<const unsigned char*>(data) != 0);
      return;
    case kDocObSparePlugsShown:
      SetStyleBit(kIconMissing, data != nullptr && *static_cast<const unsigned char*>(data) != 0);
      return;
    case kDocObGoingAway:
      // Both pointers are cleared before the label's handler runs, and the destructor then skips
      // Detach. Another sender's end leaves them alone.
      if (module_ != nullptr && sender == module_notifier_) {
        module_ = nullptr;
        module_notifier_ = nullptr;
      }
      break;
    default:
      break;
  }
  CMyTextLabel::OnNotify(sender, code, data);
}
