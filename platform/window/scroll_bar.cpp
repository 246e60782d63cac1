// A window's own scroll bars: geometry, drawing, hit testing and the drag or repeat in progress.
//
// A bar is an arrow box at each end (17 px, or half the bar when it is shorter than two boxes)
// and the track between them, on which the thumb lies. The thumb's length is the track's length
// times page / (max - min + 1), at least 8 px; it has no thumb when the track is shorter, and no
// part reacts when the position cannot move (the limit equals the minimum).
//
// Pressing an arrow sends a line message, pressing the track beside the thumb a page message;
// either repeats while the button is held and the pointer stays on that part: first after
// 250 ms, then every 50 ms. Dragging the thumb sends SB_THUMBTRACK with each new position and,
// on release, SB_THUMBPOSITION; every action ends with SB_ENDSCROLL. The bar does not move its
// own position: the window does that in its handler (SetScrollPos), as the thumb follows it.
#include <algorithm>

#include "platform/gfx/system_tables.h"
#include "platform/window/core.h"

namespace wv::win::detail {

namespace scroll_bar_cpp {
namespace {

constexpr int kMinThumb = 8;
constexpr std::uint32_t kFirstRepeat = 250;
constexpr std::uint32_t kRepeat = 50;

struct BarGeometry {
  RECT rect;  // window coordinates
  bool vertical = false;
  int length = 0;  // along the bar
  int arrow = 0;
  int track_length = 0;
  bool movable = false;
  bool has_thumb = false;
  int thumb_start = 0;  // from the bar's start
  int thumb_length = 0;
};

BarGeometry Geometry(const Node* node, int bar, int position) {
  const ScrollBar& b = node->bars[static_cast<std::size_t>(bar)];
  const RECT client = ClientRect(node);
  BarGeometry g;
  g.vertical = bar == SB_VERT;
  g.rect = g.vertical ? RECT{client.right, 0, node->rect.Width(), client.bottom}
                      : RECT{0, client.bottom, client.right, node->rect.Height()};
  g.length = g.vertical ? g.rect.Height() : g.rect.Width();
  g.arrow = std::min(kBarSize, g.length / 2);
  g.track_length = g.length - 2 * g.arrow;
  const int limit = b.Limit();
  g.movable = limit > b.min;
  if (!g.movable) return g;
  const std::int64_t span = std::int64_t{b.max} - b.min + 1;
  std::int64_t thumb = b.page > 0 ? std::int64_t{g.track_length} * b.page / span : kBarSize;
  thumb = std::max<std::int64_t>(thumb, kMinThumb);
  if (thumb > g.track_length) return g;
  g.has_thumb = true;
  g.thumb_length = static_cast<int>(thumb);
  const std::int64_t room = g.track_length - g.thumb_length;
  const std::int64_t at = std::clamp(position, b.min, limit) - std::int64_t{b.min};
  g.thumb_start = g.arrow + static_cast<int>(room * at / (std::int64_t{limit} - b.min));
  return g;
}

int Along(const BarGeometry& g, POINT window_point) {
  return g.vertical ? window_point.y - g.rect.top : window_point.x - g.rect.left;
}

// The part of the bar at distance `a` from its start: an SB_ code, or -1 for none.
int PartAt(const BarGeometry& g, int a) {
  if (!g.movable || a < 0 || a >= g.length) return -1;
  if (a < g.arrow) return SB_LINEUP;
  if (a >= g.length - g.arrow) return SB_LINEDOWN;
  if (!g.has_thumb) return -1;
  if (a < g.thumb_start) return SB_PAGEUP;
  if (a < g.thumb_start + g.thumb_length) return SB_THUMBTRACK;
  return SB_PAGEDOWN;
}

void DrawArrow(gfx::DeviceContext& dc, const RECT& box, bool vertical, bool forward,
               gfx::COLORREF color) {
  const int cx = (box.left + box.right) / 2;
  const int cy = (box.top + box.bottom) / 2;
  // A triangle 7 px wide and 4 px deep, pointing along the bar.
  POINT points[3];
  if (vertical) {
    const int tip = forward ? cy + 2 : cy - 2;
    const int base = forward ? cy - 1 : cy + 1;
    points[0] = {cx - 3, base};
    points[1] = {cx + 3, base};
    points[2] = {cx, tip};
  } else {
    const int tip = forward ? cx + 2 : cx - 2;
    const int base = forward ? cx - 1 : cx + 1;
    points[0] = {base, cy - 3};
    points[1] = {base, cy + 3};
    points[2] = {tip, cy};
  }
  const gfx::Pen old_pen = dc.SelectObject(gfx::Pen(1, color));
  const gfx::Brush old_brush = dc.SelectObject(gfx::Brush(color));
  dc.Polygon(points);
  dc.SelectObject(old_pen);
  dc.SelectObject(old_brush);
}

}  // namespace
}  // namespace scroll_bar_cpp

void Core::DrawBars(Node* node, gfx::DeviceContext& dc) {
  const gfx::Brush face = gfx::GetSysColorBrush(gfx::COLOR_BTNFACE);
  for (int bar : {SB_HORZ, SB_VERT}) {
    const ScrollBar& b = node->bars[static_cast<std::size_t>(bar)];
    if (!b.shown) continue;
    const scroll_bar_cpp::BarGeometry g =
        scroll_bar_cpp::Geometry(node, bar, b.tracking ? b.track_pos : b.pos);
    dc.FillRect(g.rect, face);
    const gfx::COLORREF glyph =
        gfx::GetSysColor(g.movable ? gfx::COLOR_3DDKSHADOW : gfx::COLOR_BTNSHADOW);
    RECT first = g.rect;
    RECT last = g.rect;
    if (g.vertical) {
      first.bottom = first.top + g.arrow;
      last.top = last.bottom - g.arrow;
    } else {
      first.right = first.left + g.arrow;
      last.left = last.right - g.arrow;
    }
    scroll_bar_cpp::DrawArrow(dc, first, g.vertical, false, glyph);
    scroll_bar_cpp::DrawArrow(dc, last, g.vertical, true, glyph);
    if (g.has_thumb) {
      RECT thumb = g.rect;
      if (g.vertical) {
        thumb = RECT{g.rect.left + 1, g.rect.top + g.thumb_start, g.rect.right - 1,
                     g.rect.top + g.thumb_start + g.thumb_length};
      } else {
        thumb = RECT{g.rect.left + g.thumb_start, g.rect.top + 1,
                     g.rect.left + g.thumb_start + g.thumb_length, g.rect.bottom - 1};
      }
      dc.FillRect(thumb, gfx::GetSysColorBrush(gfx::COLOR_SCROLLBAR));
    }
  }
  if (node->bars[SB_HORZ].shown && node->bars[SB_VERT].shown) {
    const RECT client = ClientRect(node);
    dc.FillRect(RECT{client.right, client.bottom, node->rect.Width(), node->rect.Height()}, face);
  }
}

bool Core::BarHit(const Node* node, POINT window_point, int* bar, int* part) const {
  for (int b : {SB_HORZ, SB_VERT}) {
    const ScrollBar& state = node->bars[static_cast<std::size_t>(b)];
    if (!state.shown) continue;
    const scroll_bar_cpp::BarGeometry g = scroll_bar_cpp::Geometry(node, b, state.pos);
    if (!g.rect.Contains(window_point.x, window_point.y)) continue;
    *bar = b;
    *part = scroll_bar_cpp::PartAt(g, scroll_bar_cpp::Along(g, window_point));
    return true;
  }
  return false;
}

void Core::SendScroll(Node* node, int bar, int code, int position) {
  Dispatch::Call(node, [&](Window& w) {
    if (bar == SB_VERT)
      w.OnVScroll(code, position);
    else
      w.OnHScroll(code, position);
  });
}

void Core::StartBarTracking(Node* node, int bar, int part, POINT window_point) {
  if (part < 0) return;
  ScrollBar& b = node->bars[static_cast<std::size_t>(bar)];
  tracking_ = BarTracking{node, bar, part, 0, Now() + scroll_bar_cpp::kFirstRepeat};
  if (part == SB_THUMBTRACK) {
    const scroll_bar_cpp::BarGeometry g = scroll_bar_cpp::Geometry(node, bar, b.pos);
    tracking_.grab_offset = scroll_bar_cpp::Along(g, window_point) - g.thumb_start;
    b.tracking = true;
    b.track_pos = b.pos;
    InvalidateFrame(node);
    return;
  }
  SendScroll(node, bar, part, 0);
}

void Core::BarPointerMove(POINT local) {
  Node* node = tracking_.node;
  if (tracking_.part != SB_THUMBTRACK || !Alive(node)) return;
  ScrollBar& b = node->bars[static_cast<std::size_t>(tracking_.bar)];
  const scroll_bar_cpp::BarGeometry g = scroll_bar_cpp::Geometry(node, tracking_.bar, b.pos);
  if (!g.has_thumb) return;
  const POINT origin = OriginInTop(node);
  const int a = scroll_bar_cpp::Along(g, POINT{local.x - origin.x, local.y - origin.y});
  const int room = g.track_length - g.thumb_length;
  const int start = std::clamp(a - tracking_.grab_offset, g.arrow, g.arrow + room) - g.arrow;
  const int limit = b.Limit();
  // The thumb where it was pressed keeps the position; elsewhere the smallest position whose
  // thumb starts at the dragged place.
  const std::int64_t span = std::int64_t{limit} - b.min;
  const int position =
      start + g.arrow == g.thumb_start
          ? b.pos
          : b.min + static_cast<int>(room > 0 ? (std::int64_t{start} * span + room - 1) / room : 0);
  if (position == b.track_pos) return;
  b.track_pos = position;
  InvalidateFrame(node);
  SendScroll(node, tracking_.bar, SB_THUMBTRACK, position);
}

void Core::EndBarTracking() {
  const BarTracking ended = tracking_;
  tracking_ = BarTracking{};
  if (ended.node == nullptr) return;
  ScrollBar& b = ended.node->bars[static_cast<std::size_t>(ended.bar)];
  const bool thumb = ended.part == SB_THUMBTRACK;
  const int position = b.track_pos;
  b.tracking = false;
  InvalidateFrame(ended.node);
  if (thumb) SendScroll(ended.node, ended.bar, SB_THUMBPOSITION, position);
  SendScroll(ended.node, ended.bar, SB_ENDSCROLL, 0);
}

void Core::BarRepeat(std::uint32_t now) {
  Node* node = tracking_.node;
  if (node == nullptr || tracking_.part == SB_THUMBTRACK) return;
  if (static_cast<std::int32_t>(now - tracking_.next_repeat) < 0) return;
  tracking_.next_repeat = now + scroll_bar_cpp::kRepeat;
  const POINT screen = ScreenOrigin();
  const POINT origin = OriginInTop(node);
  const POINT point{G().cursor.x - screen.x - origin.x, G().cursor.y - screen.y - origin.y};
  int bar = 0;
  int part = 0;
  if (!BarHit(node, point, &bar, &part) || bar != tracking_.bar || part != tracking_.part) return;
  SendScroll(node, bar, part, 0);
}

}  // namespace wv::win::detail
