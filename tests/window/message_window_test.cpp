// Messages shown in a small window of ours while a top-level is open, through the process-wide
// notifier, on the headless screen.
#include "platform/window/message_window.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace message_window_test {
namespace {

using wv::gfx::RECT;
using namespace wv::win;

constexpr wv::gfx::COLORREF kGreen = 0x00FF00;

class MessageWindowTest : public WindowTest {
 protected:
  MessageWindowTest() { panel.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200}); }

  // A top-level rectangle on the screen.
  RECT OnScreen(const RECT& rect) const { return wv::gfx::Offset(rect, 50, 40); }
  POINT Centre(const RECT& rect) const {
    const RECT r = OnScreen(rect);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  int Covered(const RECT& rect) {
    const wv::gfx::Surface shot = screen.Snapshot();
    return CountUnlike(shot, OnScreen(rect), kGreen);
  }

  CaptureNotifier capture;  // installed before any display, so it is the one they pass on to
  Probe panel{"panel", nullptr, kGreen};
};

TEST_F(MessageWindowTest, PlainMessagesAnswerAtOnceAndShowOneAtATime) {
  MessageDisplay display(*top);
  EXPECT_EQ(
      wv::ShowMessage(u"Can't find/open imbeded file: kick.wav", wv::kMbIconWarning, u"Wavoric"),
      wv::kIdOk);
  EXPECT_EQ(wv::ShowMessage(u"Save Disabled by plugin"), wv::kIdOk);
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(display.Waiting(), 2u);
  EXPECT_FALSE(display.Showing());  // nothing is drawn until the top-level's thread updates

  display.Update();
  Run(1);
  ASSERT_TRUE(display.Showing());
  const RECT box = display.WindowRect();
  EXPECT_EQ(box.left, 0);  // 320 px wide at most: the 300-px top-level's whole width
  EXPECT_EQ(box.right, 300);
  EXPECT_NEAR(box.top, 200 - box.bottom, 1);  // centred
  EXPECT_GT(Covered(box), box.Width() * box.Height() / 2);
  EXPECT_EQ(Covered(RECT{0, 0, 300, box.top}), 0);
  WriteWindowPng(screen.Snapshot(), "message_window");

  // OK takes the first away and shows the second; a click elsewhere in the box gives it the
  // focus, and Enter answers it.
  screen.Click(MouseButton::kLeft, Centre(display.OkRect()));
  Run(1);
  EXPECT_EQ(display.Waiting(), 1u);
  EXPECT_TRUE(display.Showing());
  screen.Click(MouseButton::kLeft,
               Centre(RECT{box.left + 4, box.top + 4, box.left + 6, box.top + 6}));
  screen.Key(VK_RETURN);
  Run(1);
  EXPECT_EQ(display.Waiting(), 0u);
  EXPECT_FALSE(display.Showing());
  EXPECT_EQ(Covered(box), 0);
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(MessageWindowTest, QuestionsOverflowAndUnseenMessagesGoToThePreviousNotifier) {
  auto display = std::make_unique<MessageDisplay>(*top);
  // A question needs its answer now: the notifier before ours gives it.
  capture.answer = wv::kIdNo;
  EXPECT_EQ(wv::ShowMessage(u"Save changes?", wv::kMbYesNo), wv::kIdNo);
  EXPECT_EQ(wv::ShowMessage(u"Go on?", wv::kMbOkCancel), wv::kIdNo);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, u"Save changes?");
  capture.messages.clear();
  capture.answer = wv::kIdOk;

  // Past the list's limit, messages are passed on rather than lost or piled up.
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(wv::ShowMessage(u"m" + std::u16string(1, char16_t(u'A' + i))), wv::kIdOk);
  EXPECT_EQ(display->Waiting(), kMaxWaitingMessages);
  ASSERT_EQ(capture.messages.size(), 40 - kMaxWaitingMessages);
  EXPECT_EQ(capture.messages.front().text, u"m" + std::u16string(1, char16_t(u'A' + 32)));

  // Closing while the first shows: the 31 never seen are passed on, and the notifier steps back.
  display->Update();
  Run(1);
  display.reset();
  EXPECT_EQ(capture.messages.size(), 8u + kMaxWaitingMessages - 1);
  EXPECT_EQ(capture.messages[8].text, u"mB");
  wv::ShowMessage(u"after");
  EXPECT_EQ(capture.messages.back().text, u"after");
}

