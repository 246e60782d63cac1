// Locale-free number parsing and formatting. Hosts often set a locale with a decimal comma;
// nothing here consults the C locale, so designs and chunks read and write the same text
// everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace wv {

// Parsed number and the count of characters used (0 when no digits were found, as strtol).
template <typename T>
struct Parsed {
  T value{};
  std::size_t used = 0;
};

// strtol rules: leading white space, optional sign, radix 2..36 or 0 (decimal, 0x hex, 0 octal),
// reading stops at the first character that does not fit. The result saturates to the 32-bit
// int range.
Parsed<std::int32_t> ParseInt(std::u16string_view text, int radix = 10);
Parsed<std::int32_t> ParseInt(std::string_view text, int radix = 10);
// Same, saturating to 64 bits.
Parsed<std::int64_t> ParseInt64(std::string_view text, int radix = 10);

// strtod rules: leading white space, optional sign, decimal digits with an optional '.' fraction
// and exponent, hexadecimal "0x" forms, "inf", "infinity" and "nan" in any case.
// Out-of-range values give +-HUGE_VAL or 0 as strtod does.
Parsed<double> ParseDouble(std::u16string_view text);
Parsed<double> ParseDouble(std::string_view text);

// printf with the C locale, for the conversions the system uses: d i u x X o c s f F e E g G %,
// with flags - + space 0 #, a width and a precision (either may be *), and the length
// modifiers h l ll z (which change nothing: arguments carry their own type).
// Arguments: integers, floating point, const char* / std::string_view (UTF-8) and
// const char16_t* / std::u16string_view (converted to UTF-8). A mismatch between a conversion
// and its argument converts the argument (never reads a wrong type); missing arguments print
// nothing.
class FormatArg {
 public:
  FormatArg(int v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(unsigned long long v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(short v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned short v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(char v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(bool v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(static_cast<double>(v)) {}
  FormatArg(const char* v) : value_(std::string_view(v ? v : "(null)")) {}
  FormatArg(std::string_view v) : value_(v) {}
  FormatArg(const std::string& v) : value_(std::string_view(v)) {}
  FormatArg(const char16_t* v) : value_(std::u16string_view(v ? v : u"(null)")) {}
  FormatArg(std::u16string_view v) : value_(v) {}
  FormatArg(const std::u16string& v) : value_(std::u16string_view(v)) {}

  using Value =
      std::variant<std::int64_t, std::uint64_t, double, std::string_view, std::u16string_view>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, {FormatArg(args)...});
}

// The same into a fixed buffer, for callers that must not allocate (the audio thread): what
// does not fit is cut (at a byte, as printf's own size limit cuts), the text is always
// terminated (when the buffer has room for the terminator at all), and the answer is the
// length written. Never allocates.
std::size_t FormatListTo(std::span<char> buffer, std::string_view format,
                         std::initializer_list<FormatArg> args);

template <typename... Args>
std::size_t FormatTo(std::span<char> buffer, std::string_view format, const Args&... args) {
  return FormatListTo(buffer, format, {FormatArg(args)...});
}

// The same, as wide text.
template <typename... Args>
std::u16string FormatWide(std::string_view format, const Args&... args);

std::u16string WidenFormatted(const std::string& utf8);

template <typename... Args>
std::u16string FormatWide(std::string_view format, const Args&... args) {
  return WidenFormatted(FormatList(format, {FormatArg(args)...}));
}

// Shortcuts for the common conversions.
std::string FormatFixed(double value, int decimals);  // "%.*f"
std::string FormatGeneral(double value);              // "%g"

}  // namespace wv
