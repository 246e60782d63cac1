// The plug-in's editor under Xvfb, driven as a host drives it: the host library's frame as the
// parent window, the editor on its own X11 connection, pictures of the screen probed for the
// panel, the bar at its parameter, and the misuse and teardown a host may inflict.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "panel/context_menu.h"
#include "panel/control_kit.h"
#include "panel/my_view.h"
#include "panel/panel_box.h"
#include "panel/scroll_decorator.h"
#include "panel/ui_lock.h"
#include "platform/gfx/system_tables.h"
#include "platform/system/idle_timer.h"
#include "platform/system/message_box.h"
#include "platform/window/input.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/test_bar.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace editor_x11_test {
namespace {

namespace vst = wv::vst2;
using namespace wvtest::panel_designs;
using wv::vsthost::EditorFrame;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

int Threads() {
  int count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

class EditorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    // The editor opens its own connection to $DISPLAY, as in a host.
    setenv("DISPLAY", server.Display().c_str(), 1);
    RegisterPluginTypes();
    RegisterTestBar();
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    Writer d;
    design = d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36})});
    std::string error;
    frame = EditorFrame::Open(server.Display().c_str(), 0, 0, 64, 64, &error);
    ASSERT_NE(frame, nullptr) << error;
    effect = Make();
    ASSERT_NE(effect, nullptr);
    a = effect->GetAEffect();
  }
  void TearDown() override {
    if (a != nullptr) Call(vst::effClose);
  }
  WvVst* Make() {
    bool failed = true;
    auto* made = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    return failed ? nullptr : made;
  }
  std::intptr_t Call(std::int32_t opcode, void* ptr = nullptr) {
    return a->dispatcher(a, opcode, 0, 0, ptr, 0.0f);
  }
  std::intptr_t Open() {
    return Call(vst::effEditOpen,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Window())));
  }
  std::vector<TestBar*> Bars() { return Find<TestBar>(&effect->Editor()->View()); }
  TestBar* BarTitled(const std::u16string& title) {
    for (TestBar* bar : Bars()) {
      auto* module = dynamic_cast<CUG*>(bar->GetOwner());
      if (module != nullptr && module->GetTitle() == title) return bar;
    }
    return nullptr;
  }
  // Closes the effect and makes a new one of `bytes`.
  void Remake(std::vector<std::uint8_t> bytes) {
    Call(vst::effClose);
    design = std::move(bytes);
    effect = Make();
    a = effect != nullptr ? effect->GetAEffect() : nullptr;
  }
  // A new effect of `bytes`, its editor open in the frame sized to the 530 x 330 panel.
  void OpenDesign(std::vector<std::uint8_t> bytes) {
    Remake(std::move(bytes));
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(frame->Resize(530, 330));
    ASSERT_EQ(Open(), 1);
    Call(vst::effEditIdle);
  }
  // Runs `f` as the GUI does: the instance's GUI lock, then the UI lock (the idle timer's thread
  // pumps the editor too).
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard gui(effect->App().GuiLock());
    wv::panel::UiLock ui;
    return f();
  }
  // Input through xdotool; false when it failed.
  bool Xdo(const std::vector<std::string>& args) { return server.XdoTool(args) == 0; }
  std::string FrameId() const { return std::to_string(frame->Window()); }
  // Idle calls until `done` answers true (the events of an xdotool run are on their way to the
  // editor's connection); false after two seconds.
  template <typename F>
  bool IdleUntil(F&& done) {
    for (int i = 0; i < 200; ++i) {
      Call(vst::effEditIdle);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  wvtest::Xvfb server;
  std::unique_ptr<EditorFrame> frame;
  std::vector<std::uint8_t> design;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

// The panel of the editor's first look: its skin's background image (one colour, 200 x 100,
// drawn once at the panel's corner), the bar, and a group box captioned "Group" whose lines the
// skin's "lines" image draws. The skin has a name of its own: skins are shared by the process.
constexpr std::uint32_t kBackground = 0x00206080;  // red 0x20, green 0x60, blue 0x80
constexpr std::uint32_t kLines = 0x00303030;
std::vector<std::uint8_t> SkinnedDesign() {
  wvtools::SkinImageRecord background;
  background.name = u"background";
  background.width = 200;
  background.height = 100;
  background.pixels.assign(200 * 100, kBackground);
  wvtools::SkinImageRecord lines;
  lines.name = u"lines";
  lines.width = 13;
  lines.height = 13;
  lines.pixels.assign(13 * 13, kLines);
  lines.segment_count = 3;
  lines.frame_width = 11;
  lines.frame_height = 11;
  wvtools::DocumentHeaderRecord header = Writer::Header();
  header.skins.push_back({.name = u"x11 editor", .images = {background, lines}, .styles = {}});
  Writer d(header);
  return d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36}),
                   d.Panel(u"Panel Group2", u"Box", {{0, u"Group"}}, {250, 120, 500, 300})},
                  u"x11 editor");
}

