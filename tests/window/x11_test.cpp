// The X11 backend under Xvfb: our window inside a host-like window, its pixels against the
// headless backend's, real input through xdotool, menus as override-redirect windows, the host
// closing first, and open/close cycles that leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/system_tables.h"
#include "platform/text/codepage.h"
#include "platform/window/controls.h"
#include "platform/window/menu.h"
#include "platform/window/native_child.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/xvfb.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace x11_test {
namespace {

using wv::gfx::RECT;
using wv::win::POINT;
using namespace wv::win;

// Draws a little of everything the panels draw: a fill, lines, a polygon and text.
class Painter : public Window {
 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override {
    const RECT client = GetClientRect();
    dc.FillRect(client, wv::gfx::Brush(0xE0F0FF));
    dc.SelectObject(wv::gfx::Pen(1, 0x204080));
    dc.MoveTo(0, 0);
    dc.LineTo(client.right, client.bottom);
    const POINT triangle[3] = {{40, 10}, {70, 10}, {55, 30}};
    dc.SelectObject(wv::gfx::Brush(0x009B00));
    dc.Polygon(triangle);
    dc.SelectObject(MenuLikeFont());
    dc.SetBkMode(wv::gfx::TRANSPARENT);
    dc.TextOut(8, 40, u"Cutoff 440 Hz");
  }
  static wv::gfx::Font MenuLikeFont() {
    wv::gfx::FontDescription description;
    description.height = -13;
    return wv::gfx::Font(description);
  }
};

// The same scene on either backend: a painter filling the top-level, a red child, and a
// scrolling child with both bars over it.
struct Scene {
  explicit Scene(TopLevel& top) {
    painter.Create(top, WS_VISIBLE, RECT{0, 0, 300, 200});
    red.Create(painter, WS_VISIBLE, RECT{150, 20, 200, 60}, wv::gfx::Brush(0x0000FF));
    scroller.Create(painter, WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, RECT{160, 80, 290, 190},
                    wv::gfx::Brush(0xFFFFFF));
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = 500;
    info.nPage = 100;
    info.nPos = 120;
    scroller.SetScrollInfo(SB_VERT, info);
    scroller.SetScrollInfo(SB_HORZ, info);
  }
  Painter painter;
  Window red;
  Window scroller;
};

bool PumpUntil(TopLevel& top, const std::function<bool()>& done, int milliseconds = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    top.Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool Contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// One Xvfb for the suite; each test gets a host-like window at (100, 80), 400 x 300.
class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PinTestFonts();
    server_ = new Xvfb(1024, 768, 24);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->Available()) GTEST_SKIP() << server_->Reason();
    host_ = std::make_unique<HostWindow>(server_->Display(), RECT{100, 80, 500, 380});
    ASSERT_TRUE(host_->Valid());
  }
  std::unique_ptr<TopLevel> Open(SIZE size = SIZE{300, 200}) {
    std::string error;
    auto top = TopLevel::OpenX11(server_->Display().c_str(), host_->Id(), size, &error);
    EXPECT_NE(top, nullptr) << error;
    return top;
  }
  void NeedXdoTool() {
    const std::string missing = Xvfb::MissingXdoTool();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  // Our top-level with a probe over it to own menus, given the keyboard by a click at the
  // probe's (20, 20), as the user's would; null when the top-level does not open.
  struct MenuScene {
    std::unique_ptr<TopLevel> top;
    std::vector<std::string> log;
    Probe owner{"O", &log, 0xFFFFFF};
  };
  std::unique_ptr<MenuScene> OpenMenuScene() {
    auto scene = std::make_unique<MenuScene>();
    scene->top = Open();
    if (scene->top == nullptr) return nullptr;
    scene->owner.Create(*scene->top, WS_VISIBLE, RECT{0, 0, 300, 200});
    scene->top->Pump();
    server_->XdoTool({"mousemove", "120", "100", "click", "1"});
    PumpUntil(*scene->top, [&] { return Contains(scene->log, "O:lup 20,20 f=0"); });
    return scene;
  }
  // The open menu's rectangle, checked to be that of its one override-redirect window.
  RECT OpenMenuWindow() {
    RECT open;
    EXPECT_TRUE(GetOpenMenuRect(0, &open));
    const std::vector<HostWindow::Attributes> popups = host_->Popups();
    EXPECT_EQ(popups.size(), 1u);
    if (!popups.empty()) {
      EXPECT_EQ(popups[0].rect, open);
    }
    return open;
  }

  static Xvfb* server_;
  std::unique_ptr<HostWindow> host_;
};

