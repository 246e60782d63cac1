// Painted and windowed panel objects: tiled painting through the shared tile, repaint requests,
// window objects' windows, routing of window input into the tree (scroll offset, capture, keys),
// and tooltips.
#include <gtest/gtest.h>

#include <memory>

#include "panel/groups.h"
#include "panel/paint_object.h"
#include "panel/wnd_ob.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace painting_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::POINT;
using wv::gfx::RECT;
using wv::gfx::SIZE;

constexpr COLORREF kBackground = 0x00F0F0F0;
constexpr COLORREF kMarker = 0x00FF00FF;

// A window object (its window is not needed to paint) holding a background and objects that
// straddle the tile seams at 127/128 and 255/256, some nested, plus a border and a group with
// separator lines.
class SeamScene {
 public:
  SeamScene() {
    Add(window, "across x", RECT{120, 20, 136, 40}, 0x0000FF);
    Add(window, "across y", RECT{20, 124, 40, 132}, 0x00FF00);
    ProbeObject* corner = Add(window, "corner", RECT{100, 100, 160, 160}, 0xFF0000);
    Add(*corner, "nested", RECT{25, 25, 31, 31}, 0x00FFFF);
    auto* border = new CBorder();
    border->SetFlags(VO_KEEP_WIDTH, true);
    window.AddOwnedChild(border);
    border->SetRect(RECT{240, 240, 270, 280});
    auto* group = new CGroupStack();
    group->SetSeparators(true, true);
    window.AddOwnedChild(group);
    for (int i = 0; i < 3; ++i) {
      auto* row = new ProbeObject("row", nullptr, 0x808000);
      row->wanted = SIZE{30, 20 + i};
      group->AddOwnedChild(row);
    }
    group->Measure(20000, 20000);
    group->SetRect(
        RECT{180, 100, 180 + group->GetMeasuredSize().cx, 100 + group->GetMeasuredSize().cy});
    // Added last, so behind everything of its layer.
    Add(window, "back", RECT{0, 0, 300, 300}, kBackground);
    window.Show();
  }
  ~SeamScene() { window.DeleteOwnedChildren(); }

  ProbeObject* Add(CVisualOb& parent, const std::string& name, const RECT& rect, COLORREF colour) {
    auto* probe = new ProbeObject(name, nullptr, colour);
    parent.AddOwnedChild(probe);
    probe->SetRect(rect);
    return probe;
  }

  std::vector<std::string> log;
  ProbeWindowObject window{"window", &log};
};

TEST(PaintTiled, TilesRenderAsADirectRenderAcrossTheSeams) {
  SeamScene scene;
  const wv::gfx::Surface direct = RenderDirect(scene.window, SIZE{300, 300}, kMarker);
  const wv::gfx::Surface tiled =
      RenderTiled(scene.window, SIZE{300, 300}, RECT{0, 0, 300, 300}, kMarker);
  WritePanelPng(tiled, "tiled_seams");
  ASSERT_EQ(CountUnlike(direct, kMarker), 300 * 300);
  ASSERT_EQ(ColorAt(direct, 127, 30), 0x0000FFu);  // the scene is really drawn
  ASSERT_EQ(ColorAt(direct, 128, 158), 0xFF0000u);
  ASSERT_EQ(ColorAt(direct, 128, 128), 0x00FFFFu);
  int differing = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) differing += direct.At(x, y) != tiled.At(x, y);
  EXPECT_EQ(differing, 0);

  // A clip box that starts off the 4-pixel grid: inside it the same pixels, outside it the
  // target untouched (the columns the tile drew left of the clip never reach it).
  const RECT clip{130, 5, 300, 140};
  const wv::gfx::Surface part = RenderTiled(scene.window, SIZE{300, 300}, clip, kMarker);
  WritePanelPng(part, "tiled_clip");
  int wrong = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      const wv::gfx::Pixel expected =
          clip.Contains(x, y) ? direct.At(x, y) : wv::gfx::ToPixel(kMarker);
      wrong += part.At(x, y) != expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PaintTiled, AClipBoxGivesTilesFromItsTopLeftRoundedDownTo4) {
  ProbeWindowObject window("window", nullptr);
  auto* back = new ProbeObject("back", nullptr, kBackground);
  window.AddOwnedChild(back);
  back->SetRect(RECT{0, 0, 400, 400});
  window.Show();
  RenderTiled(window, SIZE{400, 400}, RECT{130, 5, 300, 140}, kMarker);
  EXPECT_EQ(
      back->paint_clips,
      (std::vector<RECT>{
          {130, 5, 256, 132}, {256, 5, 300, 132}, {130, 132, 256, 140}, {256, 132, 300, 140}}));
  EXPECT_EQ(back->paint_origins,
            (std::vector<POINT>{{-128, -4}, {-256, -4}, {-128, -132}, {-256, -132}}));
  window.DeleteOwnedChildren();
}

