// Context menus: the builder's groups, ids and kinds; the menu a right click builds; the view's
// dispatch of the chosen command; command routing up the tree; enumeration popups.
#include "panel/context_menu.h"

#include <gtest/gtest.h>

#include "panel/view_base.h"
#include "platform/window/menu.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace context_menu_test {
namespace {

using wv::gfx::POINT;
using wv::gfx::RECT;
namespace win = wv::win;

// One line per item of a menu: "text #id", "-" for a separator, "text [checked]",
// "text > (submenu lines)".
std::vector<std::string> Lines(win::HMENU menu) {
  std::vector<std::string> lines;
  const int count = win::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const int state = win::GetMenuState(menu, i);
    if ((state & win::MF_SEPARATOR) != 0) {
      lines.push_back("-");
      continue;
    }
    const std::u16string text16 = win::GetMenuString(menu, i);
    std::string line(text16.begin(), text16.end());
    if ((state & win::MF_POPUP) != 0) {
      line += " > (";
      const std::vector<std::string> inner = Lines(win::GetSubMenu(menu, i));
      for (std::size_t k = 0; k < inner.size(); ++k) line += (k ? ", " : "") + inner[k];
      line += ")";
    } else {
      line += " #" + std::to_string(win::GetMenuItemID(menu, i));
    }
    if ((state & win::MF_CHECKED) != 0) line += " [checked]";
    lines.push_back(line);
  }
  return lines;
}

class Menus : public ::testing::Test {
 protected:
  Menus() {
    probe = bench.AddProbe("probe", RECT{20, 20, 120, 80}, 0x00CC00, &owner);
    bench.Open();
    bench.log.clear();
  }
  ~Menus() override { win::EndMenu(); }
  ContextMenuBuilder& builder() { return ContextMenuBuilder::Instance(); }
  // Builds and shows the builder's entries from the view, as a right click would.
  std::vector<std::string> Show() {
    EXPECT_TRUE(builder().ShowMenu(100, 100, &bench.view));
    return Lines(builder().GetMenu());
  }
  // Chooses item `index` of the open top-level menu of `items` items and `separators`
  // separators (none above the item) with the mouse.
  void Choose(int index, int items, int separators = 0) {
    RECT r;
    ASSERT_TRUE(win::GetOpenMenuRect(0, &r));
    const int height = (r.Height() - 6 - 7 * separators) / items;
    const POINT at{r.left + 30, r.top + 3 + index * height + height / 2};
    bench.screen.MoveTo(at);
    bench.screen.Click(win::MouseButton::kLeft, at);
    bench.Pump();
  }

  PanelBench bench;
  FakeDesignObject owner{"owner", &bench.log, &bench.document};
  ProbeObject* probe = nullptr;
};

TEST_F(Menus, GroupsSortStablyWithASeparatorBetweenGroupsAndGeneratedIds) {
  builder().Clear();
  builder().AddItem(probe, 1, u"A200", 200);
  builder().AddItem(probe, 2, u"B100", 100);
  builder().AddItem(probe, 3, u"C200", 200);
  EXPECT_EQ(Show(), (std::vector<std::string>{"B100 #41301", "-", "A200 #41302", "C200 #41303"}));
  // The entries are now in sorted order: generated id 41302 is A200's entry, number 1.
  builder().InvokeEntry(1, 4, 5);
  EXPECT_EQ(bench.log,
            (std::vector<std::string>{"probe:command 1 at 4,5", "owner:menu 1 view 128"}));
}

TEST_F(Menus, KindsCheckNestAndAttachPopups) {
  const win::HMENU popup = win::CreatePopupMenu();
  win::AppendMenu(popup, win::MF_STRING, 777, u"Inside");
  builder().Clear();
  builder().AddItem(probe, 1, u"Plain", 0);
  builder().AddItem(probe, 2, u"Ticked", 0, kMenuItemChecked);
  builder().AddItem(probe, 0, u"Sub", 0, kMenuOpenSubmenu);
  builder().AddItem(probe, 3, u"Deep", 0);
  builder().AddItem(probe, 0, u"Deeper", 0, kMenuOpenSubmenu);
  builder().AddItem(probe, 4, u"Deepest", 0);
  builder().AddItem(probe, 0, u"", 0, kMenuCloseSubmenu);
  builder().AddItem(probe, 0, u"", 0, kMenuCloseSubmenu);
  builder().AddItem(probe, 0, u"", 0, kMenuCloseSubmenu);  // nothing open: ignored
  builder().AddItemWithId(probe, 34923, u"About...", 0);
  builder().AddSubmenu(popup, u"Attached", 0);
  EXPECT_EQ(Show(), (std::vector<std::string>{
                        "Plain #41301",
                        "Ticked #41302 [checked]",
                        "Sub > (Deep #41304, Deeper > (Deepest #41306))",
                        "About... #34923",
                        "Attached > (Inside #777)",
                    }));
  EXPECT_EQ(win::GetSubMenu(builder().GetMenu(), 4), popup);
}