Xvfb* X11Test::server_ = nullptr;

TEST_F(X11Test, OurWindowIsTheOneChildOfTheHostAtOurSize) {
  auto top = Open();
  ASSERT_NE(top, nullptr);
  const std::vector<std::uint64_t> children = host_->Children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0], top->NativeWindow());
  HostWindow::Attributes a;
  ASSERT_TRUE(host_->Query(children[0], &a));
  EXPECT_EQ(a.rect, (RECT{0, 0, 300, 200}));
  EXPECT_TRUE(a.mapped);
  EXPECT_FALSE(a.override_redirect);

  std::string error;
  EXPECT_EQ(TopLevel::OpenX11(server_->Display().c_str(), 0x1234567, SIZE{10, 10}, &error),
            nullptr);
  EXPECT_EQ(error, "the parent window does not exist");
  EXPECT_EQ(TopLevel::OpenX11(server_->Display().c_str(), host_->Id(), SIZE{0, 10}, &error),
            nullptr);
  EXPECT_EQ(TopLevel::OpenX11(":99999", host_->Id(), SIZE{10, 10}, &error), nullptr);
  EXPECT_EQ(error, "the X display cannot be opened");
  EXPECT_EQ(HostWindow::HostErrors(), 0);
}

TEST_F(X11Test, ScreenImageEqualsTheHeadlessSnapshot) {
  HeadlessScreen screen(SIZE{400, 300});
  auto headless = TopLevel::OpenHeadless(screen, POINT{0, 0}, SIZE{300, 200});
  Scene expected(*headless);
  screen.Pump();
  const wv::gfx::Surface want = screen.Snapshot();

  auto top = Open();
  ASSERT_NE(top, nullptr);
  Scene scene(*top);
  top->Pump();
  // Exposures may come after the first paint; they copy the same image again.
  PumpUntil(
      *top, [] { return false; }, 100);
  const wv::gfx::Surface got = host_->RootImage(RECT{100, 80, 400, 280});
  int different = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) different += got.At(x, y) != want.At(x, y) ? 1 : 0;
  EXPECT_EQ(different, 0);
  if (different != 0) {
    WriteWindowPng(got, "x11_scene");
    WriteWindowPng(want, "headless_scene");
  }
  EXPECT_GT(CountColor(got, RECT{0, 0, 300, 200}, 0x0000FF), 1000);  // not blank
}

TEST_F(X11Test, XdotoolInputReachesTheHandlers) {
  NeedXdoTool();
  auto top = Open();
  ASSERT_NE(top, nullptr);
  std::vector<std::string> log;
  Probe root("R", &log, 0xFFFFFF);
  Probe a("A", &log, 0x00FF00);
  root.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
  a.Create(root, WS_VISIBLE, RECT{10, 10, 110, 110});
  a.on_left_down = [&a] { a.SetFocus(); };
  top->Pump();
  // A's client (20, 20) is the root's (130, 110).
  ASSERT_EQ(server_->XdoTool({"mousemove", "130", "110"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return Contains(log, "A:move 20,20 f=0"); }));
  ASSERT_EQ(server_->XdoTool({"click", "1"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return Contains(log, "A:lup 20,20 f=0"); }));
  EXPECT_TRUE(Contains(log, "A:ldown 20,20 f=1"));
  EXPECT_EQ(Window::GetFocus(), &a);

  ASSERT_EQ(server_->XdoTool({"click", "3"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return Contains(log, "R:contextmenu A at 130,110"); }));
  EXPECT_TRUE(Contains(log, "A:rdown 20,20"));
  EXPECT_TRUE(Contains(log, "A:rup 20,20"));

  ASSERT_EQ(server_->XdoTool({"click", "4"}), 0);
  ASSERT_EQ(server_->XdoTool({"click", "5"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return Contains(log, "A:wheel -120 at 130,110"); }));
  EXPECT_TRUE(Contains(log, "A:wheel 120 at 130,110"));

  log.clear();
  ASSERT_EQ(server_->XdoTool({"type", "--delay", "1", "hi"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return Contains(log, "A:char 105"); }));
  std::vector<std::string> keys;
  for (const std::string& line : log)
    if (line.rfind("A:keydown", 0) == 0 || line.rfind("A:char", 0) == 0 ||
        line.rfind("A:keyup", 0) == 0)
      keys.push_back(line.substr(0, line.find(" f=")));
  EXPECT_EQ(keys, (std::vector<std::string>{"A:keydown 72 r=1", "A:char 104", "A:keyup 72",
                                            "A:keydown 73 r=1", "A:char 105", "A:keyup 73"}));

  // A held key: the server's auto-repeat pairs become key-downs with 0x4000.
  log.clear();
  ASSERT_EQ(server_->XdoTool({"keydown", "x"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // past the 660 ms delay
  ASSERT_EQ(server_->XdoTool({"keyup", "x"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] {
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& l) { return l.rfind("A:keyup 88", 0) == 0; });
  }));
  const auto repeats = std::count_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("A:keydown 88", 0) == 0 && l.find("f=4") != std::string::npos;
  });
  const auto ups = std::count_if(log.begin(), log.end(),
                                 [](const std::string& l) { return l.rfind("A:keyup", 0) == 0; });
  EXPECT_GT(repeats, 0);
  EXPECT_EQ(ups, 1);
}

