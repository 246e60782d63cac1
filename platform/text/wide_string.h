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

// The control characters: U+0000 to U+001F and U+007F to U+009F.
constexpr bool IsControlCharacter(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
// The text with every control character written as "%" and two upper-case hex digits ("\x1B" is
// "%1B"), so that no line break, terminal escape sequence or U+0000 survives; other characters,
// "%" among them, stay as they are. Escaping escaped text changes nothing.
WideString EscapeControlCharacters(WideView text);

// The text when it holds at most `max` UTF-16 units (`max` at least 64); else its first and last
// units, about half of `max` each (a surrogate pair is never split), around
// "…(N characters left out)…", so that both ends of a long name or argument stay readable.
WideString ShortenInTheMiddle(WideView text, std::size_t max);

}  // namespace wv
