// Popup menus: the process-wide table of menus behind 32-bit handles, and the one open menu.
//
// The open menu is a copy of the tracked menu, so its owner may destroy the menu right after
// TrackPopupMenu. Each open level (the menu, then each open submenu) is a popup of the owner's
// top-level; all input reaches the menu through the owner's top-level (on X11 under an active
// pointer grab), in screen coordinates. The keyboard works on the active level: the deepest one
// with a highlighted item, or the menu itself.
#include "platform/window/menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/system_tables.h"
#include "platform/window/core.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace menu_cpp {
namespace {

using detail::Core;
using detail::Node;

// ----- The table -----

struct MenuItem {
  bool separator = false;
  bool checked = false;
  std::uint32_t id = 0;
  HMENU submenu = 0;
  std::u16string text;
};

struct MenuRecord {
  std::vector<MenuItem> items;
  HMENU parent = 0;
};

// Bounds that keep a runaway caller from eating the process.
constexpr std::size_t kMaxMenus = 65536;
constexpr std::size_t kMaxItems = 4096;
constexpr std::size_t kMaxText = 1024;

struct MenuTable {
  std::unordered_map<HMENU, MenuRecord> menus;
  HMENU next = 1;
};

MenuTable& Table() {
  static MenuTable table;
  return table;
}

MenuRecord* Find(HMENU menu) {
  auto it = Table().menus.find(menu);
  return it != Table().menus.end() ? &it->second : nullptr;
}

void DestroyTree(HMENU menu) {
  MenuRecord* record = Find(menu);
  if (record == nullptr) return;
  const std::vector<MenuItem> items = std::move(record->items);
  Table().menus.erase(menu);
  for (const MenuItem& item : items)
    if (item.submenu != 0) DestroyTree(item.submenu);
}

int CheckIn(HMENU menu, unsigned item, unsigned flags, int depth) {
  MenuRecord* record = Find(menu);
  if (record == nullptr || depth > 64) return -1;
  const bool check = (flags & MF_CHECKED) != 0;
  if ((flags & MF_BYPOSITION) != 0) {
    if (item >= record->items.size()) return -1;
    MenuItem& target = record->items[item];
    const int previous = target.checked ? static_cast<int>(MF_CHECKED) : 0;
    target.checked = check;
    return previous;
  }
  for (MenuItem& target : record->items) {
    if (target.submenu != 0) {
      const int found = CheckIn(target.submenu, item, flags, depth + 1);
      if (found != -1) return found;
    } else if (!target.separator && target.id == item) {
      const int previous = target.checked ? static_cast<int>(MF_CHECKED) : 0;
      target.checked = check;
      return previous;
    }
  }
  return -1;
}

// ----- The open menu -----

struct TrackedMenu;

struct TrackedItem {
  bool separator = false;
  bool checked = false;
  std::uint32_t id = 0;
  std::u16string text;
  std::unique_ptr<TrackedMenu> submenu;
};

struct TrackedMenu {
  std::vector<TrackedItem> items;
};

std::unique_ptr<TrackedMenu> Copy(HMENU menu) {
  const MenuRecord* record = Find(menu);
  if (record == nullptr) return nullptr;
  auto copy = std::make_unique<TrackedMenu>();
  for (const MenuItem& item : record->items) {
    TrackedItem t;
    t.separator = item.separator;
    t.checked = item.checked;
    t.id = item.id;
    t.text = item.text;
    // Appending refuses cycles, so the recursion ends.
    if (item.submenu != 0) t.submenu = Copy(item.submenu);
    copy->items.push_back(std::move(t));
  }
  return copy;
}

// Layout, in pixels: a 1-px border and 2 px of padding around the items; each item has a column
// for the check mark at its left and one for the submenu arrow at its right.
constexpr int kInset = 3;
constexpr int kCheckColumn = 22;
constexpr int kArrowColumn = 20;
constexpr int kItemPadding = 6;  // above and below the text, together
constexpr int kSeparatorHeight = 7;
constexpr int kMinWidth = 80;
constexpr int kSubmenuOverlap = 3;
// A level taller than the screen is cut to the screen's height and its items scroll between two
// arrow strips of this height, inside the inset at the top and the bottom.
constexpr int kScrollArrow = 12;
constexpr int kWheelLines = 3;              // items a wheel notch scrolls
constexpr std::uint32_t kHoverRepeat = 50;  // ms between steps while the pointer rests on an arrow

struct Level {
  const TrackedMenu* menu = nullptr;
  RECT screen;
  std::vector<RECT> items;  // menu coordinates of the whole column, as if nothing scrolled
  int line = 0;             // the height of a text item
  int highlight = -1;
  int scroll = 0;      // pixels of the column scrolled above the view
  int max_scroll = 0;  // 0: every item fits and nothing scrolls
  std::unique_ptr<detail::PopupWindow> popup;
  gfx::Surface image;  // as large as the level's window, kept between redraws
};

struct Tracker {
  Node* owner = nullptr;
  Core* core = nullptr;
  unsigned flags = 0;
  std::unique_ptr<TrackedMenu> root;
  std::vector<Level> levels;
  bool engaged = false;  // the pointer has been over the menu, or pressed in it
  bool grabbed = false;
  // The scroll arrow the pointer rests on: its level, and -1 (up) or 1 (down); 0 for none.
  std::size_t hover_level = 0;
  int hover_direction = 0;
  std::uint32_t hover_due = 0;
};

std::unique_ptr<Tracker>& Open() {
  static std::unique_ptr<Tracker> open;
  return open;
}

bool Selectable(const TrackedItem& item) { return !item.separator; }

// Lays out the level's items in one column and sizes the level to fit the screen `bounds`: a
// column taller than the screen gets the screen's height and scrolls.
SIZE Layout(Level& level, const RECT& bounds) {
  gfx::DeviceContext measure;
  measure.SelectObject(detail::MenuFont());
  level.line = measure.GetTextMetrics().height + kItemPadding;
  int text_width = 0;
  for (const TrackedItem& item : level.menu->items)
    if (!item.separator)
      text_width = std::max(text_width, measure.GetTextExtentPoint32(item.text).cx);
  const int width = std::max(kMinWidth, text_width + kCheckColumn + kArrowColumn + 2 * kInset);
  int y = kInset;
  level.items.clear();
  for (const TrackedItem& item : level.menu->items) {
    const int h = item.separator ? kSeparatorHeight : level.line;
    level.items.push_back(RECT{kInset, y, width - kInset, y + h});
    y += h;
  }
  const int height = y + kInset;
  level.scroll = 0;
  level.max_scroll = 0;
  if (height <= bounds.Height()) return SIZE{width, height};
  const int view = std::max(1, bounds.Height() - 2 * (kInset + kScrollArrow));
  level.max_scroll = std::max(0, (height - 2 * kInset) - view);
  return SIZE{width, view + 2 * (kInset + kScrollArrow)};
}

// The part of the level's window that shows items (level coordinates).
RECT View(const Level& level) {
  const int w = level.screen.Width();
  const int h = level.screen.Height();
  if (level.max_scroll == 0) return RECT{0, 0, w, h};
  return RECT{0, kInset + kScrollArrow, w, h - kInset - kScrollArrow};
}

// Item `i` in level coordinates, where it is drawn and hit.
RECT ItemRect(const Level& level, std::size_t i) {
  RECT r = level.items[i];
  const int shift = level.max_scroll == 0 ? 0 : kScrollArrow - level.scroll;
  r.top += shift;
  r.bottom += shift;
  return r;
}

bool FullyVisible(const Level& level, std::size_t i) {
  const RECT r = ItemRect(level, i);
  const RECT view = View(level);
  return r.top >= view.top && r.bottom <= view.bottom;
}

// Scrolls so that item `i` lies wholly in the view.
void ScrollIntoView(Level& level, int i) {
  if (level.max_scroll == 0 || i < 0) return;
  const RECT r = ItemRect(level, static_cast<std::size_t>(i));
  const RECT view = View(level);
  if (r.top < view.top)
    level.scroll -= view.top - r.top;
  else if (r.bottom > view.bottom)
    level.scroll += r.bottom - view.bottom;
  level.scroll = std::clamp(level.scroll, 0, level.max_scroll);
}

void Draw(Level& level) {
  const SIZE size{level.screen.Width(), level.screen.Height()};
  if (level.image.Width() != size.cx || level.image.Height() != size.cy)
    level.image = gfx::Surface(size.cx, size.cy);
  gfx::DeviceContext dc(&level.image);
  const gfx::COLORREF border = gfx::GetSysColor(gfx::COLOR_BTNSHADOW);
  dc.SelectObject(gfx::Pen(1, border));
  dc.SelectObject(gfx::GetSysColorBrush(gfx::COLOR_MENU));
  dc.Rectangle(0, 0, size.cx, size.cy);
  dc.SelectObject(detail::MenuFont());
  dc.SetBkMode(gfx::TRANSPARENT);
  const int text_height = dc.GetTextMetrics().height;
  const RECT view = View(level);
  dc.IntersectClipRect(view);
  for (std::size_t i = 0; i < level.menu->items.size(); ++i) {
    const TrackedItem& item = level.menu->items[i];
    const RECT r = ItemRect(level, i);
    if (r.bottom <= view.top) continue;
    if (r.top >= view.bottom) break;
    const int cy = (r.top + r.bottom) / 2;
    if (item.separator) {
      dc.SelectObject(gfx::Pen(1, gfx::GetSysColor(gfx::COLOR_BTNSHADOW)));
      dc.MoveTo(r.left + 2, cy);
      dc.LineTo(r.right - 2, cy);
      continue;
    }
    const bool lit = static_cast<int>(i) == level.highlight;
    if (lit) dc.FillRect(r, gfx::GetSysColorBrush(gfx::COLOR_HIGHLIGHT));
    const gfx::COLORREF ink =
        gfx::GetSysColor(lit ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_MENUTEXT);
    dc.SetTextColor(ink);
    dc.TextOut(r.left + kCheckColumn, r.top + (r.Height() - text_height) / 2, item.text);
    dc.SelectObject(gfx::Pen(1, ink));
    if (item.checked) {
      // A tick two pixels thick.
      for (int d = 0; d < 2; ++d) {
        const POINT tick[3] = {
            {r.left + 6, cy - 1 + d}, {r.left + 9, cy + 2 + d}, {r.left + 16, cy - 5 + d}};
        dc.Polyline(tick);
      }
    }
    if (item.submenu != nullptr) {
      dc.SelectObject(gfx::Brush(ink));
      const POINT arrow[3] = {{r.right - 12, cy - 4}, {r.right - 12, cy + 4}, {r.right - 8, cy}};
      dc.Polygon(arrow);
    }
  }
  dc.ResetClip();
  if (level.max_scroll == 0) return;
  // The arrow strips, each greyed when the column cannot scroll that way; the border again over
  // the items cut at the view's edges.
  const gfx::COLORREF can = gfx::GetSysColor(gfx::COLOR_MENUTEXT);
  const gfx::COLORREF cannot = gfx::GetSysColor(gfx::COLOR_GRAYTEXT);
  const int cx = size.cx / 2;
  detail::ArrowTriangle(dc, cx, (kInset + view.top) / 2, false, level.scroll > 0 ? can : cannot);
  detail::ArrowTriangle(dc, cx, (view.bottom + size.cy - kInset) / 2, true,
                        level.scroll < level.max_scroll ? can : cannot);
  detail::Outline(dc, RECT{0, 0, size.cx, size.cy}, border);
}

void Redraw(Tracker& tracker, Level& level) {
  Draw(level);
  if (level.popup == nullptr) level.popup = tracker.core->backend().CreatePopup();
  if (level.popup != nullptr) level.popup->Show(level.image, level.screen);
}

// Places a level of `size` with its top-left at `at`, kept on the screen: a level that would
// cross the right or bottom edge goes to the other side of `flip_x` / `flip_y`.
RECT Place(Core& core, POINT at, SIZE size, int flip_x, int flip_y) {
  const RECT bounds = core.backend().ScreenBounds();
  if (at.x + size.cx > bounds.right) at.x = flip_x - size.cx;
  if (at.y + size.cy > bounds.bottom) at.y = flip_y - size.cy;
  at.x = std::clamp(at.x, bounds.left, std::max(bounds.left, bounds.right - size.cx));
  at.y = std::clamp(at.y, bounds.top, std::max(bounds.top, bounds.bottom - size.cy));
  return RECT{at.x, at.y, at.x + size.cx, at.y + size.cy};
}

void OpenSubmenu(Tracker& tracker, std::size_t parent, int item, bool highlight_first) {
  tracker.levels.resize(parent + 1);
  const Level& p = tracker.levels[parent];
  const TrackedMenu* menu = p.menu->items[static_cast<std::size_t>(item)].submenu.get();
  if (menu == nullptr) return;
  Level level;
  level.menu = menu;
  const SIZE size = Layout(level, tracker.core->backend().ScreenBounds());
  const RECT row = ItemRect(p, static_cast<std::size_t>(item));
  level.screen =
      Place(*tracker.core, POINT{p.screen.right - kSubmenuOverlap, p.screen.top + row.top - kInset},
            size, p.screen.left + kSubmenuOverlap, p.screen.bottom);
  if (highlight_first) {
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
      if (Selectable(menu->items[i])) {
        level.highlight = static_cast<int>(i);
        break;
      }
    }
  }
  tracker.levels.push_back(std::move(level));
  Redraw(tracker, tracker.levels.back());
}

