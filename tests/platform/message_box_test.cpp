// The one writer of messages: whoever wrote a text (a command, a module's title, a file name), no
// notifier sees a control character but the line feed between a message's own lines, and
// standard error writes each line of a message as a line of its own.
#include "platform/system/message_box.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/text/codepage.h"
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
    {"the message's own lines", u"first\n second\nthird\n", u"first\n second\nthird\n"},
    {"a carriage return before a line feed belongs to the break", u"first\r\nsecond",
     u"first\nsecond"},
    {"other characters stay", u"caf\u00E9 \u00A0 100% \u65E5\U0001F3B9",
     u"caf\u00E9 \u00A0 100% \u65E5\U0001F3B9"},
};

TEST(MessageText, NotifiersGetEveryControlCharacterEscapedButTheLineBreaks) {
  wvtest::CaptureNotifier capture;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    capture.messages.clear();
    wv::ShowMessage(c.text);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0].text, c.shown);
    EXPECT_EQ(wv::EscapeMessageText(c.shown), c.shown) << "escaping escaped text changes nothing";
  }
  // Outside a design's load every message of a kind shows, and shows escaped.
  capture.messages.clear();
  wv::ShowMessageOncePerKind("kind", u"\x1b[2J");
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0].text, u"%1B[2J");
}

// Whatever standard error is given: each line of a message a line of its own with "wavoric: "
// in front, the caption (a line feed in it escaped too) before the first.
TEST(MessageText, StandardErrorWritesEachLineEscaped) {
  wv::MessageNotifier* const installed = wv::SetMessageNotifier(nullptr);
  char path[] = "/tmp/wv-message-box-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  wv::ShowMessage(u"\x1b]0;owned\x07Synth : failed\r\x1b[2K\nsecond line\n", wv::kMbOk,
                  u"OS\nCommand");
  // A notifier that passes a text of its own to standard error still has it escaped.
  wv::StandardErrorMessageNotifier().Show(u"raw\x1b[31m red", u"", wv::kMbOk);
  for (const Case& c : kCases) wv::StandardErrorMessageNotifier().Show(c.text, u"", wv::kMbOk);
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
      "wavoric: OS%0ACommand: %1B]0;owned%07Synth : failed%0D%1B[2K\n"
      "wavoric: second line\n"
      "wavoric: raw%1B[31m red\n";
  for (const Case& c : kCases) {
    std::string shown = wv::Utf16ToUtf8(c.shown);
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    std::string lines = "wavoric: ";
    for (const char ch : shown)
      lines += ch == '\n' ? std::string("\nwavoric: ") : std::string(1, ch);
    expected += lines + "\n";
  }
  EXPECT_EQ(written, expected);
  for (const char ch : written) {
    const auto byte = static_cast<unsigned char>(ch);
    ASSERT_TRUE(ch == '\n' || byte >= 0x20) << "a control byte reached standard error";
    ASSERT_NE(byte, 0x7F);
  }
}

}  // namespace
}  // namespace message_box_test