// The window's list holds a message as every notifier gets it: control characters a design
// carried escaped (its line feed too), the message's own line break kept for the window's lines.
TEST_F(MessageWindowTest, TheListHoldsTheEscapedText) {
  auto display = std::make_unique<MessageDisplay>(*top);
  wv::ShowMessage(u"shown first");
  wv::ShowMessageLines(
      {u"\x1b]0;owned\x07\x1b[2JSynth : failed\r\x1b[2K\nforged line", u"second line"});
  EXPECT_EQ(display->Waiting(), 2u);
  EXPECT_TRUE(capture.messages.empty());
  display->Update();
  Run(1);
  display.reset();  // the one not yet seen goes to the notifier before, as the list held it
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text,
            u"%1B]0;owned%07%1B[2JSynth : failed%0D%1B[2K%0Aforged line\nsecond line");
}

TEST_F(MessageWindowTest, TheNewestDisplayShowsAndANotifierInstalledMeanwhileStays) {
  auto second_top = TopLevel::OpenHeadless(screen, POINT{0, 0}, SIZE{40, 30});
  MessageDisplay first(*top);
  auto second = std::make_unique<MessageDisplay>(*second_top);
  wv::ShowMessage(u"to the newest");
  EXPECT_EQ(first.Waiting(), 0u);
  EXPECT_EQ(second->Waiting(), 1u);
  // A tiny top-level still gets a box, cut to its size.
  second->Update();
  Run(1);
  EXPECT_EQ(second->WindowRect(), (RECT{0, 0, 40, 30}));
  second.reset();
  wv::ShowMessage(u"to the older");
  EXPECT_EQ(first.Waiting(), 1u);

  {
    CaptureNotifier late;
    auto third = std::make_unique<MessageDisplay>(*second_top);
    third.reset();
    // Installed over ours: displays coming and going leave it in place.
    wv::ShowMessage(u"to the late one");
    ASSERT_EQ(late.messages.size(), 1u);
  }
  // `late` put ours back: the open display gets messages again.
  wv::ShowMessage(u"to the older again");
  EXPECT_EQ(first.Waiting(), 2u);
  EXPECT_TRUE(capture.messages.empty());
}

// Notifiers that come and go around displays (as tests and tools install theirs while an editor
// opens and closes) never leave one that has ended installed or passed on to.
TEST_F(MessageWindowTest, NotifiersComingAndGoingAroundDisplaysLeaveNoneThatEnded) {
  const auto installed = [] {
    wv::MessageNotifier* now = wv::SetMessageNotifier(nullptr);
    wv::SetMessageNotifier(now);
    return now;
  };
  // A display closing while another notifier is installed: that one puts ours back as it goes,
  // and ours, with no display, passes messages on to the one before it.
  auto first = std::make_unique<MessageDisplay>(*top);
  {
    CaptureNotifier over;
    first.reset();
  }
  wv::ShowMessage(u"passed on");
  EXPECT_EQ(capture.messages.size(), 1u);
  // Ours installed over a notifier that puts it back once the display is gone, then a display
  // of its own: when that goes, the fixture's notifier is back.
  {
    CaptureNotifier briefly;
    MessageDisplay second(*top);
  }
  { MessageDisplay third(*top); }
  ASSERT_EQ(installed(), &capture);
  wv::ShowMessage(u"to the fixture's");
  EXPECT_EQ(capture.messages.size(), 2u);
}