TEST_F(Menus, ASeparatorGoesIntoTheMenuTheNextEntryJoins) {
  builder().Clear();
  builder().AddItem(probe, 1, u"A", 1);
  builder().AddItem(probe, 0, u"Sub", 1, kMenuOpenSubmenu);
  builder().AddItem(probe, 2, u"B", 2);  // the submenu is still empty: no separator
  builder().AddItem(probe, 3, u"C", 3);  // after B in the submenu
  builder().AddItem(probe, 0, u"", 3, kMenuCloseSubmenu);
  builder().AddItem(probe, 4, u"D", 4);  // back in the top-level menu
  EXPECT_EQ(Show(), (std::vector<std::string>{"A #41301", "Sub > (B #41303, -, C #41304)", "-",
                                              "D #41306"}));
}

TEST_F(Menus, ARightClickBuildsFromTheTargetUpAndTheChoiceComesBack) {
  probe->menu_items = [this](ContextMenuBuilder* b, int, int) {
    b->AddItem(probe, 5, u"Five", 10);
    b->AddItemWithId(probe, 34923, u"About...", 20);
  };
  auto* passes = new ProbeObject("passes", &bench.log);
  passes->SetFlags(VO_MENU_TO_PARENT, true);
  probe->AddOwnedChild(passes);
  passes->SetRect(RECT{10, 10, 30, 30});
  passes->Show();

  bench.screen.Click(win::MouseButton::kRight, bench.At(35, 40));  // on `passes`, at (5, 10)
  EXPECT_EQ(CVisualOb::s_menuTarget, probe);
  EXPECT_EQ(CVisualOb::s_lastMousePoint, (POINT{35, 40}));
  // The target adds its entries and passes the call up, with the same point.
  EXPECT_EQ(bench.log, (std::vector<std::string>{"probe:menu items at 15,20",
                                                 "background:menu items at 15,20"}));
  EXPECT_EQ(Lines(builder().GetMenu()),
            (std::vector<std::string>{"Five #41301", "-", "About... #34923"}));
  bench.log.clear();
  Choose(0, 2, 1);
  // The generated id runs entry 0 at the last mouse point mapped into the menu target.
  EXPECT_EQ(bench.log,
            (std::vector<std::string>{"probe:command 5 at 15,20", "owner:menu 5 view 128"}));
  EXPECT_EQ(CVisualOb::s_menuTarget, nullptr);
  EXPECT_FALSE(win::GetOpenMenuRect(0, nullptr));
}

// Where nothing under the click offers an entry, no menu opens (an empty one would be a sliver
// with nothing to choose); a stray closing marker alone makes no item either.
TEST_F(Menus, NoMenuOpensWithoutItems) {
  bench.screen.Click(win::MouseButton::kRight, bench.At(35, 40));
  EXPECT_EQ(CVisualOb::s_menuTarget, probe);
  EXPECT_EQ(win::GetMenuItemCount(builder().GetMenu()), 0);
  EXPECT_FALSE(win::GetOpenMenuRect(0, nullptr));

  builder().Clear();
  builder().AddItem(nullptr, 0, u"", 0, kMenuCloseSubmenu);
  EXPECT_FALSE(builder().ShowMenu(100, 100, &bench.view));
  EXPECT_FALSE(win::GetOpenMenuRect(0, nullptr));
  builder().AddItem(probe, 5, u"Five", 0);
  EXPECT_TRUE(builder().ShowMenu(100, 100, &bench.view));
  EXPECT_TRUE(win::GetOpenMenuRect(0, nullptr));
}

