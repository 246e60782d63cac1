#include "panel/scroll_decorator.h"

#include <algorithm>
#include <memory>

#include "panel/groups.h"
#include "panel/panel_document.h"
#include "panel/view_base.h"
#include "platform/gfx/system_tables.h"
#include "platform/window/input.h"

namespace scroll_decorator_cpp {
namespace {

int VerticalBarWidth() { return wv::gfx::GetSystemMetrics(wv::gfx::SM_CXVSCROLL); }
int HorizontalBarHeight() { return wv::gfx::GetSystemMetrics(wv::gfx::SM_CYHSCROLL); }

// The right and bottom of what the panel's objects occupy. A module frame counts without its
// margin: the margin is never drawn nor hit, so a panel object that ends at the panel's edge must
// not bring a bar that scrolls to 8 px of nothing.
wv::gfx::SIZE PanelExtent(CVisualOb& panel) {
  wv::gfx::SIZE extent;
  bool first = true;
  std::unique_ptr<it_visual_ob> it(panel.NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    CVisualOb* child = it->CurrentItem();
    wv::gfx::RECT r = child->GetRect();
    if (dynamic_cast<control_frame_grab*>(child) != nullptr) r = control_frame_grab::LessMargin(r);
    extent.cx = first ? r.right : std::max(extent.cx, r.right);
    extent.cy = first ? r.bottom : std::max(extent.cy, r.bottom);
    first = false;
  }
  return extent;
}

}  // namespace
}  // namespace scroll_decorator_cpp

ScrollDecorator::ScrollDecorator() { SetFlags(VO_FLEX_HEIGHT | VO_OWNED | VO_FLEX_WIDTH, true); }

ScrollDecorator::~ScrollDecorator() {
  DeleteOwnedChildren();
  DestroyWindow();
}

void ScrollDecorator::Show() {
  if (!IsWindow()) {
    CWndOb* host = FindWndOb();
    wv::win::Window* parent = host != nullptr ? host->LiveWnd() : nullptr;
    // Made hidden with both bars; UpdateScrollBars decides which stay before it shows.
    if (parent != nullptr)
      Create(*parent, wv::win::WS_HSCROLL | wv::win::WS_VSCROLL, GetRectInWindow());
  }
  CWndOb::Show();
  UpdateScrollBars();
  ShowWindow(wv::win::SW_SHOW);
}

void ScrollDecorator::Hide() {
  StopAutoScroll();
  CWndOb::Hide();
}

void ScrollDecorator::SetRect(const wv::gfx::RECT& rect) {
  if (child_ != nullptr) {
    const wv::gfx::SIZE size = child_->GetMeasuredSize();
    child_->SetRect(wv::gfx::RECT{0, 0, size.cx, size.cy});
  }
  CWndOb::SetRect(rect);
  UpdateScrollBars();
}

wv::gfx::SIZE ScrollDecorator::Measure(int, int) {
  const wv::gfx::SIZE child = child_ != nullptr ? child_->Measure(20000, 20000) : wv::gfx::SIZE{};
  if (measuring_mode_ != kMeasureSizeToContent) {
    measured_ = wv::gfx::SIZE{scroll_decorator_cpp::VerticalBarWidth(),
                              scroll_decorator_cpp::HorizontalBarHeight()};
    return measured_;
  }
  wv::gfx::SIZE limit{1000, 1000};
  if (IPanelDocument* document = GetPanelDocument()) limit = document->GetDefaultSize();
  wv::gfx::SIZE size{std::min(child.cx, limit.cx), std::min(child.cy, limit.cy)};
  if (child.cx > limit.cx) size.cy += scroll_decorator_cpp::HorizontalBarHeight();
  if (child.cy > size.cy) size.cx += scroll_decorator_cpp::VerticalBarWidth();
  measured_ = size;
  return measured_;
}