TEST(PaintTiled, HiddenAndInvisibleChildrenAreSkipped) {
  ProbeWindowObject window("window", nullptr);
  auto* shown = new ProbeObject("shown", nullptr, 0x0000FF);
  auto* hidden = new ProbeObject("hidden", nullptr, 0x00FF00);
  auto* far = new ProbeObject("far", nullptr, 0xFF0000);
  for (ProbeObject* p : {shown, hidden, far}) window.AddOwnedChild(p);
  shown->SetRect(RECT{0, 0, 50, 50});
  hidden->SetRect(RECT{0, 0, 50, 50});
  far->SetRect(RECT{500, 500, 510, 510});
  window.Show();
  hidden->Hide();
  RenderTiled(window, SIZE{100, 100}, RECT{0, 0, 100, 100}, kMarker);
  EXPECT_EQ(shown->paint_clips.size(), 1u);
  EXPECT_TRUE(hidden->paint_clips.empty());
  EXPECT_TRUE(far->paint_clips.empty());  // its rect is not in the tile's clip
  window.DeleteOwnedChildren();
}

TEST(PaintTiled, FillWithWindowColourStaysInsideTheContextsOwnClip) {
  ProbeWindowObject window("window", nullptr);  // keeps the shared tile alive
  wv::gfx::Surface* tile = CWndOb::GetTile();
  ASSERT_NE(tile, nullptr);
  tile->Fill(wv::gfx::ToPixel(kMarker));
  wv::gfx::Surface surface(64, 64);
  surface.Fill(wv::gfx::ToPixel(kMarker));
  wv::gfx::DeviceContext dc(&surface);
  dc.SetViewportOrg(7, 9);
  dc.IntersectClipRect(RECT{3, 3, 13, 8});
  CWndOb::FillOffscreenWithWindowColor(dc);
  EXPECT_EQ(CountColor(surface, surface.Bounds(), wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW)),
            10 * 5);
  EXPECT_EQ(InkBounds(surface, kMarker), (RECT{10, 12, 20, 17}));
  EXPECT_EQ(CountUnlike(*tile, kMarker), 0);
}

TEST(PaintTiled, TheLastWindowObjectFreesTheTile) {
  ASSERT_EQ(CWndOb::WindowObjectCount(), 0);
  EXPECT_EQ(CWndOb::GetTile(), nullptr);
  auto first = std::make_unique<ProbeWindowObject>("first", nullptr);
  auto second = std::make_unique<ProbeWindowObject>("second", nullptr);
  wv::gfx::Surface* tile = CWndOb::GetTile();
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->Width(), 128);
  EXPECT_EQ(tile->Height(), 128);
  first.reset();
  EXPECT_EQ(CWndOb::GetTile(), tile);
  second.reset();
  EXPECT_EQ(CWndOb::GetTile(), nullptr);
  ProbeWindowObject again("again", nullptr);
  EXPECT_NE(CWndOb::GetTile(), nullptr);
}

TEST(PaintObject, SetRectRepaintsOldAndNewAreaAndTellsTheChildren) {
  std::vector<std::string> log;
  ProbeObject parent("parent", &log);
  auto* object = new ProbeObject("object", &log);
  auto* child = new ProbeObject("child", &log);
  parent.AddOwnedChild(object);
  object->AddOwnedChild(child);
  object->SetRect(RECT{0, 0, 10, 10});
  parent.Show();
  parent.invalidated.clear();
  log.clear();

  object->SetRect(RECT{5, 0, 15, 10});
  EXPECT_EQ(parent.invalidated, std::vector<RECT>{(RECT{0, 0, 15, 10})});
  EXPECT_EQ(log, std::vector<std::string>{"child:moved 5,0"});

  parent.invalidated.clear();
  log.clear();
  object->SetRect(RECT{5, 0, 15, 10});  // the same rect: nothing at all
  EXPECT_TRUE(parent.invalidated.empty());
  EXPECT_TRUE(log.empty());

  object->SetRect(RECT{5, 0, 25, 30});  // a resize only: no move for the children
  EXPECT_EQ(parent.invalidated, std::vector<RECT>{(RECT{5, 0, 25, 30})});
  EXPECT_TRUE(log.empty());

  // A child's repaint reaches the parent in the parent's coordinates.
  parent.invalidated.clear();
  object->invalidated.clear();
  child->SetRect(RECT{1, 2, 3, 4});
  EXPECT_EQ(object->invalidated, std::vector<RECT>{(RECT{1, 2, 3, 4})});
  EXPECT_EQ(parent.invalidated, std::vector<RECT>{(RECT{6, 2, 8, 4})});
  // Selecting, raising and hiding repaint the area last painted (hiding also the child's, before
  // the object stops being visible); a hidden object asks nothing.
  parent.invalidated.clear();
  object->Select(true);
  object->BringToFront();
  object->Hide();
  object->InvalidateArea(RECT{0, 0, 1, 1});
  const RECT last{5, 0, 25, 30};
  EXPECT_EQ(parent.invalidated, (std::vector<RECT>{last, last, last, RECT{6, 2, 8, 4}}));
  parent.DeleteOwnedChildren();
}

