// The program selector of a module with a program memory (CUG_with_patches' owner-drawn window)
// on the panel bench: its painting, the edit field, the drop-down menu through the real view, and
// the structure view's selector part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/container.h"
#include "document/ug_with_patches.h"
#include "panel/design_views.h"
#include "panel/owner_drawn.h"
#include "platform/text/numbers.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace program_selector_test {
namespace {

using wv::gfx::RECT;
using wv::gfx::SIZE;
namespace win = wv::win;

// A module with 128 named programs; the program list is counted.
class SelectorModule : public CUG_with_patches {
 public:
  explicit SelectorModule(FakePanelDocument* document) : document_(document) {
    for (int i = 0; i < 128; ++i) names.push_back(wv::FormatWide("Program %d", i + 1));
  }
  IDesignDocument* GetDocument() override { return document_; }
  int GetCurrentPatch() override { return current; }
  void SetCurrentPatch(int patch) override { current = patch; }
  std::u16string GetCurrentPatchName() override { return names[current]; }
  std::u16string GetPatchName(int patch) override { return names[patch]; }
  void OpenPatchList() override { ++lists_opened; }

  std::vector<std::u16string> names;
  int current = 4;
  int lists_opened = 0;

 private:
  FakePanelDocument* document_;
};

class ProgramSelector : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews();
    bench.Open();
    window = module.CreatePanelGui(bench.background, VIEW_PANEL);
    ASSERT_NE(dynamic_cast<CMyOwnerDrawn*>(window), nullptr);
    const SIZE size = window->Measure(400, 300);
    EXPECT_EQ(size, (SIZE{128, 50}));
    window->SetRect(RECT{10, 10, 10 + size.cx, 10 + size.cy});
    window->Show();
    bench.Pump();
  }
  void Click(int x, int y) {
    bench.screen.Click(win::MouseButton::kLeft, bench.At(10 + x, 10 + y));
    bench.Pump();
    bench.clock.now += 1000;
  }

  PanelBench bench;
  SelectorModule module{&bench.document};
  CVisualOb* window = nullptr;
};

TEST_F(ProgramSelector, PaintsTheEditFieldAndTheTriangle) {
  const CUG_with_patches::SelectorRect edit = module.GetEditField();
  EXPECT_EQ(edit.right, 126);
  EXPECT_EQ(edit.top, 20);
  EXPECT_GT(edit.right - edit.left, 10);
  EXPECT_GT(edit.bottom - edit.top, 5);
  const wv::gfx::Surface shot = bench.Snapshot();
  WritePanelPng(shot, "program_selector");
  auto at = [&](int x, int y) { return ColorAt(shot, 10 + x, 10 + y); };
  // The outline's corners and edges, the fill inside, the black class background outside.
  for (const wv::gfx::POINT p : {wv::gfx::POINT{118, 2}, {126, 2}, {122, 6}, {120, 4}, {124, 4}}) {
    EXPECT_EQ(at(p.x, p.y), 0x00FF00u) << p.x << "," << p.y;
  }
  EXPECT_EQ(at(122, 3), 0x009B00u);
  EXPECT_EQ(at(122, 4), 0x009B00u);
  EXPECT_EQ(at(117, 2), 0u);
  EXPECT_EQ(at(122, 7), 0u);
}

// A press on the triangle opens the 128 programs ("%d:%s" from 34928); the last one's id 35055
// selects program 127 through the view's command routing. A press in "EDIT" opens the list.
TEST_F(ProgramSelector, TheTriangleOpensTheProgramsAndEditOpensTheList) {
  Click(122, 4);
  EXPECT_EQ(CVisualOb::s_menuTarget, window);
  RECT open;
  EXPECT_TRUE(win::GetOpenMenuRect(0, &open));
  win::EndMenu();
  const win::HMENU menu = CVisualOb::BuildEnumMenu(module.GetPatchSelectorList());
  ASSERT_EQ(win::GetMenuItemCount(menu), 128);
  EXPECT_EQ(win::GetMenuItemID(menu, 0), 34928);
  EXPECT_EQ(win::GetMenuItemID(menu, 127), 35055);
  EXPECT_EQ(win::GetMenuString(menu, 127), u"128:Program 128");
  win::DestroyMenu(menu);
  CVisualOb::s_menuTarget = window;
  bench.view.PostCommand(35055);
  bench.Pump();
  EXPECT_EQ(module.current, 127);
  EXPECT_EQ(module.lists_opened, 0);

  const CUG_with_patches::SelectorRect edit = module.GetEditField();
  Click((edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2);
  EXPECT_EQ(module.lists_opened, 1);
  EXPECT_FALSE(win::GetOpenMenuRect(0, nullptr));
  Click(60, 40);  // elsewhere: nothing
  EXPECT_EQ(module.lists_opened, 1);
  EXPECT_FALSE(win::GetOpenMenuRect(0, nullptr));
}

// A name holding "," or "=" keeps its place in the menu: those characters read ";" and "-".
TEST_F(ProgramSelector, NamesWithCommasAndEqualsKeepTheirPlaces) {
  module.names[1] = u"Bass, deep";
  module.names[2] = u"Lead=bright";
  const win::HMENU menu = CVisualOb::BuildEnumMenu(module.GetPatchSelectorList());
  ASSERT_EQ(win::GetMenuItemCount(menu), 128);
  EXPECT_EQ(win::GetMenuString(menu, 1), u"2:Bass; deep");
  EXPECT_EQ(win::GetMenuString(menu, 2), u"3:Lead-bright");
  EXPECT_EQ(win::GetMenuString(menu, 3), u"4:Program 4");
  EXPECT_EQ(win::GetMenuItemID(menu, 3), 34931);
  win::DestroyMenu(menu);
}

}  // namespace
}  // namespace program_selector_test
}  // namespace wvtest