TEST_F(EditorX11Test, OpensOneChildShowingThePanelAndTheBarFollowsTheHostByTimerIdleAlone) {
  Remake(SkinnedDesign());
  ASSERT_NE(effect, nullptr);
  vst::ERect* rect = nullptr;
  ASSERT_EQ(Call(vst::effEditGetRect, &rect), 1) << "asked before the editor opens";
  ASSERT_NE(rect, nullptr);
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  EXPECT_EQ(width, 530);
  EXPECT_EQ(height, 330);
  ASSERT_TRUE(frame->Resize(width, height));
  ASSERT_EQ(Open(), 1);
  const std::vector<std::uint64_t> children = frame->Children();
  ASSERT_EQ(children.size(), 1u);
  int w = 0;
  int h = 0;
  ASSERT_TRUE(frame->WindowSize(children[0], &w, &h));
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);

  Call(vst::effEditIdle);
  ASSERT_EQ(Bars().size(), 1u);
  TestBar* bar = Bars()[0];
  const wv::gfx::RECT on_screen = bar->GetRectInWindow();
  const int y = (on_screen.top + on_screen.bottom) / 2;
  const int quarter = on_screen.left + on_screen.Width() / 4;
  const int three_quarters = on_screen.left + on_screen.Width() * 3 / 4;
  wv::gfx::Surface shot = frame->Grab();
  wvtest::WriteSurfacePngIn(shot, "shell", "editor_x11");
  EXPECT_EQ(wvtest::ColorAt(shot, quarter, y), TestBar::kColour) << "the bar at its value 0.5";
  EXPECT_NE(wvtest::ColorAt(shot, three_quarters, y), TestBar::kColour);
  // The background image at the panel's corner, the window colour beyond it.
  const std::vector<CMyView*> views = Find<CMyView>(&effect->Editor()->View());
  ASSERT_EQ(views.size(), 1u);
  const wv::gfx::RECT panel = views[0]->GetRectInWindow();
  const wv::gfx::COLORREF background = wv::gfx::RGB(0x20, 0x60, 0x80);
  EXPECT_EQ(wvtest::ColorAt(shot, panel.left + 10, panel.top + 60), background);
  EXPECT_EQ(wvtest::ColorAt(shot, panel.left + 190, panel.top + 90), background);
  EXPECT_NE(wvtest::ColorAt(shot, panel.left + 300, panel.top + 60), background);
  // The group box: its left line in the skin's colour, its caption's ink above its top line.
  const std::vector<CPanelBoxWnd*> boxes = Find<CPanelBoxWnd>(&effect->Editor()->View());
  ASSERT_EQ(boxes.size(), 1u);
  const wv::gfx::RECT box = boxes[0]->GetRectInWindow();
  EXPECT_GT(wvtest::CountColor(shot, {box.left, box.top + 40, box.left + 12, box.bottom - 40},
                               wv::gfx::RGB(0x30, 0x30, 0x30)),
            box.Height() - 80)
      << "the left line";
  const wv::gfx::COLORREF window = wvtest::ColorAt(shot, box.left + 100, box.top + 90);
  const wv::gfx::RECT caption{box.left + 4, box.top, box.left + 80, box.top + 12};
  EXPECT_GT(wvtest::CountUnlike(shot, caption, window) -
                wvtest::CountColor(shot, caption, wv::gfx::RGB(0x30, 0x30, 0x30)),
            15)
      << "the caption's letters";

  // The host moves the parameter and never calls effEditIdle: the timer's passes repaint.
  {
    std::lock_guard gui(effect->App().GuiLock());  // the change acts at once, not queued
    a->setParameter(a, 0, 1.0f);
  }
  for (int i = 0; i < 4; ++i) {
    wv::RunIdleTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  shot = frame->Grab();
  wvtest::WriteSurfacePngIn(shot, "shell", "editor_x11_moved");
  EXPECT_EQ(wvtest::ColorAt(shot, three_quarters, y), TestBar::kColour);

  Call(vst::effEditClose);
  EXPECT_TRUE(frame->Children().empty());
}