TEST(PaintObject, RedrawOnSelectRepaintsWhenTheOwnersSelectionDiffers) {
  ProbeObject parent("parent", nullptr);
  auto* object = new ProbeObject("object", nullptr);
  parent.AddOwnedChild(object);
  object->SetRect(RECT{0, 0, 10, 10});
  parent.Show();
  object->SetFlags(VO_REDRAW_ON_SELECT, true);
  parent.invalidated.clear();
  object->OnNotify(nullptr, 36, reinterpret_cast<void*>(1));  // differs: repaint
  object->OnNotify(nullptr, 36, nullptr);                     // equals: nothing
  EXPECT_EQ(parent.invalidated.size(), 1u);
  parent.DeleteOwnedChildren();
}

// Window objects inside a headless root view.
class WindowObjects : public ::testing::Test {
 protected:
  WindowObjects() {
    window = new ProbeWindowObject("W", &bench.log);
    bench.background->AddOwnedChild(window);
    window->SetRect(RECT{20, 20, 220, 170});
    window->scroll = POINT{30, 10};
    inner = new ProbeObject("P", &bench.log, 0x0000FF);
    inner->capture_on_down = true;
    window->AddOwnedChild(inner);
    inner->SetRect(RECT{40, 20, 80, 60});  // content coordinates of W
    // W's own background, behind P and never hit.
    auto* back = new ProbeObject("Wback", nullptr, wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW));
    back->SetFlags(VO_NO_HIT_TEST, true);
    window->AddOwnedChild(back);
    back->SetRect(RECT{0, 0, 400, 400});
    bench.Open();
    bench.log.clear();
  }
  PanelBench bench;
  ProbeWindowObject* window = nullptr;
  ProbeObject* inner = nullptr;
};

TEST_F(WindowObjects, HideDestroysTheWindowAndShowMakesANewOne) {
  EXPECT_TRUE(window->IsWindow());
  EXPECT_EQ(window->windows_made, 1);
  EXPECT_EQ(window->GetWindowRect(), (RECT{70, 60, 270, 210}));
  window->Hide();
  EXPECT_FALSE(window->IsWindow());
  EXPECT_FALSE(window->IsVisible());
  window->Show();
  EXPECT_TRUE(window->IsWindow());
  EXPECT_EQ(window->windows_made, 2);
  // SetRect moves and sizes the window in its host's client coordinates.
  window->SetRect(RECT{30, 25, 130, 75});
  EXPECT_EQ(window->GetRectInParent(), (RECT{30, 25, 130, 75}));
  // OnMoved moves the window alone.
  window->OnMoved(POINT{5, -5});
  EXPECT_EQ(window->GetRectInParent(), (RECT{35, 20, 135, 70}));
  EXPECT_EQ(window->GetRect(), (RECT{30, 25, 130, 75}));
}

TEST_F(WindowObjects, PaintingGoesThroughTheWindowsAndTheirScrollOffset) {
  const wv::gfx::Surface shot = bench.Snapshot();
  WritePanelPng(shot, "window_objects");
  // P at content (40, 20) of W, scrolled by (30, 10): client (10, 10) of W, (30, 30) of the view.
  EXPECT_EQ(InkBounds(shot, wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW)), (RECT{30, 30, 70, 70}));
  // A repaint request of P reaches W's window less the scroll offset, and only P repaints.
  inner->paint_clips.clear();
  inner->InvalidateAll(false);
  bench.Pump();
  ASSERT_EQ(inner->paint_clips.size(), 1u);
  EXPECT_EQ(inner->paint_clips[0], (RECT{0, 0, 40, 40}));
}

TEST_F(WindowObjects, TheCaptureHolderGetsMovesAndReleasesOutsideItsRect) {
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(35, 35));  // W client (15, 15)
  EXPECT_EQ(CVisualOb::s_mouseCapture, inner);
  bench.screen.MoveTo(bench.At(300, 250));  // outside W and P
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(300, 250));
  EXPECT_EQ(CVisualOb::s_mouseCapture, nullptr);
  EXPECT_EQ(bench.log, (std::vector<std::string>{"P:down 5,5", "P:move 270,220", "P:up 270,220",
                                                 "background:released"}));
}

