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

struct Level {
  const TrackedMenu* menu = nullptr;
  RECT screen;
  std::vector<RECT> items;  // menu coordinates
  int highlight = -1;
  std::unique_ptr<detail::PopupWindow> popup;
};

struct Tracker {
  Node* owner = nullptr;
  Core* core = nullptr;
  unsigned flags = 0;
  std::unique_ptr<TrackedMenu> root;
  std::vector<Level> levels;
  bool engaged = false;  // the pointer has been over the menu, or pressed in it
  bool grabbed = false;
};

std::unique_ptr<Tracker>& Open() {
  static std::unique_ptr<Tracker> open;
  return open;
}

bool Selectable(const TrackedItem& item) { return !item.separator; }

SIZE Layout(const TrackedMenu& menu, std::vector<RECT>* items) {
  gfx::DeviceContext measure;
  measure.SelectObject(detail::MenuFont());
  const int item_height = measure.GetTextMetrics().height + kItemPadding;
  int text_width = 0;
  for (const TrackedItem& item : menu.items)
    if (!item.separator)
      text_width = std::max(text_width, measure.GetTextExtentPoint32(item.text).cx);
  const int width = std::max(kMinWidth, text_width + kCheckColumn + kArrowColumn + 2 * kInset);
  int y = kInset;
  items->clear();
  for (const TrackedItem& item : menu.items) {
    const int h = item.separator ? kSeparatorHeight : item_height;
    items->push_back(RECT{kInset, y, width - kInset, y + h});
    y += h;
  }
  return SIZE{width, y + kInset};
}