// The wheel scrolls the panel 120 px a notch (button 5, towards the user, down) and stops at the
// end; the picture follows and the vertical bar's thumb moves.
TEST_F(EditorX11Test, XdotoolWheelScrollsTheLargerPanelAndStopsAtItsEnd) {
  if (const std::string missing = wvtest::Xvfb::MissingXdoTool(); !missing.empty())
    GTEST_SKIP() << missing;
  Writer d;
  ASSERT_NO_FATAL_FAILURE(OpenDesign(d.Design(LargerThanTheWindow(d))));
  const std::vector<ScrollDecorator*> scrolls = Find<ScrollDecorator>(&effect->Editor()->View());
  ASSERT_EQ(scrolls.size(), 1u);
  ScrollDecorator* scroll = scrolls[0];
  auto position = [&] { return Locked([&] { return scroll->GetScrollOffset(); }); };
  const wv::gfx::POINT stop = Locked([&] { return scroll->GetScrollStop(); });
  ASSERT_TRUE(Locked([&] { return scroll->HasVerticalBar() && scroll->HasHorizontalBar(); }));
  ASSERT_GT(stop.y, 3 * 120) << "four notches reach the end, three do not";
  ASSERT_LT(stop.y, 4 * 120);
  TestBar* near = BarTitled(u"Near");
  TestBar* far = BarTitled(u"Far");
  ASSERT_NE(near, nullptr);
  ASSERT_NE(far, nullptr);
  const wv::gfx::RECT near_at = Locked([&] { return near->GetRectInWindow(); });
  const wv::gfx::RECT far_at = Locked([&] { return far->GetRectInWindow(); });
  const int x = near_at.left + near_at.Width() / 4;
  const int near_y = (near_at.top + near_at.bottom) / 2;
  const int far_y = (far_at.top + far_at.bottom) / 2;
  // The vertical bar's strip, above the horizontal bar.
  const int bar = wv::gfx::GetSystemMetrics(wv::gfx::SM_CXVSCROLL);
  const wv::gfx::RECT strip{530 - bar, 0, 530, 330 - bar};
  const wv::gfx::Surface before = frame->Grab();
  wvtest::WriteSurfacePngIn(before, "shell", "editor_x11_wheel_top");
  EXPECT_EQ(wvtest::ColorAt(before, x, near_y), TestBar::kColour);
  EXPECT_GT(wvtest::CountUnlike(before, strip, wvtest::ColorAt(before, 265, 300)), strip.Height())
      << "the vertical bar shows";

  ASSERT_TRUE(Xdo({"mousemove", "--window", FrameId(), "265", "150"}));
  ASSERT_TRUE(Xdo({"click", "5"}));
  ASSERT_TRUE(IdleUntil([&] { return position().y != 0; }));
  EXPECT_EQ(position(), (wv::gfx::POINT{0, 120}));
  const wv::gfx::Surface one = frame->Grab();
  EXPECT_EQ(wvtest::ColorAt(one, x, near_y - 120), TestBar::kColour) << "moved up 120 px";
  EXPECT_NE(wvtest::ColorAt(one, x, near_y), TestBar::kColour);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Xdo({"click", "5"}));
  ASSERT_TRUE(IdleUntil([&] { return position().y == stop.y; })) << "at " << position().y;
  const wv::gfx::Surface end = frame->Grab();
  wvtest::WriteSurfacePngIn(end, "shell", "editor_x11_wheel_end");
  EXPECT_EQ(wvtest::ColorAt(end, x, far_y - stop.y), TestBar::kColour) << "the far bar in view";
  int thumb_moved = 0;
  for (int y = strip.top; y < strip.bottom; ++y)
    for (int xx = strip.left; xx < strip.right; ++xx)
      thumb_moved += before.Row(y)[xx] != end.Row(y)[xx];
  EXPECT_GT(thumb_moved, strip.Width()) << "the thumb moved down";

  // One more notch towards the user stays at the end; one away scrolls back 120 px.
  ASSERT_TRUE(Xdo({"click", "5"}));
  ASSERT_TRUE(Xdo({"click", "4"}));
  ASSERT_TRUE(IdleUntil([&] { return position().y != stop.y; }));
  EXPECT_EQ(position(), (wv::gfx::POINT{0, stop.y - 120}));
}

