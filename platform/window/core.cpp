// The window tree of one top-level: creation and destruction, geometry, invalidation and
// back-to-front painting, timers, posted commands, focus and capture, and the routing of input.
#include "platform/window/core.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/gfx/system_tables.h"
#include "platform/window/menu.h"
#include "platform/window/top_level.h"

namespace wv::win::detail {

namespace core_cpp {
namespace {

constexpr std::int32_t kMaxExtent = 16384;

RECT BoundingBox(const RECT& a, const RECT& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The nodes of a subtree, parents before children, lower siblings before higher ones: the order
// in which they are painted.
void CollectPreOrder(Node* node, std::vector<Node*>* out) {
  out->push_back(node);
  for (const auto& child : node->children) CollectPreOrder(child.get(), out);
}

void CollectPostOrder(Node* node, std::vector<Node*>* out) {
  for (const auto& child : node->children) CollectPostOrder(child.get(), out);
  out->push_back(node);
}

bool VisibleChain(const Node* node) {
  for (; node != nullptr; node = node->parent)
    if (!node->visible || node->dying) return false;
  return true;
}

Window* WindowOf(const Node* node) {
  return Alive(node) && node->parent != nullptr ? node->window : nullptr;
}

}  // namespace
}  // namespace core_cpp

Globals& G() {
  static Globals globals;
  return globals;
}

std::uint32_t Now() {
  if (G().clock != nullptr) return G().clock->Milliseconds();
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

unsigned MouseFlags() {
  const auto& keys = G().key_down;
  return (keys[VK_LBUTTON] ? MK_LBUTTON : 0) | (keys[VK_RBUTTON] ? MK_RBUTTON : 0) |
         (keys[VK_MBUTTON] ? MK_MBUTTON : 0) | (keys[VK_SHIFT] ? MK_SHIFT : 0) |
         (keys[VK_CONTROL] ? MK_CONTROL : 0);
}

void SetKey(int virtual_key, bool down) {
  if (virtual_key < 0 || virtual_key > 255) return;
  const auto k = static_cast<std::size_t>(virtual_key);
  if (down && !G().key_down[k]) G().key_toggled[k] = !G().key_toggled[k];
  G().key_down[k] = down;
}

int ScrollBar::Limit() const {
  const std::int64_t limit =
      page > 0 ? std::int64_t{max} - (std::int64_t{page} - 1) : std::int64_t{max};
  return static_cast<int>(std::max<std::int64_t>(limit, min));
}

bool Alive(const Node* node) {
  if (node == nullptr) return false;
  for (; node != nullptr; node = node->parent)
    if (node->dying) return false;
  return true;
}

bool InSubtree(const Node* node, const Node* root) {
  for (; node != nullptr; node = node->parent)
    if (node == root) return true;
  return false;
}

RECT ClientRect(const Node* node) {
  const int bar_v = node->bars[SB_VERT].shown ? kBarSize : 0;
  const int bar_h = node->bars[SB_HORZ].shown ? kBarSize : 0;
  return RECT{0, 0, std::max(0, node->rect.Width() - bar_v),
              std::max(0, node->rect.Height() - bar_h)};
}

// ----- Dispatch and deferred destruction -----

Dispatch::Dispatch() { ++G().depth; }

Dispatch::~Dispatch() {
  Globals& g = G();
  if (--g.depth > 0 || g.running_deferred) return;
  g.running_deferred = true;
  while (!g.deferred.empty()) {
    Node* node = g.deferred.front();
    g.deferred.erase(g.deferred.begin());
    Core::DestroyNow(node);
  }
  // A copy: giving the keys back takes a top-level off the list.
  const std::vector<Core*> typing = g.typing_tops;
  for (Core* core : typing) core->ReturnKeysUnlessTyping();
  g.running_deferred = false;
}

// ----- Focus and capture -----

bool Core::SetFocus(Node* node) {
  Globals& g = G();
  if (node == g.focus) return true;
  if (node != nullptr && (node->parent == nullptr || !core_cpp::VisibleChain(node))) return false;
  Dispatch scope;
  Node* old = g.focus;
  g.focus = node;
  if (node != nullptr) {
    node->core->restore_focus_ = nullptr;
    node->core->last_focus_ = node;
  }
  Window* new_window = core_cpp::WindowOf(node);
  if (old != nullptr) Dispatch::Call(old, [&](Window& w) { w.OnKillFocus(new_window); });
  // A kill-focus handler that moved the focus elsewhere wins.
  if (node != nullptr && g.focus == node) {
    Window* old_window = core_cpp::WindowOf(old);
    Dispatch::Call(node, [&](Window& w) { w.OnSetFocus(old_window); });
  }
  return true;
}

// ----- Core -----

Core::Core(TopLevel* top, SIZE size) : top_(top), size_(size), image_(size.cx, size.cy) {
  desktop_.core = this;
  desktop_.visible = true;
  desktop_.rect = RECT{0, 0, size.cx, size.cy};
  desktop_.background = gfx::Brush(gfx::GetSysColor(gfx::COLOR_BACKGROUND));
  Invalidate(&desktop_, nullptr, true);
}

Core::~Core() {
  ForgetTypingKeys();
  CloseMenuOf(this);
  CloseDropListOf(this);
  TooltipHide(false);
  {
    Dispatch scope;
    std::vector<Node*> roots;
    for (const auto& child : desktop_.children) roots.push_back(child.get());
    for (Node* root : roots) Destroy(root);
  }
  // Whatever is left (a destruction queued while a handler ran) goes now.
  while (!desktop_.children.empty()) {
    Node* child = desktop_.children.back().get();
    child->dying = true;
    DestroyNow(child);
  }
  tooltip_.popup.reset();
  // The native children go with the top-level's native window.
  for (NativeChild* child : native_children_) child->Detach();
  native_children_.clear();
  backend_.reset();
}

bool Core::SetSize(SIZE size) {
  if (size.cx < 1 || size.cy < 1 || size.cx > core_cpp::kMaxExtent ||
      size.cy > core_cpp::kMaxExtent)
    return false;
  size_ = size;
  image_ = gfx::Surface(size.cx, size.cy);
  desktop_.rect = RECT{0, 0, size.cx, size.cy};
  backend_->Resize(size);
  std::vector<Node*> all;
  core_cpp::CollectPreOrder(&desktop_, &all);
  for (Node* node : all) {
    Invalidate(node, nullptr, true);
    InvalidateFrame(node);
  }
  return true;
}

Node* Core::CreateNode(Window* window, Node* parent, unsigned style, const RECT& rect,
                       const gfx::Brush& background) {
  auto node = std::make_unique<Node>();
  node->window = window;
  node->core = this;
  node->parent = parent;
  node->rect = rect;
  node->background = background;
  node->bars[SB_HORZ].shown = (style & WS_HSCROLL) != 0;
  node->bars[SB_VERT].shown = (style & WS_VSCROLL) != 0;
  Node* raw = node.get();
  parent->children.push_back(std::move(node));
  if ((style & WS_VISIBLE) != 0) Show(raw, true);
  return raw;
}

void Core::ForgetSubtree(Node* node) {
  std::erase_if(timers_, [&](const Timer& t) { return InSubtree(t.node, node); });
  std::erase_if(posted_, [&](const Posted& p) { return InSubtree(p.node, node); });
  if (InSubtree(key_target_, node)) key_target_ = nullptr;
  if (InSubtree(hover_, node)) hover_ = nullptr;
  if (InSubtree(paste_requester_, node)) paste_requester_ = nullptr;
  if (InSubtree(restore_focus_, node)) restore_focus_ = nullptr;
  if (InSubtree(last_focus_, node)) last_focus_ = nullptr;
}

void Core::Withdraw(Node* node, bool destroying) {
  Globals& g = G();
  const bool was_visible = core_cpp::VisibleChain(node->parent) && node->visible;
  // The focus first, while the window still exists for its kill-focus handler.
  if (InSubtree(g.focus, node)) {
    Node* heir =
        node->parent != nullptr && node->parent->parent != nullptr ? node->parent : nullptr;
    if (!SetFocus(heir)) SetFocus(nullptr);
  }
  if (InSubtree(g.capture, node)) g.capture = nullptr;
  if (InSubtree(tracking_.node, node)) EndBarTracking();
  if (InSubtree(tooltip_.owner, node) || InSubtree(tooltip_.frame, node)) {
    TooltipHide(false);
    tooltip_.owner = nullptr;
    tooltip_.frame = nullptr;
  }
  if (destroying) CloseMenuOwnedBy(node);
  CloseDropListOwnedBy(node);
  if (was_visible) Invalidate(node->parent, &node->rect, true);
}

void Core::Destroy(Node* node) {
  if (node->withdrawing || !Alive(node)) return;
  Dispatch scope;
  node->withdrawing = true;
  Withdraw(node, true);
  node->dying = true;
  // Handlers run by the withdrawal may have pointed at the window again.
  ForgetSubtree(node);
  if (InSubtree(G().focus, node)) G().focus = nullptr;
  if (InSubtree(G().capture, node)) G().capture = nullptr;
  G().deferred.push_back(node);
}

void Core::DestroyNow(Node* node) {
  Core* core = node->core;
  Globals& g = G();
  Dispatch scope;
  std::vector<Node*> order;
  core_cpp::CollectPreOrder(node, &order);
  for (Node* n : order) {
    if (n->window == nullptr) continue;
    Window* w = n->window;
    Dispatch inner;
    w->OnDestroy();
  }
  // OnDestroy handlers may have added windows below; collect again.
  order.clear();
  core_cpp::CollectPostOrder(node, &order);
  for (Node* n : order) {
    std::erase(g.deferred, n);
    if (g.capture == n) g.capture = nullptr;
    if (g.focus == n) g.focus = nullptr;
    if (core->tracking_.node == n) core->tracking_ = BarTracking{};
    if (core->tooltip_.owner == n || core->tooltip_.frame == n) {
      core->tooltip_.owner = nullptr;
      core->tooltip_.frame = nullptr;
    }
  }
  core->ForgetSubtree(node);
  std::unique_ptr<Node> owned;
  auto& siblings = node->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == node) {
      owned = std::move(*it);
      siblings.erase(it);
      break;
    }
  }
  for (Node* n : order) {
    Window* w = n->window;
    n->window = nullptr;
    if (w == nullptr) continue;
    w->node_ = nullptr;
    w->PostNcDestroy();
  }
}

bool Core::Show(Node* node, bool show) {
  const bool was = node->visible;
  if (show == was) return was;
  if (show) {
    node->visible = true;
    Invalidate(node, nullptr, true);
    InvalidateFrame(node);
  } else {
    Dispatch scope;
    Withdraw(node, false);
    node->visible = false;
    if (InSubtree(G().focus, node)) G().focus = nullptr;
    if (InSubtree(G().capture, node)) G().capture = nullptr;
  }
  return was;
}

bool Core::SetPos(Node* node, int insert_after, const RECT& rect, unsigned flags) {
  Dispatch scope;
  const bool visible = core_cpp::VisibleChain(node);
  const bool moved =
      (flags & SWP_NOMOVE) == 0 && (rect.left != node->rect.left || rect.top != node->rect.top);
  const bool sized = (flags & SWP_NOSIZE) == 0 &&
                     (rect.Width() != node->rect.Width() || rect.Height() != node->rect.Height());
  if (moved || sized) {
    if (visible) Invalidate(node->parent, &node->rect, true);
    RECT r = node->rect;
    if (moved) r = gfx::Offset(r, rect.left - r.left, rect.top - r.top);
    if (sized) {
      r.right = r.left + std::clamp(rect.Width(), 0, core_cpp::kMaxExtent);
      r.bottom = r.top + std::clamp(rect.Height(), 0, core_cpp::kMaxExtent);
    }
    node->rect = r;
    Invalidate(node, nullptr, true);
    InvalidateFrame(node);
  }
  if ((flags & SWP_NOZORDER) == 0) {
    auto& siblings = node->parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&](const auto& c) { return c.get() == node; });
    std::unique_ptr<Node> owned = std::move(*it);
    siblings.erase(it);
    if (insert_after == HWND_BOTTOM)
      siblings.insert(siblings.begin(), std::move(owned));
    else
      siblings.push_back(std::move(owned));
    if (visible) Invalidate(node->parent, &node->rect, true);
  }
  if ((flags & SWP_SHOWWINDOW) != 0) Show(node, true);
  if ((flags & SWP_HIDEWINDOW) != 0) Show(node, false);
  return true;
}