// A message of more lines than the window holds (an OS Command's notice of many long words)
// shows its first and last lines around "…", so the end of it (the file a command makes) shows.
TEST_F(MessageWindowTest, ALongMessageShowsItsStartAndItsEnd) {
  MessageDisplay display(*top);
  std::u16string text = u"OS Command started \"touch\" with arguments \"";
  for (int i = 0; i < 200; ++i) text += u"%0A";
  text += u"\", \"/tmp/hidden.txt\"";
  wv::ShowMessage(text);
  display.Update();
  Run(1);
  // The 200-px top-level has room for some lines of the text: all of them show inside the box.
  const std::vector<std::u16string> lines = display.ShownLines();
  ASSERT_GE(lines.size(), 5u);
  ASSERT_LT(lines.size(), 16u);
  EXPECT_TRUE(lines.front().starts_with(u"OS Command started")) << wv::Utf16ToUtf8(lines.front());
  EXPECT_EQ(lines[(lines.size() - 1) / 2], u"\u2026");
  EXPECT_TRUE(lines.back().ends_with(u"\"/tmp/hidden.txt\"")) << wv::Utf16ToUtf8(lines.back());
  const RECT box = display.WindowRect();
  EXPECT_LT(box.Height(), 200) << "the box fits the top-level";
  WriteWindowPng(screen.Snapshot(), "message_window_long");
  // A taller top-level shows up to 16 lines.
  auto tall = TopLevel::OpenHeadless(screen, POINT{400, 0}, SIZE{320, 600});
  MessageDisplay tall_display(*tall);
  wv::ShowMessage(text + u" ");  // to the newest display
  tall_display.Update();
  Run(1);
  EXPECT_EQ(tall_display.ShownLines().size(), 16u);
}

// Messages kept from before the display opened show first, until OK dismisses each; those not
// dismissed go back to whoever kept them when the display goes, not to the notifier before.
TEST_F(MessageWindowTest, KeptMessagesShowFirstAndGoBackUntilDismissed) {
  auto display = std::make_unique<MessageDisplay>(*top);
  wv::ShowMessage(u"given while open");
  const std::vector<wv::KeptMessage> kept = {
      {u"VST Plugin Gone.so is not on this machine", u"", wv::kMbIconWarning},
      {u"Can't open: kick.wav", u"Wavoric", wv::kMbOk}};
  display->ShowKept(kept);
  EXPECT_EQ(display->Waiting(), 3u);
  display->Update();
  Run(1);
  EXPECT_EQ(display->ShownLines().front(), u"VST Plugin Gone.so is not on this machine");
  screen.Click(MouseButton::kLeft, Centre(display->OkRect()));
  Run(1);
  EXPECT_EQ(display->ShownLines().front(), u"Can't open: kick.wav");
  EXPECT_EQ(display->TakeKept(), std::vector<wv::KeptMessage>{kept[1]});
  EXPECT_EQ(display->TakeKept(), std::vector<wv::KeptMessage>{});
  display->Update();
  Run(1);
  EXPECT_EQ(display->ShownLines().front(), u"given while open");
  display.reset();
  EXPECT_TRUE(capture.messages.empty()) << "the one shown was seen; the kept one went back";
}

TEST_F(MessageWindowTest, MessagesFromOtherThreadsJoinTheList) {
  MessageDisplay display(*top);
  std::thread sender([] {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(wv::ShowMessage(u"from a worker " + std::u16string(1, char16_t(u'A' + i))),
                wv::kIdOk);
    }
  });
  for (int i = 0; i < 50; ++i) {
    display.Update();
    Run(1);
  }
  sender.join();
  EXPECT_EQ(display.Waiting(), 20u);
  display.Update();
  Run(1);
  EXPECT_TRUE(display.Showing());
}

}  // namespace
}  // namespace message_window_test
}  // namespace wvtest
