// Owner-drawn hosts (panel/owner_drawn.h) and the self-drawn bases (controls/self_drawing.h) on the
// panel bench: sizes, input, repaints, the black background, the context menu, the stored
// rectangle by file version.
#include "document/owner_drawn.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/register_controls.h"
#include "controls/self_drawing.h"
#include "document/container.h"
#include "document/file_version.h"
#include "panel/design_views.h"
#include "panel/owner_drawn.h"
#include "platform/archive/archive.h"
#include "platform/archive/archive_error.h"
#include "platform/archive/class_record.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tools/design_writer/design_writer.h"

namespace wvtest {
namespace owner_drawn_test {
namespace {

using wv::gfx::POINT;
using wv::gfx::RECT;
using wv::gfx::SIZE;
namespace win = wv::win;

std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// A design object that draws its own panel object and logs what reaches its drawer part.
class LoggingDrawer : public FakeDesignObject, public hasOwnerDrawn {
 public:
  LoggingDrawer(bool window, std::vector<std::string>* log, FakePanelDocument* document)
      : FakeDesignObject("drawer", log, document), hasOwnerDrawn(this, window) {}

  void OnLButtonDown(CVisualOb*, unsigned, int x, int y) override { Log("down " + At(x, y)); }
  void OnLButtonUp(CVisualOb*, unsigned, int x, int y) override { Log("up " + At(x, y)); }
  void OnMouseMove(CVisualOb*, unsigned flags, int x, int y) override {
    Log("move " + At(x, y) + " flags " + std::to_string(flags));
  }
  void OnKeyDown(CVisualOb*, unsigned key, unsigned, unsigned) override {
    Log("key " + std::to_string(key));
  }
  void Paint(CVisualOb*, wv::gfx::DeviceContext& dc) override {
    ++paints;
    if (fill) dc.FillRect(RECT{0, 0, 4, 4}, wv::gfx::Brush(0x0000FF));
  }
  void AddContextMenuItems(CVisualOb* visual, ContextMenuBuilder* builder, int x, int y) override {
    Log("menu items at " + At(x, y));
    builder->AddItemWithId(visual, 35058, u"Own", 100);
  }
  void OnPanelCreated(CVisualOb* visual) override {
    created = visual;
    Log("created");
  }
  void GetPanelSize(SIZE* size) override {
    if (panel_size) {
      *size = *panel_size;
    } else {
      hasOwnerDrawn::GetPanelSize(size);
    }
  }

  std::optional<SIZE> panel_size;
  CVisualOb* created = nullptr;
  int paints = 0;
  bool fill = false;
};

class Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPanelDesignViews();
    bench.Open();
    bench.log.clear();
  }
  // The drawer's panel object on the background at `rect`, shown.
  CVisualOb* Make(LoggingDrawer& drawer, const RECT& rect) {
    CVisualOb* object = drawer.CreatePanelGui(bench.background, VIEW_PANEL);
    EXPECT_EQ(object, drawer.created);
    object->SetRect(rect);
    object->Show();
    bench.Pump();
    return object;
  }

