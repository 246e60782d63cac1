// The panel view of a container: background and banner painting, the view's notifications from
// its container (fake design objects), its layout, focus, grid and "About..." entry.
#include "panel/my_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panel/context_menu.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "tests/panel/skin_fixtures.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"

namespace wvtest {
namespace my_view_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::POINT;
using wv::gfx::RECT;
using wv::gfx::SIZE;

constexpr COLORREF kMarker = 0x00FF00FF;
constexpr int kImageWidth = 100;
constexpr int kImageHeight = 50;

COLORREF WindowColour() { return wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW); }

// Every pixel of the background image says where it is: red x, green y, blue 0x80.
COLORREF ImageColour(int x, int y) {
  return 0x800000u | (static_cast<COLORREF>(y) << 8) | static_cast<COLORREF>(x);
}

std::vector<std::uint8_t> BackgroundPng() {
  return OpaqueColourPng(kImageWidth, kImageHeight, ImageColour);
}

// Stands for the editor's view above the panel: a panel view answering a skin of its own.
class PanelRoot : public ProbeObject {
 public:
  explicit PanelRoot(SkinInfo* skin) : ProbeObject("root", nullptr, 0), skin_(skin) {}
  SkinInfo* GetSkin() override { return skin_; }
  int GetViewFlags() override { return VIEW_PANEL; }

 private:
  SkinInfo* skin_;
};

// A view of 300 x 200 under a skinned root; the skin has a background image when asked to, with
// a descriptor's lines when given.
class Background : public ::testing::Test {
 protected:
  void Build(bool with_image, const std::string& descriptor = "") {
    folder.Write("skins/default/global.txt", "FONT_CATEGORY normal\nfont-size 12\n");
    if (with_image) folder.Write("skins/default/background.png", BackgroundPng());
    if (!descriptor.empty()) folder.Write("skins/default/background.txt", descriptor);
    manager.SetPluginDataFolder(folder.path());
    skin = std::make_unique<SkinInfo>(&manager, u"default", 0);
    root = std::make_unique<PanelRoot>(skin.get());
    view = new CMyView(&container);
    root->AddOwnedChild(view);
    view->SetRect(RECT{0, 0, 300, 200});
    root->Show();
  }
  ~Background() override {
    if (root != nullptr) root->DeleteOwnedChildren();
  }

  // The view painted into a 300 x 200 surface; the context's viewport origin at `origin` and
  // its clip box `clip` in the view's coordinates.
  wv::gfx::Surface Paint(const RECT& clip, POINT origin = {}) {
    wv::gfx::Surface surface(300, 200);
    surface.Fill(kMarker);
    wv::gfx::DeviceContext dc(&surface);
    dc.SetViewportOrg(origin.x, origin.y);
    dc.IntersectClipRect(clip);
    view->Draw(dc);
    return surface;
  }

  CaptureNotifier notifier;
  TempFolder folder;
  SkinManager manager;
  std::unique_ptr<SkinInfo> skin;
  FakePanelDocument document;
  FakeContainer container{"container", nullptr, &document};
  std::unique_ptr<PanelRoot> root;
  CMyView* view = nullptr;
};

TEST_F(Background, WithoutAnImageTheWindowColourAndTheBannerAt24) {
  Build(false);
  EXPECT_EQ(view->GetBackground(), nullptr);
  EXPECT_TRUE(notifier.messages.empty()) << "a panel without a background image is no error";
  const wv::gfx::Surface shot = Paint(RECT{0, 0, 300, 200});
  WritePanelPng(shot, "my_view_banner");
  EXPECT_EQ(CountUnlike(shot, RECT{0, 0, 300, 24}, WindowColour()), 0);
  EXPECT_GT(CountUnlike(shot, RECT{0, 24, 300, 44}, WindowColour()), 20);
  EXPECT_EQ(CountUnlike(shot, RECT{0, 60, 300, 200}, WindowColour()), 0);
  const RECT ink = InkBounds(shot, WindowColour());
  EXPECT_LE(ink.left, 2);
  EXPECT_GE(ink.top, 24);
}

TEST_F(Background, AnImageWithoutDescriptorIsDrawnOnceAndTheRestInTheWindowColour) {
  Build(true);
  ASSERT_NE(view->GetBackground(), nullptr);
  const wv::gfx::Surface shot = Paint(RECT{0, 0, 300, 200});
  WritePanelPng(shot, "my_view_background_once");
  EXPECT_EQ(ColorAt(shot, 0, 0), ImageColour(0, 0));
  EXPECT_EQ(ColorAt(shot, 99, 49), ImageColour(99, 49));
  EXPECT_EQ(CountColor(shot, RECT{0, 50, 300, 200}, WindowColour()), 300 * 150);
  EXPECT_EQ(CountColor(shot, RECT{100, 0, 300, 50}, WindowColour()), 200 * 50);
}

