// The one writer of messages: whoever wrote a text (a command, a module's title, a file name), no
// notifier sees a control character but the line feeds between a message's own lines, and
// standard error writes each line of a message as a line of its own. A message of a kind is said
// at most once a second; a thread's keeper keeps what it showed.
#include "platform/system/message_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"
#include "tests/support/capture_notifier.h"

namespace message_box_test {
namespace {

struct Case {
  const char* what;
  std::u16string text;
  std::u16string shown;
};

// Texts as a design would bring them, and what every notifier gets.
const Case kCases[] = {
    {"a command ending in CR and an erase of the line",
     u"OS Command started \"probe\" with arguments \"x\r\x1b[2K\"",
     u"OS Command started \"probe\" with arguments \"x%0D%1B[2K\""},
    {"a title that sets the terminal's title", u"\x1b]0;owned\x07Synth : failed",
     u"%1B]0;owned%07Synth : failed"},
    {"a title that clears the screen and colours", u"\x1b[2J\x1b[31mSynth : failed",
     u"%1B[2J%1B[31mSynth : failed"},
    {"the C1 controls, U+0000, tab and delete",
     std::u16string(u"\u009B2J \u0085 a") + char16_t{0} + u"b\tc\x7F", u"%9B2J %85 a%00b%09c%7F"},
    {"a lone carriage return", u"a\rb", u"a%0Db"},
    {"a title whose line feed would write a line of the program's own",
     u"Synth\nwavoric: OS Command: forged line : failed",
     u"Synth%0Awavoric: OS Command: forged line : failed"},
    {"a plug-in name with CR LF, a vertical tab, a form feed and NEL",
     u"VST Plugin lf\r\nwavoric: forged.so\v\f\u0085 is not on this machine",
     u"VST Plugin lf%0D%0Awavoric: forged.so%0B%0C%85 is not on this machine"},
    {"the line and paragraph separators", u"a\u2028b\u2029c", u"a%E2%80%A8b%E2%80%A9c"},
    {"sixty line feeds in a quoted word", u"touch \"" + std::u16string(60, u'\n') + u"\" end",
     u"touch \"" +
         [] {
           std::u16string s;
           for (int i = 0; i < 60; ++i) s += u"%0A";
           return s;
         }() +
         u"\" end"},
    {"a line feed that ends the text ends its line", u"This file not compatible\n",
     u"This file not compatible"},
    {"other characters stay", u"caf\u00E9 \u00A0 100% \u65E5\U0001F3B9",
     u"caf\u00E9 \u00A0 100% \u65E5\U0001F3B9"},
};

TEST(MessageText, NotifiersGetOneLineWithEveryControlCharacterEscaped) {
  wvtest::CaptureNotifier capture;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    capture.messages.clear();
    wv::ShowMessage(c.text);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text, c.shown);
    EXPECT_EQ(wv::EscapeMessageText(c.shown), c.shown) << "escaping escaped text changes nothing";
    EXPECT_EQ(wv::EscapeMessageLine(c.shown), c.shown);
  }
  // Outside a design's load every message of a kind shows, and shows escaped.
  capture.messages.clear();
  wv::ShowMessageOncePerKind("kind", u"\x1b[2J\nforged");
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, u"%1B[2J%0Aforged");
  // Only the message's own lines break: each text a line, whatever it holds.
  capture.messages.clear();
  wv::ShowMessageLines(
      {u"Module FOUND TWICE!, only one loaded", u"/a\nwavoric: forged", u"/b\r\n"});
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text,
            u"Module FOUND TWICE!, only one loaded\n/a%0Awavoric: forged\n/b");
}

