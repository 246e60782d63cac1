// Messages, capture, focus, timers, keys and destruction, as one table run with the fake clock:
// each case acts on a fresh screen and lists the messages it must produce, in order.
#include <gtest/gtest.h>

#include <functional>

#include "platform/window/ui_lock.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace messages_test {
namespace {

using wv::gfx::RECT;
using wv::win::POINT;
using namespace wv::win;

// R fills the top-level (screen 50, 40); A at (10, 10) and B at (150, 10) inside it, 100 px
// square. A's client (0, 0) is screen (60, 50).
class Scene : public WindowTest {
 public:
  Scene() {
    // R must exist before A and B, which name it as their parent. B's client (0, 0) lands at
    // screen (200, 50), so the point (210, 70) used below is B's 10,20.
    r.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    a.Create(r, WS_VISIBLE, RECT{10, 10, 110, 110});
    b.Create(r, WS_VISIBLE, RECT{150, 10, 250, 110});
    screen.Pump();
    // (340, 230) is R's 290,190, clear of both A and B, so neither child hears this click. It does
    // write to the log, which is why a test clears the log before it acts.
    screen.Click(MouseButton::kLeft, POINT{340, 230});  // the top-level takes the keyboard
  }
  // A gtest fixture is abstract until it has a body. The empty one lets a test build a Scene as a
  // plain local object. Run that way, gtest never calls its SetUp or TearDown, so all preparation
  // has to sit in constructors.
  void TestBody() override {}

