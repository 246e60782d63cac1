/*
 * Turns calls on a Window object into work on its node in a top-level's Core. A typical call takes
 * the UI lock, passes node_ through Live, and then reads the node or hands it to node->core, which
 * does the creating, placing, painting and destroying. The object can still hold a node that is
 * being ended, which is why node_ alone does not mean a usable window. Capture and focus are kept
 * in detail::G(), shared by all top-levels, while scroll-bar values are kept in the node and
 * settled in SetScrollInfo.
 */
#include "platform/window/window.h"

#include <algorithm>

#include "platform/window/core.h"
#include "platform/window/top_level.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace window_cpp {
namespace {

// The node of a window that exists, or null.
detail::Node* Live(detail::Node* node) { return detail::Alive(node) ? node : nullptr; }

// The bar indexes node->bars, so SB_BOTH (3) is refused here; ShowScrollBar handles it separately.
bool ValidBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }

RECT Normalised(const RECT& rect) {
  // Sizes stay within what a top-level can hold; a negative size counts as 0.
  constexpr std::int32_t kMax = 16384;
  // The left and top edges stay and only the far edges move: left 10 with right 4 gives width -6,
  // so 0, and the result runs from 10 to 10. A width of 20000 becomes 16384.
  const std::int32_t w = std::clamp(rect.Width(), 0, kMax);
  const std::int32_t h = std::clamp(rect.Height(), 0, kMax);
  return RECT{rect.left, rect.top, rect.left + w, rect.top + h};
}

}  // namespace
}  // namespace window_cpp

Window::Window() = default;

Window::~Window() {
  UiLock lock;
  if (node_ == nullptr) return;
  detail::Node* node = node_;
  // Cut the link in both directions before Destroy, so the node no longer leads back to an object
  // whose subclass part is already gone. A node that is already dying is only detached, not
  // destroyed a second time.
  node->window = nullptr;
  node_ = nullptr;
  if (!node->dying) node->core->Destroy(node);
}

bool Window::Create(TopLevel& top, unsigned style, const RECT& rect, const gfx::Brush& background) {
  UiLock lock;
  // Tests node_ itself, not Live: an object whose destroyed window has not finished ending cannot
  // take a new one yet.
  if (node_ != nullptr) return false;
  node_ = top.core().CreateNode(this, top.core().desktop(), style, window_cpp::Normalised(rect),
                                background);
  return true;
}

bool Window::Create(Window& parent, unsigned style, const RECT& rect,
                    const gfx::Brush& background) {
  UiLock lock;
  if (node_ != nullptr || &parent == this) return false;
  detail::Node* p = window_cpp::Live(parent.node_);
  if (p == nullptr) return false;
  // The child joins its parent's core, so a whole tree belongs to one top-level.
  node_ = p->core->CreateNode(this, p, style, window_cpp::Normalised(rect), background);
  return true;
}

bool Window::DestroyWindow() {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return false;
  node->core->Destroy(node);
  return true;
}

bool Window::IsWindow() const {
  UiLock lock;
  return window_cpp::Live(node_) != nullptr;
}

bool Window::IsWindowOrEnding() const {
  UiLock lock;
  // No Live here, unlike IsWindow: a node that is dying but still attached counts.
  return node_ != nullptr;
}

Window* Window::GetParent() const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  return node != nullptr && node->parent != nullptr ? node->parent->window : nullptr;
}

TopLevel* Window::GetTopLevel() const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  return node != nullptr ? node->core->top() : nullptr;
}

bool Window::ShowWindow(int command) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return false;
  return node->core->Show(node, command != SW_HIDE);
}

bool Window::IsWindowVisible() const {
  UiLock lock;
  for (const detail::Node* n = window_cpp::Live(node_); n != nullptr; n = n->parent)
    if (!n->visible) return false;
  // The loop also falls through when there is no live node, so this check keeps a missing window
  // from counting as visible.
  return window_cpp::Live(node_) != nullptr;
}

bool Window::SetWindowPos(int insert_after, std::int32_t x, std::int32_t y, std::int32_t cx,
                          std::int32_t cy, unsigned flags) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return false;
  // Normalised before the flags are looked at: a cx of -5 gives an empty width at x. What the
  // flags leave alone is decided in SetPos.
  const RECT rect = window_cpp::Normalised(RECT{x, y, x + cx, y + cy});
  return node->core->SetPos(node, insert_after, rect, flags);
}

