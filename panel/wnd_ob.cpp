#include "panel/wnd_ob.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "panel/context_menu.h"
#include "panel/ui_lock.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace wnd_ob_cpp {
namespace {

struct SharedTile {
  int window_objects = 0;
  std::unique_ptr<wv::gfx::Surface> tile;
};

// Never destroyed: a window object that goes during static destruction still finds it.
SharedTile& Shared() {
  static SharedTile* shared = new SharedTile();
  return *shared;
}

}  // namespace
}  // namespace wnd_ob_cpp

CWndOb::CWndOb() {
  wv::panel::UiLock lock;
  wnd_ob_cpp::SharedTile& shared = wnd_ob_cpp::Shared();
  if (shared.window_objects++ == 0)
    shared.tile = std::make_unique<wv::gfx::Surface>(kTileSize, kTileSize);
}

CWndOb::~CWndOb() {
  wv::panel::UiLock lock;
  wnd_ob_cpp::SharedTile& shared = wnd_ob_cpp::Shared();
  if (--shared.window_objects == 0) shared.tile.reset();
}

wv::gfx::Surface* CWndOb::GetTile() {
  wv::panel::UiLock lock;
  return wnd_ob_cpp::Shared().tile.get();
}

int CWndOb::WindowObjectCount() {
  wv::panel::UiLock lock;
  return wnd_ob_cpp::Shared().window_objects;
}

wv::win::Window* CWndOb::GetWnd() { return dynamic_cast<wv::win::Window*>(this); }

wv::win::Window* CWndOb::LiveWnd() {
  wv::win::Window* window = GetWnd();
  return window != nullptr && window->IsWindow() ? window : nullptr;
}

wv::gfx::POINT CWndOb::LocalToScreen(int x, int y) {
  wv::win::Window* window = LiveWnd();
  if (window == nullptr) return wv::gfx::POINT{x, y};
  const wv::gfx::RECT screen = window->GetWindowRect();
  const wv::gfx::POINT scroll = GetScrollOffset();
  return wv::gfx::POINT{x + screen.left - scroll.x, y + screen.top - scroll.y};
}

void CWndOb::SetMouseCapture() {
  wv::win::Window* window = LiveWnd();
  if (window == nullptr) return;
  window->SetCapture();
  s_mouseCapture = this;
}

void CWndOb::InvalidateAll(bool erase) {
  if (wv::win::Window* window = LiveWnd()) window->InvalidateRect(nullptr, erase);
}

void CWndOb::InvalidateArea(const wv::gfx::RECT& area) {
  if (!IsVisible()) return;
  wv::win::Window* window = LiveWnd();
  if (window == nullptr) return;
  const wv::gfx::POINT scroll = GetScrollOffset();
  const wv::gfx::RECT client = wv::gfx::Offset(area, -scroll.x, -scroll.y);
  window->InvalidateRect(&client, false);
}

void CWndOb::PropagateFront() {
  if (wv::win::Window* window = LiveWnd())
    window->SetWindowPos(wv::win::HWND_TOP, 0, 0, 0, 0,
                         wv::win::SWP_NOMOVE | wv::win::SWP_NOSIZE | wv::win::SWP_NOACTIVATE);
}

void CWndOb::PropagateBack() {
  if (wv::win::Window* window = LiveWnd())
    window->SetWindowPos(wv::win::HWND_BOTTOM, 0, 0, 0, 0,
                         wv::win::SWP_NOMOVE | wv::win::SWP_NOSIZE | wv::win::SWP_NOACTIVATE);
}

void CWndOb::TakeFocus() {
  CVisualOb::TakeFocus();
  if (wv::win::Window* window = LiveWnd()) window->SetFocus();
}

void CWndOb::OnMoved(const wv::gfx::POINT& delta) {
  wv::win::Window* window = LiveWnd();
  if (window == nullptr) return;
  const wv::gfx::RECT r = window->GetRectInParent();
  window->SetWindowPos(wv::win::HWND_TOP, r.left + delta.x, r.top + delta.y, 0, 0,
                       wv::win::SWP_NOSIZE | wv::win::SWP_NOZORDER | wv::win::SWP_NOACTIVATE);
}

void CWndOb::Hide() {
  CVisualOb::Hide();
  if (wv::win::Window* window = LiveWnd()) window->DestroyWindow();
}