void Core::ScrollChildren(Node* node, std::int32_t dx, std::int32_t dy) {
  for (const auto& child : node->children) child->rect = gfx::Offset(child->rect, dx, dy);
  Invalidate(node, nullptr, true);
}

POINT Core::OriginInTop(const Node* node) {
  POINT origin;
  for (; node != nullptr; node = node->parent) {
    origin.x += node->rect.left;
    origin.y += node->rect.top;
  }
  return origin;
}

RECT Core::VisibleWindowInTop(const Node* node) const {
  const POINT origin = OriginInTop(node);
  RECT visible{origin.x, origin.y, origin.x + node->rect.Width(), origin.y + node->rect.Height()};
  for (const Node* p = node->parent; p != nullptr; p = p->parent) {
    const POINT o = OriginInTop(p);
    visible = gfx::Intersect(visible, gfx::Offset(ClientRect(p), o.x, o.y));
  }
  return visible;
}

RECT Core::VisibleClientInTop(const Node* node) const {
  const POINT origin = OriginInTop(node);
  return gfx::Intersect(VisibleWindowInTop(node),
                        gfx::Offset(ClientRect(node), origin.x, origin.y));
}

Node* Core::HitTest(POINT point, bool* in_client) {
  // Front-most first: the children of a window from the top down, the deepest that holds the
  // point wins.
  Node* node = &desktop_;
  POINT local = point;
  *in_client = true;
  for (;;) {
    Node* hit = nullptr;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      Node* child = it->get();
      if (!child->visible || child->dying) continue;
      if (child->rect.Contains(local.x, local.y)) {
        hit = child;
        break;
      }
    }
    if (hit == nullptr) return node == &desktop_ ? nullptr : node;
    local = POINT{local.x - hit->rect.left, local.y - hit->rect.top};
    if (!ClientRect(hit).Contains(local.x, local.y)) {
      *in_client = false;
      return hit;
    }
    node = hit;
  }
}

