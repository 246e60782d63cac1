/*
 * Joins a window to the root of a panel object tree. Messages enter through the On handlers, which
 * convert points where needed and pass them to the tree's routing, the focus object or the menu
 * dispatch. A menu spans several messages: OnContextMenu stores the mouse point and shows the
 * menu, and the chosen command returns through OnCommand, which relies on that point and on the
 * static menu target.
 */
#include "panel/view_base.h"

#include "panel/context_menu.h"
#include "panel/panel_document.h"
#include "panel/skin.h"
#include "platform/system/string_table.h"
#include "platform/window/top_level.h"

CWavoricViewBase::CWavoricViewBase(int view_kind) : view_kind_(view_kind) {}

CWavoricViewBase::~CWavoricViewBase() {
  // Done here rather than left to a base destructor, because NewChildIterator must still resolve
  // to this class's override to reach child_.
  DeleteOwnedChildren();
  DestroyWindow();
}

bool CWavoricViewBase::Open(wv::win::TopLevel& top) {
  const wv::gfx::RECT rect = rect_;
  const int width = rect.Width();
  const int height = rect.Height();
  // A window that is already open is kept; the child is then only laid out and shown again.
  if (!IsWindow() && !Create(top, wv::win::WS_VISIBLE, wv::gfx::RECT{0, 0, width, height}))
    return false;
  if (child_ != nullptr) {
    child_->Measure(width, height);
    child_->SetRect(rect);
  }
  Show();
  return true;
}

SkinInfo* CWavoricViewBase::GetSkin() { return SkinManager::Instance().GetSkin(u"default"); }

void CWavoricViewBase::Hide() {
  CWndOb::Hide();
  pin_owners_.clear();
}

void CWavoricViewBase::SetRect(const wv::gfx::RECT& rect) {
  if (child_ != nullptr) child_->SetRect(rect);
  CWndOb::SetRect(rect);
}

wv::gfx::SIZE CWavoricViewBase::GetMinimumSize() {
  return child_ != nullptr ? child_->GetMinimumSize() : CWndOb::GetMinimumSize();
}

bool CWavoricViewBase::IsMenuCommand(unsigned id) {
  // OnCommand drops ids that fall between these ranges, such as 34913.
  return (id >= 34909 && id <= 34912) || (id >= 34915 && id <= 34924) ||
         (id >= 34927 && id <= 35055) ||
         (id >= kFirstSegmentCommand && id <= kLastSegmentCommand) ||
         (id >= static_cast<unsigned>(ContextMenuBuilder::kFirstGeneratedId) &&
          id <= static_cast<unsigned>(ContextMenuBuilder::kLastRoutedId));
}

void CWavoricViewBase::DispatchMenuCommand(unsigned command) {
  const int id = static_cast<int>(command);
  // A copy, so that mapping it leaves the stored mouse point in view coordinates.
  wv::gfx::POINT point = s_lastMousePoint;
  if (s_menuTarget != nullptr) MapPointTo(s_menuTarget, &point);
  ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
  if (id >= ContextMenuBuilder::kFirstGeneratedId && id <= ContextMenuBuilder::kLastRoutedId) {
    // Generated ids are offsets into the builder's entries: 41305 runs entry 4.
    builder.InvokeEntry(id - ContextMenuBuilder::kFirstGeneratedId, point.x, point.y);
  } else {
    // An entry can belong to another object than the one the menu was opened on, so the builder is
    // asked first.
    CVisualOb* target = builder.FindTarget(id);
    if (target == nullptr) target = s_menuTarget;
    std::u16string text;
    if (id >= 35300 && id <= 41300) {
      text = wv::LoadResourceText(kInsertModuleTextId);
    } else if (id == 32784) {
      text = wv::LoadResourceText(kInsertPrefabTextId);
    }
    if (IPanelDocument* document = GetPanelDocument()) {
      document->GetMenuCommandRouter().RouteCommand(target, id, text, point.x, point.y);
    } else {
      MenuCommandRouter().RouteCommand(target, id, text, point.x, point.y);
    }
  }
  // Cleared so that a later command cannot reach an object from this menu.
  s_menuTarget = nullptr;
}

void CWavoricViewBase::OnPaint(wv::gfx::DeviceContext& dc) { PaintTiled(dc); }

void CWavoricViewBase::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  RouteLButtonDown(flags, point.x, point.y);
}

void CWavoricViewBase::OnLButtonUp(unsigned flags, wv::gfx::POINT point) {
  RouteLButtonUp(flags, point.x, point.y);
}

void CWavoricViewBase::OnMouseMove(unsigned flags, wv::gfx::POINT point) {
  RouteMouseMove(flags, point.x, point.y);
}

void CWavoricViewBase::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
  CVisualOb* focus = s_keyboardFocus;
  // The view can hold the focus itself; its own handler then runs through the other branch.
  if (focus != nullptr && focus != this) {
    focus->KeyDown(key, repeat, flags);
  } else {
    KeyDown(key, repeat, flags);
  }
}

void CWavoricViewBase::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
  CVisualOb* focus = s_keyboardFocus;
  if (focus != nullptr && focus != this) {
    focus->KeyUp(key, repeat, flags);
  } else {
    KeyUp(key, repeat, flags);
  }
}

void CWavoricViewBase::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  CVisualOb* focus = s_keyboardFocus;
  if (focus != nullptr && focus != this) focus->KeyChar(ch, repeat, flags);
}

bool CWavoricViewBase::OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) {
  const wv::gfx::POINT client = ScreenToClient(screen);
  return RouteMouseWheel(flags, delta, client.x, client.y);
}

void CWavoricViewBase::OnKillFocus(wv::win::Window* new_focus) {
  // Focus moving to another window of the same top-level does not count as a loss; null means that
  // no known window receives it.
  if (new_focus == nullptr || new_focus->GetTopLevel() != GetTopLevel()) {
    TellListenerKeyboardLost();
  }
}

bool CWavoricViewBase::OnContextMenu(wv::win::Window*, wv::gfx::POINT screen) {
  // During a drag the stored mouse point is the base for the next move's distance, so a menu must
  // not overwrite it.
  if (s_mouseCapture != nullptr) return true;
  const wv::gfx::POINT client = ScreenToClient(screen);
  s_lastMousePoint = client;
  ShowContextMenu(this, screen.x, screen.y, client.x, client.y);
  return true;
}

void CWavoricViewBase::OnCommand(unsigned id) {
  if (IsMenuCommand(id)) DispatchMenuCommand(id);
}

std::intptr_t CWavoricViewBase::OnToolHitTest(wv::gfx::POINT point, wv::win::ToolInfo* info) {
  return ToolHitTest(point.x, point.y, info);
}

std::u16string CWavoricViewBase::OnToolTipText(const wv::win::ToolInfo&) {
  return ToolTipTextAtCursor();
}
