// Popup menus: the handle table, and menus driven through the headless screen.
#include "platform/window/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/system_tables.h"
#include "platform/text/codepage.h"
#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace menu_test {
namespace {

using wv::gfx::RECT;
using wv::win::POINT;
using namespace wv::win;

// Open 101, Save 102 (checked), a separator, More (One 201, Two 202), Quit 103.
HMENU BuildMenu(HMENU* submenu = nullptr) {
  const HMENU menu = CreatePopupMenu();
  const HMENU more = CreatePopupMenu();
  AppendMenu(more, MF_STRING, 201, u"One");
  AppendMenu(more, MF_STRING, 202, u"Two");
  AppendMenu(menu, MF_STRING, 101, u"Open");
  AppendMenu(menu, MF_STRING | MF_CHECKED, 102, u"Save");
  AppendMenu(menu, MF_SEPARATOR, 0, u"");
  AppendMenu(menu, MF_POPUP, more, u"More");
  AppendMenu(menu, MF_STRING, 103, u"Quit");
  if (submenu != nullptr) *submenu = more;
  return menu;
}

TEST(MenuTable, HandlesItemsAndCheckMarks) {
  HMENU more = 0;
  const HMENU menu = BuildMenu(&more);
  ASSERT_NE(menu, 0u);
  // A handle travels as an int32 and comes back whole.
  const auto as_int = static_cast<std::int32_t>(menu);
  EXPECT_EQ(static_cast<HMENU>(as_int), menu);
  EXPECT_EQ(GetMenuItemCount(menu), 5);
  EXPECT_EQ(GetMenuItemCount(more), 2);

  EXPECT_EQ(CheckMenuItem(menu, 102, MF_UNCHECKED), static_cast<int>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 102, MF_CHECKED), static_cast<int>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 202, MF_CHECKED), static_cast<int>(MF_UNCHECKED));  // in More
  EXPECT_EQ(CheckMenuItem(menu, 0, MF_BYPOSITION | MF_CHECKED), static_cast<int>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(menu, 999, MF_CHECKED), -1);
  EXPECT_EQ(CheckMenuItem(menu, 9, MF_BYPOSITION), -1);

  // A menu belongs to one menu at most, and never holds itself.
  EXPECT_FALSE(AppendMenu(menu, MF_POPUP, more, u"Again"));
  EXPECT_FALSE(AppendMenu(menu, MF_POPUP, menu, u"Itself"));
  const HMENU inner = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(more, MF_POPUP, inner, u"Inner"));
  const HMENU loose = CreatePopupMenu();
  EXPECT_FALSE(AppendMenu(inner, MF_POPUP, menu, u"Loop"));
  EXPECT_FALSE(AppendMenu(menu, MF_POPUP, 0x1'0000'0000ull, u"Too big"));

  // Destroying a menu destroys its submenus; a destroyed submenu leaves its menu.
  EXPECT_TRUE(DestroyMenu(inner));
  EXPECT_EQ(GetMenuItemCount(more), 2);
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(more));
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_FALSE(DestroyMenu(menu));
  EXPECT_TRUE(DestroyMenu(loose));
}

class MenuTest : public WindowTest {
 protected:
  explicit MenuTest(wv::win::SIZE screen_size = wv::win::SIZE{400, 300}) : WindowTest(screen_size) {
    owner.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    screen.Pump();
    menu = BuildMenu();
  }
  ~MenuTest() override {
    EndMenu();
    DestroyMenu(menu);
  }
  // The middle of item `index` of open level `level`, from the layout's item height.
  POINT Item(int level, int index) {
    RECT r;
    EXPECT_TRUE(GetOpenMenuRect(level, &r));
    // Items below a separator move up by the difference of the two heights.
    const int item = ItemHeight();
    int y = r.top + 3;
    const bool has_separator = level == 0;
    for (int i = 0; i < index; ++i) y += has_separator && i == 2 ? 7 : item;
    return POINT{r.left + 30, y + item / 2};
  }
  int ItemHeight() {
    RECT r;
    GetOpenMenuRect(0, &r);
    // Four items and a separator of 7 px, inside 3 px at the top and bottom.
    return (r.Height() - 6 - 7) / 4;
  }
  bool Open() { return GetOpenMenuRect(0, nullptr); }
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const auto& line : log)
      if (line.find("command") != std::string::npos) commands.push_back(line);
    return commands;
  }

  Probe owner{"O", &log, 0xFFFFFF};
  HMENU menu = 0;
};

