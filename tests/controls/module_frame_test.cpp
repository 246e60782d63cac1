// The module frame of the structure view (kind 256) on the panel bench: its rectangle is the
// module's, a drag snaps to the grid and the module's rectangle follows, the module's report for
// another view kind leaves it, a double click opens the module, a single click focuses the view,
// and a drag inside a scrolling window starts its auto-scroll and moves by what it scrolled.
#include "controls/module_frame.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/interface_object.h"
#include "panel/design_views.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace module_frame_test {
namespace {

void* Kind(int kind) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(kind)); }

class ModuleFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    module.rects[VIEW_STRUCTURE] = {40, 40, 100, 80};
    const wv::gfx::RECT rect{40, 40, 100, 80};
    frame = new Ctl_Wnd(&module, &rect);
  }
  PanelBench bench{{400, 300}, VIEW_STRUCTURE};
  FakeDesignObject module{"module", &bench.log, &bench.document};
  Ctl_Wnd* frame = nullptr;
};

TEST_F(ModuleFrame, IsTheModulesRectFilledWithTheButtonFace) {
  EXPECT_EQ(frame->GetFlags() & 0x204700u, 0x204700u);
  bench.background->AddOwnedChild(frame);
  bench.Open();
  EXPECT_EQ(frame->GetViewFlags(), VIEW_STRUCTURE);
  EXPECT_EQ(frame->GetRect(), (wv::gfx::RECT{40, 40, 100, 80}));
  const wv::gfx::Surface shot = bench.Snapshot();
  EXPECT_EQ(ColorAt(shot, 70, 60), wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE));
  EXPECT_EQ(ColorAt(shot, 41, 41), wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE));
  EXPECT_EQ(ColorAt(shot, 40, 40), wv::gfx::COLORREF{0xB4B4B4});
  EXPECT_EQ(ColorAt(shot, 99, 79), wv::gfx::GetSysColor(wv::gfx::COLOR_BTNSHADOW));
  WritePanelPng(shot, "module_frame");
}

TEST_F(ModuleFrame, DragSnapsToTheGridAndTheModuleFollows) {
  bench.background->grid = 8;
  bench.background->AddOwnedChild(frame);
  bench.Open();
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(50, 50));
  EXPECT_TRUE(frame->IsSelected()) << "the press selects the module, which selects the frame";
  bench.screen.MoveTo(bench.At(63, 59));  // centre 70 + 13, top 40 + 9
  const wv::gfx::RECT moved = frame->GetRect();
  EXPECT_EQ((moved.left + moved.right) / 2 % 8, 0);
  EXPECT_EQ(moved.top % 8, 0);
  EXPECT_EQ(moved, (wv::gfx::RECT{50, 48, 110, 88}));
  EXPECT_EQ(module.rects[VIEW_STRUCTURE], (ViewRect{50, 48, 110, 88}));
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(63, 59));
  EXPECT_EQ(CVisualOb::GetMouseCapture(), nullptr);
  EXPECT_GE(bench.document.modified_calls, 1);

  // The module's report for the panel view leaves the frame; one for its own view moves it.
  module.rects[VIEW_PANEL] = {0, 0, 10, 10};
  module.Notify(kDocObRectChanged, Kind(VIEW_PANEL));
  EXPECT_EQ(frame->GetPaintRect(), moved);
  module.rects[VIEW_STRUCTURE] = {120, 40, 180, 80};
  module.Notify(kDocObRectChanged, Kind(VIEW_STRUCTURE));
  EXPECT_EQ(frame->GetRect(), (wv::gfx::RECT{120, 40, 180, 80}));
  EXPECT_EQ(frame->GetPaintRect(), (wv::gfx::RECT{120, 40, 180, 80}));
}

TEST_F(ModuleFrame, ADoubleClickOpensTheModuleAndAClickFocusesTheView) {
  bench.background->AddOwnedChild(frame);
  bench.Open();
  bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(50, 50));
  EXPECT_EQ(CVisualOb::s_keyboardFocus, &bench.view) << "the frame takes no focus";
  bench.log.clear();
  bench.clock.now += 100;
  bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(50, 50));
  ASSERT_FALSE(bench.log.empty());
  EXPECT_EQ(bench.log.front(), "module:open");
  EXPECT_EQ(CVisualOb::GetMouseCapture(), nullptr);
}

// A window object that scrolls as a scrolling window would during a drag.
class ScrollingWindow : public ProbeWindowObject {
 public:
  using ProbeWindowObject::ProbeWindowObject;
  wv::gfx::POINT ApplyPendingScroll() override {
    const wv::gfx::POINT p = pending;
    pending = {};
    return p;
  }
  void StartAutoScroll() override { ++starts; }
  wv::gfx::POINT pending;
  int starts = 0;
};

TEST_F(ModuleFrame, ADragInAScrollingWindowStartsItsAutoScrollAndMovesByWhatItScrolled) {
  auto* window = new ScrollingWindow("window", &bench.log);
  bench.background->AddOwnedChild(window);
  window->SetRect({0, 0, 300, 250});
  window->AddOwnedChild(frame);
  bench.Open();
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(50, 50));
  EXPECT_EQ(window->starts, 1);
  // An auto-scroll tick: the contents scrolled 16 px down under a mouse that stayed.
  window->pending = {0, -16};
  frame->MouseMove(0, 10, 10);
  EXPECT_EQ(frame->GetRect(), (wv::gfx::RECT{40, 56, 100, 96}));
  EXPECT_EQ(module.rects[VIEW_STRUCTURE], (ViewRect{40, 56, 100, 96}));
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(50, 50));
}

TEST(ModuleFrames, TheDesignViewsMakeThemForTheStructureView) {
  InstallModuleFrames();
  ASSERT_TRUE(static_cast<bool>(InstallPanelDesignViews().Parts().structure_frame));
}

}  // namespace
}  // namespace module_frame_test
}  // namespace wvtest