void Draw(const Level& level, gfx::Surface* image) {
  const SIZE size{level.screen.Width(), level.screen.Height()};
  *image = gfx::Surface(size.cx, size.cy);
  gfx::DeviceContext dc(image);
  dc.SelectObject(gfx::Pen(1, gfx::GetSysColor(gfx::COLOR_BTNSHADOW)));
  dc.SelectObject(gfx::GetSysColorBrush(gfx::COLOR_MENU));
  dc.Rectangle(0, 0, size.cx, size.cy);
  dc.SelectObject(detail::MenuFont());
  dc.SetBkMode(gfx::TRANSPARENT);
  const int text_height = dc.GetTextMetrics().height;
  for (std::size_t i = 0; i < level.menu->items.size(); ++i) {
    const TrackedItem& item = level.menu->items[i];
    const RECT& r = level.items[i];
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
}

void Redraw(Tracker& tracker, Level& level) {
  gfx::Surface image;
  Draw(level, &image);
  if (level.popup == nullptr) level.popup = tracker.core->backend().CreatePopup();
  if (level.popup != nullptr) level.popup->Show(image, level.screen);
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
  const SIZE size = Layout(*menu, &level.items);
  const RECT& row = p.items[static_cast<std::size_t>(item)];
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
    for (std::size_t i = 0; i < level.items.size(); ++i)
      if (level.items[i].Contains(p.x, p.y) && Selectable(level.menu->items[i]))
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

namespace detail {

gfx::Font MenuFont() {
  gfx::FontDescription description;
  description.height = -12;
  description.weight = gfx::FW_NORMAL;
  description.pitch_and_family = gfx::VARIABLE_PITCH | gfx::FF_SWISS;
  static const gfx::Font font(description);
  return font;
}

bool MenuOpenIn(const Core* core) { return Open() != nullptr && Open()->core == core; }

Core* MenuCore() { return Open() != nullptr ? Open()->core : nullptr; }

void MenuPointerMove(POINT screen) {
  Tracker* tracker = Open().get();
  if (tracker == nullptr) return;
  int item = -1;
  const int l = LevelAt(*tracker, screen, &item);
  if (l < 0) return;
  tracker->engaged = true;
  PointAt(*tracker, l, item);
}

void MenuButton(MouseButton button, bool down, POINT screen) {
  Tracker* tracker = Open().get();
  if (tracker == nullptr) return;
  int item = -1;
  const int l = LevelAt(*tracker, screen, &item);
  if (down) {
    if (l < 0) {
      Close();  // a click elsewhere
      return;
    }
    tracker->engaged = true;
    PointAt(*tracker, l, item);
    return;
  }
  const bool chooses = button == MouseButton::kLeft ||
                       (button == MouseButton::kRight && (tracker->flags & TPM_RIGHTBUTTON) != 0);
  if (l < 0 || item < 0 || !chooses || !tracker->engaged) return;
  const TrackedItem& chosen =
      tracker->levels[static_cast<std::size_t>(l)].menu->items[static_cast<std::size_t>(item)];
  if (chosen.submenu == nullptr) Choose(*tracker, chosen);
}

void MenuKey(int virtual_key) {
  Tracker* tracker = Open().get();
  if (tracker == nullptr) return;
  const std::size_t active = ActiveLevel(*tracker);
  Level& level = tracker->levels[active];
  const auto& items = level.menu->items;
  switch (virtual_key) {
    case VK_DOWN:
    case VK_UP: {
      const int n = static_cast<int>(items.size());
      const int step = virtual_key == VK_DOWN ? 1 : -1;
      int i = level.highlight;
      for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (Selectable(items[static_cast<std::size_t>(i)])) break;
      }
      if (n == 0 || !Selectable(items[static_cast<std::size_t>(i)])) return;
      level.highlight = i;
      tracker->levels.resize(active + 1);
      Redraw(*tracker, tracker->levels[active]);
      return;
    }
    case VK_RIGHT:
    case VK_RETURN: {
      if (level.highlight < 0) return;
      const TrackedItem& item = items[static_cast<std::size_t>(level.highlight)];
      if (item.submenu != nullptr)
        OpenSubmenu(*tracker, active, level.highlight, true);
      else if (virtual_key == VK_RETURN)
        Choose(*tracker, item);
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
        Close();
      return;
    default:
      return;
  }
}

void CloseMenuOwnedBy(const Node* root) {
  if (Open() != nullptr && InSubtree(Open()->owner, root)) Close();
}

void CloseMenuOf(const Core* core) {
  if (MenuOpenIn(core)) Close();
}

}  // namespace detail

HMENU CreatePopupMenu() {
  UiLock lock;
  MenuTable& table = Table();
  if (table.menus.size() >= kMaxMenus) return 0;
  HMENU handle = table.next;
  while (handle == 0 || table.menus.count(handle) != 0) ++handle;
  table.next = handle + 1;
  table.menus.emplace(handle, MenuRecord{});
  return handle;
}

bool IsMenu(HMENU menu) {
  UiLock lock;
  return Find(menu) != nullptr;
}

bool DestroyMenu(HMENU menu) {
  UiLock lock;
  MenuRecord* record = Find(menu);
  if (record == nullptr) return false;
  // A submenu destroyed on its own leaves its menu without the item.
  if (MenuRecord* parent = Find(record->parent))
    std::erase_if(parent->items, [&](const MenuItem& item) { return item.submenu == menu; });
  DestroyTree(menu);
  return true;
}

bool AppendMenu(HMENU menu, unsigned flags, std::uintptr_t id, std::u16string_view text) {
  UiLock lock;
  MenuRecord* record = Find(menu);
  if (record == nullptr || record->items.size() >= kMaxItems) return false;
  MenuItem item;
  item.checked = (flags & MF_CHECKED) != 0;
  if ((flags & MF_SEPARATOR) != 0) {
    item.separator = true;
  } else {
    item.text = std::u16string(text.substr(0, kMaxText));
    if ((flags & MF_POPUP) != 0) {
      if (id > 0xFFFFFFFFu) return false;
      const auto submenu = static_cast<HMENU>(id);
      MenuRecord* sub = Find(submenu);
      if (sub == nullptr || sub->parent != 0) return false;
      for (HMENU m = menu; m != 0; m = Find(m)->parent)
        if (m == submenu) return false;  // it would hold itself
      sub->parent = menu;
      item.submenu = submenu;
      record = Find(menu);
    } else {
      item.id = static_cast<std::uint32_t>(id);
    }
  }
  record->items.push_back(std::move(item));
  return true;
}

int CheckMenuItem(HMENU menu, unsigned item, unsigned flags) {
  UiLock lock;
  return CheckIn(menu, item, flags, 0);
}

int GetMenuItemCount(HMENU menu) {
  UiLock lock;
  const MenuRecord* record = Find(menu);
  return record != nullptr ? static_cast<int>(record->items.size()) : -1;
}

namespace {

const MenuItem* ItemAt(HMENU menu, int position) {
  const MenuRecord* record = Find(menu);
  if (record == nullptr || position < 0 ||
      static_cast<std::size_t>(position) >= record->items.size())
    return nullptr;
  return &record->items[static_cast<std::size_t>(position)];
}

}  // namespace

int GetMenuItemID(HMENU menu, int position) {
  UiLock lock;
  const MenuItem* item = ItemAt(menu, position);
  if (item == nullptr || item->submenu != 0) return -1;
  return item->separator ? 0 : static_cast<int>(item->id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  UiLock lock;
  const MenuItem* item = ItemAt(menu, position);
  return item != nullptr ? item->submenu : 0;
}

std::u16string GetMenuString(HMENU menu, int position) {
  UiLock lock;
  const MenuItem* item = ItemAt(menu, position);
  return item != nullptr ? item->text : std::u16string();
}

int GetMenuState(HMENU menu, int position) {
  UiLock lock;
  const MenuItem* item = ItemAt(menu, position);
  if (item == nullptr) return -1;
  return static_cast<int>((item->checked ? MF_CHECKED : 0u) |
                          (item->separator ? MF_SEPARATOR : 0u) |
                          (item->submenu != 0 ? MF_POPUP : 0u));
}

bool TrackPopupMenu(HMENU menu, unsigned flags, int x, int y, Window* owner) {
  UiLock lock;
  if (Find(menu) == nullptr || owner == nullptr || !owner->IsWindow()) return false;
  Close();
  Node* node = Core::NodeOf(owner);
  auto tracker = std::make_unique<Tracker>();
  tracker->owner = node;
  tracker->core = node->core;
  tracker->flags = flags;
  tracker->root = Copy(menu);
  Level level;
  level.menu = tracker->root.get();
  const SIZE size = Layout(*level.menu, &level.items);
  level.screen = Place(*tracker->core, POINT{x, y}, size, x, y);
  tracker->levels.push_back(std::move(level));
  Tracker& t = *tracker;
  Open() = std::move(tracker);
  t.core->TooltipHide(true);
  Redraw(t, t.levels.front());
  t.grabbed = t.core->backend().GrabPointer();
  return true;
}

void EndMenu() {
  UiLock lock;
  Close();
}

bool GetOpenMenuRect(int level, gfx::RECT* rect) {
  UiLock lock;
  const Tracker* tracker = Open().get();
  if (tracker == nullptr || level < 0 || static_cast<std::size_t>(level) >= tracker->levels.size())
    return false;
  if (rect != nullptr) *rect = tracker->levels[static_cast<std::size_t>(level)].screen;
  return true;
}

}  // namespace wv::win