// "Test Menu Bar": a bar whose panel object offers one menu entry, "Reset", and records where
// the menu was asked for and each choice of the entry (the point in its own coordinates). It
// holds the mouse capture while the left button is down on it, as a control being dragged.
class MenuBar : public TestBar {
 public:
  static constexpr int kReset = 7;
  bool WantsMouseClicks() override { return true; }
  void OnLButtonDown(unsigned flags, int x, int y) override {
    SetMouseCapture();
    TestBar::OnLButtonDown(flags, x, y);
  }
  void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) override {
    builder->AddItem(this, kReset, u"Reset", 0);
    asked = wv::gfx::POINT{x, y};
    TestBar::AddContextMenuItems(builder, x, y);
  }
  void OnContextMenuCommand(int id, int x, int y) override {
    if (id == kReset) chosen.push_back(wv::gfx::POINT{x, y});
  }
  wv::gfx::POINT asked;
  std::vector<wv::gfx::POINT> chosen;
};

void RegisterMenuBar() {
  static const kit::ControlType kMenuBar{
      .id = u"Test Menu Bar",
      .display_text = u"Test/Test Menu Bar",
      .flags = CF_PANEL_VIEW,
  };
  static const bool done = kit::RegisterControl(
      GetModuleDatabase(),
      {&kMenuBar, [](Module_Info*) -> CVisualOb* { return new MenuBar(); }, false});
  (void)done;
}