void CWndOb::SetRect(const wv::gfx::RECT& rect) {
  CVisualOb::SetRect(rect);
  wv::win::Window* window = LiveWnd();
  if (window == nullptr) return;
  wv::gfx::RECT r = rect;
  if (parent_ != nullptr) {
    if (CWndOb* host = FindWndOb()) {
      wv::gfx::POINT origin{rect.left, rect.top};
      parent_->MapPointTo(host, &origin);
      const wv::gfx::POINT scroll = host->GetScrollOffset();
      r = wv::gfx::RECT{origin.x - scroll.x, origin.y - scroll.y,
                        origin.x - scroll.x + rect.Width(), origin.y - scroll.y + rect.Height()};
    }
  }
  // Our windows have no borders: the client area is the window rect (less shown scroll bars,
  // which the window keeps inside its rect).
  window->SetWindowPos(wv::win::HWND_TOP, r.left, r.top, r.Width(), r.Height(),
                       wv::win::SWP_NOZORDER | wv::win::SWP_NOACTIVATE);
  if (TestFlags(VO_INVALIDATE_ON_MOVE)) window->InvalidateRect(nullptr, true);
}

wv::gfx::RECT CWndOb::GetClientArea() {
  if (wv::win::Window* window = LiveWnd()) return window->GetClientRect();
  return wv::gfx::RECT{0, 0, rect_.Width(), rect_.Height()};
}

CVisualOb* CWndOb::MouseTarget(int x, int y, bool to_capture, wv::gfx::POINT& point) {
  bool hit = false;
  CVisualOb* target =
      to_capture && s_mouseCapture != nullptr ? s_mouseCapture : HitTest(x, y, &hit);
  if (target == nullptr) return nullptr;
  const wv::gfx::POINT scroll = GetScrollOffset();
  point = wv::gfx::POINT{x + scroll.x, y + scroll.y};
  MapPointTo(target, &point);
  return target;
}

void CWndOb::RouteLButtonDown(unsigned flags, int x, int y) {
  wv::gfx::POINT point{};
  if (CVisualOb* target = MouseTarget(x, y, false, point)) {
    target->LButtonDown(flags, point.x, point.y);
  }
}

void CWndOb::RouteMouseMove(unsigned flags, int x, int y) {
  wv::gfx::POINT point{};
  if (CVisualOb* target = MouseTarget(x, y, true, point)) {
    target->MouseMove(flags, point.x, point.y);
  }
}

void CWndOb::RouteLButtonUp(unsigned flags, int x, int y) {
  wv::gfx::POINT point{};
  if (CVisualOb* target = MouseTarget(x, y, true, point)) {
    target->LButtonUp(flags, point.x, point.y);
  }
}

bool CWndOb::RouteMouseWheel(unsigned flags, int delta, int x, int y) {
  bool hit = false;
  const wv::gfx::POINT scroll = GetScrollOffset();
  for (CVisualOb* target = HitTest(x, y, &hit); target != nullptr && target != this;
       target = target->GetParent()) {
    wv::gfx::POINT point{x + scroll.x, y + scroll.y};
    MapPointTo(target, &point);
    if (target->MouseWheel(flags, delta, point.x, point.y)) return true;
  }
  return false;
}

void CWndOb::RouteKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  (s_keyboardFocus != nullptr ? s_keyboardFocus : this)->KeyDown(nChar, nRepCnt, nFlags);
}

void CWndOb::RouteKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  (s_keyboardFocus != nullptr ? s_keyboardFocus : this)->KeyUp(nChar, nRepCnt, nFlags);
}

void CWndOb::CancelMouseCapture() {
  if (s_mouseCapture != nullptr) s_mouseCapture->OnMouseCaptureCancelled();
}

// 1. The object under the point becomes the menu target; nothing is hit, nothing is shown.
// 2. Its parent is told it was clicked, so the focus follows the right click.
// 3. The target climbs past objects that pass their menu to their parent.
// 4. The point plus the scroll offset, mapped into the target, is where the menu was asked for.
// 5. The shared builder is cleared and filled by the target and its ancestors, then shown.
void CWndOb::ShowContextMenu(wv::win::Window*, int screen_x, int screen_y, int client_x,
                             int client_y) {
  wv::panel::UiLock lock;
  bool hit = false;
  CVisualOb* target = HitTest(client_x, client_y, &hit);
  s_menuTarget = target;
  if (target == nullptr) return;
  target->NotifyParentClicked();
  std::vector<CVisualOb*> passing;  // objects that pass the menu on, the hit one first
  while (s_menuTarget != nullptr && s_menuTarget->TestFlags(VO_MENU_TO_PARENT)) {
    passing.push_back(s_menuTarget);
    s_menuTarget = s_menuTarget->GetParent();
  }
  if (s_menuTarget == nullptr) return;
  const wv::gfx::POINT scroll = GetScrollOffset();
  const wv::gfx::POINT content{client_x + scroll.x, client_y + scroll.y};
  ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
  builder.Clear();
  // Objects that pass their menu on (an owner-drawn object's drawer) add their own entries
  // first; the enclosing object's follow.
  for (CVisualOb* object : passing) {
    wv::gfx::POINT own = content;
    MapPointTo(object, &own);
    object->AddOwnContextMenuItems(&builder, own.x, own.y);
  }
  wv::gfx::POINT point = content;
  MapPointTo(s_menuTarget, &point);
  s_menuTarget->AddContextMenuItems(&builder, point.x, point.y);
  builder.ShowMenu(screen_x, screen_y, GetHostWnd());
}