// Scrolls level `l` by `pixels` (down when positive). Deeper levels close, as the rows they hang
// from move; a highlight scrolled out of the view goes to the nearest row still wholly in it.
void ScrollLevel(Tracker& tracker, std::size_t l, int pixels) {
  Level& level = tracker.levels[l];
  const int scroll = std::clamp(level.scroll + pixels, 0, level.max_scroll);
  if (scroll == level.scroll) return;
  level.scroll = scroll;
  tracker.levels.resize(l + 1);
  if (level.highlight >= 0 && !FullyVisible(level, static_cast<std::size_t>(level.highlight))) {
    const int n = static_cast<int>(level.items.size());
    const int step = pixels > 0 ? 1 : -1;
    int i = level.highlight;
    while (i >= 0 && i < n &&
           !(FullyVisible(level, static_cast<std::size_t>(i)) &&
             Selectable(level.menu->items[static_cast<std::size_t>(i)])))
      i += step;
    level.highlight = i >= 0 && i < n ? i : -1;
  }
  Redraw(tracker, level);
}

// Which scroll arrow of the level lies under level point `p`: -1 the upper, 1 the lower, 0 none.
int ArrowAt(const Level& level, POINT p) {
  if (level.max_scroll == 0) return 0;
  const RECT view = View(level);
  if (p.y < view.top) return -1;
  if (p.y >= view.bottom) return 1;
  return 0;
}

