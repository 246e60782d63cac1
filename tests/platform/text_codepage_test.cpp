/*
 * Checks the conversions between UTF-16 and both Windows-1252 and UTF-8. The code page is compared
 * byte by byte with glibc's iconv as an independent reference, while the UTF-8 cases spell out
 * their expected bytes. Malformed input must come out as replacement characters, and a copy into a
 * small buffer must end on a whole character.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>

#include "platform/text/codepage.h"

namespace text_codepage_test {
namespace {

// What glibc's iconv says a Windows-1252 byte means; -1 where it has no mapping.
int IconvCp1252(unsigned char byte) {
  // Naming the byte order keeps iconv from writing a byte order mark, so a mapped byte yields
  // exactly two output bytes.
  iconv_t cd = iconv_open("UTF-16LE", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inleft = 1;
  size_t outleft = sizeof out;
  const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || outleft != sizeof out - 2) return -1;
  // Low byte first: 0x80 gives AC 20, and 0xAC | 0x20 << 8 is 0x20AC. Without the unsigned casts
  // 0xAC would sign-extend where char is signed.
  return static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8);
}

TEST(Windows1252, EveryByteMatchesIconvAndRoundTrips) {
  int mapped_by_iconv = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char16_t c = wv::Windows1252ToChar(byte);
    const int expected = IconvCp1252(byte);
    ASSERT_NE(expected, -2) << "iconv has no CP1252";
    if (expected >= 0) {
      EXPECT_EQ(c, expected) << "byte " << b;
      ++mapped_by_iconv;
    } else {
      // Bytes the code page leaves undefined keep their C1 control, as Windows maps them.
      EXPECT_EQ(c, b) << "byte " << b;
    }
    const std::string back = wv::Utf16ToWindows1252(std::u16string(1, c));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(back[0]), byte);
  }
  // CP1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined, and 256 - 5 is 251.
  EXPECT_GE(mapped_by_iconv, 251);
}

TEST(Windows1252, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(wv::Utf16ToWindows1252(u"a\u4E2Db\u20AC"), std::string("a?b\x80"));
}

TEST(Utf8, RoundTripsAllPlanes) {
  const std::u16string text = u"A\u00E9\u20AC\U0001F3B9z";
  const std::string utf8 = wv::Utf16ToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9z");
  EXPECT_EQ(wv::Utf8ToUtf16(utf8), text);
}

TEST(Utf8, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    const char* bytes;
    std::u16string expected;
  };
  // Every rejected byte gives its own U+FFFD. The FF literal is split because b is a hex digit and
  // would join the escape.
  const Case cases[] = {
      {"\xC3", u"\uFFFD"},                      // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(wv::Utf8ToUtf16(c.bytes), c.expected) << c.bytes;
  EXPECT_EQ(wv::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf8, CopyToBufferCutsOnCharacterBoundary) {
  struct Case {
    std::u16string text;
    std::size_t size;
    const char* expected;
    bool complete;
  };
  // The size includes the terminator, so three letters need 4.
  const Case cases[] = {
      {u"abc", 8, "abc", true},
      {u"abc", 4, "abc", true},
      {u"abcd", 4, "abc", false},
      {u"a\u00E9", 3, "a", false},  // é needs 2 bytes, only 2 left for text
      {u"a\u00E9", 4, "a\xC3\xA9", true},
      {u"\u20AC\u20AC", 6, "\xE2\x82\xAC", false},
      {u"\U0001F3B9", 4, "", false},
      {u"", 1, "", true},
  };
  for (const auto& c : cases) {
    char buffer[16];
    // The filler makes a write at buffer[c.size] visible; the largest size, 8, stays inside the 16
    // bytes.
    std::memset(buffer, 'X', sizeof buffer);
    const wv::CopyResult r = wv::CopyUtf8ToBuffer(c.text, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.bytes, std::strlen(c.expected));
    EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
  }
}

}  // namespace

}  // namespace text_codepage_test