// A right click on the scrolled panel opens our menu as an override-redirect window on the
// server at the click; the host's idle calls return while it is open (the menu runs no loop of
// its own). Escape closes it, choosing nothing and changing nothing; a left click on the entry
// reaches the object under the right click at the point clicked, the scroll included; a menu
// still open when the editor closes goes with it.
TEST_F(EditorX11Test, XdotoolRightClickOpensAMenuWindowThatEscapeCloses) {
  if (const std::string missing = wvtest::Xvfb::MissingXdoTool(); !missing.empty())
    GTEST_SKIP() << missing;
  RegisterMenuBar();
  const wvtest::HostWindow server_windows(server.Display(), {1020, 760, 1021, 761});
  ASSERT_TRUE(server_windows.Valid());
  Writer d;
  // Below the window's bottom edge until the panel scrolls one notch (to the end, where its
  // bottom meets the window's).
  ASSERT_NO_FATAL_FAILURE(
      OpenDesign(d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36}),
                           d.Panel(u"Test Menu Bar", u"Menu", {}, {200, 390, 300, 406})})));
  const std::vector<MenuBar*> menu_bars = Find<MenuBar>(&effect->Editor()->View());
  ASSERT_EQ(menu_bars.size(), 1u);
  MenuBar* target = menu_bars[0];
  ASSERT_TRUE(Xdo({"mousemove", "--window", FrameId(), "265", "150"}));
  ASSERT_TRUE(Xdo({"click", "5"}));
  wv::gfx::RECT target_at;
  ASSERT_TRUE(IdleUntil([&] {
    target_at = Locked([&] { return target->GetRectInWindow(); });
    return target_at.bottom <= 330;
  }));
  const wv::gfx::POINT click{target_at.left + 30, target_at.top + 5};
  const std::string click_x = std::to_string(click.x);
  const std::string click_y = std::to_string(click.y);
  ASSERT_TRUE(server_windows.Popups().empty());

  // No menu while the bar holds the capture (the left button down on it).
  ASSERT_TRUE(Xdo({"mousemove", "--window", FrameId(), click_x, click_y}));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return Locked([] { return CVisualOb::GetMouseCapture(); }); }));
  ASSERT_TRUE(Xdo({"click", "3"}));
  for (int i = 0; i < 5; ++i) {
    Call(vst::effEditIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(server_windows.Popups().empty()) << "no menu during a capture";
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return !Locked([] { return CVisualOb::GetMouseCapture(); }); }));

  Call(vst::effEditIdle);
  const wv::gfx::Surface before = frame->Grab();
  const float level = Locked([&] { return Bars()[0]->Level(); });
  auto right_click = [&] {
    return Xdo({"mousemove", "--window", FrameId(), click_x, click_y}) && Xdo({"click", "3"}) &&
           IdleUntil([&] { return server_windows.Popups().size() == 1; });
  };

  ASSERT_TRUE(right_click());
  const wvtest::HostWindow::Attributes menu = server_windows.Popups()[0];
  EXPECT_EQ(menu.rect.left, click.x) << "at the click (the frame is at the screen's origin)";
  EXPECT_EQ(menu.rect.top, click.y);
  EXPECT_EQ(Locked([&] { return target->asked; }), (wv::gfx::POINT{30, 5}));
  const wv::gfx::Surface picture = server_windows.RootImage(menu.rect);
  wvtest::WriteSurfacePngIn(picture, "shell", "editor_x11_menu");
  EXPECT_GT(wvtest::CountUnlike(picture, wvtest::ColorAt(picture, menu.rect.Width() / 2, 4)), 20)
      << "the entry's text";
  for (int i = 0; i < 3; ++i) Call(vst::effEditIdle);
  EXPECT_EQ(server_windows.Popups().size(), 1u) << "open across idle calls";

  ASSERT_TRUE(Xdo({"key", "Escape"}));
  ASSERT_TRUE(IdleUntil([&] { return server_windows.Popups().empty(); }));
  Call(vst::effEditIdle);
  const wv::gfx::Surface after = frame->Grab();
  int changed = 0;
  for (int y = 0; y < 330; ++y)
    for (int x = 0; x < 530; ++x) changed += before.Row(y)[x] != after.Row(y)[x];
  EXPECT_EQ(changed, 0) << "the panel is as it was";
  EXPECT_TRUE(Locked([&] { return target->chosen.empty(); })) << "Escape chooses nothing";
  EXPECT_EQ(Locked([&] { return Bars()[0]->Level(); }), level);
  EXPECT_EQ(frame->Children().size(), 1u);

  // Open again and choose the entry.
  ASSERT_TRUE(right_click());
  const wv::gfx::RECT entry = server_windows.Popups()[0].rect;
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(entry.left + entry.Width() / 2),
                   std::to_string((entry.top + entry.bottom) / 2)}));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return Locked([&] { return !target->chosen.empty(); }); }));
  EXPECT_TRUE(server_windows.Popups().empty());
  EXPECT_EQ(Locked([&] { return target->chosen; }),
            (std::vector<wv::gfx::POINT>{wv::gfx::POINT{30, 5}}));

  // Open again; the editor closes under it.
  ASSERT_TRUE(right_click());
  Call(vst::effEditClose);
  EXPECT_TRUE(server_windows.Popups().empty());
  EXPECT_TRUE(frame->Children().empty());
}