TEST_F(WindowObjects, WithoutTheCaptureTheObjectUnderThePointGetsMovesAndReleases) {
  bench.screen.MoveTo(bench.At(36, 37));
  bench.screen.MoveTo(bench.At(100, 37));  // on W, not on P: W itself is hit, no capture
  EXPECT_EQ(bench.log, (std::vector<std::string>{"P:move 6,7"}));
}

TEST_F(WindowObjects, CancelMouseCaptureSendsAReleaseAtTheOrigin) {
  bench.screen.Press(wv::win::MouseButton::kLeft, bench.At(35, 35));
  bench.log.clear();
  window->CancelMouseCapture();
  EXPECT_EQ(bench.log, (std::vector<std::string>{"P:up 0,0", "background:released"}));
  EXPECT_EQ(CVisualOb::s_mouseCapture, nullptr);
  bench.screen.Release(wv::win::MouseButton::kLeft, bench.At(35, 35));
}

TEST_F(WindowObjects, KeysGoToTheFocusObjectElseTheWindowObject) {
  ProbeObject listener("listener", &bench.log);
  CVisualOb::s_keyboardListener = &listener;
  window->RouteKeyDown('A', 1, 0);  // no focus: W, which passes it to the key listener
  inner->TakeFocus();
  bench.log.clear();
  window->RouteKeyDown('B', 1, 0);
  EXPECT_EQ(bench.log, (std::vector<std::string>{"P:key 66", "listener:key 66"}));
  CVisualOb::s_keyboardListener = nullptr;
}

TEST_F(WindowObjects, AFocusedPaintedObjectGetsTheKeysOfItsWindow) {
  bench.screen.Click(wv::win::MouseButton::kLeft, bench.At(35, 35));  // the top-level's keyboard
  inner->TakeFocus();
  EXPECT_EQ(wv::win::Window::GetFocus(), window);
  bench.log.clear();
  bench.screen.Key('C', u'c');
  EXPECT_EQ(bench.log, std::vector<std::string>{"P:key 67"});
}

TEST_F(WindowObjects, ToolHitTestAnswersTheHostWindowOrTheObjectsOwnWindow) {
  wv::win::ToolInfo info;
  // No tooltip flag: no tool.
  EXPECT_EQ(bench.view.ToolHitTest(35, 35, &info), -1);
  // A painted object: the host window and its rect there.
  auto* tipped = bench.AddProbe("tipped", RECT{250, 200, 290, 230});
  tipped->SetFlags(VO_HAS_TOOLTIP, true);
  EXPECT_EQ(bench.view.ToolHitTest(260, 210, &info), reinterpret_cast<std::intptr_t>(tipped));
  EXPECT_EQ(info.window, &bench.view);
  EXPECT_EQ(info.rect, (RECT{250, 200, 290, 230}));
  // Inside a scrolled window object: W's window, P's rect in W's client coordinates.
  inner->SetFlags(VO_HAS_TOOLTIP, true);
  EXPECT_EQ(window->ToolHitTest(15, 15, &info), reinterpret_cast<std::intptr_t>(inner));
  EXPECT_EQ(info.window, window);
  EXPECT_EQ(info.rect, (RECT{10, 10, 50, 50}));
  // A window object: its own window at (0, 0).
  window->SetFlags(VO_HAS_TOOLTIP, true);
  EXPECT_EQ(bench.view.ToolHitTest(200, 150, &info),
            reinterpret_cast<std::intptr_t>(static_cast<CVisualOb*>(window)));
  EXPECT_EQ(info.window, window);
  EXPECT_EQ(info.rect, (RECT{0, 0, 200, 150}));
}

TEST_F(WindowObjects, ATooltipShowsTheHintOfAnObjectWithTheFlag) {
  auto* tipped = bench.AddProbe("tipped", RECT{250, 200, 290, 230}, 0x00FF00);
  tipped->hint = u"Cut-off";
  bench.screen.MoveTo(bench.At(260, 210));
  bench.clock.now += 600;
  bench.Pump();
  EXPECT_EQ(tipped->hint_requests, 0);  // no flag: no tool, no text
  tipped->SetFlags(VO_HAS_TOOLTIP, true);
  bench.screen.MoveTo(bench.At(261, 211));
  bench.clock.now += 600;
  bench.Pump();
  EXPECT_EQ(tipped->hint_requests, 1);
  WritePanelPng(bench.screen.Snapshot(), "tooltip");
}

}  // namespace
}  // namespace painting_test
}  // namespace wvtest
