#include "platform/text/numbers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "platform/text/codepage.h"

namespace wv {
namespace {

// One "C" locale object for the process; printf and strtod run under it through the
// thread-local uselocale, so the host's global locale never shows.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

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
  return 99;
}

constexpr bool IsSpaceChar(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <typename Char>
Parsed<std::int64_t> ParseIntCore(std::basic_string_view<Char> text, int radix, std::int64_t lo,
                                  std::int64_t hi) {
  Parsed<std::int64_t> result;
  if (radix != 0 && (radix < 2 || radix > 36)) return result;
  std::size_t i = 0;
  while (i < text.size() && IsSpaceChar(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const auto has_hex_prefix = [&](std::size_t at) {
    return at + 2 < text.size() + 0 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
           DigitValue(text[at + 2]) < 16;
  };
  if (radix == 0) {
    if (has_hex_prefix(i)) {
      radix = 16;
      i += 2;
    } else if (i < text.size() && text[i] == '0') {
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
    if (overflow) continue;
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

Parsed<std::int32_t> Narrow32(Parsed<std::int64_t> p) {
  return {static_cast<std::int32_t>(p.value), p.used};
}

}  // namespace

Parsed<std::int32_t> ParseInt(std::u16string_view text, int radix) {
  return Narrow32(ParseIntCore(text, radix, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

Parsed<std::int32_t> ParseInt(std::string_view text, int radix) {
  return Narrow32(ParseIntCore(text, radix, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

Parsed<std::int64_t> ParseInt64(std::string_view text, int radix) {
  return ParseIntCore(text, radix, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

Parsed<double> ParseDouble(std::string_view text) {
  // strtod needs a terminated string; numbers are short, so copy the text.
  const std::string copy(text);
  char* end = nullptr;
  Parsed<double> result;
  result.value = strtod_l(copy.c_str(), &end, CLocale());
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

namespace {

std::int64_t AsInt(const FormatArg::Value& v) {
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto p = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<double>(&v)) {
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

std::string AsText(const FormatArg::Value& v) {
  if (auto p = std::get_if<std::string_view>(&v)) return std::string(*p);
  if (auto p = std::get_if<std::u16string_view>(&v)) return Utf16ToUtf8(*p);
  if (auto p = std::get_if<double>(&v)) return FormatGeneral(*p);
  return std::to_string(AsInt(v));
}

void AppendFormatted(std::string& out, const char* spec, auto... value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, spec, value...);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec, value...);
  big.resize(static_cast<std::size_t>(n));
  out += big;
}

}  // namespace

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
  ScopedCLocale c_locale;
  std::string out;
  auto next = args.begin();
  const auto take = [&]() -> const FormatArg::Value* {
    if (next == args.end()) return nullptr;
    return &(next++)->value();
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // Collect one conversion specification into `spec`, resolving '*' from the arguments.
    std::string spec = "%";
    ++i;
    while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) {
      spec.push_back(format[i++]);
    }
    const auto read_number = [&]() {
      if (i < format.size() && format[i] == '*') {
        ++i;
        const auto* v = take();
        std::int64_t n = v ? AsInt(*v) : 0;
        if (n > 4096) n = 4096;
        if (n < -4096) n = -4096;
        spec += std::to_string(n);
        return;
      }
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.push_back(format[i++]);
    };
    read_number();
    if (i < format.size() && format[i] == '.') {
      spec.push_back(format[i++]);
      read_number();
    }
    while (i < format.size() && std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos) {
      ++i;  // Length modifiers: arguments carry their own width.
    }
    if (i >= format.size()) break;
    const char conversion = format[i++];
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    const FormatArg::Value* v = take();
    if (v == nullptr) continue;
    switch (conversion) {
      case 'd':
      case 'i':
        spec += "lld";
        AppendFormatted(out, spec.c_str(), static_cast<long long>(AsInt(*v)));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        spec += "ll";
        spec.push_back(conversion);
        const auto* u = std::get_if<std::uint64_t>(v);
        const unsigned long long bits = u ? *u : static_cast<unsigned long long>(AsInt(*v));
        AppendFormatted(out, spec.c_str(), bits);
        break;
      }
      case 'c': {
        spec.push_back('s');
        std::string ch;
        const auto code = static_cast<char32_t>(AsInt(*v));
        ch = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(code)));
        AppendFormatted(out, spec.c_str(), ch.c_str());
        break;
      }
      case 's': {
        spec.push_back('s');
        const std::string text = AsText(*v);
        AppendFormatted(out, spec.c_str(), text.c_str());
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        spec.push_back(conversion);
        AppendFormatted(out, spec.c_str(), AsDouble(*v));
        break;
      default:
        // Unknown conversion: print it as it stands.
        out += spec;
        out.push_back(conversion);
        break;
    }
  }
  return out;
}

std::string FormatFixed(double value, int decimals) { return Format("%.*f", decimals, value); }

std::string FormatGeneral(double value) { return Format("%g", value); }

}  // namespace wv