// xdotool's space bar over the panel, the bar clicked so that it holds the focus and the host
// giving the editor's window the keyboard itself (the click on the bar, which types nothing, left
// it with the host): the bar does not use the space, so it goes on to the host's window as if that
// window had the keyboard, press and release, and the engine the host left suspended stays so. A
// letter is the bar's: it reaches the bar and not the host.
TEST_F(EditorX11Test, XdotoolSpaceBarGoesOnToTheHostsWindow) {
  if (const std::string missing = wvtest::Xvfb::MissingXdoTool(); !missing.empty())
    GTEST_SKIP() << missing;
  RegisterKeyBar();
  Writer d;
  ASSERT_NO_FATAL_FAILURE(
      OpenDesign(d.Design({d.Panel(u"Test Key Bar", u"Keys", {}, {20, 20, 220, 36})})));
  const std::vector<KeyBar*> bars = Find<KeyBar>(&effect->Editor()->View());
  ASSERT_EQ(bars.size(), 1u);
  KeyBar* bar = bars[0];
  const wv::gfx::RECT at = Locked([&] {
    CVisualOb::s_lastClickTime = wv::win::timeGetTime() - 10000;  // no double click
    return bar->GetRectInWindow();
  });
  ASSERT_TRUE(Xdo({"mousemove", "--window", FrameId(), std::to_string(at.left + 5),
                   std::to_string(at.top + 5)}));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(IdleUntil([&] { return Locked([&] { return CVisualOb::s_keyboardFocus == bar; }); }));
  ASSERT_FALSE(effect->App().IsEngineRunning());
  ASSERT_EQ(frame->Children().size(), 1u);
  wvtest::KeysHeard host_keys(server.Display(), frame->Window());
  ASSERT_TRUE(host_keys.Valid());
  ASSERT_TRUE(frame->TakeFocus(frame->Children()[0]));
  Call(vst::effEditIdle);  // the editor hears that it has the keyboard (and selects the keys)

  ASSERT_TRUE(Xdo({"key", "space"}));
  EXPECT_TRUE(IdleUntil([&] { return host_keys.Releases("space") == 1; }));
  EXPECT_EQ(host_keys.Presses("space"), 1);
  EXPECT_FALSE(effect->App().IsEngineRunning());
  ASSERT_TRUE(Xdo({"key", "a"}));
  EXPECT_TRUE(IdleUntil([&] { return Locked([&] { return bar->chars == u" a"; }); }));
  EXPECT_EQ(host_keys.Presses("a"), 0);
  EXPECT_EQ(frame->FocusWindow(), frame->Children()[0]) << "the editor keeps the keyboard";
}

TEST_F(EditorX11Test, MisuseAndTeardownAreHarmless) {
  // Close twice, idle after close.
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditClose);
  Call(vst::effEditClose);
  Call(vst::effEditIdle);
  EXPECT_TRUE(frame->Children().empty());
  // Open while open: one child.
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditIdle);
  EXPECT_EQ(frame->Children().size(), 1u);
  // The host's window destroyed first: idle and close meet a window that is gone.
  frame->Destroy();
  Call(vst::effEditIdle);
  wv::RunIdleTick();
  Call(vst::effEditClose);
  EXPECT_EQ(wvtest::HostWindow::HostErrors(), 0);
  // The effect destroyed with its editor open.
  std::string error;
  frame = EditorFrame::Open(server.Display().c_str(), 0, 0, 530, 330, &error);
  ASSERT_NE(frame, nullptr) << error;
  ASSERT_EQ(Open(), 1);
  Call(vst::effClose);
  a = nullptr;
  EXPECT_TRUE(frame->Children().empty()) << "nothing of X11 outlives the effect";
}

TEST_F(EditorX11Test, FiftyOpenCloseCyclesLeaveNoWindowsThreadsOrDescriptors) {
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditClose);
  const int descriptors = wvtest::OpenFileDescriptors();
  const int threads = Threads();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Open(), 1);
    Call(vst::effEditIdle);
    Call(vst::effEditClose);
  }
  EXPECT_TRUE(frame->Children().empty());
  EXPECT_EQ(wvtest::OpenFileDescriptors(), descriptors);
  EXPECT_EQ(Threads(), threads);
}

TEST_F(EditorX11Test, MessagesShowInTheOpenEditorAndAnswerAtOnce) {
  ASSERT_TRUE(frame->Resize(530, 330));
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditIdle);
  const wv::gfx::Surface before = frame->Grab();
  // A second after any earlier test said it: a text said within the last second is held back.
  wv::ForgetSaidMessages();
  EXPECT_EQ(wv::ShowMessage(u"Save Disabled by plugin"), wv::kIdOk);
  Call(vst::effEditIdle);
  const wv::gfx::Surface after = frame->Grab();
  wvtest::WriteSurfacePngIn(after, "shell", "editor_x11_message");
  int changed = 0;
  for (int y = 150; y < 180; ++y)
    for (int x = 200; x < 330; ++x) changed += before.Row(y)[x] != after.Row(y)[x];
  EXPECT_GT(changed, 100) << "the message box shows at the centre";
  Call(vst::effEditClose);
  EXPECT_TRUE(frame->Children().empty());
}

}  // namespace
}  // namespace editor_x11_test