  // The probes write to the log held in the base class, which outlives them. Members are destroyed
  // in reverse order, so B and A go before their parent R.
  Probe r{"R", &log};
  Probe a{"A", &log};
  Probe b{"B", &log};
  using WindowTest::At;
  using WindowTest::clock;
  using WindowTest::log;
  using WindowTest::Run;
  using WindowTest::screen;
  using WindowTest::top;
};

// One row of the table: `act` drives a fresh scene, and `expected` must equal the whole log
// afterwards, so a surplus message fails a case as surely as a lost or misplaced one.
struct Case {
  const char* name;
  std::function<void(Scene&)> act;
  std::vector<std::string> expected;
};

// The lines give client coordinates for mouse messages and screen coordinates after "at". In mouse
// lines f is the Win32 button and modifier mask (1 left button, 8 Control); in key lines it is the
// key flags in hex.
const Case kCases[] = {
    {"a press in A, then a move and release outside, reach A",
     [](Scene& s) {
       // With the capture A keeps hearing the mouse outside its own area, in its own coordinates:
       // screen (5, 5) less A's origin (60, 50) gives -55,-45.
       s.a.capture_on_down = true;
       s.screen.Press(MouseButton::kLeft, POINT{80, 70});
       s.screen.MoveTo(POINT{5, 5});  // outside the top-level
       s.screen.Release(MouseButton::kLeft, POINT{5, 5});
       s.screen.MoveTo(POINT{6, 6});  // no capture and no button: nobody
     },
     {"A:ldown 20,20 f=1", "A:move -55,-45 f=1", "A:lup -55,-45 f=0"}},

    {"without the capture a move goes to the window under the pointer",
     [](Scene& s) {
       s.screen.Press(MouseButton::kLeft, POINT{80, 70});
       s.screen.MoveTo(POINT{210, 70});
       // A had the press, but B gets the release: without a capture nothing ties the two together.
       s.screen.Release(MouseButton::kLeft, POINT{210, 70});
     },
     {"A:ldown 20,20 f=1", "B:move 10,20 f=1", "B:lup 10,20 f=0"}},

    {"focus moves kill, then set",
     [](Scene& s) {
       s.a.SetFocus();
       s.b.SetFocus();
       s.b.SetFocus();  // already there: nothing
     },
     {"A:setfocus from none", "A:killfocus to B", "B:setfocus from A"}},

    {"a destroyed focus window hands the focus to its parent",
     [](Scene& s) {
       s.a.SetFocus();
       // Drops A's own setfocus line, so that the list holds only what the destruction causes. The
       // focus has to move while A can still hear of it, hence killfocus before destroy.
       s.log.clear();
       s.a.DestroyWindow();
       EXPECT_EQ(Window::GetFocus(), &s.r);
     },
     {"A:killfocus to R", "R:setfocus from A", "A:destroy"}},

    {"a hidden focus window hands the focus to its parent and gives up the capture",
     [](Scene& s) {
       s.a.SetFocus();
       s.a.SetCapture();
       s.log.clear();
       // Hiding has to clear both focus and capture, or keys and mouse messages would keep going
       // to a window nobody sees. A stays a window, so no destroy line is expected.
       s.a.ShowWindow(SW_HIDE);
       EXPECT_EQ(Window::GetCapture(), nullptr);
       EXPECT_EQ(s.a.SetFocus(), nullptr);  // a hidden window does not take it
       EXPECT_EQ(Window::GetFocus(), &s.r);
     },
     {"A:killfocus to R", "R:setfocus from A"}},

    {"a 30 ms timer fires 3 times in 95 ms",
     [](Scene& s) {
       s.a.SetTimer(1, 30);
       // Due at 30, 60 and 90 ms; the next would be at 120, past the end of the run.
       s.Run(95);
     },
     {"A:timer 1", "A:timer 1", "A:timer 1"}},

    {"a killed timer never fires",
     [](Scene& s) {
       s.a.SetTimer(1, 30);
       s.a.SetTimer(2, 30);
       s.Run(40);
       // Both timers have fired once, at 30 ms. Over the next 100 ms, up to 140, timer 2 alone
       // fires at 60, 90 and 120, which makes its four lines.
       s.a.KillTimer(1);
       s.Run(100);
     },
     {"A:timer 1", "A:timer 2", "A:timer 2", "A:timer 2", "A:timer 2"}},

    {"timers go with their window",
     [](Scene& s) {
       s.a.SetTimer(1, 30);
       s.Run(40);
       s.a.DestroyWindow();
       s.Run(100);
     },
     {"A:timer 1", "A:destroy"}},

    {"a window destroyed in its own handler goes after the handler returns",
     [](Scene& s) {
       s.a.on_left_down = [&s] {
         // Two stages: IsWindow turns false at once, but the destroy message waits until the
         // handler has returned. The release then finds A gone and goes to R, where screen (80,
         // 70) is 30,30.
         s.a.DestroyWindow();
         s.log.push_back(s.a.IsWindow() ? "A still a window" : "A no longer a window");
         s.log.push_back("A handler ends");
       };
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});
     },
     {"A:ldown 20,20 f=1", "A no longer a window", "A handler ends", "A:destroy",
      "R:lup 30,30 f=0"}},

    {"a window deleting itself in a timer handler is safe",
     [](Scene& s) {
       auto* c = new Probe("C", &s.log);
       c->Create(s.r, WS_VISIBLE, RECT{0, 0, 5, 5});
       c->SetTimer(9, 10);
       // The deletion destroys the very std::function that is running, so it must be the handler's
       // last act: nothing captured may be read after it. The run goes on to 30 ms so that a timer
       // left behind would show at 20 or 30.
       c->on_timer = [c] { delete c; };
       s.Run(30);
     },
     {"C:timer 9"}},

    {"Shift+Tab: the key state is read inside the handlers",
     [](Scene& s) {
       s.a.SetFocus();
       s.log.clear();
       // The state changes before the message is sent, so Shift's own key-down already reads
       // "shift". Key-up lines carry no such mark, even Tab's, which is released while Shift is
       // still down.
       s.screen.KeyDown(VK_SHIFT);
       s.screen.Key(VK_TAB, u'\t');
       s.screen.KeyUp(VK_SHIFT);
     },
     {"A:keydown 16 r=1 f=0 shift", "A:keydown 9 r=1 f=0 shift", "A:char 9 shift",
      "A:keyup 9 f=c000", "A:keyup 16 f=c000"}},

    {"a held key repeats with 0x4000, each key-down followed by its character",
     [](Scene& s) {
       s.a.SetFocus();
       s.log.clear();
       // Pressing a key that is already down counts as auto-repeat: 0x4000 says it was down
       // before. The release shows c000, that bit plus 0x8000 for a key going up. Each repeat is a
       // message of its own with a count of 1.
       s.screen.KeyDown('A', u'a');
       s.screen.KeyDown('A', u'a');
       s.screen.KeyDown('A', u'a');
       s.screen.KeyUp('A');
     },
     {"A:keydown 65 r=1 f=0", "A:char 97", "A:keydown 65 r=1 f=4000", "A:char 97",
      "A:keydown 65 r=1 f=4000", "A:char 97", "A:keyup 65 f=c000"}},

    {"a character goes where its key-down went, even when the handler moves the focus",
     [](Scene& s) {
       s.a.SetFocus();
       s.log.clear();
       // The focus changes between the key-down and its character. The character still goes to A,
       // while the later key-up follows the focus to B.
       s.a.on_key_down = [&s] { s.b.SetFocus(); };
       s.screen.KeyDown(VK_RETURN, u'\r');
       s.screen.KeyUp(VK_RETURN);
     },
     {"A:keydown 13 r=1 f=0", "A:killfocus to B", "B:setfocus from A", "A:char 13",
      "B:keyup 13 f=c000"}},

    {"Control held during a click shows in its flags and in the key state",
     [](Scene& s) {
       s.screen.KeyDown(VK_CONTROL);  // nobody has the focus: only the state changes
       s.a.on_left_down = [&s] {
         // GetKeyState sets the top bit of its 16-bit result while a key is down, so a held key
         // reads as negative.
         s.log.push_back(GetKeyState(VK_CONTROL) < 0 ? "control down" : "control up");
       };
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});
       s.screen.KeyUp(VK_CONTROL);
     },
     {"A:ldown 20,20 f=9", "control down", "A:lup 20,20 f=8"}},

    {"the right button's release asks for a context menu at the screen point, up the parents",
     [](Scene& s) {
       s.r.take_context_menu = true;
       // A is asked first, then R. Both get the window that was clicked, A, and the same screen
       // point, not one converted to their own client area.
       s.screen.Click(MouseButton::kRight, POINT{80, 70});
     },
     {"A:rdown 20,20", "A:rup 20,20", "A:contextmenu A at 80,70", "R:contextmenu A at 80,70"}},

    {"the wheel goes to the window under the pointer, then up the parents",
     [](Scene& s) {
       s.r.take_wheel = true;
       s.screen.Wheel(1, POINT{80, 70});
       // Two notches arrive as one message of -240, not as two of -120.
       s.screen.Wheel(-2, POINT{80, 70});
     },
     {"A:wheel 120 at 80,70", "R:wheel 120 at 80,70", "A:wheel -240 at 80,70",
      "R:wheel -240 at 80,70"}},

    {"typing only: a click on a window that types nothing leaves the keys with the host; one on "
     "a typing window takes them, a right click elsewhere leaves them",
     [](Scene& s) {
       s.top->SetKeyboardPolicy(KeyboardPolicy::kTypingOnly);
       // The scene's opening click gave the top-level the keyboard, so it must be handed back
       // before the first click can show who gets it.
       s.screen.Deactivate();  // the host has the keyboard
       s.a.focus_on_down = true;
       s.b.focus_on_down = true;
       s.b.typing = true;
       // A takes the focus but not the keys: focus inside the top-level and the keyboard itself
       // are separate under this policy, so X leaves no line.
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});
       s.screen.Key('X', u'x');  // the host's
       s.screen.Click(MouseButton::kLeft, POINT{210, 70});
       s.screen.Key('Y', u'y');
       s.screen.Click(MouseButton::kRight, POINT{80, 70});
       s.screen.Key('Z', u'z');
     },
     {"A:ldown 20,20 f=1", "A:setfocus from none", "A:lup 20,20 f=0", "B:ldown 10,20 f=1",
      "A:killfocus to B", "B:setfocus from A", "B:lup 10,20 f=0", "B:keydown 89 r=1 f=0",
      "B:char 121", "B:keyup 89 f=c000", "A:rdown 20,20", "A:rup 20,20", "A:contextmenu A at 80,70",
      "R:contextmenu A at 80,70", "B:keydown 90 r=1 f=0", "B:char 122", "B:keyup 90 f=c000"}},

    {"typing only: the keys a typing window took go back to the host at the release of a click "
     "elsewhere, after the drag it began",
     [](Scene& s) {
       s.top->SetKeyboardPolicy(KeyboardPolicy::kTypingOnly);
       s.b.focus_on_down = true;
       s.b.typing = true;
       s.screen.Click(MouseButton::kLeft, POINT{210, 70});
       // Set only after B has been clicked and has the keys, so the next press moves the focus
       // from a typing window to one that types nothing.
       s.a.focus_on_down = true;
       s.a.capture_on_down = true;
       s.log.clear();
       s.screen.Press(MouseButton::kLeft, POINT{80, 70});
       s.screen.MoveTo(POINT{90, 70});
       s.screen.Key('X', u'x');  // still the editor's while the button is held
       // A hears the release first and loses the focus after it, so a drag handler can finish with
       // the focus still in place.
       s.screen.Release(MouseButton::kLeft, POINT{90, 70});
       s.screen.Key('Y', u'y');  // the host's
     },
     {"A:ldown 20,20 f=1", "B:killfocus to A", "A:setfocus from B", "A:move 30,20 f=1",
      "A:keydown 88 r=1 f=0", "A:char 120", "A:keyup 88 f=c000", "A:lup 30,20 f=0",
      "A:killfocus to none"}},

    {"typing only: a click that leaves the focus where it was, on a typing window, gives the "
     "keys back too, and that window hears the focus go",
     [](Scene& s) {
       s.top->SetKeyboardPolicy(KeyboardPolicy::kTypingOnly);
       s.b.focus_on_down = true;
       s.b.typing = true;
       s.screen.Click(MouseButton::kLeft, POINT{210, 70});
       s.log.clear();
       // The focus never moves to another window here, so B's killfocus comes from the keys going
       // back to the host, after R has had the release.
       s.screen.Click(MouseButton::kLeft, POINT{340, 230});  // R, which takes no focus
       s.screen.Key('X', u'x');                              // the host's
     },
     {"R:ldown 290,190 f=1", "R:lup 290,190 f=0", "B:killfocus to none"}},

    {"typing only: a typing window the release focuses (an editor a label opens as it is "
     "released) takes the keys; a key held when the host takes them back is pressed anew later",
     [](Scene& s) {
       s.top->SetKeyboardPolicy(KeyboardPolicy::kTypingOnly);
       s.screen.Deactivate();  // the host has the keyboard
       s.b.typing = true;
       // The focus moves only during the release, so who gets the keys must be decided after the
       // release handler has run, not at the press.
       s.a.on_left_up = [&s] { s.b.SetFocus(); };
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});
       s.screen.KeyDown('X', u'x');  // the editor's
       // Losing the keyboard must also forget which keys are down. Otherwise the X pressed below
       // would show f=4000, a repeat, instead of f=0.
       s.screen.Deactivate();        // X's release goes to the host, unheard here
       s.a.on_left_up = nullptr;
       // B is not told to take the focus on a press here, yet it hears setfocus again after its
       // ldown, as the top-level gets the keyboard back.
       s.screen.Click(MouseButton::kLeft, POINT{210, 70});
       s.screen.Key('X', u'x');  // a new press, not a repeat
     },
     {"A:ldown 20,20 f=1", "A:lup 20,20 f=0", "B:setfocus from none", "B:keydown 88 r=1 f=0",
      "B:char 120", "B:killfocus to none", "B:ldown 10,20 f=1", "B:setfocus from none",
      "B:lup 10,20 f=0", "B:keydown 88 r=1 f=0", "B:char 120", "B:keyup 88 f=c000"}},

    {"typing only: a key the focus window leaves unused goes on to the host, its release and its "
     "auto-repeats too; the keys it uses stay, and so does every key with the host's policy off",
     [](Scene& s) {
       s.top->SetKeyboardPolicy(KeyboardPolicy::kTypingOnly);
       s.b.focus_on_down = true;
       s.b.typing = true;
       // B still hears the key-down of these keys, and Space's character, before they go on. Their
       // releases go to the host alone, so B has no keyup line for them under this policy.
       s.b.unused_keys = {VK_SPACE, VK_F1};
       s.screen.Click(MouseButton::kLeft, POINT{210, 70});
       s.screen.ClearHostKeys();
       s.log.clear();
       s.screen.Key('X', u'x');
       s.screen.KeyDown(VK_SPACE, u' ');
       s.screen.KeyDown(VK_SPACE, u' ');
       s.screen.KeyUp(VK_SPACE);
       s.screen.Key(VK_F1);
       s.screen.Key(0);  // a key no virtual key names
       s.top->SetKeyboardPolicy(KeyboardPolicy::kEveryClick);
       s.screen.Key(VK_F1);
       // The host's keys are added after everything B logged, so the list checks the order within
       // each group but not how the two interleave.
       for (const HeadlessScreen::HostKey& key : s.screen.HostKeys())
         s.log.push_back("host:" + std::string(key.down ? "down " : "up ") +
                         std::to_string(key.virtual_key));
     },
     {"B:keydown 88 r=1 f=0", "B:char 120", "B:keyup 88 f=c000", "B:keydown 32 r=1 f=0",
      "B:char 32", "B:keydown 32 r=1 f=4000", "B:char 32", "B:keydown 112 r=1 f=0",
      "B:keydown 112 r=1 f=0", "B:keyup 112 f=c000", "host:down 32", "host:down 32", "host:up 32",
      "host:down 112", "host:up 112", "host:down 0", "host:up 0"}},

    {"a second left press within 500 ms and 4 px of the first is a double click, wherever the "
     "first went; the press after it is a single one, and so is one too late or too far",
     [](Scene& s) {
       s.clock.now += 1000;                                // the scene's own click is long past
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});  // A
       s.clock.now += 499;
       // Exactly 4 px off on each axis and 499 ms later, the last values that still count. The
       // double click logs ldblclk and then an ordinary ldown for the same press.
       s.screen.Click(MouseButton::kLeft, POINT{84, 66});  // A, a double click
       // No time has passed and the point is the same, but the double click used up the pair, so
       // this press starts afresh.
       s.screen.Click(MouseButton::kLeft, POINT{84, 66});  // a single one again
       // One millisecond more than the gap that counted above, so the limit itself is already too
       // late.
       s.clock.now += 500;
       s.screen.Click(MouseButton::kLeft, POINT{84, 66});  // too late
       // 89 is 5 px from the last press at 84, with no time between them, so the distance alone
       // decides.
       s.screen.Click(MouseButton::kLeft, POINT{89, 66});  // too far
       // A's release puts B over the point (an editor a click opens): B hears the second press
       // as a double click. A right press between does not count.
       s.a.on_left_up = [&s] { s.b.MoveWindow(RECT{10, 10, 110, 110}); };
       s.clock.now += 1000;
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});
       s.a.on_left_up = nullptr;
       s.screen.Click(MouseButton::kRight, POINT{80, 70});
       s.screen.Click(MouseButton::kLeft, POINT{80, 70});
     },
     {"A:ldown 20,20 f=1",
      "A:lup 20,20 f=0",
      "A:ldblclk 24,16",
      "A:ldown 24,16 f=1",
      "A:lup 24,16 f=0",
      "A:ldown 24,16 f=1",
      "A:lup 24,16 f=0",
      "A:ldown 24,16 f=1",
      "A:lup 24,16 f=0",
      "A:ldown 29,16 f=1",
      "A:lup 29,16 f=0",
      "A:ldown 20,20 f=1",
      "A:lup 20,20 f=0",
      "B:rdown 20,20",
      "B:rup 20,20",
      "B:contextmenu B at 80,70",
      "R:contextmenu B at 80,70",
      "B:ldblclk 20,20",
      "B:ldown 20,20 f=1",
      "B:lup 20,20 f=0"}},

    {"a posted command arrives from the pump, and not once its window is gone",
     [](Scene& s) {
       s.a.PostCommand(7);
       s.b.PostCommand(8);
       s.log.push_back("posted");
       // B's command is still waiting when B goes, and is dropped with it. "posted" comes first in
       // the list because PostCommand delivers nothing itself.
       s.b.DestroyWindow();
       s.screen.Pump();
     },
     {"posted", "B:destroy", "A:command 7"}},
};

class MessagesTest : public ::testing::TestWithParam<Case> {};

TEST_P(MessagesTest, Produces) {
  // Each case builds its own Scene, so focus, key state, timers and handlers left by one cannot
  // reach the next.
  Scene scene;
  scene.log.clear();
  GetParam().act(scene);
  // Compared while the scene is still alive, so nothing logged as the windows are torn down can
  // count.
  EXPECT_EQ(scene.log, GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, MessagesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the index stands in and the sentence is printed on failure. A case
                           // inserted midway renumbers those after it.
                           return "case" + std::to_string(info.index);
                         });

TEST(UiLockTest, HeldInsideHandlersAndByEveryEntry) {
  EXPECT_FALSE(UiLock::HeldByThisThread());
  Scene scene;
  bool held = false;
  scene.a.on_left_down = [&] { held = UiLock::HeldByThisThread(); };
  scene.screen.Click(MouseButton::kLeft, POINT{80, 70});
  EXPECT_TRUE(held);
  // The scene is still open here, so the lock belongs to the call being handled and not to the
  // life of the screen or its windows.
  EXPECT_FALSE(UiLock::HeldByThisThread());
}

}  // namespace
}  // namespace messages_test
}  // namespace wvtest