void Close() {
  std::unique_ptr<Tracker> tracker = std::move(Open());
  if (tracker == nullptr) return;
  if (tracker->grabbed) tracker->core->backend().UngrabPointer();
  tracker->levels.clear();
}

void Choose(Tracker& tracker, const TrackedItem& item) {
  Node* owner = tracker.owner;
  Core* core = tracker.core;
  const std::uint32_t id = item.id;
  Close();
  if (detail::Alive(owner)) core->Post(owner, id);
}

// The deepest level holding a screen point, and the item under it (-1: none or a separator).
int LevelAt(const Tracker& tracker, POINT screen, int* item) {
  for (int l = static_cast<int>(tracker.levels.size()) - 1; l >= 0; --l) {
    const Level& level = tracker.levels[static_cast<std::size_t>(l)];
    if (!level.screen.Contains(screen.x, screen.y)) continue;
    *item = -1;
    const POINT p{screen.x - level.screen.left, screen.y - level.screen.top};
    if (!View(level).Contains(p.x, p.y)) return l;  // on a scroll arrow
    for (std::size_t i = 0; i < level.items.size(); ++i)
      if (ItemRect(level, i).Contains(p.x, p.y) && Selectable(level.menu->items[i]))
        *item = static_cast<int>(i);
    return l;
  }
  return -1;
}