// The edit window and the display's CLIPBOARD: xclip's text arrives with Ctrl+V, and text copied
// with Ctrl+C is what another client reads.
TEST_F(X11Test, EditPastesAndCopiesThroughTheClipboard) {
  NeedXdoTool();
  const std::string missing = Xvfb::MissingXClip();
  if (!missing.empty()) GTEST_SKIP() << missing;
  auto top = Open();
  ASSERT_NE(top, nullptr);
  std::vector<std::string> log;
  Probe root("R", &log, 0xFFFFFF);
  Edit edit;
  root.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
  edit.Create(root, WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 290, 34}, 1);
  top->Pump();
  ASSERT_EQ(server_->XdoTool({"mousemove", "150", "100"}), 0);
  ASSERT_EQ(server_->XdoTool({"click", "1"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return Window::GetFocus() == &edit; }));
  ASSERT_EQ(server_->SetClipboard("pasted \xC3\xA9"), 0);  // UTF-8 e acute
  ASSERT_EQ(server_->XdoTool({"key", "ctrl+v"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return edit.GetWindowText() == u"pasted \u00E9"; }))
      << "the edit holds " << edit.GetWindowTextLength() << " units";

  ASSERT_EQ(server_->XdoTool({"key", "ctrl+a", "ctrl+x"}), 0);
  EXPECT_TRUE(PumpUntil(*top, [&] { return edit.GetWindowText().empty(); }));
  ASSERT_TRUE(server_->StartClipboardRead());
  std::string read;
  EXPECT_TRUE(PumpUntil(*top, [&] { return server_->ClipboardReadDone(&read); }));
  EXPECT_EQ(read, "pasted \xC3\xA9") << "answered by our window";
}

TEST_F(X11Test, MenuOpensOverrideRedirectAtThePointAndClosesOnEscape) {
  NeedXdoTool();
  const auto scene = OpenMenuScene();
  ASSERT_NE(scene, nullptr);

  const HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 1, u"First");
  AppendMenu(menu, MF_STRING, 2, u"Second");
  ASSERT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 150, 120, &scene->owner));
  DestroyMenu(menu);
  const RECT open = OpenMenuWindow();
  EXPECT_EQ(open.left, 150);
  EXPECT_EQ(open.top, 120);
  // Its pixels are on the screen.
  const wv::gfx::Surface shot = host_->RootImage(open);
  EXPECT_EQ(ColorAt(shot, 2, 2), wv::gfx::GetSysColor(wv::gfx::COLOR_MENU));

  ASSERT_EQ(server_->XdoTool({"key", "Escape"}), 0);
  EXPECT_TRUE(PumpUntil(*scene->top, [] { return !GetOpenMenuRect(0, nullptr); }));
  EXPECT_TRUE(host_->Popups().empty());
  scene->top->Pump();
  EXPECT_FALSE(std::any_of(scene->log.begin(), scene->log.end(), [](const std::string& l) {
    return l.find("command") != std::string::npos;
  }));
}