TEST_F(Menus, CommandsOfTheViewRangesReachTheirTargets) {
  builder().Clear();
  auto* other = bench.AddProbe("other", RECT{200, 20, 240, 60});
  for (int i = 0; i < 6; ++i) builder().AddItem(i == 4 ? other : probe, 100 + i, u"Item", 0);
  builder().AddItemWithId(other, 34923, u"About...", 0);
  builder().ShowMenu(10, 10, &bench.view);
  win::EndMenu();
  CVisualOb::s_lastMousePoint = POINT{30, 30};
  CVisualOb::s_menuTarget = probe;
  struct Case {
    unsigned id;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // 41305: entry number 4 (its target `other`, its own id 104), at the point in the target.
      // `other` has no owner: the command climbs to the view, whose owner takes it.
      {41305,
       {"other:command 104 at 10,10", "background:command 104 at 210,30",
        "root:menu 104 view 128"}},
      // An id of its own goes to the entry that carries it.
      {34923,
       {"other:command 34923 at 10,10", "background:command 34923 at 210,30",
        "root:menu 34923 view 128"}},
      // An id no entry has goes to the menu target.
      {34930, {"probe:command 34930 at 10,10", "owner:menu 34930 view 128"}},
      // An index past the entries, and ids outside the view's ranges, do nothing.
      {41800, {}},
      {34913, {}},
      {41801, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CVisualOb::s_menuTarget = probe;
    bench.log.clear();
    bench.view.PostCommand(c.id);
    bench.Pump();
    EXPECT_EQ(bench.log, c.expected);
  }
  // Every command of the ranges clears the menu target.
  CVisualOb::s_menuTarget = probe;
  bench.view.DispatchMenuCommand(34913);
  EXPECT_EQ(CVisualOb::s_menuTarget, nullptr);
}

TEST_F(Menus, APanelObjectDestroyedWhileItsMenuIsOpenGetsNoCommand) {
  auto* doomed = bench.AddProbe("doomed", RECT{200, 20, 240, 60});
  doomed->menu_items = [doomed](ContextMenuBuilder* b, int, int) {
    b->AddItem(doomed, 9, u"Nine", 0);
  };
  bench.screen.Click(win::MouseButton::kRight, bench.At(210, 30));
  ASSERT_EQ(CVisualOb::s_menuTarget, doomed);
  bench.background->DeleteChild(doomed);  // an idle pass rebuilt the panel
  EXPECT_EQ(CVisualOb::s_menuTarget, nullptr);
  bench.log.clear();
  Choose(0, 1);
  EXPECT_TRUE(bench.log.empty());
}

TEST_F(Menus, CommandsClimbByRangeFromObjectToOwnerOrParent) {
  auto* child = new ProbeObject("child", &bench.log, 0, &owner);
  probe->AddOwnedChild(child);
  child->SetRect(RECT{10, 10, 20, 20});
  probe->SetOwner(nullptr);
  struct Case {
    int id;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {100, {"child:command 100 at 1,2", "owner:menu 100 view 128"}},
      {35300,
       {"child:command 35300 at 1,2", "probe:command 35300 at 11,12",
        "background:command 35300 at 31,32"}},
      {38300,
       {"child:command 38300 at 1,2", "probe:command 38300 at 11,12",
        "background:command 38300 at 31,32"}},
      {38301, {"child:command 38301 at 1,2", "owner:menu 38301 view 128"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    bench.log.clear();
    child->OnContextMenuCommand(c.id, 1, 2);
    EXPECT_EQ(bench.log, c.expected);
  }
}

TEST_F(Menus, AnEnumerationPopupNumbersItsItemsAndReportsTheChoiceToItsObject) {
  const win::HMENU built = CVisualOb::BuildEnumMenu(u"Off,On");
  EXPECT_EQ(Lines(built), (std::vector<std::string>{"1:Off #34928", "2:On #34929"}));
  win::DestroyMenu(built);
  // At most the 128 ids the views route, whatever the list's length.
  const win::HMENU range = CVisualOb::BuildEnumMenu(u"range 0,2000000000");
  EXPECT_EQ(win::GetMenuItemCount(range), 128);
  EXPECT_EQ(win::GetMenuItemID(range, 127), 35055);
  EXPECT_EQ(win::GetMenuString(range, 127), u"128:127");
  win::DestroyMenu(range);

  probe->TrackEnumPopupMenu(bench.At(30, 30).x, bench.At(30, 30).y, u"Off,On");
  EXPECT_EQ(CVisualOb::s_menuTarget, probe);
  ASSERT_TRUE(win::GetOpenMenuRect(0, nullptr));
  WritePanelPng(bench.screen.Snapshot(), "enum_popup");
  CVisualOb::s_lastMousePoint = POINT{30, 30};
  Choose(1, 2);
  EXPECT_EQ(bench.log, (std::vector<std::string>{"probe:command 34929 at 10,10",
                                                 "owner:menu 34929 view 128"}));
  EXPECT_EQ(CVisualOb::s_menuTarget, nullptr);
}

TEST(MenuCommandRouter, RoutesToTheTargetAndForwardsToDesignObjects) {
  std::vector<std::string> log;
  FakeDesignObject owner("owner", &log);
  ProbeObject target("target", &log);
  MenuCommandRouter router;
  router.RouteCommand(&target, 5, u"ignored", 1, 2);
  router.RouteCommand(nullptr, 6, u"", 0, 0);
  router.ForwardToDesignObject(&owner, VIEW_STRUCTURE, 7);
  EXPECT_EQ(log, (std::vector<std::string>{"target:command 5 at 1,2", "owner:menu 7 view 256"}));
  EXPECT_FALSE(router.ReservedQuery1());
  EXPECT_FALSE(router.ReservedQuery2());
}

}  // namespace
}  // namespace context_menu_test
}  // namespace wvtest
