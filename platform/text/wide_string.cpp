/*
 * Trims, case-maps, escapes and shortens UTF-16 text, returning new strings and leaving the input
 * alone. The string forms of ToLower and ToUpper apply the single-unit mappings, and EqualsNoCase
 * compares through ToLower, so a change to those ranges reaches them too. UTF-8 conversion is
 * passed on to the codepage functions.
 */
#include "platform/text/wide_string.h"

#include "platform/text/codepage.h"

namespace wv {

WideString Widen(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string Narrow(WideView text) { return Utf16ToUtf8(text); }

WideString Trim(WideView text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return WideString(text.substr(begin, end - begin));
}

char16_t ToLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // 0xD7 is the multiplication sign, which has no case; 0xDF (sharp s) lies outside the range and
  // stays unchanged.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

char16_t ToUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

WideString ToLower(WideView text) {
  WideString result(text);
  for (auto& c : result) c = ToLower(c);
  return result;
}

WideString ToUpper(WideView text) {
  WideString result(text);
  for (auto& c : result) c = ToUpper(c);
  return result;
}

bool EqualsNoCase(WideView a, WideView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

std::size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

WideString EscapeControlCharacters(WideView text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  WideString out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (IsControlCharacter(c)) {
      out += u'%';
      // Two digits suffice because control characters end at 0x9F.
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

WideString ShortenInTheMiddle(WideView text, std::size_t max) {
  if (max < 64) max = 64;
  // The limit covers the kept text only; the marker comes on top. With 100 units and max 64, head
  // and tail are 32 each and 36 are reported.
  if (text.size() <= max) return WideString(text);
  std::size_t head = max / 2;
  std::size_t tail = max - head;
  // A high surrogate ends the head, a low surrogate starts the tail: move the cut off the pair.
  if (head > 0 && text[head - 1] >= 0xD800 && text[head - 1] <= 0xDBFF) --head;
  if (text[text.size() - tail] >= 0xDC00 && text[text.size() - tail] <= 0xDFFF) --tail;
  // Taken after both cuts have moved, so units dropped with a split pair count too.
  const std::size_t left_out = text.size() - head - tail;
  WideString out(text.substr(0, head));
  out += u"\u2026(" + Widen(std::to_string(left_out)) + u" characters left out)\u2026";
  out += text.substr(text.size() - tail);
  return out;
}

}  // namespace wv