  PanelBench bench;
};

TEST_F(Hosts, BothFormsCarryTheirFlagsAndMeasureAsTheDrawerAsks) {
  for (bool window : {true, false}) {
    SCOPED_TRACE(window);
    LoggingDrawer drawer(window, &bench.log, &bench.document);
    bench.background->SetFlags(VO_KEEP_WIDTH, true);
    CVisualOb* object = drawer.CreatePanelGui(bench.background, VIEW_PANEL);
    bench.background->SetFlags(VO_KEEP_WIDTH, false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(window, dynamic_cast<CMyOwnerDrawn*>(object) != nullptr);
    EXPECT_EQ(!window, dynamic_cast<CMyOwnerDrawn2*>(object) != nullptr);
    EXPECT_TRUE(object->TestFlags(VO_FLEX_WIDTH) && object->TestFlags(VO_FLEX_HEIGHT));
    EXPECT_TRUE(object->TestFlags(VO_MENU_TO_PARENT | VO_INVALIDATE_ON_MOVE | VO_OWNED));
    EXPECT_TRUE(object->TestFlags(VO_KEEP_WIDTH) && object->TestFlags(VO_KEEP_HEIGHT));
    EXPECT_EQ(object->GetParent(), bench.background);
    EXPECT_EQ(object->GetOwner(), &drawer);
    EXPECT_TRUE(drawer.IsAttached(object));
    // Without a size of its own: 100 x 100 when there is room, never below 1 x 1.
    EXPECT_EQ(object->Measure(500, 500), (SIZE{100, 100}));
    EXPECT_EQ(object->Measure(60, 30), (SIZE{60, 30}));
    EXPECT_EQ(object->Measure(0, -5), (SIZE{1, 1}));
    drawer.panel_size = SIZE{128, 50};
    EXPECT_EQ(object->Measure(500, 500), (SIZE{128, 50}));
    bench.background->DeleteChild(object);
    EXPECT_TRUE(drawer.Observers().empty());
  }
  // A parent without the keep-size bits makes an object without them.
  LoggingDrawer drawer(true, &bench.log, &bench.document);
  CVisualOb* object = drawer.CreatePanelGui(bench.background, VIEW_PANEL);
  EXPECT_FALSE(object->TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT));
}

// The window's class background is black; the drawer paints straight into the window; moves
// reach the drawer with no button held; code 28 repaints only while the window exists; a module
// that goes takes its panel object with it.
TEST_F(Hosts, TheWindowPaintsBlackThenTheDrawerAndPassesInputOn) {
  auto drawer = std::make_unique<LoggingDrawer>(true, &bench.log, &bench.document);
  drawer->fill = true;
  auto* object = static_cast<CMyOwnerDrawn*>(Make(*drawer, RECT{20, 30, 120, 130}));
  ASSERT_TRUE(object->IsWindow());
  EXPECT_EQ(object->GetRectInParent(), (RECT{20, 30, 120, 130}));
  const int painted = drawer->paints;
  EXPECT_GE(painted, 1);
  wv::gfx::Surface shot = bench.Snapshot();
  EXPECT_EQ(ColorAt(shot, 20, 30), 0x0000FFu);
  EXPECT_EQ(ColorAt(shot, 25, 35), 0u);
  EXPECT_EQ(ColorAt(shot, 119, 129), 0u);
  EXPECT_NE(ColorAt(shot, 121, 131), 0u);

  bench.log.clear();
  bench.screen.MoveTo(bench.At(30, 40));
  bench.screen.Press(win::MouseButton::kLeft, bench.At(31, 41));
  bench.screen.MoveTo(bench.At(33, 44));
  bench.screen.Release(win::MouseButton::kLeft, bench.At(33, 44));
  bench.Pump();
  EXPECT_EQ(bench.log, (std::vector<std::string>{"drawer:move 10,10 flags 0", "drawer:down 11,11",
                                                 "drawer:move 13,14 flags 1", "drawer:up 13,14",
                                                 "background:released"}));

  drawer->Notify(28, nullptr);
  bench.Pump();
  EXPECT_EQ(drawer->paints, painted + 1);
  object->Hide();
  EXPECT_FALSE(object->IsWindow());
  drawer->Notify(28, nullptr);
  bench.Pump();
  EXPECT_EQ(drawer->paints, painted + 1);

  drawer.reset();  // code 8: the panel object leaves with its module
  bench.Pump();
  EXPECT_TRUE(bench.background->children.empty());
}

// A key on a focused painted host reaches the drawer once, then the key listener.
TEST_F(Hosts, AKeyOnAFocusedPaintedHostReachesTheDrawerOnceThenTheListener) {
  LoggingDrawer drawer(false, &bench.log, &bench.document);
  CVisualOb* object = Make(drawer, RECT{20, 30, 120, 130});
  ProbeObject* listener = bench.AddProbe("listener", RECT{200, 10, 220, 30});
  CVisualOb::s_keyboardListener = listener;
  bench.screen.Click(win::MouseButton::kLeft, bench.At(30, 40));  // the top-level takes the keys
  object->TakeFocus();
  bench.Pump();
  EXPECT_EQ(CVisualOb::s_keyboardFocus, object);
  bench.log.clear();
  bench.screen.Key('Q');
  bench.Pump();
  EXPECT_EQ(bench.log, (std::vector<std::string>{"drawer:key 81", "listener:key 81"}));
  CVisualOb::s_keyboardListener = nullptr;
}

// A right click on the host: the drawer's entries, then the enclosing object's; an own id below
// 35300 comes back as the module's menu command.
TEST_F(Hosts, ARightClickShowsTheDrawersEntriesThenTheEnclosingOnes) {
  LoggingDrawer drawer(true, &bench.log, &bench.document);
  Make(drawer, RECT{20, 30, 120, 130});
  bench.background->menu_items = [this](ContextMenuBuilder* b, int, int) {
    b->AddItem(bench.background, 5, u"Enclosing", 100);
  };
  bench.log.clear();
  bench.screen.Click(win::MouseButton::kRight, bench.At(25, 37));
  bench.Pump();
  EXPECT_EQ(bench.log, (std::vector<std::string>{"drawer:menu items at 5,7",
                                                 "background:menu items at 25,37"}));
  const std::vector<ContextMenuEntry> entries = ContextMenuBuilder::Instance().Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, u"Own");
  EXPECT_EQ(entries[1].text, u"Enclosing");
  win::EndMenu();
  bench.log.clear();
  bench.view.PostCommand(35058);
  bench.Pump();
  EXPECT_EQ(bench.log, (std::vector<std::string>{"drawer:menu 35058 view 128"}));
}