TEST_F(MenuTest, RendersItemsSeparatorCheckMarkAndSubmenu) {
  ASSERT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 100, 80, &owner));
  RECT first;
  ASSERT_TRUE(GetOpenMenuRect(0, &first));
  EXPECT_EQ(first.left, 100);
  EXPECT_EQ(first.top, 80);
  screen.MoveTo(Item(0, 3));  // over More: its submenu opens
  RECT second;
  ASSERT_TRUE(GetOpenMenuRect(1, &second));
  EXPECT_GT(second.left, first.left + first.Width() / 2);
  screen.MoveTo(Item(1, 1));  // Two, in the submenu
  const wv::gfx::Surface shot = screen.Snapshot();
  WriteWindowPng(shot, "menu_open");

  using wv::gfx::GetSysColor;
  const auto menu_color = GetSysColor(wv::gfx::COLOR_MENU);
  const auto text = GetSysColor(wv::gfx::COLOR_MENUTEXT);
  const auto lit = GetSysColor(wv::gfx::COLOR_HIGHLIGHT);
  const auto line = GetSysColor(wv::gfx::COLOR_BTNSHADOW);
  const int h = ItemHeight();
  // Border, and the menu's own colour inside.
  EXPECT_EQ(ColorAt(shot, first.left, first.top), line);
  EXPECT_EQ(ColorAt(shot, first.left + 2, first.top + 2), menu_color);
  // Text in every item; the check mark only in Save's column.
  for (int i : {0, 1, 3, 4}) {
    const POINT p = Item(0, i);
    EXPECT_GT(CountUnlike(shot, RECT{first.left + 25, p.y - h / 2, first.right - 20, p.y + h / 2},
                          i == 3 ? lit : menu_color),
              20)
        << "item " << i;
  }
  const POINT open = Item(0, 0);
  const POINT save = Item(0, 1);
  EXPECT_EQ(CountUnlike(shot, RECT{first.left + 3, open.y - h / 2, first.left + 24, open.y + h / 2},
                        menu_color),
            0);
  EXPECT_GT(
      CountColor(shot, RECT{first.left + 3, save.y - h / 2, first.left + 24, save.y + h / 2}, text),
      8);
  // The separator: a line across, between Save and More.
  const int separator_y = first.top + 3 + 2 * h + 3;
  EXPECT_GT(
      CountColor(shot, RECT{first.left + 3, separator_y, first.right - 3, separator_y + 1}, line),
      first.Width() - 12);
  // More stays lit while its submenu is open, with the submenu arrow; Two is lit below it.
  const POINT more = Item(0, 3);
  EXPECT_GT(CountColor(shot, RECT{first.left + 3, more.y - 2, first.right - 3, more.y + 2}, lit),
            first.Width());
  const POINT two = Item(1, 1);
  EXPECT_GT(CountColor(shot, RECT{second.left + 3, two.y - 2, second.right - 3, two.y + 2}, lit),
            second.Width());
}

TEST_F(MenuTest, KeyboardChoosesAndClosingPostsNothing) {
  // Down, Down, Enter: the second item.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, 100, 80, &owner);
  screen.Key(VK_DOWN);
  screen.Key(VK_DOWN);
  screen.Key(VK_RETURN);
  EXPECT_FALSE(Open());
  EXPECT_TRUE(Commands().empty());  // posted: it arrives from the pump
  screen.Pump();
  EXPECT_EQ(Commands(), std::vector<std::string>{"O:command 102"});
  log.clear();

  // Into the submenu past the separator: Down x3 (Open, Save, More), Right, Down, Enter.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, 100, 80, &owner);
  for (int key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}) screen.Key(key);
  screen.Pump();
  EXPECT_EQ(Commands(), std::vector<std::string>{"O:command 202"});
  log.clear();

  // Up wraps to the last item; Left and Escape close one level at a time.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, 100, 80, &owner);
  for (int key : {VK_UP, VK_UP, VK_RIGHT}) screen.Key(key);
  EXPECT_TRUE(GetOpenMenuRect(1, nullptr));
  screen.Key(VK_LEFT);
  EXPECT_FALSE(GetOpenMenuRect(1, nullptr));
  screen.Key(VK_RIGHT);
  screen.Key(VK_ESCAPE);
  EXPECT_FALSE(GetOpenMenuRect(1, nullptr));
  EXPECT_TRUE(Open());
  screen.Key(VK_ESCAPE);
  EXPECT_FALSE(Open());
  screen.Pump();
  EXPECT_TRUE(Commands().empty());
}