// Highlights `item` of level `l` from the pointer: deeper levels close, and a submenu opens.
void PointAt(Tracker& tracker, int l, int item) {
  Level& level = tracker.levels[static_cast<std::size_t>(l)];
  if (item < 0 || item == level.highlight) return;
  level.highlight = item;
  tracker.levels.resize(static_cast<std::size_t>(l) + 1);
  Redraw(tracker, tracker.levels[static_cast<std::size_t>(l)]);
  if (level.menu->items[static_cast<std::size_t>(item)].submenu != nullptr)
    OpenSubmenu(tracker, static_cast<std::size_t>(l), item, false);
}

std::size_t ActiveLevel(const Tracker& tracker) {
  for (std::size_t l = tracker.levels.size(); l-- > 0;)
    if (tracker.levels[l].highlight >= 0) return l;
  return 0;
}

}  // namespace
}  // namespace menu_cpp

namespace detail {

gfx::Font MenuFont() {
  gfx::FontDescription description;
  description.height = -12;
  description.weight = gfx::FW_NORMAL;
  description.pitch_and_family = gfx::VARIABLE_PITCH | gfx::FF_SWISS;
  static const gfx::Font font(description);
  return font;
}

bool MenuOpenIn(const menu_cpp::Core* core) {
  return menu_cpp::Open() != nullptr && menu_cpp::Open()->core == core;
}

menu_cpp::Core* MenuCore() {
  return menu_cpp::Open() != nullptr ? menu_cpp::Open()->core : nullptr;
}

void MenuPointerMove(POINT screen) {
  menu_cpp::Tracker* tracker = menu_cpp::Open().get();
  if (tracker == nullptr) return;
  int item = -1;
  const int l = menu_cpp::LevelAt(*tracker, screen, &item);
  if (l < 0) {
    tracker->hover_direction = 0;
    return;
  }
  tracker->engaged = true;
  menu_cpp::PointAt(*tracker, l, item);
  // Resting on a scroll arrow scrolls a row at once, then one every kHoverRepeat ms.
  menu_cpp::Level& level = tracker->levels[static_cast<std::size_t>(l)];
  const int direction =
      menu_cpp::ArrowAt(level, POINT{screen.x - level.screen.left, screen.y - level.screen.top});
  const bool same = direction != 0 && tracker->hover_direction == direction &&
                    tracker->hover_level == static_cast<std::size_t>(l);
  tracker->hover_direction = direction;
  tracker->hover_level = static_cast<std::size_t>(l);
  if (direction == 0 || same) return;
  tracker->hover_due = Now() + menu_cpp::kHoverRepeat;
  menu_cpp::ScrollLevel(*tracker, static_cast<std::size_t>(l), direction * level.line);
}

void MenuTick(const menu_cpp::Core* core, std::uint32_t now) {
  menu_cpp::Tracker* tracker = menu_cpp::Open().get();
  if (tracker == nullptr || tracker->core != core || tracker->hover_direction == 0) return;
  if (tracker->hover_level >= tracker->levels.size()) {
    tracker->hover_direction = 0;
    return;
  }
  if (static_cast<std::int32_t>(now - tracker->hover_due) < 0) return;
  tracker->hover_due = now + menu_cpp::kHoverRepeat;
  const std::size_t l = tracker->hover_level;
  menu_cpp::ScrollLevel(*tracker, l, tracker->hover_direction * tracker->levels[l].line);
}

void MenuWheel(int delta, POINT screen) {
  menu_cpp::Tracker* tracker = menu_cpp::Open().get();
  if (tracker == nullptr) return;
  int item = -1;
  const int under = menu_cpp::LevelAt(*tracker, screen, &item);
  const std::size_t l =
      under >= 0 ? static_cast<std::size_t>(under) : menu_cpp::ActiveLevel(*tracker);
  menu_cpp::ScrollLevel(*tracker, l,
                        -delta / WHEEL_DELTA * menu_cpp::kWheelLines * tracker->levels[l].line);
  // The row now under the pointer is the one lit.
  if (under >= 0) {
    menu_cpp::LevelAt(*tracker, screen, &item);
    menu_cpp::PointAt(*tracker, under, item);
  }
}

void MenuButton(MouseButton button, bool down, POINT screen) {
  menu_cpp::Tracker* tracker = menu_cpp::Open().get();
  if (tracker == nullptr) return;
  int item = -1;
  const int l = menu_cpp::LevelAt(*tracker, screen, &item);
  if (down) {
    if (l < 0) {
      menu_cpp::Close();  // a click elsewhere
      return;
    }
    tracker->engaged = true;
    menu_cpp::PointAt(*tracker, l, item);
    return;
  }
  const bool chooses = button == MouseButton::kLeft ||
                       (button == MouseButton::kRight && (tracker->flags & TPM_RIGHTBUTTON) != 0);
  if (l < 0 || item < 0 || !chooses || !tracker->engaged) return;
  const menu_cpp::TrackedItem& chosen =
      tracker->levels[static_cast<std::size_t>(l)].menu->items[static_cast<std::size_t>(item)];
  if (chosen.submenu == nullptr) menu_cpp::Choose(*tracker, chosen);
}

void MenuKey(int virtual_key) {
  menu_cpp::Tracker* tracker = menu_cpp::Open().get();
  if (tracker == nullptr) return;
  const std::size_t active = menu_cpp::ActiveLevel(*tracker);
  menu_cpp::Level& level = tracker->levels[active];
  const auto& items = level.menu->items;
  switch (virtual_key) {
    case VK_DOWN:
    case VK_UP: {
      const int n = static_cast<int>(items.size());
      const int step = virtual_key == VK_DOWN ? 1 : -1;
      int i = level.highlight;
      for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (menu_cpp::Selectable(items[static_cast<std::size_t>(i)])) break;
      }
      if (n == 0 || !menu_cpp::Selectable(items[static_cast<std::size_t>(i)])) return;
      level.highlight = i;
      tracker->levels.resize(active + 1);
      menu_cpp::ScrollIntoView(tracker->levels[active], i);
      menu_cpp::Redraw(*tracker, tracker->levels[active]);
      return;
    }
    case VK_NEXT:
    case VK_PRIOR: {
      // A view's worth of rows on, stopping at the first or last item.
      const int n = static_cast<int>(items.size());
      const int step = virtual_key == VK_NEXT ? 1 : -1;
      const int page = std::max(1, menu_cpp::View(level).Height() / std::max(1, level.line) - 1);
      int i = level.highlight >= 0 ? level.highlight : (step > 0 ? -1 : n);
      int moved = 0;
      for (int j = i + step; j >= 0 && j < n && moved < page; j += step) {
        if (menu_cpp::Selectable(items[static_cast<std::size_t>(j)])) {
          i = j;
          ++moved;
        }
      }
      if (moved == 0) return;
      level.highlight = i;
      tracker->levels.resize(active + 1);
      menu_cpp::ScrollIntoView(tracker->levels[active], i);
      menu_cpp::Redraw(*tracker, tracker->levels[active]);
      return;
    }
    case VK_RIGHT:
    case VK_RETURN: {
      if (level.highlight < 0) return;
      const menu_cpp::TrackedItem& item = items[static_cast<std::size_t>(level.highlight)];
      if (item.submenu != nullptr)
        menu_cpp::OpenSubmenu(*tracker, active, level.highlight, true);
      else if (virtual_key == VK_RETURN)
        menu_cpp::Choose(*tracker, item);
      return;
    }
    case VK_LEFT:
      if (active > 0)
        tracker->levels.resize(active);
      else if (tracker->levels.size() > 1)
        tracker->levels.resize(1);
      return;
    case VK_ESCAPE:
      if (tracker->levels.size() > 1)
        tracker->levels.pop_back();
      else
        menu_cpp::Close();
      return;
    default:
      return;
  }
}