// ----- Painting -----

void Core::Invalidate(Node* node, const RECT* rect, bool erase) {
  if (node == nullptr) return;
  const RECT client = ClientRect(node);
  const RECT r = rect != nullptr ? gfx::Intersect(*rect, client) : client;
  if (r.IsEmpty()) return;
  node->update = core_cpp::BoundingBox(node->update, r);
  node->erase = node->erase || erase;
  dirty_ = true;
}

void Core::InvalidateFrame(Node* node) {
  if (node->bars[SB_HORZ].shown || node->bars[SB_VERT].shown) {
    node->frame_dirty = true;
    dirty_ = true;
  }
}

void Core::PaintNode(Node* node, const RECT& area_in_top, bool erase) {
  const POINT origin = OriginInTop(node);
  gfx::DeviceContext dc(&image_);
  dc.SetViewportOrg(origin.x, origin.y);
  dc.IntersectClipRect(gfx::Offset(area_in_top, -origin.x, -origin.y));
  if (node->parent == nullptr) {  // the desktop: its brush only
    RECT box;
    dc.GetClipBox(&box);
    dc.FillRect(box, node->background);
    return;
  }
  if (erase) {
    const int saved = dc.SaveDC();
    Dispatch::Call(node, [&](Window& w) { w.OnEraseBkgnd(dc); });
    dc.RestoreDC(saved);
  }
  Dispatch::Call(node, [&](Window& w) { w.OnPaint(dc); });
}