std::intptr_t CWndOb::ToolHitTest(int x, int y, wv::win::ToolInfo* info) {
  bool hit = false;
  CVisualOb* object = HitTest(x, y, &hit);
  if (object == nullptr || !object->TestFlags(VO_HAS_TOOLTIP)) return -1;
  // The object's rect in this window's client coordinates.
  wv::gfx::RECT r = object->GetRect();
  if (object == this) {
    r = GetClientArea();
  } else if (CVisualOb* parent = object->GetParent()) {
    const wv::gfx::POINT scroll = GetScrollOffset();
    const wv::gfx::POINT client_origin = LocalToScreen(scroll.x, scroll.y);
    const wv::gfx::POINT top_left = parent->LocalToScreen(r.left, r.top);
    r = wv::gfx::RECT{top_left.x - client_origin.x, top_left.y - client_origin.y,
                      top_left.x - client_origin.x + r.Width(),
                      top_left.y - client_origin.y + r.Height()};
  }
  if (!r.Contains(x, y)) return -1;
  if (info != nullptr) {
    auto* window_object = dynamic_cast<CWndOb*>(object);
    if (window_object != nullptr && window_object != this && window_object->LiveWnd() != nullptr) {
      info->window = window_object->LiveWnd();
      info->rect = wv::gfx::RECT{0, 0, r.Width(), r.Height()};
    } else {
      info->window = LiveWnd();
      info->rect = r;
    }
    // The text is asked for when the tip shows (OnToolTipText of the host window).
    info->id = -2;
  }
  return reinterpret_cast<std::intptr_t>(object);
}

std::u16string CWndOb::ToolTipTextAtCursor() {
  wv::win::Window* window = LiveWnd();
  if (window == nullptr) return {};
  wv::gfx::POINT cursor;
  wv::win::GetCursorPos(&cursor);
  const wv::gfx::POINT client = window->ScreenToClient(cursor);
  if (!window->GetClientRect().Contains(client.x, client.y)) return {};
  bool hit = false;
  CVisualOb* object = HitTest(client.x, client.y, &hit);
  if (object == nullptr || !object->TestFlags(VO_HAS_TOOLTIP)) return {};
  return object->GetHint();
}

// Tiled painting: tiles of 128 x 128 from the clip box's top-left rounded down to a multiple of
// 4, each drawn into the shared tile (viewport origin minus the tile's position, clipped to the
// part of the clip box it covers) and copied to the target, the copy limited to that part too.
// The tile is not cleared first: the tree's back-most object paints every pixel.
void CWndOb::PaintTiled(wv::gfx::DeviceContext& dc) {
  wv::panel::UiLock lock;
  wv::gfx::Surface* tile = wnd_ob_cpp::Shared().tile.get();
  if (tile == nullptr) return;
  wv::gfx::RECT clip;
  if (dc.GetClipBox(&clip) == wv::gfx::NULLREGION) return;
  wv::gfx::DeviceContext memory(tile);
  const int x0 = clip.left & ~3;
  const int y0 = clip.top & ~3;
  for (int y = y0; y < clip.bottom; y += kTileSize) {
    for (int x = x0; x < clip.right; x += kTileSize) {
      memory.SetViewportOrg(-x, -y);
      const int w = std::min(clip.right - x, kTileSize);
      const int h = std::min(clip.bottom - y, kTileSize);
      memory.ResetClip();
      const wv::gfx::RECT part{std::max(x, clip.left), std::max(y, clip.top), x + w, y + h};
      memory.IntersectClipRect(part);
      DrawChildren(memory);
      dc.BitBlt(part.left, part.top, part.Width(), part.Height(), memory, part.left, part.top);
      memory.SetViewportOrg(0, 0);
    }
  }
}

void CWndOb::FocusWindow() {
  wv::win::Window* window = LiveWnd();
  if (window != nullptr && wv::win::Window::GetFocus() != window) window->SetFocus();
}

void CWndOb::FillOffscreenWithWindowColor(wv::gfx::DeviceContext& dc) {
  wv::gfx::RECT clip;
  if (dc.GetClipBox(&clip) == wv::gfx::NULLREGION) return;
  dc.FillRect(clip, wv::gfx::GetSysColorBrush(wv::gfx::COLOR_WINDOW));
}