void CloseMenuOwnedBy(const menu_cpp::Node* root) {
  if (menu_cpp::Open() != nullptr && InSubtree(menu_cpp::Open()->owner, root)) menu_cpp::Close();
}

void CloseMenuOf(const menu_cpp::Core* core) {
  if (MenuOpenIn(core)) menu_cpp::Close();
}

}  // namespace detail

HMENU CreatePopupMenu() {
  UiLock lock;
  menu_cpp::MenuTable& table = menu_cpp::Table();
  if (table.menus.size() >= menu_cpp::kMaxMenus) return 0;
  HMENU handle = table.next;
  while (handle == 0 || table.menus.count(handle) != 0) ++handle;
  table.next = handle + 1;
  table.menus.emplace(handle, menu_cpp::MenuRecord{});
  return handle;
}

bool IsMenu(HMENU menu) {
  UiLock lock;
  return menu_cpp::Find(menu) != nullptr;
}

bool DestroyMenu(HMENU menu) {
  UiLock lock;
  menu_cpp::MenuRecord* record = menu_cpp::Find(menu);
  if (record == nullptr) return false;
  // A submenu destroyed on its own leaves its menu without the item.
  if (menu_cpp::MenuRecord* parent = menu_cpp::Find(record->parent))
    std::erase_if(parent->items,
                  [&](const menu_cpp::MenuItem& item) { return item.submenu == menu; });
  menu_cpp::DestroyTree(menu);
  return true;
}