// A native child: its frame is a subwindow of our window at the part of its host that can be
// seen, holding the window whose id goes out at the host's full size; it is on the server when
// Create answers, follows moves and hiding at the next pump, and goes with its object.
TEST_F(X11Test, NativeChildFollowsItsHostClippedToWhatCanBeSeen) {
  auto top = Open();
  ASSERT_NE(top, nullptr);
  Window outer;
  Window inner;
  ASSERT_TRUE(outer.Create(*top, WS_VISIBLE, RECT{20, 30, 220, 130}));
  ASSERT_TRUE(inner.Create(outer, WS_VISIBLE, RECT{50, 40, 250, 140}));
  auto native = NativeChild::Create(inner);
  ASSERT_NE(native, nullptr);
  const std::vector<std::uint64_t> frames = host_->Children(top->NativeWindow());
  ASSERT_EQ(frames.size(), 1u);
  HostWindow::Attributes a;
  ASSERT_TRUE(host_->Query(frames[0], &a));
  EXPECT_EQ(a.rect, (RECT{70, 70, 220, 130})) << "clipped by the outer window";
  EXPECT_TRUE(a.mapped);
  ASSERT_EQ(host_->Children(frames[0]), std::vector<std::uint64_t>{native->Id()});
  ASSERT_TRUE(host_->Query(native->Id(), &a));
  EXPECT_EQ(a.rect, (RECT{0, 0, 200, 100}));

  inner.MoveWindow(RECT{-30, -20, 170, 80});
  top->Pump();
  ASSERT_TRUE(host_->Query(frames[0], &a));
  EXPECT_EQ(a.rect, (RECT{20, 30, 190, 110}));
  ASSERT_TRUE(host_->Query(native->Id(), &a));
  EXPECT_EQ(a.rect, (RECT{-30, -20, 170, 80}));

  outer.ShowWindow(SW_HIDE);
  top->Pump();
  ASSERT_TRUE(host_->Query(frames[0], &a));
  EXPECT_FALSE(a.mapped);
  EXPECT_FALSE(native->IsShown());
  outer.ShowWindow(SW_SHOW);
  top->Pump();
  ASSERT_TRUE(host_->Query(frames[0], &a));
  EXPECT_TRUE(a.mapped);

  const std::uint64_t id = native->Id();
  native.reset();
  EXPECT_TRUE(host_->Children(top->NativeWindow()).empty());
  EXPECT_FALSE(NativeChild::IsLive(id));

  // The top-level closes first: the native child went with it.
  auto second = NativeChild::Create(inner);
  ASSERT_NE(second, nullptr);
  top.reset();
  EXPECT_FALSE(NativeChild::IsLive(second->Id()));
  EXPECT_FALSE(second->IsShown());
  second.reset();
  EXPECT_EQ(HostWindow::HostErrors(), 0);
}

TEST_F(X11Test, MenuTallerThanTheScreenFitsItAndScrollsToAChosenRow) {
  NeedXdoTool();
  const auto scene = OpenMenuScene();
  ASSERT_NE(scene, nullptr);

  const HMENU menu = CreatePopupMenu();
  for (int i = 0; i < 249; ++i)
    AppendMenu(menu, MF_STRING, 1000 + i, u"Item " + wv::Utf8ToUtf16(std::to_string(i)));
  ASSERT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, 150, 700, &scene->owner));
  DestroyMenu(menu);
  const RECT open = OpenMenuWindow();
  EXPECT_EQ(open.top, 0);
  EXPECT_EQ(open.bottom, 768);

  // Two pages down lies below the first screenful (rows are over 16 px high).
  ASSERT_EQ(server_->XdoTool({"key", "Next", "Next", "Return"}), 0);
  EXPECT_TRUE(PumpUntil(*scene->top, [] { return !GetOpenMenuRect(0, nullptr); }));
  scene->top->Pump();
  int chosen = 0;
  for (const std::string& line : scene->log)
    if (line.rfind("O:command ", 0) == 0) chosen = std::stoi(line.substr(10));
  EXPECT_GT(chosen, 1000 + 768 / 16);
  EXPECT_LT(chosen, 1249);
}

TEST_F(X11Test, HostWindowDestroyedBeforeOurCloseLeavesTheProcessRunning) {
  auto top = Open();
  ASSERT_NE(top, nullptr);
  Scene scene(*top);
  top->Pump();
  host_->Destroy();
  // Painting into a window that is gone, before we hear of it (UpdateWindow reads no events)
  // and after.
  scene.painter.InvalidateRect(nullptr, true);
  scene.painter.UpdateWindow();
  EXPECT_TRUE(PumpUntil(*top, [&] { return !top->IsNativeAlive(); }));
  scene.painter.InvalidateRect(nullptr, true);
  top->Pump();
  top.reset();
  EXPECT_EQ(HostWindow::HostErrors(), 0);
}