void Core::Paint() {
  if (!dirty_) return;
  dirty_ = false;
  Dispatch scope;
  std::vector<Node*> order;
  core_cpp::CollectPreOrder(&desktop_, &order);
  struct Painted {
    RECT area;
    bool erase;
  };
  std::vector<Painted> painted;
  RECT presented;
  for (Node* node : order) {
    if (!core_cpp::VisibleChain(node)) continue;
    const RECT window_area = VisibleWindowInTop(node);
    const RECT client_area = VisibleClientInTop(node);
    const POINT origin = OriginInTop(node);
    RECT area = node->update.IsEmpty()
                    ? RECT{}
                    : gfx::Intersect(gfx::Offset(node->update, origin.x, origin.y), client_area);
    bool erase = node->erase;
    bool frame = node->frame_dirty;
    node->update = RECT{};
    node->erase = false;
    node->frame_dirty = false;
    // Whatever was painted below this window is painted again on it.
    for (const Painted& p : painted) {
      const RECT over = gfx::Intersect(p.area, client_area);
      if (!over.IsEmpty()) {
        area = core_cpp::BoundingBox(area, over);
        erase = erase || p.erase;
      }
      // Over the scroll bars: they are drawn again.
      const RECT in_window = gfx::Intersect(p.area, window_area);
      if (!in_window.IsEmpty() && gfx::Intersect(in_window, client_area) != in_window) frame = true;
    }
    if (frame && node->parent != nullptr &&
        (node->bars[SB_HORZ].shown || node->bars[SB_VERT].shown)) {
      gfx::DeviceContext dc(&image_);
      dc.SetViewportOrg(origin.x, origin.y);
      dc.IntersectClipRect(gfx::Offset(window_area, -origin.x, -origin.y));
      DrawBars(node, dc);
      // What the bars cover: the strips at the right and the bottom, outside the client area
      // (the children, inside it, are untouched).
      const RECT client = gfx::Offset(ClientRect(node), origin.x, origin.y);
      const RECT whole =
          gfx::Offset(RECT{0, 0, node->rect.Width(), node->rect.Height()}, origin.x, origin.y);
      for (const RECT& strip : {RECT{client.right, whole.top, whole.right, whole.bottom},
                                RECT{whole.left, client.bottom, client.right, whole.bottom}}) {
        const RECT visible = gfx::Intersect(strip, window_area);
        if (visible.IsEmpty()) continue;
        painted.push_back({visible, false});
        presented = core_cpp::BoundingBox(presented, visible);
      }
    }
    if (area.IsEmpty()) continue;
    PaintNode(node, area, erase);
    painted.push_back({area, erase});
    presented = core_cpp::BoundingBox(presented, area);
  }
  if (!presented.IsEmpty()) backend_->Present(presented);
}