bool Window::MoveWindow(const RECT& rect) {
  // SWP_NOZORDER makes HWND_TOP a mere placeholder, so the sibling order stays. SetWindowPos takes
  // the lock.
  return SetWindowPos(HWND_TOP, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
}

RECT Window::GetWindowRect() const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return RECT{};
  // Screen position is the top-level's origin plus the window's origin inside it: with the
  // top-level at (100, 50) and a 200 x 80 window at (20, 30) in it, the answer is (120, 80, 320,
  // 160).
  const POINT screen = node->core->ScreenOrigin();
  const POINT origin = detail::Core::OriginInTop(node);
  return RECT{screen.x + origin.x, screen.y + origin.y, screen.x + origin.x + node->rect.Width(),
              screen.y + origin.y + node->rect.Height()};
}

RECT Window::GetRectInParent() const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  return node != nullptr ? node->rect : RECT{};
}

RECT Window::GetClientRect() const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  return node != nullptr ? detail::ClientRect(node) : RECT{};
}

POINT Window::ClientToScreen(POINT point) const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  // Without a window the point comes back unchanged, not as (0, 0).
  if (node == nullptr) return point;
  const POINT screen = node->core->ScreenOrigin();
  const POINT origin = detail::Core::OriginInTop(node);
  return POINT{point.x + origin.x + screen.x, point.y + origin.y + screen.y};
}

POINT Window::ScreenToClient(POINT point) const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return point;
  const POINT screen = node->core->ScreenOrigin();
  const POINT origin = detail::Core::OriginInTop(node);
  // The exact inverse of ClientToScreen: for a window whose client origin is at screen (120, 80),
  // the screen point (125, 90) becomes (5, 10).
  return POINT{point.x - origin.x - screen.x, point.y - origin.y - screen.y};
}

void Window::InvalidateRect(const RECT* rect, bool erase) {
  UiLock lock;
  if (detail::Node* node = window_cpp::Live(node_)) node->core->Invalidate(node, rect, erase);
}

void Window::UpdateWindow() {
  UiLock lock;
  if (detail::Node* node = window_cpp::Live(node_)) node->core->Paint();
}

void Window::ScrollWindow(std::int32_t dx, std::int32_t dy) {
  UiLock lock;
  if (detail::Node* node = window_cpp::Live(node_)) node->core->ScrollChildren(node, dx, dy);
}

Window* Window::SetCapture() {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return nullptr;
  // The previous holder may belong to another top-level, and may have been destroyed since; then
  // the answer is null.
  detail::Node* old = detail::G().capture;
  detail::G().capture = node;
  return detail::Alive(old) ? old->window : nullptr;
}

bool Window::ReleaseCapture() {
  UiLock lock;
  // Clears the capture whoever holds it, and answers true even when nobody did.
  detail::G().capture = nullptr;
  return true;
}

Window* Window::GetCapture() {
  UiLock lock;
  detail::Node* node = window_cpp::Live(detail::G().capture);
  return node != nullptr ? node->window : nullptr;
}

Window* Window::SetFocus() {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return nullptr;
  detail::Node* old = window_cpp::Live(detail::G().focus);
  // Read before the call below, which changes G().focus. A null answer therefore means either a
  // refused focus or no earlier holder.
  Window* old_window = old != nullptr ? old->window : nullptr;
  return detail::Core::SetFocus(node) ? old_window : nullptr;
}

Window* Window::GetFocus() {
  UiLock lock;
  detail::Node* node = window_cpp::Live(detail::G().focus);
  return node != nullptr ? node->window : nullptr;
}

bool Window::SetTimer(std::uintptr_t id, std::uint32_t milliseconds) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  return node != nullptr && node->core->SetTimer(node, id, milliseconds);
}

bool Window::KillTimer(std::uintptr_t id) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  return node != nullptr && node->core->KillTimer(node, id);
}

bool Window::PostCommand(unsigned id) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return false;
  node->core->Post(node, id);
  return true;
}

