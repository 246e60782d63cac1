// The system's wide text: UTF-16 in std::u16string, as designs, chunks and messages store it.
// wchar_t is 32 bits on Linux and is never used for the system's text.
#pragma once

#include <string>
#include <string_view>

namespace wv {

using WideString = std::u16string;
using WideView = std::u16string_view;

// Builds wide text from UTF-8 (plain ASCII literals included).
WideString Widen(std::string_view utf8);
// Wide text as UTF-8.
std::string Narrow(WideView text);

// The C locale's white space: blank, tab, newline, vertical tab, form feed, carriage return.
constexpr bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

WideString Trim(WideView text);

// Case mapping for ASCII and the Latin-1 letters, the range that designs' names use.
char16_t ToLower(char16_t c);
char16_t ToUpper(char16_t c);
WideString ToLower(WideView text);
WideString ToUpper(WideView text);
bool EqualsNoCase(WideView a, WideView b);

// The length of a NUL-terminated wide text (0 for null).
std::size_t WideLength(const char16_t* text);

}  // namespace wv