// ----- Timers and posted commands -----

bool Core::SetTimer(Node* node, std::uintptr_t id, std::uint32_t period) {
  period = std::max<std::uint32_t>(period, 1);
  const std::uint32_t due = Now() + period;
  for (Timer& t : timers_) {
    if (t.node == node && t.id == id) {
      t.period = period;
      t.due = due;
      t.serial = ++timer_serial_;
      return true;
    }
  }
  timers_.push_back({node, id, period, due, ++timer_serial_});
  return true;
}

bool Core::KillTimer(Node* node, std::uintptr_t id) {
  return std::erase_if(timers_, [&](const Timer& t) { return t.node == node && t.id == id; }) > 0;
}

void Core::FireTimers(std::uint32_t now) {
  if (timers_.empty()) return;
  // A timer fires at most once a pump; ticks missed while nobody pumped are dropped.
  std::vector<std::pair<std::uint64_t, std::uintptr_t>> due;
  for (const Timer& t : timers_)
    if (static_cast<std::int32_t>(now - t.due) >= 0) due.emplace_back(t.serial, t.id);
  for (const auto& [due_serial, id] : due) {
    // A plain copy: clang does not let a lambda capture a structured binding.
    const std::uint64_t serial = due_serial;
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [serial](const Timer& t) { return t.serial == serial; });
    if (it == timers_.end()) continue;  // killed or set again by an earlier handler
    it->due += it->period;
    if (static_cast<std::int32_t>(now - it->due) >= 0) it->due = now + it->period;
    Node* node = it->node;
    const std::uintptr_t timer_id = id;
    Dispatch::Call(node, [&](Window& w) { w.OnTimer(timer_id); });
  }
}

void Core::DeliverPosted() {
  std::deque<Posted> batch;
  batch.swap(posted_);
  while (!batch.empty()) {
    const Posted p = batch.front();
    batch.pop_front();
    Dispatch::Call(p.node, [&](Window& w) { w.OnCommand(p.id); });
    // A node destroyed by a handler leaves the queue with it.
    std::erase_if(batch, [&](const Posted& q) { return !Alive(q.node); });
  }
}

void Core::Pump() {
  {
    Dispatch scope;
    backend_->DrainEvents();
    DeliverPosted();
    const std::uint32_t now = Now();
    FireTimers(now);
    BarRepeat(now);
    TooltipTick(now);
    MenuTick(this, now);
  }
  Paint();
  // A copy: nothing here adds or removes one, but the list is not ours to trust across calls.
  const std::vector<NativeChild*> children = native_children_;
  for (NativeChild* child : children) child->Sync();
  backend_->Flush();
}

// ----- Input -----

void Core::PointerMove(POINT screen) {
  G().cursor = screen;
  if (MenuOpenIn(this)) {
    MenuPointerMove(screen);
    return;
  }
  if (DropListOpenIn(this)) {
    DropListPointerMove(screen);
    return;
  }
  const POINT origin = ScreenOrigin();
  const POINT local{screen.x - origin.x, screen.y - origin.y};
  if (tracking_.node != nullptr) {
    BarPointerMove(local);
    return;
  }
  Dispatch scope;
  TooltipPointer(local);
  bool in_under = true;
  Node* under = HitTest(local, &in_under);
  if (!in_under) under = nullptr;
  if (under != hover_) {
    Node* left = hover_;
    hover_ = under;
    if (left != nullptr) Dispatch::Call(left, [](Window& w) { w.OnMouseLeave(); });
  }
  // The shape: the first window from the one under the pointer upwards that asks for one.
  Cursor cursor = Cursor::kArrow;
  for (Node* n = under; n != nullptr && n->parent != nullptr && cursor == Cursor::kArrow;
       n = n->parent)
    Dispatch::Call(n, [&](Window& w) { cursor = w.OnSetCursor(); });
  if (cursor != cursor_) {
    cursor_ = cursor;
    backend_->SetCursor(cursor);
  }
  Node* target = G().capture;
  bool in_client = true;
  if (target == nullptr || target->core != this) target = HitTest(local, &in_client);
  if (target == nullptr || !in_client) return;
  const POINT o = OriginInTop(target);
  const POINT point{local.x - o.x, local.y - o.y};
  const unsigned flags = MouseFlags();
  Dispatch::Call(target, [&](Window& w) { w.OnMouseMove(flags, point); });
}