// The bars are decided together: an axis needs its bar when its position is not 0 or its content
// does not fit in what the other axis's bar (when that one is needed) leaves of the area. Two
// passes settle it, as a bar once needed stays needed.
void ScrollDecorator::UpdateScrollBars() {
  const int width = rect_.Width();
  const int height = rect_.Height();
  wv::gfx::SIZE content;
  if (measuring_mode_ < 0) {
    if (child_ != nullptr) content = child_->GetMeasuredSize();
  } else if (measuring_mode_ == 1) {
    content = wv::gfx::SIZE{width, height};
  } else if (child_ != nullptr) {
    content = scroll_decorator_cpp::PanelExtent(*child_);
  }
  const int bar_width = scroll_decorator_cpp::VerticalBarWidth();
  const int bar_height = scroll_decorator_cpp::HorizontalBarHeight();
  bool horizontal = position_.x != 0;
  bool vertical = position_.y != 0;
  for (int pass = 0; pass < 2; ++pass) {
    horizontal = horizontal || content.cx > width - (vertical ? bar_width : 0);
    vertical = vertical || content.cy > height - (horizontal ? bar_height : 0);
  }
  horizontal_bar_ = horizontal;
  vertical_bar_ = vertical;
  ShowScrollBar(wv::win::SB_HORZ, horizontal);
  ShowScrollBar(wv::win::SB_VERT, vertical);

  const int area_width = width - (vertical ? bar_width : 0);
  const int area_height = height - (horizontal ? bar_height : 0);
  const int overflow[2] = {content.cx - area_width, content.cy - area_height};
  for (int bar : {wv::win::SB_HORZ, wv::win::SB_VERT}) {
    const int o = overflow[bar];
    wv::win::SCROLLINFO info;
    info.fMask = wv::win::SIF_RANGE | wv::win::SIF_PAGE;
    info.nMin = 0;
    info.nMax = o > 0 ? o + o / 4 : 0;
    info.nPage = o > 0 ? static_cast<unsigned>(o / 4) : 0;
    SetScrollInfo(bar, info, true);
  }
  page_ =
      wv::gfx::POINT{overflow[0] > 0 ? overflow[0] / 4 : 0, overflow[1] > 0 ? overflow[1] / 4 : 0};
  stop_ = wv::gfx::POINT{std::max(0, overflow[0]), std::max(0, overflow[1])};
  ScrollTo(std::max(0, position_.x), std::max(0, position_.y));
}

void ScrollDecorator::ScrollTo(int x, int y) {
  const wv::gfx::POINT old = position_;
  position_ = wv::gfx::POINT{x, y};
  SetScrollPos(wv::win::SB_HORZ, x, true);
  SetScrollPos(wv::win::SB_VERT, y, true);
  if (child_ == nullptr || !IsWindow() || old == position_) return;
  ScrollWindow(old.x - x, old.y - y);
  if (drag_scroll_) UpdateWindow();
  wv::gfx::POINT now = position_;
  child_->OnNotify(nullptr, kScrollNotification, &now);
}

void ScrollDecorator::StartAutoScroll() {
  if (timer_ != 0) return;
  if (SetTimer(kAutoScrollTimer, kAutoScrollPeriod)) timer_ = kAutoScrollTimer;
}

void ScrollDecorator::StopAutoScroll() {
  if (timer_ != 0) KillTimer(timer_);
  timer_ = 0;
}

wv::gfx::POINT ScrollDecorator::ApplyPendingScroll() {
  if (!drag_scroll_) return wv::gfx::POINT{};
  const wv::gfx::POINT before = position_;
  if (pending_y_ == 0) ScrollBarAction(wv::win::SB_VERT, wv::win::SB_LINEUP, 0);
  if (pending_y_ == 1) ScrollBarAction(wv::win::SB_VERT, wv::win::SB_LINEDOWN, 0);
  if (pending_x_ == 0) ScrollBarAction(wv::win::SB_HORZ, wv::win::SB_LINELEFT, 0);
  if (pending_x_ == 1) ScrollBarAction(wv::win::SB_HORZ, wv::win::SB_LINERIGHT, 0);
  drag_scroll_ = false;
  return wv::gfx::POINT{before.x - position_.x, before.y - position_.y};
}

// A page moves by the page less one, and at least one pixel: a page of 0 (an overflow below 4)
// would otherwise step backwards.
void ScrollDecorator::ScrollBarAction(int bar, int code, int position) {
  const bool vertical = bar == wv::win::SB_VERT;
  if (!(vertical ? vertical_bar_ : horizontal_bar_)) return;
  const int current = vertical ? position_.y : position_.x;
  const int page_step = std::max(1, (vertical ? page_.y : page_.x) - 1);
  int next = current;
  switch (code) {
    case wv::win::SB_LINEUP:
      next = current - kLine;
      break;
    case wv::win::SB_LINEDOWN:
      next = current + kLine;
      break;
    case wv::win::SB_PAGEUP:
      next = current - page_step;
      break;
    case wv::win::SB_PAGEDOWN:
      next = current + page_step;
      break;
    case wv::win::SB_THUMBTRACK:
      next = position;
      break;
    default:
      return;
  }
  next = std::clamp(next, 0, vertical ? stop_.y : stop_.x);
  if (vertical) {
    ScrollTo(position_.x, next);
  } else {
    ScrollTo(next, position_.y);
  }
}

void ScrollDecorator::OnHScroll(int code, int position) {
  ScrollBarAction(wv::win::SB_HORZ, code, position);
}

void ScrollDecorator::OnVScroll(int code, int position) {
  ScrollBarAction(wv::win::SB_VERT, code, position);
}

bool ScrollDecorator::OnMouseWheel(unsigned flags, int delta, wv::gfx::POINT screen) {
  const wv::gfx::POINT client = ScreenToClient(screen);
  if (RouteMouseWheel(flags, delta, client.x, client.y)) return true;
  // A notch towards the user (-120) scrolls 120 px down.
  const int y = std::clamp(position_.y - delta, 0, stop_.y);
  ScrollTo(position_.x, y);
  return true;
}