bool AppendMenu(HMENU menu, unsigned flags, std::uintptr_t id, std::u16string_view text) {
  UiLock lock;
  menu_cpp::MenuRecord* record = menu_cpp::Find(menu);
  if (record == nullptr || record->items.size() >= menu_cpp::kMaxItems) return false;
  menu_cpp::MenuItem item;
  item.checked = (flags & MF_CHECKED) != 0;
  if ((flags & MF_SEPARATOR) != 0) {
    item.separator = true;
  } else {
    item.text = std::u16string(text.substr(0, menu_cpp::kMaxText));
    if ((flags & MF_POPUP) != 0) {
      if (id > 0xFFFFFFFFu) return false;
      const auto submenu = static_cast<HMENU>(id);
      menu_cpp::MenuRecord* sub = menu_cpp::Find(submenu);
      if (sub == nullptr || sub->parent != 0) return false;
      for (HMENU m = menu; m != 0; m = menu_cpp::Find(m)->parent)
        if (m == submenu) return false;  // it would hold itself
      sub->parent = menu;
      item.submenu = submenu;
      record = menu_cpp::Find(menu);
    } else {
      item.id = static_cast<std::uint32_t>(id);
    }
  }
  record->items.push_back(std::move(item));
  return true;
}

int CheckMenuItem(HMENU menu, unsigned item, unsigned flags) {
  UiLock lock;
  return menu_cpp::CheckIn(menu, item, flags, 0);
}