// ----- The keyboard for typing -----

void Core::TakeKeysForTyping() {
  backend_->TakeInputFocus();
  if (keyboard_policy_ != KeyboardPolicy::kTypingOnly) return;
  std::vector<Core*>& tops = G().typing_tops;
  if (std::find(tops.begin(), tops.end(), this) == tops.end()) tops.push_back(this);
}

void Core::GiveKeysBack() {
  ForgetTypingKeys();
  backend_->ReleaseInputFocus();
}

void Core::ForgetTypingKeys() { std::erase(G().typing_tops, this); }

void Core::ReturnKeysUnlessTyping() {
  if (keyboard_policy_ != KeyboardPolicy::kTypingOnly) return;
  if (MenuOpenIn(this) || DropListOpenIn(this)) return;
  const Globals& g = G();
  if (g.key_down[VK_LBUTTON] || g.key_down[VK_RBUTTON] || g.key_down[VK_MBUTTON]) return;
  Node* focus = g.focus != nullptr && g.focus->core == this ? g.focus : nullptr;
  if (Dispatch::Ask(focus, [](Window& w) { return w.OnTakesTypedInput(); })) return;
  give_back_keyboard_ = false;
  GiveKeysBack();
}

void Core::Button(MouseButton button, bool down, POINT screen) {
  G().cursor = screen;
  const int key = button == MouseButton::kLeft    ? VK_LBUTTON
                  : button == MouseButton::kRight ? VK_RBUTTON
                                                  : VK_MBUTTON;
  SetKey(key, down);
  if (MenuOpenIn(this)) {
    MenuButton(button, down, screen);
    return;
  }
  const bool every = keyboard_policy_ == KeyboardPolicy::kEveryClick;
  if (DropListOpenIn(this)) {
    const bool opened_by_click = DropListOpenedByClick();
    if (DropListButton(button, down, screen)) {
      // A list the mouse opened and the mouse closed (a row chosen, or its field pressed again)
      // gives the keys back to the host, as a knob leaves them: at the release, as for a click.
      // One opened from the keyboard keeps them, and so does a choice made with Enter.
      if (!every && opened_by_click && button == MouseButton::kLeft && !DropListOpenIn(this)) {
        give_back_keyboard_ = down;
        if (!down) GiveKeysBack();
      }
      return;
    }
  }
  if (down) EndMenu();  // a click in another top-level closes a menu open elsewhere
  Dispatch scope;
  TooltipHide(true);
  const POINT origin = ScreenOrigin();
  const POINT local{screen.x - origin.x, screen.y - origin.y};
  const bool inside = RECT{0, 0, size_.cx, size_.cy}.Contains(local.x, local.y);
  if (down && inside && every) backend_->TakeInputFocus();
  Node* const focus_before = G().focus;
  const bool twice = down && button == MouseButton::kLeft && SecondPress(screen);
  delivering_click_ = true;
  Node* clicked = DeliverButton(button, down, twice, screen, local);
  delivering_click_ = false;
  if (every || button != MouseButton::kLeft) return;
  // Asked after the press or release: a control takes the focus (or makes its editor) as it is
  // clicked. A typing window that kept the focus through a click elsewhere (the panel's
  // background) does not keep the keys: that click leaves them to the host, and the window hears
  // the focus go.
  const auto typing = [](Node* node) {
    return Dispatch::Ask(node, [](Window& w) { return w.OnTakesTypedInput(); });
  };
  Node* focus = G().focus != nullptr && G().focus->core == this ? G().focus : nullptr;
  if (focus == focus_before) focus = nullptr;
  if (down) {
    if (!inside) return;
    give_back_keyboard_ = !typing(clicked) && !typing(focus);
    if (!give_back_keyboard_) TakeKeysForTyping();
    return;
  }
  // An editor the release opened and focused (a label's in-place editor, a list entry's list)
  // takes the keys as one the press opened does.
  if (typing(focus)) {
    give_back_keyboard_ = false;
    TakeKeysForTyping();
    return;
  }
  // Given back at the release, once a drag the press began is over: the focus change that
  // follows must not end it. A menu or list the click opened keeps the keys while it is open.
  if (give_back_keyboard_ && !MenuOpenIn(this) && !DropListOpenIn(this)) {
    give_back_keyboard_ = false;
    GiveKeysBack();
  }
}