int Window::SetScrollInfo(int bar, const SCROLLINFO& info, bool redraw) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr || !window_cpp::ValidBar(bar)) return 0;
  detail::ScrollBar& b = node->bars[static_cast<std::size_t>(bar)];
  if ((info.fMask & SIF_RANGE) != 0) {
    b.min = info.nMin;
    // A reversed range collapses to its minimum: 10 to 5 is stored as 10 to 10, a span of 1.
    b.max = std::max(info.nMin, info.nMax);
  }
  if ((info.fMask & SIF_PAGE) != 0) b.page = info.nPage;
  // The page never exceeds the range.
  const std::int64_t span = std::int64_t{b.max} - b.min + 1;
  // The span is counted in 64 bits because a full int range holds 2^32 values. Range 0 to 99 with
  // a page of 200 stores a page of 100, which puts the limit at 0. Cutting the page also keeps the
  // limit from falling below min, as the clamp below requires.
  if (std::int64_t{b.page} > span) b.page = static_cast<unsigned>(span);
  if ((info.fMask & SIF_POS) != 0) b.pos = info.nPos;
  // Clamped even when SIF_POS is not set, since a new range or page can strand the old position.
  // With page 10 and position 90, shrinking the range to 0 to 49 gives a limit of 40, and the
  // position follows to 40.
  b.pos = std::clamp(b.pos, b.min, b.Limit());
  if (redraw) node->core->InvalidateFrame(node);
  return b.pos;
}

bool Window::GetScrollInfo(int bar, SCROLLINFO* info) const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr || !window_cpp::ValidBar(bar) || info == nullptr) return false;
  const detail::ScrollBar& b = node->bars[static_cast<std::size_t>(bar)];
  // Only the fields named in fMask are written; the others keep what the caller had in them.
  if ((info->fMask & SIF_RANGE) != 0) {
    info->nMin = b.min;
    info->nMax = b.max;
  }
  if ((info->fMask & SIF_PAGE) != 0) info->nPage = b.page;
  if ((info->fMask & SIF_POS) != 0) info->nPos = b.pos;
  if ((info->fMask & SIF_TRACKPOS) != 0) info->nTrackPos = b.tracking ? b.track_pos : b.pos;
  return true;
}

int Window::SetScrollPos(int bar, int position, bool redraw) {
  UiLock lock;
  // The lock is held across the read and the write, so no other thread can change the position
  // between them. For an invalid bar or a missing window this is 0 and the write does nothing.
  const int previous = GetScrollPos(bar);
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfo(bar, info, redraw);
  return previous;
}

int Window::GetScrollPos(int bar) const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr || !window_cpp::ValidBar(bar)) return 0;
  return node->bars[static_cast<std::size_t>(bar)].pos;
}

bool Window::SetScrollRange(int bar, int min, int max, bool redraw) {
  UiLock lock;
  if (window_cpp::Live(node_) == nullptr || !window_cpp::ValidBar(bar)) return false;
  SCROLLINFO info;
  // The page is not passed, yet it may be cut to fit: a page of 20 becomes 10 for the range 0 to
  // 9. The cut is stored, so widening the range later does not bring the old page back.
  info.fMask = SIF_RANGE;
  info.nMin = min;
  info.nMax = max;
  SetScrollInfo(bar, info, redraw);
  return true;
}

int Window::GetScrollLimit(int bar) const {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr || !window_cpp::ValidBar(bar)) return 0;
  return node->bars[static_cast<std::size_t>(bar)].Limit();
}

bool Window::ShowScrollBar(int bar, bool show) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr || (bar != SB_BOTH && !window_cpp::ValidBar(bar))) return false;
  bool changed = false;
  for (int b : {SB_HORZ, SB_VERT}) {
    // SB_BOTH is no index into bars, so both real bars are visited and the one not asked for is
    // skipped.
    if (bar != SB_BOTH && bar != b) continue;
    detail::ScrollBar& state = node->bars[static_cast<std::size_t>(b)];
    // Accumulates over both bars, so one that really changed is enough to repaint, and a call that
    // changes nothing costs no painting.
    changed = changed || state.shown != show;
    state.shown = show;
  }
  if (changed) {
    // The client area changed: the whole window is painted again.
    node->core->Invalidate(node, nullptr, true);
    node->core->InvalidateFrame(node);
  }
  return true;
}

bool Window::SetClipboardText(std::u16string_view text) {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return false;
  node->core->SetClipboard(text);
  return true;
}

bool Window::RequestClipboardText() {
  UiLock lock;
  detail::Node* node = window_cpp::Live(node_);
  if (node == nullptr) return false;
  // The node goes along so that the reply can find this window; SetClipboard needs none, as the
  // text belongs to the top-level.
  node->core->RequestClipboard(node);
  return true;
}

bool Window::OnEraseBkgnd(gfx::DeviceContext& dc) {
  // A hollow brush answers false and leaves the pixels as they are. No lock is taken, because
  // handlers run with it held.
  if (node_ == nullptr || node_->background.IsHollow()) return false;
  RECT box;
  // The clip box is the part being repainted, so the fill stays within it and does not cover the
  // whole client area.
  dc.GetClipBox(&box);
  dc.FillRect(box, node_->background);
  return true;
}

}  // namespace wv::win