// In a host's window a key no window of ours uses goes on to the window that had the keyboard
// before ours took it. When that window lies inside ours (a hosted plug-in's editor), or is gone
// by the time of the key, the key goes to our parent, the host's window, instead: sent inside
// ours it would come back to us, and on again without end; sent to a window that is gone it
// would be lost.
TEST_F(X11Test, AKeyPassedOnGoesToTheHostNeverIntoAWindowInsideOursNorAGoneOne) {
  NeedXdoTool();
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside ours" : "gone");
    auto top = Open();
    ASSERT_NE(top, nullptr);
    top->SetKeyboardPolicy(KeyboardPolicy::kTypingOnly);
    std::vector<std::string> log;
    Probe root("R", &log, 0xFFFFFF);
    Probe a("A", &log, 0x00FF00);
    Window holder;
    root.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    a.Create(root, WS_VISIBLE, RECT{10, 10, 110, 110});
    a.focus_on_down = true;
    a.typing = true;
    a.unused_keys = {VK_F1};
    ASSERT_TRUE(holder.Create(root, WS_VISIBLE, RECT{150, 20, 250, 120}));
    auto native = NativeChild::Create(holder);
    ASSERT_NE(native, nullptr);
    HostWindow elsewhere(server_->Display(), RECT{600, 400, 700, 500});
    ASSERT_TRUE(elsewhere.Valid());
    top->Pump();
    KeysHeard host_keys(server_->Display(), host_->Id());
    ASSERT_TRUE(host_keys.Valid());
    const std::uint64_t focused = inside ? native->Id() : elsewhere.Id();
    ASSERT_EQ(server_->XdoTool({"windowfocus", "--sync", std::to_string(focused)}), 0);
    // A takes the keyboard from that window. A's client (20, 20) is the root's (130, 110).
    ASSERT_EQ(server_->XdoTool({"mousemove", "130", "110", "click", "1"}), 0);
    ASSERT_TRUE(PumpUntil(*top, [&] { return Contains(log, "A:lup 20,20 f=0"); }));
    ASSERT_EQ(Window::GetFocus(), &a);
    elsewhere.Destroy();
    log.clear();

    ASSERT_EQ(server_->XdoTool({"key", "F1"}), 0);
    EXPECT_TRUE(PumpUntil(*top, [&] { return host_keys.Releases("F1") == 1; }));
    PumpUntil(
        *top, [] { return false; }, 300);  // a key sent back to us would have come by now
    EXPECT_EQ(host_keys.Presses("F1"), 1);
    // A heard F1's press once (its release went on with it), and nothing came back.
    std::vector<std::string> keys;
    for (const std::string& line : log)
      if (line.rfind("A:key", 0) == 0) keys.push_back(line.substr(0, line.find(" r=")));
    EXPECT_EQ(keys, std::vector<std::string>{"A:keydown 112"});
    EXPECT_EQ(HostWindow::HostErrors(), 0);
  }
}

TEST_F(X11Test, HundredOpenCloseCyclesLeaveNoWindowsAndNoFileDescriptors) {
  // One cycle first, so that one-time set-up (fonts, Xlib's tables) is not counted.
  {
    auto top = Open();
    Scene scene(*top);
    top->Pump();
  }
  const int descriptors = OpenFileDescriptors();
  for (int i = 0; i < 100; ++i) {
    auto top = Open();
    ASSERT_NE(top, nullptr);
    Scene scene(*top);
    top->Pump();
    scene.red.DestroyWindow();
  }
  EXPECT_TRUE(host_->Children().empty());
  EXPECT_TRUE(host_->Popups().empty());
  EXPECT_EQ(OpenFileDescriptors(), descriptors);
  EXPECT_EQ(HostWindow::HostErrors(), 0);
}

TEST(X11Visual, AnotherVisualIsReportedOnceAndStaysBlank) {
  PinTestFonts();
  Xvfb server(320, 240, 16);
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  HostWindow host(server.Display(), RECT{10, 10, 210, 160});
  CaptureNotifier notifier;
  for (int i = 0; i < 2; ++i) {
    std::string error;
    auto top = TopLevel::OpenX11(server.Display().c_str(), host.Id(), SIZE{100, 100}, &error);
    ASSERT_NE(top, nullptr) << error;
    Window red;
    red.Create(*top, WS_VISIBLE, RECT{0, 0, 100, 100}, wv::gfx::Brush(0x0000FF));
    top->Pump();
    const wv::gfx::Surface shot = host.RootImage(RECT{10, 10, 110, 110});
    EXPECT_EQ(CountColor(shot, shot.Bounds(), 0x0000FF), 0);
  }
  // Once in the process: a run repeated in the same process hears nothing more.
  static bool heard_before = false;
  EXPECT_EQ(notifier.messages.size(), heard_before ? 0u : 1u);
  heard_before = heard_before || !notifier.messages.empty();
}

}  // namespace
}  // namespace x11_test
}  // namespace wvtest