// The client area the panel does not cover is filled with the window colour (the shared tile
// would otherwise bring stale pixels there); the panel is painted tiled at its content
// coordinates.
void ScrollDecorator::OnPaint(wv::gfx::DeviceContext& dc) {
  wv::gfx::RECT clip;
  if (dc.GetClipBox(&clip) == wv::gfx::NULLREGION) return;
  wv::gfx::RECT panel;
  if (child_ != nullptr && child_->IsVisible())
    panel = wv::gfx::Offset(child_->GetRect(), -position_.x, -position_.y);
  const wv::gfx::Brush brush = wv::gfx::GetSysColorBrush(wv::gfx::COLOR_WINDOW);
  auto fill = [&](const wv::gfx::RECT& r) {
    const wv::gfx::RECT part = wv::gfx::Intersect(r, clip);
    if (!part.IsEmpty()) dc.FillRect(part, brush);
  };
  if (panel.IsEmpty()) {
    fill(clip);
    return;
  }
  fill(wv::gfx::RECT{clip.left, clip.top, clip.right, panel.top});
  fill(wv::gfx::RECT{clip.left, panel.bottom, clip.right, clip.bottom});
  fill(wv::gfx::RECT{clip.left, panel.top, panel.left, panel.bottom});
  fill(wv::gfx::RECT{panel.right, panel.top, clip.right, panel.bottom});
  if (dc.IntersectClipRect(panel) == wv::gfx::NULLREGION) return;
  dc.OffsetViewportOrg(-position_.x, -position_.y);
  PaintTiled(dc);
}

void ScrollDecorator::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  last_mouse_ = point;
  bool hit = false;
  for (CVisualOb* object = HitTest(point.x, point.y, &hit); object != nullptr;
       object = object->GetParent()) {
    if (object->WantsMouseClicks()) {
      wv::gfx::POINT p{point.x + position_.x, point.y + position_.y};
      MapPointTo(object, &p);
      object->LButtonDown(flags, p.x, p.y);
      return;
    }
    if (object == this) return;
  }
}

void ScrollDecorator::OnLButtonUp(unsigned flags, wv::gfx::POINT point) {
  StopAutoScroll();
  RouteLButtonUp(flags, point.x, point.y);
}

void ScrollDecorator::OnMouseMove(unsigned flags, wv::gfx::POINT point) {
  last_mouse_ = point;
  RouteMouseMove(flags, point.x, point.y);
}

void ScrollDecorator::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
  RouteKeyDown(key, repeat, flags);
}

void ScrollDecorator::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
  CVisualOb* focus = s_keyboardFocus;
  if (focus != nullptr && focus != this) {
    focus->KeyUp(key, repeat, flags);
  } else {
    KeyUp(key, repeat, flags);
  }
}

// The space bar's character too: in a host's editor it is the host's transport, never the
// engine's switch, and goes on to the host unless the focus object uses it.
void ScrollDecorator::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  CVisualOb* focus = s_keyboardFocus;
  if (focus != nullptr && focus != this) focus->KeyChar(ch, repeat, flags);
}

void ScrollDecorator::OnKillFocus(wv::win::Window* new_focus) {
  CancelMouseCapture();
  if (new_focus == nullptr || new_focus->GetTopLevel() != GetTopLevel()) {
    TellListenerKeyboardLost();
  }
}

// The menu's commands come to the root view, which maps the last mouse point from its own
// coordinates into the menu target: the point is stored in the view's client coordinates.
bool ScrollDecorator::OnContextMenu(wv::win::Window*, wv::gfx::POINT screen) {
  if (s_mouseCapture != nullptr) return true;
  const wv::gfx::POINT client = ScreenToClient(screen);
  CWavoricViewBase* root = FindRootView();
  s_lastMousePoint = root != nullptr && root->IsWindow() ? root->ScreenToClient(screen) : client;
  ShowContextMenu(this, screen.x, screen.y, client.x, client.y);
  return true;
}

void ScrollDecorator::OnTimer(std::uintptr_t id) {
  if (id != kAutoScrollTimer) return;
  const wv::gfx::RECT client = GetClientRect();
  pending_x_ = -1;
  pending_y_ = -1;
  if (last_mouse_.x < kAutoScrollBand) pending_x_ = 0;
  if (last_mouse_.x > client.Width() - kAutoScrollBand) pending_x_ = 1;
  if (last_mouse_.y < kAutoScrollBand) pending_y_ = 0;
  if (last_mouse_.y > client.Height() - kAutoScrollBand) pending_y_ = 1;
  if (pending_x_ == -1 && pending_y_ == -1) return;
  drag_scroll_ = true;
  RouteMouseMove(0, last_mouse_.x, last_mouse_.y);
}

std::intptr_t ScrollDecorator::OnToolHitTest(wv::gfx::POINT point, wv::win::ToolInfo* info) {
  return ToolHitTest(point.x, point.y, info);
}

std::u16string ScrollDecorator::OnToolTipText(const wv::win::ToolInfo&) {
  return ToolTipTextAtCursor();
}