TEST_F(MenuTest, MouseChoosesAndAClickElsewhereClosesWithNothing) {
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, 100, 80, &owner);
  screen.Click(MouseButton::kRight, Item(0, 4));  // the right button chooses too
  screen.Pump();
  EXPECT_EQ(Commands(), std::vector<std::string>{"O:command 103"});
  log.clear();

  TrackPopupMenu(menu, TPM_LEFTBUTTON, 100, 80, &owner);
  screen.Click(MouseButton::kRight, Item(0, 0));  // only the left button chooses
  EXPECT_TRUE(Open());
  screen.Click(MouseButton::kLeft, POINT{20, 20});  // elsewhere: closed, and the click is eaten
  EXPECT_FALSE(Open());
  screen.Pump();
  EXPECT_TRUE(log.empty());
}

TEST_F(MenuTest, OpenedFromAPressTheReleaseDoesNotChoose) {
  // A menu opened inside a button-down handler lies under the pointer when the button is
  // released; that release chooses nothing.
  owner.on_left_down = [this] {
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, 0, p.x - 10, p.y - 10, &owner);
  };
  screen.Press(MouseButton::kLeft, POINT{200, 100});
  screen.Release(MouseButton::kLeft, POINT{200, 100});
  EXPECT_TRUE(Open());
  screen.Click(MouseButton::kLeft, POINT{200, 100});  // a real click now chooses
  screen.Pump();
  EXPECT_EQ(Commands(), std::vector<std::string>{"O:command 101"});
}

TEST_F(MenuTest, OwnerDestroyedWhileOpenPostsNothing) {
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, 100, 80, &owner);
  screen.Key(VK_DOWN);
  owner.DestroyWindow();
  EXPECT_FALSE(Open());
  screen.Key(VK_RETURN);
  screen.Pump();
  EXPECT_TRUE(Commands().empty());
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 10, 10, &owner));  // no window: no menu
}

TEST_F(MenuTest, TrackingCopiesKeepsOnScreenAndOneMenuAtATime) {
  TrackPopupMenu(menu, 0, 390, 290, &owner);
  DestroyMenu(menu);  // the open menu is a copy
  menu = 0;
  RECT r;
  ASSERT_TRUE(GetOpenMenuRect(0, &r));
  EXPECT_EQ(r.right, 390);  // flipped to the left of and above the point
  EXPECT_EQ(r.bottom, 290);
  for (int key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT}) screen.Key(key);
  ASSERT_TRUE(GetOpenMenuRect(1, &r));
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.right, 400);
  EXPECT_LE(r.bottom, 300);

  const HMENU other = CreatePopupMenu();
  AppendMenu(other, MF_STRING, 7, u"Seven");
  TrackPopupMenu(other, 0, 10, 10, &owner);  // closes the first, with nothing
  screen.Key(VK_DOWN);
  screen.Key(VK_RETURN);
  screen.Pump();
  EXPECT_EQ(Commands(), std::vector<std::string>{"O:command 7"});
  DestroyMenu(other);
}

// A menu of 249 items (ids 1000..1248) on a 1024 x 768 screen: far taller than the screen.
class TallMenuTest : public MenuTest {
 protected:
  TallMenuTest() : MenuTest(wv::win::SIZE{1024, 768}) {
    tall = CreatePopupMenu();
    for (int i = 0; i < 249; ++i)
      AppendMenu(tall, MF_STRING, 1000 + i, u"Item " + wv::Utf8ToUtf16(std::to_string(i)));
  }
  ~TallMenuTest() override {
    EndMenu();
    DestroyMenu(tall);
  }
  // Opens the menu near the bottom of the screen; answers its rectangle.
  RECT OpenTall() {
    EXPECT_TRUE(TrackPopupMenu(tall, TPM_RIGHTBUTTON, 100, 700, &owner));
    RECT r;
    EXPECT_TRUE(GetOpenMenuRect(0, &r));
    return r;
  }
  // The first and last screen rows of the highlight in the menu `r`, {-1, -1} for none.
  std::pair<int, int> Lit(const RECT& r) {
    const wv::gfx::Surface shot = screen.Snapshot();
    const auto lit = wv::gfx::GetSysColor(wv::gfx::COLOR_HIGHLIGHT);
    std::pair<int, int> rows{-1, -1};
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, shot.Height()); ++y) {
      if (ColorAt(shot, r.left + 5, y) != lit) continue;
      if (rows.first < 0) rows.first = y;
      rows.second = y;
    }
    return rows;
  }
  std::vector<std::string> Chose(int id) { return {"O:command " + std::to_string(id)}; }

  HMENU tall = 0;
};

