/*
 * Reads integers and floating-point numbers from text and formats values by printf-style
 * specifications, independently of the locale the host has set. The integer parsers share one
 * template that receives the limits of the result type, and report how many characters they used.
 * Formatting walks the format string in one template, rebuilds each conversion for snprintf and
 * writes through a sink, which is either a growing string or a fixed buffer. The "C" locale is
 * installed for the calling thread only while a format call runs; floating-point parsing passes it
 * explicitly instead.
 */
#include "platform/text/numbers.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text/codepage.h"
#include "platform/text/utf8_encode.h"

namespace wv {
namespace numbers_cpp {
namespace {

// One "C" locale object for the process; printf and strtod run under it through the
// thread-local uselocale, so the host's global locale never shows.
locale_t CLocale() {
  // Created on first use, which C++ makes safe between threads, and kept for the life of the
  // process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Must be created and destroyed on the same thread, because uselocale changes the calling thread's
// locale. Copying is barred so that the previous locale is restored just once.
class ScopedCLocale {
 public:
  ScopedCLocale() : previous_(uselocale(CLocale())) {}
  ~ScopedCLocale() { uselocale(previous_); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

int DigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  // Larger than the highest radix, 36, so any other character ends the digit loop.
  return 99;
}

constexpr bool IsSpaceChar(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips blanks, takes a sign, settles the radix and then reads digits up to the first character
// that is not one. Out-of-range numbers are clamped to lo or hi. The lowest value has no positive
// counterpart, hence the negative accumulation.
template <typename Char>
Parsed<std::int64_t> ParseIntCore(std::basic_string_view<Char> text, int radix, std::int64_t lo,
                                  std::int64_t hi) {
  Parsed<std::int64_t> result;
  // Radix 0 means that the prefix decides: 0x for 16, a leading 0 for 8, otherwise 10.
  if (radix != 0 && (radix < 2 || radix > 36)) return result;
  std::size_t i = 0;
  while (i < text.size() && IsSpaceChar(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const auto has_hex_prefix = [&](std::size_t at) {
    // The prefix counts only with a hex digit behind it. Otherwise "0x" is read as the single
    // digit 0, with one character used.
    return at + 2 < text.size() + 0 && text[at] == '0' &&
           (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2]) < 16;
  };
  if (radix == 0) {
    if (has_hex_prefix(i)) {
      radix = 16;
      i += 2;
    } else if (i < text.size() && text[i] == '0') {
      // The zero is not skipped, so that a plain "0" still has a digit to read.
      radix = 8;
    } else {
      radix = 10;
    }
  } else if (radix == 16 && has_hex_prefix(i)) {
    i += 2;
  }
  const std::size_t digits_start = i;
  // Accumulate as a negative number so the most negative value needs no special case.
  std::int64_t value = 0;
  bool overflow = false;
  const std::int64_t limit = negative ? lo : -hi;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i]);
    if (d >= radix) break;
    // Digits after an overflow are still consumed, so that used covers the whole number.
    if (overflow) continue;
    // Tests before multiplying, so the arithmetic itself cannot overflow. For a positive 32-bit
    // number in radix 10 the limit is -2147483647. With value at -214748364, a digit 7 gives the
    // bound -214748364 and is accepted, while 8 gives -214748363 and overflows.
    if (value < (limit + d) / radix) {
      overflow = true;
      continue;
    }
    value = value * radix - d;
  }
  if (i == digits_start) return result;  // No digits: 0, nothing used.
  result.used = i;
  if (overflow) {
    result.value = negative ? lo : hi;
  } else {
    result.value = negative ? value : -value;
  }
  return result;
}

// The cast loses nothing, since the callers parse with the 32-bit limits and the value is already
// clamped to them.
Parsed<std::int32_t> Narrow32(Parsed<std::int64_t> p) {
  return {static_cast<std::int32_t>(p.value), p.used};
}

}  // namespace
}  // namespace numbers_cpp

Parsed<std::int32_t> ParseInt(std::u16string_view text, int radix) {
  return numbers_cpp::Narrow32(numbers_cpp::ParseIntCore(text, radix,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

Parsed<std::int32_t> ParseInt(std::string_view text, int radix) {
  return numbers_cpp::Narrow32(numbers_cpp::ParseIntCore(text, radix,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

Parsed<std::int64_t> ParseInt64(std::string_view text, int radix) {
  return numbers_cpp::ParseIntCore(text, radix, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max());
}

Parsed<double> ParseDouble(std::string_view text) {
  // strtod needs a terminated string; numbers are short, so copy the text.
  const std::string copy(text);
  char* end = nullptr;
  Parsed<double> result;
  result.value = strtod_l(copy.c_str(), &end, numbers_cpp::CLocale());
  // When no number is found strtod_l leaves end at the start of the text, so used is 0.
  result.used = static_cast<std::size_t>(end - copy.c_str());
  return result;
}

Parsed<double> ParseDouble(std::u16string_view text) {
  // Only ASCII can be part of a number: stop the copy at the first other character so that
  // character positions match.
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t c : text) {
    if (c == 0 || c >= 0x80) break;
    ascii.push_back(static_cast<char>(c));
  }
  return ParseDouble(std::string_view(ascii));
}

std::u16string WidenFormatted(const std::string& utf8) { return Utf8ToUtf16(utf8); }

namespace numbers_cpp {
namespace {

std::int64_t AsInt(const FormatArg::Value& v) {
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<double>(&v)) {
    // Only NaN differs from itself. It and the two bounds are handled first because casting a
    // double outside the integer's range is undefined; 9.2e18 lies just below 2^63.
    if (!(*p == *p)) return 0;
    if (*p >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (*p <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*p);
  }
  return 0;
}

double AsDouble(const FormatArg::Value& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*p);
  return 0.0;
}

// Where formatted text goes: a growing string, or a fixed buffer that keeps what fits and never
// allocates.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Append(const char* text, std::size_t n) { out_.append(text, n); }
  void Put(char c, std::size_t n = 1) { out_.append(n, c); }
  template <typename V>
  void Printf(const char* spec, V value) {
    char small[128];
    // snprintf returns the full length even when the text was cut, so a longer result is printed
    // again into a string of the right size. "%f" of 1e300 needs 308 characters, for instance.
    const int n = std::snprintf(small, sizeof small, spec, value);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
      out_.append(small, static_cast<std::size_t>(n));
      return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, value);
    big.resize(static_cast<std::size_t>(n));
    out_ += big;
  }

 private:
  std::string& out_;
};

// capacity_ leaves out the byte kept for the terminator, and is 0 for a null or empty buffer.
// used_ never exceeds it, so capacity_ - used_ cannot wrap.
class BufferSink {
 public:
  BufferSink(char* buffer, std::size_t size)
      : buffer_(buffer), capacity_(buffer != nullptr && size > 0 ? size - 1 : 0) {}
  void Append(const char* text, std::size_t n) {
    n = std::min(n, capacity_ - used_);
    if (n > 0) std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void Put(char c, std::size_t n = 1) {
    n = std::min(n, capacity_ - used_);
    if (n > 0) std::memset(buffer_ + used_, c, n);
    used_ += n;
  }
  template <typename V>
  void Printf(const char* spec, V value) {
    if (used_ >= capacity_) return;
    // The added 1 lets snprintf put its terminator in the reserved byte. With capacity_ 7 and
    // used_ 5, printing "12345" stores "12", and the returned 5 is cut to 2.
    const int n = std::snprintf(buffer_ + used_, capacity_ - used_ + 1, spec, value);
    if (n > 0) used_ += std::min(static_cast<std::size_t>(n), capacity_ - used_);
  }
  std::size_t Finish() {
    if (buffer_ != nullptr && capacity_ > 0) buffer_[used_] = '\0';
    return used_;
  }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// One conversion's flags, width and precision, as printf reads them.
struct Spec {
  // The specification as rebuilt for snprintf, terminated after every added character. Width and
  // precision are also kept as numbers, because PutText pads and cuts by itself.
  char text[48] = "%";
  std::size_t length = 1;
  bool left = false;
  int width = 0;
  // Below zero means that no precision was given.
  int precision = -1;

  void Add(char c) {
    if (length + 1 < sizeof text) {
      text[length++] = c;
      text[length] = '\0';
    }
  }
  void AddNumber(long long n) {
    char digits[24];
    const int count = std::snprintf(digits, sizeof digits, "%lld", n);
    for (int i = 0; i < count; ++i) Add(digits[i]);
  }
  void AddEnd(const char* conversion) {
    for (; *conversion != '\0'; ++conversion) Add(*conversion);
  }
};

// %s of UTF-8 text: the precision keeps at most that many bytes, the width pads with blanks.
template <typename Sink>
void PutText(Sink& sink, const Spec& spec, std::string_view text) {
  if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision))
    text = text.substr(0, static_cast<std::size_t>(spec.precision));
  const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > text.size()
                              ? spec.width - text.size()
                              : 0;
  if (!spec.left) sink.Put(' ', pad);
  sink.Append(text.data(), text.size());
  if (spec.left) sink.Put(' ', pad);
}

// The same for UTF-16 text, encoded as it goes.
template <typename Sink>
void PutText(Sink& sink, const Spec& spec, std::u16string_view text) {
  // The text is encoded twice: first to measure it, because right-aligned padding must come out
  // before the text, then to write it. Width and precision count encoded bytes, so "né" is 3 bytes
  // long and a width of 6 adds three blanks.
  std::size_t budget = spec.precision >= 0 ? static_cast<std::size_t>(spec.precision)
                                           : std::numeric_limits<std::size_t>::max();
  std::size_t length = 0;
  EncodeUtf8(text,
             [&](const char*, int n) { length += std::min<std::size_t>(n, budget - length); });
  const std::size_t pad =
      spec.width > 0 && static_cast<std::size_t>(spec.width) > length ? spec.width - length : 0;
  if (!spec.left) sink.Put(' ', pad);
  EncodeUtf8(text, [&](const char* bytes, int n) {
    const std::size_t take = std::min<std::size_t>(n, budget);
    sink.Append(bytes, take);
    budget -= take;
  });
  if (spec.left) sink.Put(' ', pad);
}

template <typename Sink>
void FormatInto(Sink& sink, std::string_view format, std::initializer_list<FormatArg> args) {
  ScopedCLocale c_locale;
  auto next = args.begin();
  // Arguments are used strictly from left to right, those for '*' included: "%*.*f" with 8, 2 and
  // 3.14159 takes the width, the precision and then the value. Null means that the list has run
  // out.
  const auto take = [&]() -> const FormatArg::Value* {
    if (next == args.end()) return nullptr;
    return &(next++)->value();
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const std::size_t plain = format.find('%', i);
    const std::size_t end = plain == std::string_view::npos ? format.size() : plain;
    sink.Append(format.data() + i, end - i);
    i = end;
    if (i >= format.size()) break;
    // Collect one conversion specification, resolving '*' from the arguments.
    Spec spec;
    ++i;
    while (i < format.size() &&
           std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) {
      if (format[i] == '-') spec.left = true;
      spec.Add(format[i++]);
    }
    const auto read_number = [&](int& number) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        const auto* v = take();
        std::int64_t n = v ? AsInt(*v) : 0;
        // Limits how much padding or how many digits an argument can ask for.
        if (n > 4096) n = 4096;
        if (n < -4096) n = -4096;
        spec.AddNumber(n);
        number = static_cast<int>(n);
        return;
      }
      number = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Stops growing once it has six digits, so a long run of digits cannot overflow the int.
        if (number < 100000) number = number * 10 + (format[i] - '0');
        spec.Add(format[i++]);
      }
    };
    read_number(spec.width);
    // A negative '*' width means left alignment, as in printf. spec.text needs no change, since
    // snprintf reads its "-6" as the flag and the width.
    if (spec.width < 0) {
      spec.left = true;
      spec.width = -spec.width;
    }
    if (i < format.size() && format[i] == '.') {
      spec.Add(format[i++]);
      // A point without digits leaves the precision at 0, not at "none given".
      read_number(spec.precision);
      if (spec.precision < 0) spec.precision = -1;
    }
    while (i < format.size() &&
           std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos) {
      ++i;  // Length modifiers: arguments carry their own width.
    }
    if (i >= format.size()) break;
    const char conversion = format[i++];
    // Handled before take(), so "%%" uses up no argument.
    if (conversion == '%') {
      sink.Put('%');
      continue;
    }
    const FormatArg::Value* v = take();
    // A conversion without an argument prints nothing, and the text after it is still written.
    if (v == nullptr) continue;
    switch (conversion) {
      case 'd':
      case 'i':
        // AsInt widens the value to 64 bits, so the specification must say "ll" whatever modifier
        // the format had.
        spec.AddEnd("lld");
        sink.Printf(spec.text, static_cast<long long>(AsInt(*v)));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const char end_text[] = {'l', 'l', conversion, '\0'};
        spec.AddEnd(end_text);
        const auto* u = std::get_if<std::uint64_t>(v);
        // A signed -1 is reinterpreted at 64 bits, so "%x" prints sixteen f digits.
        const unsigned long long bits = u ? *u : static_cast<unsigned long long>(AsInt(*v));
        sink.Printf(spec.text, bits);
        break;
      }
      case 'c': {
        // The argument is cut to one UTF-16 unit and encoded as text, so 0xE9 comes out as two
        // bytes.
        const char16_t code = static_cast<char16_t>(AsInt(*v));
        PutText(sink, spec, std::u16string_view(&code, 1));
        break;
      }
      case 's':
        if (auto p = std::get_if<std::string_view>(v)) {
          PutText(sink, spec, *p);
        } else if (auto p = std::get_if<std::u16string_view>(v)) {
          PutText(sink, spec, *p);
        } else {
          // A number where text was expected: its "%g" or decimal text.
          char number[64];
          const int n =
              std::get_if<double>(v) != nullptr
                  ? std::snprintf(number, sizeof number, "%g", AsDouble(*v))
                  : std::snprintf(number, sizeof number, "%lld", static_cast<long long>(AsInt(*v)));
          // The clamp turns an error result into an empty text and keeps the length inside the
          // array.
          PutText(sink, spec,
                  std::string_view(number, static_cast<std::size_t>(std::clamp(n, 0, 63))));
        }
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const char end_text[] = {conversion, '\0'};
        spec.AddEnd(end_text);
        sink.Printf(spec.text, AsDouble(*v));
        break;
      }
      // The argument is already taken, so an unknown conversion uses one up too. Length modifiers
      // are gone by now: "%5ly" prints as "%5y".
      default:
        // Unknown conversion: print it as it stands.
        sink.Append(spec.text, spec.length);
        sink.Put(conversion);
        break;
    }
  }
}

}  // namespace
}  // namespace numbers_cpp

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  numbers_cpp::StringSink sink(out);
  numbers_cpp::FormatInto(sink, format, args);
  return out;
}

// Returns the number of bytes kept, unlike snprintf, which reports the length the whole text would
// have had.
std::size_t FormatListTo(std::span<char> buffer, std::string_view format,
                         std::initializer_list<FormatArg> args) {
  numbers_cpp::BufferSink sink(buffer.data(), buffer.size());
  numbers_cpp::FormatInto(sink, format, args);
  return sink.Finish();
}

std::string FormatFixed(double value, int decimals) { return Format("%.*f", decimals, value); }

// "%g" keeps six significant digits, so 1234567 gives "1.23457e+06".
std::string FormatGeneral(double value) { return Format("%g", value); }

}  // namespace wv