// --- The bases

class Bases : public Hosts {};

// What a module overriding nothing shows: an unpainted (black) 100 x 100 window; its refresh is
// code 28; Ctl_SelfDrawing2's panel rectangle tells code 35 only on a change.
TEST_F(Bases, AModuleOverridingNothingShowsAnUnpaintedWindow) {
  Ctl_SelfDrawing module;
  module.CreatePanelGui(bench.background, nullptr);
  ASSERT_EQ(bench.background->children.size(), 1u);
  CVisualOb* object = bench.background->children.front();
  ASSERT_NE(dynamic_cast<CMyOwnerDrawn*>(object), nullptr);
  const SIZE size = object->Measure(300, 300);
  EXPECT_EQ(size, (SIZE{100, 100}));
  object->SetRect(RECT{10, 10, 10 + size.cx, 10 + size.cy});
  object->Show();
  bench.Pump();
  const wv::gfx::Surface shot = bench.Snapshot();
  EXPECT_EQ(ColorAt(shot, 10, 10), 0u);
  EXPECT_EQ(ColorAt(shot, 109, 109), 0u);
  EXPECT_NE(ColorAt(shot, 110, 110), 0u);

  struct Watcher : Notifiable {
    void OnNotify(Notifier*, int code, void* data) override {
      codes.push_back(code);
      datas.push_back(reinterpret_cast<std::intptr_t>(data));
    }
    std::vector<int> codes;
    std::vector<std::intptr_t> datas;
  } watcher;
  module.CDocOb::Attach(&watcher);
  module.Refresh();
  EXPECT_EQ(watcher.codes, std::vector<int>{28});
  module.CDocOb::Detach(&watcher);

  Ctl_SelfDrawing2 second;
  second.CDocOb::Attach(&watcher);
  watcher.codes.clear();
  watcher.datas.clear();
  second.SetRect(VIEW_PANEL, {1, 2, 30, 40});
  second.SetRect(VIEW_PANEL, {1, 2, 30, 40});
  EXPECT_EQ(watcher.codes, std::vector<int>{35});
  EXPECT_EQ(watcher.datas, std::vector<std::intptr_t>{128});
  EXPECT_EQ(second.GetRect(VIEW_PANEL), (ViewRect{1, 2, 30, 40}));
  second.CDocOb::Detach(&watcher);
}

// Ctl_SelfDrawing holds its rectangle from version 111000 on; Ctl_SelfDrawing2 always; a short
// rectangle is the archive's error.
TEST(SelfDrawingStoredForms, TheRectangleByFileVersion) {
  wv::ClassRegistry classes;
  RegisterDesignTreeClasses(classes);
  RegisterControlsFolderClasses(classes);
  struct Case {
    const char* name;
    int version;
    ViewRect expected;
  };
  const Case cases[] = {
      {"Ctl_SelfDrawing", 110999, {}},
      {"Ctl_SelfDrawing", 111000, {3, 4, 103, 54}},
      {"Ctl_SelfDrawing2", 95271, {3, 4, 103, 54}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.version));
    auto write = [&] {
      wvtools::DesignWriter w;
      wvtools::ModuleFields fields;
      fields.title = u"Self";
      const std::int32_t rect[4] = {3, 4, 103, 54};
      std::copy(std::begin(rect), std::end(rect), fields.panel_rect);
      auto doc_ob = [&] { wvtools::WriteDocObPart(w, c.version, nullptr, 4); };
      wvtools::WriteModule(w, c.version, doc_ob, {}, fields, c.name);
      return w.TakeBytes();
    };
    FileVersionScope scope(c.version);
    const auto bytes = write();
    wv::Archive archive(bytes, classes);
    CUG* module = archive.ReadObjectOf<CUG>();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetRuntimeClass().name, std::string(c.name));
    EXPECT_EQ(module->GetTitle(), u"Self");
    EXPECT_EQ(module->GetRect(VIEW_PANEL), c.expected);
    EXPECT_EQ(archive.Remaining(), 0u);
    if (c.expected == ViewRect{}) continue;
    auto cut = write();
    cut.resize(cut.size() - 2);
    wv::Archive short_archive(cut, classes);
    EXPECT_THROW(short_archive.ReadObjectOf<CUG>(), wv::ArchiveError);
  }
}

}  // namespace
}  // namespace owner_drawn_test
}  // namespace wvtest