TEST_F(TallMenuTest, FitsTheScreenAndTheKeyboardScrollsToTheSelection) {
  const RECT r = OpenTall();
  EXPECT_EQ(r.top, 0);  // cut to the screen's height
  EXPECT_EQ(r.bottom, 768);
  screen.Key(VK_DOWN);
  const auto [row0, row0_end] = Lit(r);
  const int h = row0_end - row0 + 1;
  ASSERT_GT(h, 10);
  const int first_screenful = (r.bottom - row0) / h;
  ASSERT_LT(first_screenful, 59);
  // Down to item 59: the lit row moves down to the last whole row at the bottom, then stays
  // there, whole, while the items scroll under it.
  int previous = row0;
  for (int i = 1; i <= 59; ++i) {
    screen.Key(VK_DOWN);
    const auto [first, last] = Lit(r);
    ASSERT_EQ(last - first + 1, h) << "item " << i;
    ASSERT_LE(last, r.bottom - 2) << "item " << i;
    if (i < first_screenful - 2) {
      EXPECT_EQ(first, previous + h) << "item " << i;
    }
    if (i > first_screenful) {
      EXPECT_EQ(first, previous) << "item " << i;
      EXPECT_GT(last, r.bottom - 2 * h) << "item " << i;
    }
    previous = first;
  }
  WriteWindowPng(screen.Snapshot(), "menu_scrolled");
  screen.Key(VK_RETURN);
  screen.Pump();
  EXPECT_EQ(Commands(), Chose(1059));
  log.clear();

  // Page Down runs to the last item and stops there; Page Up back to the first.
  const struct {
    std::vector<int> keys;
    int id;
  } cases[] = {
      {std::vector<int>(20, VK_NEXT), 1248},
      {[] {
         std::vector<int> keys(20, VK_NEXT);
         keys.insert(keys.end(), 20, VK_PRIOR);
         return keys;
       }(),
       1000},
  };
  for (const auto& c : cases) {
    OpenTall();
    for (int key : c.keys) screen.Key(key);
    const auto [first, last] = Lit(r);
    EXPECT_EQ(last - first + 1, h) << c.id;
    screen.Key(VK_RETURN);
    screen.Pump();
    EXPECT_EQ(Commands(), Chose(c.id));
    log.clear();
  }
}

TEST_F(TallMenuTest, TheWheelAndTheArrowsScrollUnderThePointer) {
  RECT r = OpenTall();
  screen.Key(VK_DOWN);
  const auto [row0, row0_end] = Lit(r);
  const int h = row0_end - row0 + 1;
  const POINT first_row{r.left + 40, row0 + h / 2};
  EndMenu();

  // Resting on the lower arrow: a row at once, then one each 50 ms; none once the pointer left.
  r = OpenTall();
  screen.MoveTo(POINT{first_row.x, r.bottom - 4});
  Run(4, 50);
  screen.MoveTo(first_row);
  Run(4, 50);
  screen.Click(MouseButton::kLeft, first_row);
  screen.Pump();
  EXPECT_EQ(Commands(), Chose(1005));
  log.clear();

  // The wheel: three rows a notch, the row under the pointer lit; then the upper arrow.
  r = OpenTall();
  screen.Wheel(-3, first_row);
  EXPECT_EQ(Lit(r).first, row0);
  screen.Wheel(1, first_row);
  screen.MoveTo(POINT{first_row.x, r.top + 4});
  screen.MoveTo(first_row);
  screen.Click(MouseButton::kLeft, first_row);
  screen.Pump();
  EXPECT_EQ(Commands(), Chose(1005));
}

}  // namespace
}  // namespace menu_test
}  // namespace wvtest