bool Core::SecondPress(POINT screen) {
  const std::uint32_t now = Now();
  const bool twice = press_armed_ && now - press_time_ < kDoubleClickMs &&
                     std::abs(screen.x - press_point_.x) <= kDoubleClickDistance &&
                     std::abs(screen.y - press_point_.y) <= kDoubleClickDistance;
  // A double click ends the pair: the press after it is a single one.
  press_armed_ = !twice;
  press_time_ = now;
  press_point_ = screen;
  return twice;
}

Node* Core::DeliverButton(MouseButton button, bool down, bool twice, POINT screen, POINT local) {
  if (tracking_.node != nullptr) {
    if (!down && button == MouseButton::kLeft) EndBarTracking();
    return nullptr;
  }
  if (button == MouseButton::kMiddle) return nullptr;
  Node* target = G().capture;
  bool in_client = true;
  if (target == nullptr || target->core != this) target = HitTest(local, &in_client);
  if (target == nullptr) return nullptr;
  const POINT o = OriginInTop(target);
  const POINT point{local.x - o.x, local.y - o.y};
  if (!in_client) {
    int bar = 0;
    int part = 0;
    if (down && button == MouseButton::kLeft && BarHit(target, point, &bar, &part))
      StartBarTracking(target, bar, part, point);
    return target;
  }
  const unsigned flags = MouseFlags();
  if (button == MouseButton::kLeft) {
    Dispatch::Call(target, [&](Window& w) {
      if (down && twice)
        w.OnLButtonDblClk(flags, point);
      else if (down)
        w.OnLButtonDown(flags, point);
      else
        w.OnLButtonUp(flags, point);
    });
    return target;
  }
  if (down) {
    Dispatch::Call(target, [&](Window& w) { w.OnRButtonDown(flags, point); });
    return target;
  }
  Dispatch::Call(target, [&](Window& w) { w.OnRButtonUp(flags, point); });
  Window* source = core_cpp::WindowOf(target);
  for (Node* n = target; n != nullptr && n->parent != nullptr; n = n->parent)
    if (Dispatch::Ask(n, [&](Window& w) { return w.OnContextMenu(source, screen); })) break;
  return target;
}

void Core::Wheel(int delta, POINT screen) {
  G().cursor = screen;
  if (MenuOpenIn(this)) {
    MenuWheel(delta, screen);
    return;
  }
  if (DropListOpenIn(this)) {
    DropListWheel(delta, screen);
    return;
  }
  Dispatch scope;
  TooltipHide(true);
  const POINT origin = ScreenOrigin();
  const POINT local{screen.x - origin.x, screen.y - origin.y};
  Node* target = G().capture;
  bool in_client = true;
  if (target == nullptr || target->core != this) target = HitTest(local, &in_client);
  const unsigned flags = MouseFlags();
  for (Node* n = target; n != nullptr && n->parent != nullptr; n = n->parent)
    if (Dispatch::Ask(n, [&](Window& w) { return w.OnMouseWheel(flags, delta, screen); })) break;
}

