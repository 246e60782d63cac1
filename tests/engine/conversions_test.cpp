/*
 * Checks exact results of the free conversion functions: sample times, event names, bit patterns,
 * numbers and text, four-character codes and paths. Each test feeds literals to the functions and
 * compares what comes back, and shares no data with the others, so their order does not matter.
 * Two reach outside: the table lookup reports failures through a notifier that a capture object
 * collects, and the file check looks at the real file system of a Unix-like machine.
 */
#include "engine/conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text/codepage.h"
#include "tests/support/capture_notifier.h"

namespace conversions_test {
namespace {

TEST(Time, SamplesAndMilliseconds) {
  EXPECT_EQ(SamplesToMilliseconds(22050, 44100), 500);
  EXPECT_EQ(SamplesToMilliseconds(1, 44100), 0);
  // 23 samples last about 0.52 ms and give 1, while 1 sample (0.02 ms) gives 0: the result is
  // rounded to the nearest, not cut off.
  EXPECT_EQ(SamplesToMilliseconds(23, 44100), 1);
  EXPECT_EQ(MillisecondsToSamples(1500, 44100), 66150);
  EXPECT_EQ(MillisecondsToSamples(1, 44100), 44);
  // A rate of 0 must not divide by zero.
  EXPECT_EQ(SamplesToMilliseconds(100, 0), 0);
  EXPECT_EQ(MillisecondsToSamples(100, 0), 0);
  // Long times at high rates no longer overflow 32 bits: in range they are exact, beyond it they
  // saturate.
  EXPECT_EQ(MillisecondsToSamples(10'000'000, 192000), 1'920'000'000);
  // 20,000,000 ms at 192 samples each would be 3,840,000,000, above the largest int.
  EXPECT_EQ(MillisecondsToSamples(20'000'000, 192000), std::numeric_limits<int>::max());
  // The result fits, but 999 * 3,000,000 is 2,997,000,000, so the product before the division by
  // 1000 needs more than 32 bits.
  EXPECT_EQ(MillisecondsToSamples(999, 3'000'000), 2'997'000);
  EXPECT_EQ(SamplesToMilliseconds(3'000'000 - 1, 3'000'000), 1000);
}

TEST(EventNames, KnownAndUnknown) {
  EXPECT_STREQ(EventTypeName(1), "UET_SUSPEND");
  EXPECT_STREQ(EventTypeName(103), "UET_EVENT_MIDI");
  EXPECT_STREQ(EventTypeName(7), "UnKnowen");
}

TEST(Bits, SwapEndianAndDenormals) {
  std::uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
  // The count is in 32-bit words, not bytes, and the swap happens in place.
  SwapEndian32(words, 2);
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0xDDCCBBAAu);

  const auto from_bits = [](std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  EXPECT_FALSE(IsDenormal(0.0f));
  EXPECT_TRUE(IsDenormal(from_bits(1)));
  EXPECT_FALSE(IsDenormal(from_bits(0x00700000u)));  // only bits 20 to 22
  EXPECT_FALSE(IsDenormal(1.0f));
}

TEST(Numbers, FromText) {
  EXPECT_EQ(StringToDouble(u" 2.5x"), 2.5);
  EXPECT_EQ(StringToInt(u"-12"), -12);
  EXPECT_EQ(WStringToFloat(u"0.1"), 0.1f);
  EXPECT_EQ(WStringToInt(u"ff", 16), 255);
  // The default stands in for null or empty text only; text without digits gives 0, and a number
  // too large for int stops at the maximum.
  EXPECT_EQ(TextToIntOrDefault(nullptr, 7), 7);
  EXPECT_EQ(TextToIntOrDefault(u"", 7), 7);
  EXPECT_EQ(TextToIntOrDefault(u"x", 7), 0);
  EXPECT_EQ(TextToIntOrDefault(u"99999999999", 7), std::numeric_limits<int>::max());
}

TEST(Numbers, LookupNamedValue) {
  const NamedValue table[] = {{u"in", 0}, {u"out", 1}};
  wvtest::CaptureNotifier capture;
  EXPECT_EQ(LookupNamedValue(u"out", table, 2, -1, u"bad"), 1);
  // Empty text gives the fallback silently. The two failing lookups below give it too but each
  // leave a message, which is why exactly two are captured; "OUT" fails because case counts.
  EXPECT_EQ(LookupNamedValue(u"", table, 2, -1, u"bad"), -1);
  EXPECT_TRUE(capture.messages.empty());
  EXPECT_EQ(LookupNamedValue(u"OUT", table, 2, -1, u"bad direction"), -1);
  EXPECT_EQ(LookupNamedValue(u"x", nullptr, 0, 5, u"empty"), 5);
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, u"bad direction");
  // The mask compares bits 4 to 7 alone, so other style bits may change without failing the test.
  EXPECT_EQ(capture.messages[0].style & 0xF0u, unsigned(wv::kMbIconError));
}

TEST(Numbers, ToText) {
  struct Case {
    float value;
    int decimals;
    const char16_t* expected;
  };
  // With -1 the decimals follow the magnitude: 0.05 gets four, 0.1 and 5 two, 50 one and 500 none.
  // A negative value that rounds to zero loses its sign when decimals are shown (-0.004 gives
  // 0.00), but -0.4 with no decimals stays -0.
  const Case cases[] = {
      {0.0f, -1, u"0.0"},         {0.05f, -1, u"0.0500"}, {5.0f, -1, u"5.00"},
      {50.0f, -1, u"50.0"},       {500.0f, -1, u"500"},   {-0.001f, -1, u"-0.0010"},
      {-0.00001f, -1, u"0.0000"}, {-0.4f, 0, u"-0"},      {-0.004f, 2, u"0.00"},
      {0.1f, -1, u"0.10"},        {-3.5f, 1, u"-3.5"},    {-1.0f, 2, u"-1.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToText(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
  }
  EXPECT_EQ(DoubleToTrimmedText(100.0), u"100");
  EXPECT_EQ(DoubleToTrimmedText(1.5), u"1.5");
  EXPECT_EQ(DoubleToTrimmedText(0.0), u"0");
  EXPECT_EQ(IntToText(-3), u"-3");
}

TEST(Text, WideAndEightBit) {
  char buffer[8];
  // Success returns the characters written including the terminator, 3 + 1 here. Text that does
  // not fit returns 0, yet the buffer still holds the terminated part that did.
  EXPECT_EQ(WideToAnsi(u"abc", buffer, 8), 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(WideToAnsi(u"", buffer, 8), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(WideToAnsi(u"abcdefghij", buffer, 8), 0);
  EXPECT_STREQ(buffer, "abcdefg");
  // A host buffer never gets half a character.
  EXPECT_EQ(WideToAnsi(u"abcdef\u00E9", buffer, 8), 0);
  EXPECT_STREQ(buffer, "abcdef");

  WideToWindows1252(u"\u20AC10", buffer, 8);
  // The literal is in two pieces because a hex escape takes in every hex digit after it: "\x8010"
  // would be one escape.
  EXPECT_STREQ(buffer,
               "\x80"
               "10");
  EXPECT_EQ(Windows1252ToWide("\x80\xE9"), u"\u20AC\u00E9");
  EXPECT_EQ(Utf8ToWString("\xC3\xA9"), u"\u00E9");
  EXPECT_EQ(WideToAnsiString(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(WStringToCString(std::u16string(u"ab\0cd", 5)), u"ab");
  EXPECT_EQ(CStringToWString(std::u16string(u"ab\0cd", 5)).size(), 5u);
}

TEST(Text, CopyToWideBuffer) {
  // One character longer than the size passed below, so the last '#' shows a write past the end.
  char16_t buffer[6];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  CopyToWideBuffer(u"0123456789", buffer, 5);
  EXPECT_EQ(std::u16string(buffer, 6), u"01234#");  // filled, no terminator
  CopyToWideBuffer(u"ab", buffer, 5);
  EXPECT_EQ(std::u16string(buffer, 3), std::u16string(u"ab\0", 3));
}

TEST(Text, FourCharCodes) {
  EXPECT_EQ(MakeFourCharCode(u"abcd"), 0x61626364);
  // The first character lands in the top byte, and missing ones are filled with blanks (0x20).
  EXPECT_EQ(MakeFourCharCode(u"ab"), 0x61622020);
  EXPECT_EQ(MakeFourCharCode(u"abcdef"), 0x61626364);
  EXPECT_EQ(FourCharCodeToText(0x61620000), u"ab");
  EXPECT_EQ(PackFourBytes(0x141, 0x42, 0x43, 0x44), 0x41424344);
}

TEST(Text, SmallOperations) {
  EXPECT_EQ(Capitalise(u"hELLO"), u"Hello");
  EXPECT_EQ(RemoveBlanks(u" a b "), u"ab");
  EXPECT_EQ(UnderscoresToBlanks(u"a_b_"), u"a b ");
  const std::int16_t values[] = {3, -1, 7};
  EXPECT_EQ(FindInt16(values, 7, 3), values + 2);
  EXPECT_EQ(FindInt16(values, 9, 3), nullptr);
}

TEST(Paths, Pieces) {
  struct Case {
    const char16_t* path;
    const char16_t* stripped;
    const char16_t* extension;
  };
  // Both slash kinds separate folders. A dot starts an extension only in the last piece and not as
  // its first character; the extension comes back in lower case while the stripped path keeps its
  // case.
  const Case cases[] = {
      {u"song.mid", u"song", u"mid"},
      {u"C:\\x\\B.WAV", u"C:\\x\\B", u"wav"},
      {u"noext", u"noext", u""},
      {u"a.TXT", u"a", u"txt"},
      {u"dir.v2\\file", u"dir.v2\\file", u""},
      {u"dir.v2/file", u"dir.v2/file", u""},
      {u".hidden", u".hidden", u""},
      {u"x\\.hidden", u"x\\.hidden", u""},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    // C++20 streams refuse char16_t text, so a failure prints the pointer instead.
    EXPECT_EQ(StripExtension(c.path), c.stripped) << static_cast<const void*>(c.path);
    EXPECT_EQ(GetExtension(c.path), c.extension);
  }
  EXPECT_EQ(FileNameFromPath(u"C:\\a\\b.txt"), u"b.txt");
  // Exactly one separator joins the two, whether the folder, the name or neither brings it.
  EXPECT_EQ(CombinePath(u"C:\\a", u"\\b.txt"), u"C:\\a\\b.txt");
  EXPECT_EQ(CombinePath(u"C:\\a\\", u"b.txt"), u"C:\\a\\b.txt");
  EXPECT_EQ(CombinePath(u"/home/u", u"b.txt"), u"/home/u/b.txt");
  EXPECT_EQ(CombinePath(u"", u"b.txt"), u"b.txt");

  std::u16string title, folder, extension;
  // The folder keeps its trailing separator, and the title and extension come without the dot.
  SplitPath(u"C:\\x\\song.mid", title, folder, extension);
  EXPECT_EQ(title, u"song");
  EXPECT_EQ(folder, u"C:\\x\\");
  EXPECT_EQ(extension, u"mid");
}

TEST(Paths, FileExists) {
  EXPECT_FALSE(FileExists(u""));
  EXPECT_FALSE(FileExists(u"/no/such/file"));
  EXPECT_FALSE(FileExists(u"/tmp"));  // a folder is not a file
  EXPECT_TRUE(FileExists(u"/etc/hostname") || FileExists(u"/etc/passwd"));
}

}  // namespace

}  // namespace conversions_test
