/*
 * Pins down number parsing and printf-style formatting. The parsers are checked for both the value
 * and how much text they consumed, on narrow and UTF-16 input. Formatting is checked as a returned
 * string and as a write into a fixed buffer, where some cases use the string form as the
 * reference. The last test repeats a few of these under a German locale, which must change
 * nothing.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "platform/text/numbers.h"

namespace text_numbers_test {
namespace {

// The used count includes leading blanks and the sign: two blanks and -17 make 5.
struct IntCase {
  const char* text;
  int radix;
  int value;
  std::size_t used;
};

TEST(ParseInt, FollowsStrtolRulesAndSaturatesTo32Bits) {
  // An overflowing number is still consumed whole: 2147483648 stops at the int maximum but uses
  // all 10 characters. A bare 0x uses only its zero, radix 0 takes the base from the prefix (017
  // is 15), and the invalid radix 1 uses nothing.
  const IntCase cases[] = {
      {"42", 10, 42, 2},
      {"  -17xyz", 10, -17, 5},
      {"+5", 10, 5, 2},
      {"", 10, 0, 0},
      {"abc", 10, 0, 0},
      {"-", 10, 0, 0},
      {"2147483647", 10, 2147483647, 10},
      {"2147483648", 10, 2147483647, 10},
      {"-2147483648", 10, std::numeric_limits<int>::min(), 11},
      {"-99999999999999999999", 10, std::numeric_limits<int>::min(), 21},
      {"0x1F", 16, 31, 4},
      {"0x", 16, 0, 1},
      {"ff", 16, 255, 2},
      {"0x10", 0, 16, 4},
      {"017", 0, 15, 3},
      {"12", 1, 0, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = wv::ParseInt(std::string_view(c.text), c.radix);
    EXPECT_EQ(parsed.value, c.value) << c.text;
    EXPECT_EQ(parsed.used, c.used) << c.text;
  }
  EXPECT_EQ(wv::ParseInt(std::u16string_view(u"\t 123\u00E9"), 10).value, 123);
}

TEST(ParseDouble, FollowsStrtodRules) {
  struct Case {
    const char* text;
    double value;
    std::size_t used;
  };
  // An exponent without digits is given back, so 1e uses one character. A comma ends the number.
  const Case cases[] = {
      {"1.5", 1.5, 3}, {" -2.25e2x", -225.0, 8}, {".5", 0.5, 2},
      {"5.", 5.0, 2},  {"1,5", 1.0, 1},          {"", 0.0, 0},
      {"e5", 0.0, 0},  {"1e", 1.0, 1},           {"0x1p4", 16.0, 5},
      {"+3", 3.0, 2},
  };
  for (const auto& c : cases) {
    const auto parsed = wv::ParseDouble(std::string_view(c.text));
    EXPECT_EQ(parsed.value, c.value) << c.text;
    EXPECT_EQ(parsed.used, c.used) << c.text;
  }
  EXPECT_TRUE(std::isinf(wv::ParseDouble(std::string_view("-inf")).value));
  // NaN compares unequal even to itself, so it cannot go in the table above.
  EXPECT_TRUE(std::isnan(wv::ParseDouble(std::string_view("nan")).value));
  EXPECT_EQ(wv::ParseDouble(std::u16string_view(u"2.5\u00B0")).value, 2.5);
}

TEST(Format, PrintfConversions) {
  struct Case {
    std::string got;
    const char* expected;
  };
  // Arguments are converted to what the conversion asks for: 2.9 under %d is cut to 2, and -1
  // under %u is widened to 64 bits. A missing argument prints as nothing.
  const Case cases[] = {
      {wv::Format("%d", 42), "42"},
      {wv::Format("%3d", 7), "  7"},
      {wv::Format("%-4d|", 7), "7   |"},
      {wv::Format("%03d", 7), "007"},
      {wv::Format("%.3f", 1.5), "1.500"},
      {wv::Format("%.*f", 2, 3.14159), "3.14"},
      {wv::Format("%f", 2.0), "2.000000"},
      {wv::Format("%g", 0.0001), "0.0001"},
      {wv::Format("%g", 1e-5), "1e-05"},
      {wv::Format("%g", 123456789.0), "1.23457e+08"},
      {wv::Format("%x %X", 255, 255), "ff FF"},
      {wv::Format("%s=%d", "a", 1), "a=1"},
      {wv::Format("%s", u"\u00E9"), "\xC3\xA9"},
      {wv::Format("100%%"), "100%"},
      {wv::Format("(%d of %d)", 3), "(3 of )"},
      {wv::Format("%d", 2.9), "2"},
      {wv::Format("%.1f", 7), "7.0"},
      {wv::Format("%u", -1), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // 301 digits before the point, the point and 6 decimals make 308.
  EXPECT_EQ(wv::Format("%f", 1e300).size(), 308u);
}

// The fixed-buffer form writes what the string form gives, cut to the buffer and terminated.
TEST(Format, IntoAFixedBuffer) {
  struct Case {
    const char* format;
    std::string expected;
  };
  char b[64];
  const auto to = [&b](const char* format, auto... args) {
    const std::size_t n = wv::FormatTo(b, format, args...);
    EXPECT_EQ(n, std::strlen(b));
    return std::string(b, n);
  };
  EXPECT_EQ(to("%01d:%02d+%05d ", 0, 1, 5), "0:01+00005 ");
  EXPECT_EQ(to("Note Off (%3d,%3d)", 60, 0), "Note Off ( 60,  0)");
  EXPECT_EQ(to("Control (%s 0x%02x )", u"Modulation", 5), "Control (Modulation 0x05 )");
  // Width and precision count UTF-8 bytes: é takes two, so %6s adds four blanks and %.2s has no
  // room left for the x.
  EXPECT_EQ(to("[%-6s|%6s|%.2s]", "ab", u"\u00E9", u"\u00E9x"), "[ab    |    \xC3\xA9|\xC3\xA9]");
  // %c takes a code point, so 0xE9 comes out as two bytes.
  EXPECT_EQ(to("%c%c", 'o', 0xE9), "o\xC3\xA9");
  EXPECT_EQ(to("%s %s", 2.5, 7), "2.5 7");
  EXPECT_EQ(to("%*d|%-*d|", 4, 1, -3, 2), wv::Format("%*d|%-*d|", 4, 1, -3, 2));
  EXPECT_EQ(to("%.4f V -> %.4f V", 1.0, -2.5), "1.0000 V -> -2.5000 V");
  EXPECT_EQ(to("%q %d", 1, 2), wv::Format("%q %d", 1, 2));
  EXPECT_EQ(to("%f", 1e300).size(), 63u) << "cut to the buffer";
  char four[4];
  // The result is the length written, not the length wanted as with snprintf: 4 bytes hold 3
  // characters and the terminator.
  EXPECT_EQ(wv::FormatTo(four, "%s", "abcdef"), 3u);
  EXPECT_STREQ(four, "abc");
  EXPECT_EQ(wv::FormatTo(four, "%d", 123456), 3u);
  EXPECT_STREQ(four, "123");
  EXPECT_EQ(wv::FormatTo(std::span<char>(), "%d", 1), 0u) << "no room at all";
}

// Hosts may set a locale with a decimal comma: nothing may change.
TEST(Format, IgnoresTheHostLocale) {
  // A null result means the locale is not installed and the current one stays in force.
  const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (set == nullptr)
    GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine (scripts/setup makes it)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale should be active for this test to mean anything";
  EXPECT_EQ(wv::Format("%.3f", 1.5), "1.500");
  EXPECT_EQ(wv::Format("%g", 0.25), "0.25");
  char b[32];
  EXPECT_EQ(std::string(b, wv::FormatTo(b, "%.3g V", 1.5)), "1.5 V");
  EXPECT_EQ(wv::ParseDouble(std::string_view("1.75")).value, 1.75);
  EXPECT_EQ(wv::ParseDouble(std::string_view("1,75")).value, 1.0);
  // The locale belongs to the whole process, so later tests would inherit the decimal comma.
  std::setlocale(LC_ALL, "C");
}

}  // namespace

}  // namespace text_numbers_test