bool Core::Key(int virtual_key, bool down, unsigned scan, char16_t ch) {
  Globals& g = G();
  // In a host's window the keys no window of ours uses are the host's (its transport's space bar,
  // its shortcuts): they go on to it, and so do the releases of the keys whose presses did.
  const bool host_keeps_unused = keyboard_policy_ == KeyboardPolicy::kTypingOnly;
  // A key without a virtual key (a media key, a modifier we do not name) no window of ours uses.
  if (virtual_key <= 0 || virtual_key > 255) return host_keeps_unused;
  const auto index = static_cast<std::size_t>(virtual_key);
  const bool was_down = g.key_down[index];
  SetKey(virtual_key, down);
  if (!down && passed_on_[index]) {
    passed_on_[index] = false;
    return true;
  }
  if (MenuOpenIn(this)) {
    if (down) MenuKey(virtual_key);
    return false;
  }
  Dispatch scope;
  TooltipHide(true);
  Node* target = g.focus;
  // The keys come here, so this top-level has the keyboard: a click in another of our
  // top-levels that did not take it (KeyboardPolicy::kTypingOnly) moved only the focus window,
  // which comes back to the one this top-level had.
  if (target != nullptr && target->core != this && last_focus_ != nullptr &&
      core_cpp::VisibleChain(last_focus_)) {
    SetFocus(last_focus_);
    target = g.focus;
  }
  const auto pass_on = [&] {
    passed_on_[index] = true;
    return true;
  };
  if (target == nullptr || target->core != this) {
    return down && host_keeps_unused ? pass_on() : false;
  }
  const unsigned flags = (scan & 0xFF) | (!down ? KF_REPEAT | KF_UP : was_down ? KF_REPEAT : 0);
  const auto key = static_cast<unsigned>(virtual_key);
  if (!down) {
    Dispatch::Call(target, [&](Window& w) { w.OnKeyUp(key, 1, flags); });
    return false;
  }
  // The focus window and its ancestors may take the key first (a dialog's Tab, Enter and Escape,
  // also when the dialog itself holds the focus); its character goes nowhere then.
  for (Node* above = target; above != nullptr; above = above->parent) {
    if (Dispatch::Ask(above, [&](Window& w) { return w.OnPreTranslateKey(target->window, key); })) {
      key_target_ = nullptr;
      return false;
    }
  }
  g.key_used = false;
  key_target_ = target;
  Dispatch::Call(target, [&](Window& w) { w.OnKeyDown(key, 1, flags); });
  // The character goes where its key-down went, whatever the handler did with the focus.
  if (ch != 0 && key_target_ == target)
    Dispatch::Call(target, [&](Window& w) { w.OnChar(ch, 1, flags); });
  const bool used = std::exchange(g.key_used, false);
  return !used && host_keeps_unused ? pass_on() : false;
}

void Core::CloseRequested() {
  if (!close_handler_) return;
  Dispatch scope;
  // A copy: the handler may replace itself or close the top-level's windows.
  std::function<void()> handler = close_handler_;
  handler();
}

void Core::FocusChange(bool focused) {
  Globals& g = G();
  if (!focused) {
    ForgetTypingKeys();  // the keyboard went elsewhere: nothing of ours to give back
    CloseMenuOf(this);
    CloseDropListOf(this);
    TooltipHide(false);
    // The keys held go up with the keyboard: their releases go to whoever has it now. The mouse's
    // buttons stay as they are (a drag may go on).
    for (std::size_t k = 0; k < g.key_down.size(); ++k) {
      if (k != VK_LBUTTON && k != VK_RBUTTON && k != VK_MBUTTON) g.key_down[k] = false;
    }
    // The host has the keyboard now and hears those releases itself.
    passed_on_ = {};
    if (g.focus != nullptr && g.focus->core == this) {
      // Remembered before the kill-focus: a window that ends itself as it loses the focus (a
      // temporary editor) is forgotten again as it goes.
      restore_focus_ = g.focus;
      SetFocus(nullptr);
    }
    return;
  }
  Node* back = restore_focus_;
  restore_focus_ = nullptr;
  if (g.focus == nullptr && back != nullptr && core_cpp::VisibleChain(back)) SetFocus(back);
}

void Core::PointerLeft() {
  TooltipHide(false);
  tooltip_.owner = nullptr;
  tooltip_.frame = nullptr;
  if (Node* left = hover_) {
    hover_ = nullptr;
    Dispatch::Call(left, [](Window& w) { w.OnMouseLeave(); });
  }
}

// ----- Clipboard -----

void Core::SetClipboard(std::u16string_view text) {
  G().clipboard.assign(text);
  G().has_clipboard = true;
  backend_->TakeClipboard();
}

void Core::RequestClipboard(Node* requester) {
  if (backend_->FetchClipboard()) {
    paste_requester_ = requester;
    return;
  }
  if (!G().has_clipboard) return;
  const std::u16string text = G().clipboard;
  Dispatch::Call(requester, [&](Window& w) { w.OnClipboardText(text); });
}

void Core::ClipboardArrived(const std::u16string* text) {
  Node* requester = paste_requester_;
  paste_requester_ = nullptr;
  if (text == nullptr || requester == nullptr) return;
  Dispatch::Call(requester, [&](Window& w) { w.OnClipboardText(*text); });
}

}  // namespace wv::win::detail