// A million characters of a title or a name cost a few kilobytes: the line keeps its start and
// its end and says how much of the middle it left out.
TEST(MessageText, ALongLineIsShortenedInItsMiddle) {
  wvtest::CaptureNotifier capture;
  const std::u16string title = u"begin" + std::u16string(1'000'000, u'x') + u"\U0001F3B9end";
  wv::ShowMessage(u"Module " + title + u" failed with an exception and is switched off.");
  wv::ShowMessageLines({u"first", title});
  ASSERT_EQ(capture.messages.size(), 2u);
  for (const auto& message : capture.messages) {
    SCOPED_TRACE(wv::Utf16ToUtf8(message.text.substr(0, 20)));
    EXPECT_LT(message.text.size(), wv::kMaxMessageLine + 100);
    EXPECT_NE(message.text.find(u" characters left out)"), std::u16string::npos);
    EXPECT_NE(message.text.find(u"begin"), std::u16string::npos);
  }
  EXPECT_TRUE(capture.messages[0].text.starts_with(u"Module beginxxx"));
  EXPECT_TRUE(capture.messages[0].text.ends_with(
      u"xxx\U0001F3B9end failed with an exception and is switched off."));
  EXPECT_TRUE(capture.messages[1].text.starts_with(u"first\nbeginxxx"));
  EXPECT_TRUE(capture.messages[1].text.ends_with(u"xxx\U0001F3B9end"));
  // A surrogate pair at either cut stays whole.
  for (std::size_t max : {64u, 65u, 66u, 67u}) {
    std::u16string pairs;
    for (int i = 0; i < 200; ++i) pairs += u"\U0001F3B9";
    const std::u16string shortened = wv::ShortenInTheMiddle(pairs, max);
    for (std::size_t i = 0; i < shortened.size(); ++i) {
      const char16_t c = shortened[i];
      if (c >= 0xD800 && c <= 0xDBFF) {
        ASSERT_LT(i + 1, shortened.size());
        ASSERT_TRUE(shortened[i + 1] >= 0xDC00 && shortened[i + 1] <= 0xDFFF) << max << " " << i;
        ++i;
      } else {
        ASSERT_FALSE(c >= 0xDC00 && c <= 0xDFFF) << "a lone low surrogate at " << i;
      }
    }
  }
  EXPECT_EQ(wv::ShortenInTheMiddle(u"short", 64), u"short");
}

// Whatever standard error is given: each line of a message a line of its own with "wavoric: "
// in front, the caption (a line feed in it escaped too) before the first; a line feed inside a
// text never starts a line.
TEST(MessageText, StandardErrorWritesEachLineEscaped) {
  wv::MessageNotifier* const installed = wv::SetMessageNotifier(nullptr);
  wv::ForgetSaidMessages();
  char path[] = "/tmp/wv-message-box-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  wv::ShowMessage(u"\x1b]0;owned\x07Synth : failed\r\x1b[2K\nsecond line\n", wv::kMbOk,
                  u"OS\nCommand");
  wv::ShowMessageLines({u"own first line", u"own second\nline"});
  // A notifier that passes a text of its own to standard error still has it escaped.
  wv::StandardErrorMessageNotifier().Show(u"raw\x1b[31m red\nits own line", u"", wv::kMbOk);
  for (const Case& c : kCases) wv::ShowMessage(c.text);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  wv::SetMessageNotifier(installed);
  std::string written;
  char buffer[4096];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  ::close(file);
  ::unlink(path);

  std::string expected =
      "wavoric: OS%0ACommand: %1B]0;owned%07Synth : failed%0D%1B[2K%0Asecond line\n"
      "wavoric: own first line\n"
      "wavoric: own second%0Aline\n"
      "wavoric: raw%1B[31m red\n"
      "wavoric: its own line\n";
  for (const Case& c : kCases) expected += "wavoric: " + wv::Utf16ToUtf8(c.shown) + "\n";
  EXPECT_EQ(written, expected);
  for (const char ch : written) {
    const auto byte = static_cast<unsigned char>(ch);
    ASSERT_TRUE(ch == '\n' || byte >= 0x20) << "a control byte reached standard error";
    ASSERT_NE(byte, 0x7F);
  }
}

// The tests' clock: moved by hand.
std::atomic<std::int64_t> g_now_ms{0};
std::chrono::steady_clock::time_point FakeNow() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(g_now_ms.load()));
}
struct FakeClock {
  FakeClock() {
    g_now_ms = 1'000'000;
    wv::SetMessageClock(&FakeNow);
  }
  ~FakeClock() { wv::SetMessageClock(nullptr); }
  void Advance(int ms) { g_now_ms += ms; }
};