// Tiles lie on the image's grid, wherever the clip box starts (also left of 0, where the first
// column starts at a floor multiple of the width).
TEST_F(Background, ATiledImageCoversTheClipOnItsOwnGrid) {
  Build(true, "tiled true\n");
  ASSERT_EQ(view->GetBackground()->response_mode, 0);
  struct Case {
    const char* name;
    POINT origin;  // viewport origin of the context
    RECT clip;     // view coordinates
    POINT probe;   // a view point with its image pixel
    POINT image;
  };
  const Case cases[] = {
      {"clip at 130,75", {0, 0}, {130, 75, 300, 200}, {130, 75}, {30, 25}},
      {"clip left of 0", {60, 0}, {-40, 10, 200, 150}, {-40, 10}, {60, 10}},
      {"clip above and left of 0", {160, 70}, {-130, -55, 100, 100}, {-130, -55}, {70, 45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wv::gfx::Surface shot = Paint(c.clip, c.origin);
    EXPECT_EQ(ColorAt(shot, c.probe.x + c.origin.x, c.probe.y + c.origin.y),
              ImageColour(c.image.x, c.image.y));
    const RECT device =
        wv::gfx::Intersect(wv::gfx::Offset(c.clip, c.origin.x, c.origin.y), RECT{0, 0, 300, 200});
    EXPECT_EQ(CountColor(shot, device, kMarker), 0) << "a strip of the clip left unpainted";
    // Outside the clip nothing is drawn.
    EXPECT_EQ(CountColor(shot, RECT{0, 0, 300, 200}, kMarker),
              300 * 200 - device.Width() * device.Height());
  }
  WritePanelPng(Paint(RECT{-40, 10, 200, 150}, {60, 0}), "my_view_background_tiled");
}

// An image without pixels (0 wide or high) is not drawn: the view paints as without one.
TEST_F(Background, AnImageWithoutSizeIsNotDrawn) {
  Build(false);
  for (const bool tiled : {false, true}) {
    auto* empty = new CAnimBitmap(u"background", 0);
    empty->response_mode = tiled ? 0 : -1;
    view->SetBackground(AnimBitmapPtr(empty));
    const wv::gfx::Surface shot = Paint(RECT{0, 0, 300, 200});
    EXPECT_EQ(CountColor(shot, RECT{0, 0, 300, 200}, kMarker), 0) << tiled;
    EXPECT_EQ(CountUnlike(shot, RECT{0, 60, 300, 200}, WindowColour()), 0) << tiled;
  }
}

// The view in the panel bench's editor view, over the fake container.
class ViewNotifications : public ::testing::Test {
 protected:
  ViewNotifications() {
    view = new CMyView(&container);
    bench.background->AddOwnedChild(view);
    view->SetRect(RECT{0, 0, 400, 300});
    bench.Open();
    bench.log.clear();
  }
  ~ViewNotifications() override { bench.background->DeleteOwnedChildren(); }

  // The object's visuals: one probe owned by it, at the stored panel rect, wanting 40 x 20, with
  // a pin owner recorded under `handle`.
  void GivesVisual(FakeDesignObject& object, int handle) {
    object.title_visual = [this, &object, handle](CVisualOb* into, PinOwnerMap* pins) {
      const ViewRect r = object.rects[VIEW_PANEL];
      auto* probe = new ProbeObject(object.name() + std::to_string(++made), &bench.log, 0, &object);
      probe->wanted = SIZE{40, 20};
      probe->SetRect(RECT{r.left, r.top, r.right, r.bottom});
      into->AddOwnedChild(probe);
      (*pins)[handle] = &pin_owner;
    };
  }
  std::vector<std::string> ChildNames() {
    std::vector<std::string> names;
    std::unique_ptr<it_visual_ob> it(view->NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
      names.push_back(static_cast<ProbeObject*>(it->CurrentItem())->name());
    return names;
  }
  ProbeObject* Child(size_t i) {
    std::unique_ptr<it_visual_ob> it(view->NewChildIterator());
    it->First();
    for (size_t k = 0; k < i; ++k) it->Next();
    return static_cast<ProbeObject*>(it->CurrentItem());
  }

  CaptureNotifier notifier;
  PanelBench bench;
  FakeContainer container{"container", &bench.log, &bench.document};
  FakeDesignObject a{"a", &bench.log, &bench.document};
  FakeDesignObject b{"b", &bench.log, &bench.document};
  FakeDesignObject c{"c", &bench.log, &bench.document};
  HasGuiPins pin_owner;
  CMyView* view = nullptr;
  int made = 0;
};

TEST_F(ViewNotifications, AnAddedObjectIsPlacedAndAnUnplacedOneLearnsItsMeasuredRect) {
  GivesVisual(a, 11);
  GivesVisual(b, 12);
  b.rects[VIEW_PANEL] = ViewRect{30, 40, 200, 200};
  container.Notify(kDocObChildAdded, &a);
  container.Notify(kDocObChildAdded, &b);
  EXPECT_EQ(bench.log, (std::vector<std::string>{"a:title visual", "container:link 1 of 1",
                                                 "b:title visual", "container:link 1 of 2"}));
  EXPECT_EQ(bench.view.PinOwners().size(), 2u);
  ASSERT_EQ(ChildNames(), (std::vector<std::string>{"a1", "b2"}));
  EXPECT_TRUE(Child(0)->IsVisible());
  EXPECT_EQ(Child(0)->GetRect(), (RECT{0, 0, 40, 20}));
  EXPECT_EQ(a.rects[VIEW_PANEL], (ViewRect{0, 0, 40, 20}));
  // A stored rect keeps its place (the size is the measured one) and is not written back.
  EXPECT_EQ(Child(1)->GetRect(), (RECT{30, 40, 70, 60}));
  EXPECT_EQ(b.rects[VIEW_PANEL], (ViewRect{30, 40, 200, 200}));

  // Only the observed container's additions build visuals.
  FakeContainer other{"other", &bench.log, &bench.document};
  view->OnNotify(&other, kDocObChildAdded, &c);
  EXPECT_EQ(ChildNames().size(), 2u);
}

TEST_F(ViewNotifications, RemovedObjectsLoseTheirVisualsAndReplacedOnesKeepTheirPlace) {
  for (FakeDesignObject* o : {&a, &b, &c}) {
    GivesVisual(*o, 1);
    container.Notify(kDocObChildAdded, o);
  }
  ASSERT_EQ(ChildNames(), (std::vector<std::string>{"a1", "b2", "c3"}));
  container.Notify(kDocObChildChanged, &b);
  EXPECT_EQ(ChildNames(), (std::vector<std::string>{"a1", "b4", "c3"}));
  EXPECT_TRUE(Child(1)->IsVisible());
  // The front-most one rebuilt stays where adding put it.
  container.Notify(kDocObChildChanged, &a);
  EXPECT_EQ(ChildNames(), (std::vector<std::string>{"b4", "c3", "a5"}));
  container.Notify(18, &c);
  EXPECT_EQ(ChildNames(), (std::vector<std::string>{"b4", "a5"}));
  container.Notify(18, &c);  // nothing of it left
  EXPECT_EQ(ChildNames().size(), 2u);
}

// A probe that counts being hidden and shown.
class ShowCounter : public ProbeObject {
 public:
  using ProbeObject::ProbeObject;
  void Show() override {
    ++shows;
    ProbeObject::Show();
  }
  void Hide() override {
    if (IsVisible()) ++hides;
    ProbeObject::Hide();
  }
  int shows = 0;
  int hides = 0;
};

TEST_F(ViewNotifications, ASkinChangeShowsEveryVisibleChildAgainAndRepaints) {
  auto* shown = new ShowCounter("shown", nullptr);
  auto* hidden = new ShowCounter("hidden", nullptr);
  view->AddOwnedChild(shown);
  view->AddOwnedChild(hidden);
  shown->SetRect(RECT{10, 10, 30, 30});
  shown->Show();
  bench.background->invalidated.clear();
  container.Notify(kDocObSkinChanged, nullptr);
  EXPECT_EQ(shown->hides, 1);
  EXPECT_EQ(shown->shows, 2);
  EXPECT_TRUE(shown->IsVisible());
  EXPECT_EQ(hidden->shows, 0);
  ASSERT_FALSE(bench.background->invalidated.empty());
  EXPECT_EQ(bench.background->invalidated.back(), view->GetRect());
}

TEST_F(ViewNotifications, ScrollPositionsGoToTheContainerForTheViewsKind) {
  POINT point{35, 70};
  view->OnNotify(nullptr, 13, &point);
  EXPECT_EQ(container.scroll[VIEW_PANEL], (ViewPoint{35, 70}));
  view->OnNotify(nullptr, 13, nullptr);  // no point: nothing
  EXPECT_EQ(container.scroll.size(), 1u);
}

// The container going first leaves the view without one; the view then asks it nothing.
TEST_F(ViewNotifications, AContainerThatGoesIsForgotten) {
  auto doomed = std::make_unique<FakeContainer>("doomed", nullptr, &bench.document);
  auto* orphan = new CMyView(doomed.get());
  view->AddOwnedChild(orphan);
  doomed.reset();
  EXPECT_EQ(orphan->GetContainer(), nullptr);
  POINT point{1, 2};
  orphan->OnNotify(nullptr, 13, &point);
  orphan->Show();
}

TEST_F(ViewNotifications, SnapGridOnlyWithTheApplicationsOption) {
  EXPECT_EQ(view->GetGridSize(), 1);
  bench.document.snap = true;
  EXPECT_EQ(view->GetGridSize(), 8);
}

TEST_F(ViewNotifications, AboutOnlyWithAnAboutTextAndItsCommandShowsTheBox) {
  auto entries = [this] {
    ContextMenuBuilder::Instance().Clear();
    view->AddContextMenuItems(&ContextMenuBuilder::Instance(), 5, 5);
    std::vector<std::string> about;
    for (const ContextMenuEntry& e : ContextMenuBuilder::Instance().Entries())
      if (e.text == u"About...")
        about.push_back(std::to_string(e.id) + "/" + std::to_string(e.group));
    return about;
  };
  EXPECT_TRUE(entries().empty());
  bench.document.about_text = u"Made by us";
  EXPECT_EQ(entries(), (std::vector<std::string>{"34923/200"}));
  ContextMenuBuilder::Instance().Clear();
  view->OnContextMenuCommand(CMyView::kAboutCommand, 0, 0);
  EXPECT_EQ(bench.document.about_boxes, 1);
  // Other ids climb to the parent as usual.
  view->OnContextMenuCommand(35400, 3, 4);
  EXPECT_EQ(bench.document.about_boxes, 1);
}

TEST_F(ViewNotifications, AClickedChildTakesTheFocusWhenItAcceptsItElseTheView) {
  auto* plain = new ProbeObject("plain", &bench.log);
  auto* focusable = new ProbeObject("focusable", &bench.log);
  focusable->SetFlags(VO_FOCUSABLE, true);
  view->AddOwnedChild(plain);
  view->AddOwnedChild(focusable);
  view->OnChildClicked(focusable, true);
  EXPECT_EQ(CVisualOb::s_keyboardFocus, focusable);
  view->OnChildClicked(plain, true);
  EXPECT_EQ(CVisualOb::s_keyboardFocus, view);
  view->OnChildClicked(focusable, false);
  EXPECT_EQ(CVisualOb::s_keyboardFocus, view);
}

// Showing lays the children out: an empty rect takes the wanted size; a user-sized width or
// height survives only with VO_KEEP_WIDTH / VO_KEEP_HEIGHT while it is at least the measured one.
TEST(ViewLayout, ChildrenTakeTheirMeasuredSizeUnlessAKeptOneIsLarger) {
  struct Case {
    const char* name;
    RECT rect;
    std::uint32_t flags;
    RECT laid_out;
  };
  const Case cases[] = {
      {"empty", {5, 6, 5, 6}, 0, {5, 6, 45, 26}},
      {"user sized, not kept", {5, 6, 105, 66}, 0, {5, 6, 45, 26}},
      {"kept and larger", {5, 6, 105, 66}, VO_KEEP_WIDTH | VO_KEEP_HEIGHT, {5, 6, 105, 66}},
      {"kept but smaller", {5, 6, 25, 16}, VO_KEEP_WIDTH | VO_KEEP_HEIGHT, {5, 6, 45, 26}},
      {"only the width kept", {5, 6, 105, 66}, VO_KEEP_WIDTH, {5, 6, 105, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeContainer container("container");
    CMyView view(&container);
    auto* child = new ProbeObject("child", nullptr);
    child->measure = [](int, int) { return SIZE{40, 20}; };
    child->SetFlags(c.flags, true);
    view.AddOwnedChild(child);
    child->SetRect(c.rect);
    view.LayoutChildren();
    EXPECT_EQ(child->GetRect(), c.laid_out);
    view.DeleteOwnedChildren();
  }
}

}  // namespace
}  // namespace my_view_test
}  // namespace wvtest