int GetMenuItemCount(HMENU menu) {
  UiLock lock;
  const menu_cpp::MenuRecord* record = menu_cpp::Find(menu);
  return record != nullptr ? static_cast<int>(record->items.size()) : -1;
}

namespace menu_cpp {
namespace {

const MenuItem* ItemAt(HMENU menu, int position) {
  const MenuRecord* record = Find(menu);
  if (record == nullptr || position < 0 ||
      static_cast<std::size_t>(position) >= record->items.size())
    return nullptr;
  return &record->items[static_cast<std::size_t>(position)];
}

}  // namespace
}  // namespace menu_cpp

int GetMenuItemID(HMENU menu, int position) {
  UiLock lock;
  const menu_cpp::MenuItem* item = menu_cpp::ItemAt(menu, position);
  if (item == nullptr || item->submenu != 0) return -1;
  return item->separator ? 0 : static_cast<int>(item->id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  UiLock lock;
  const menu_cpp::MenuItem* item = menu_cpp::ItemAt(menu, position);
  return item != nullptr ? item->submenu : 0;
}

std::u16string GetMenuString(HMENU menu, int position) {
  UiLock lock;
  const menu_cpp::MenuItem* item = menu_cpp::ItemAt(menu, position);
  return item != nullptr ? item->text : std::u16string();
}

int GetMenuState(HMENU menu, int position) {
  UiLock lock;
  const menu_cpp::MenuItem* item = menu_cpp::ItemAt(menu, position);
  if (item == nullptr) return -1;
  return static_cast<int>((item->checked ? MF_CHECKED : 0u) |
                          (item->separator ? MF_SEPARATOR : 0u) |
                          (item->submenu != 0 ? MF_POPUP : 0u));
}

bool TrackPopupMenu(HMENU menu, unsigned flags, int x, int y, Window* owner) {
  UiLock lock;
  if (menu_cpp::Find(menu) == nullptr || owner == nullptr || !owner->IsWindow()) return false;
  menu_cpp::Close();
  detail::Node* node = detail::Core::NodeOf(owner);
  auto tracker = std::make_unique<menu_cpp::Tracker>();
  tracker->owner = node;
  tracker->core = node->core;
  tracker->flags = flags;
  tracker->root = menu_cpp::Copy(menu);
  menu_cpp::Level level;
  level.menu = tracker->root.get();
  const SIZE size = menu_cpp::Layout(level, tracker->core->backend().ScreenBounds());
  level.screen = menu_cpp::Place(*tracker->core, POINT{x, y}, size, x, y);
  tracker->levels.push_back(std::move(level));
  menu_cpp::Tracker& t = *tracker;
  menu_cpp::Open() = std::move(tracker);
  t.core->TooltipHide(true);
  menu_cpp::Redraw(t, t.levels.front());
  t.grabbed = t.core->backend().GrabPointer();
  return true;
}

void EndMenu() {
  UiLock lock;
  menu_cpp::Close();
}

bool GetOpenMenuRect(int level, gfx::RECT* rect) {
  UiLock lock;
  const menu_cpp::Tracker* tracker = menu_cpp::Open().get();
  if (tracker == nullptr || level < 0 || static_cast<std::size_t>(level) >= tracker->levels.size())
    return false;
  if (rect != nullptr) *rect = tracker->levels[static_cast<std::size_t>(level)].screen;
  return true;
}

}  // namespace wv::win