// A host that misbehaves makes the same message again and again: each kind is said at most once a
// second, and the next one said counts those held back. Kinds are apart: other texts, other named
// kinds, questions (which need an answer) are never held back for it.
TEST(MessageRate, EachKindIsSaidAtMostOnceASecondWithACountOfThoseHeldBack) {
  FakeClock clock;
  wvtest::CaptureNotifier capture;
  const auto texts = [&] {
    std::vector<std::u16string> shown;
    for (const auto& m : capture.messages) shown.push_back(m.text);
    capture.messages.clear();
    return shown;
  };
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(wv::ShowMessage(u"Timeout during resume()", wv::kMbIconError), wv::kIdOk);
    // A kind named by its caller: texts that differ in a detail are one kind.
    wv::ShowMessageOncePerKind("chunk-damaged",
                               u"The saved state was not loaded: it is damaged (cause " +
                                   wv::Utf8ToUtf16(std::to_string(i % 7)) + u").");
    clock.Advance(i % 100 == 99 ? 1 : 0);
  }
  EXPECT_EQ(texts(), (std::vector<std::u16string>{
                         u"Timeout during resume()",
                         u"The saved state was not loaded: it is damaged (cause 0).",
                     }));
  EXPECT_EQ(wv::ShowMessage(u"Go on?", wv::kMbYesNo), wv::kIdOk);
  EXPECT_EQ(wv::ShowMessage(u"Go on?", wv::kMbYesNo), wv::kIdOk);
  wv::ShowMessage(u"Timeout during suspend()", wv::kMbIconError);
  wv::ShowMessage(u"Timeout during resume()", wv::kMbIconError, u"another caption");
  EXPECT_EQ(texts().size(), 4u) << "questions and other kinds are said";

  clock.Advance(990);  // a second after the first ones
  wv::ShowMessage(u"Timeout during resume()", wv::kMbIconError);
  wv::ShowMessageOncePerKind("chunk-damaged", u"The saved state was not loaded: it is damaged.");
  wv::ShowMessage(u"Timeout during suspend()", wv::kMbIconError);
  EXPECT_EQ(texts(), (std::vector<std::u16string>{
                         u"Timeout during resume() (999 more like this were held back)",
                         u"The saved state was not loaded: it is damaged. (999 more like this "
                         u"were held back)",
                     }));
  clock.Advance(1000);
  wv::ShowMessage(u"Timeout during suspend()", wv::kMbIconError);
  wv::ShowMessage(u"Timeout during resume()", wv::kMbIconError);
  EXPECT_EQ(texts(), (std::vector<std::u16string>{
                         u"Timeout during suspend() (1 more like this was held back)",
                         u"Timeout during resume()",
                     }));
  // Thousands of different texts are each said, and what is remembered stays bounded: a kind
  // repeated after them is still held back.
  clock.Advance(1000);
  for (int i = 0; i < 10000; ++i) wv::ShowMessage(u"text " + wv::Utf8ToUtf16(std::to_string(i)));
  EXPECT_EQ(texts().size(), 10000u);
  for (int i = 0; i < 3; ++i) wv::ShowMessage(u"Timeout during resume()", wv::kMbIconError);
  EXPECT_EQ(texts(), std::vector<std::u16string>{u"Timeout during resume()"});
}

// A keeper keeps what the threads of its scopes show, escaped, held back or not, each text once,
// up to its limit and a count; other threads' messages and questions are not kept; nothing after
// Take.
TEST(MessageKeeper, KeepsWhatItsThreadShowsUntilTaken) {
  FakeClock clock;
  wvtest::CaptureNotifier capture;
  wv::MessageKeeper keeper;
  wv::MessageKeeper inner;
  {
    const wv::MessageKeeperScope scope(&keeper);
    wv::ShowMessage(u"VST Plugin lf\nwavoric: forged.so is not on this machine",
                    wv::kMbIconWarning);
    wv::ShowMessage(u"VST Plugin lf\nwavoric: forged.so is not on this machine",
                    wv::kMbIconWarning);
    wv::ShowMessage(u"Keep?", wv::kMbYesNo);
    {
      const wv::MessageKeeperScope nested(&inner);
      wv::ShowMessage(u"inner");
    }
    std::thread([] { wv::ShowMessage(u"another thread"); }).join();
    wv::ShowMessageLines({u"two", u"lines"}, wv::kMbOk, u"Caption");
  }
  wv::ShowMessage(u"after the scope");
  EXPECT_EQ(
      keeper.Take(),
      (std::vector<wv::KeptMessage>{
          {u"VST Plugin lf%0Awavoric: forged.so is not on this machine", u"", wv::kMbIconWarning},
          {u"two\nlines", u"Caption", wv::kMbOk},
      }));
  EXPECT_EQ(inner.Take(), (std::vector<wv::KeptMessage>{{u"inner", u"", wv::kMbOk}}));

  // A second instance's load says what the first said a moment ago: held back on standard
  // error, kept all the same for its editor.
  wv::MessageKeeper second;
  {
    const wv::MessageKeeperScope scope(&second);
    capture.messages.clear();
    wv::ShowMessage(u"after the scope");
    EXPECT_TRUE(capture.messages.empty());
    for (int i = 0; i < 40; ++i) wv::ShowMessage(u"load " + wv::Utf8ToUtf16(std::to_string(i)));
  }
  const std::vector<wv::KeptMessage> kept = second.Take();
  ASSERT_EQ(kept.size(), wv::MessageKeeper::kMaxKept + 1);
  EXPECT_EQ(kept[0].text, u"after the scope");
  EXPECT_EQ(kept.back().text, u"... and 25 more messages (standard error has them).");
  {
    const wv::MessageKeeperScope scope(&second);
    wv::ShowMessage(u"after Take");
  }
  EXPECT_TRUE(second.Take().empty());
}

}  // namespace
}  // namespace message_box_test
