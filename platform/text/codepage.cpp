/*
 * Converts text between UTF-16, UTF-8 and Windows-1252, and copies it into fixed 8-bit buffers.
 * Malformed input never stops a conversion: it is replaced and reading goes on. The buffer copies
 * first convert the whole text, then choose a cut that leaves room for the terminator, and share
 * one helper for the final copy. The functions keep no state between calls.
 */
#include "platform/text/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace wv {
namespace codepage_cpp {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the undefined ones keep their C1 control.
// clang-format off
constexpr std::array<char16_t, 32> k1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

int CharTo1252(char16_t c) {
  // These ranges have the same number in both encodings. U+0080 to U+009F must go through the
  // table, where only the five undefined bytes keep their number. For example U+2019 is entry 18
  // and gives 0x92, while U+0080 is not found and gives -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i) {
    if (k1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Length in bytes of the UTF-8 sequence that a lead byte starts (0 for a continuation or bad byte).
int Utf8SequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above only values past U+10FFFF,
  // so they count as bad leads here.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace
}  // namespace codepage_cpp

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two,
  // and a bad byte gives one.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = codepage_cpp::Utf8SequenceLength(lead);
    if (length == 0 || i + length > utf8.size()) {
      out.push_back(codepage_cpp::kReplacement);
      // Only one byte is skipped, so decoding resumes at the next possible lead. A sequence cut
      // off at the end, such as E2 82, therefore gives two replacements.
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    // Refuse overlong forms, surrogates and values past U+10FFFF.
    if (valid && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out.push_back(codepage_cpp::kReplacement);
      ++i;
      continue;
    }
    codepage_cpp::AppendUtf16(out, cp);
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits above 0x10000. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600; the extra step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = codepage_cpp::kReplacement;
    }
    codepage_cpp::AppendUtf8(out, c);
  }
  return out;
}

std::size_t Utf8CutLength(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8.size();
  // utf8[cut] is the first byte left out, and it exists because the text is longer than max_bytes.
  // With the bytes 61 E2 82 AC and a limit of 3, cut moves from 3 to 1, dropping the whole
  // three-byte character.
  std::size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the character that would be split.
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

char16_t Windows1252ToChar(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return codepage_cpp::k1252High[byte - 0x80];
  return byte;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(Windows1252ToChar(static_cast<unsigned char>(b)));
  return out;
}

std::string Utf16ToWindows1252(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Units are converted one at a time, so a surrogate pair becomes two question marks.
  for (char16_t c : text) {
    const int b = codepage_cpp::CharTo1252(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

namespace codepage_cpp {
namespace {
// The caller must pass a cut of at most size - 1 and at most the length of bytes, since neither is
// checked here. Without a usable buffer nothing is written, and only an empty text counts as
// complete.
CopyResult CopyBytes(std::string_view bytes, std::size_t cut, char* buffer, std::size_t size) {
  CopyResult result;
  if (buffer == nullptr || size == 0) {
    result.complete = bytes.empty();
    return result;
  }
  std::memcpy(buffer, bytes.data(), cut);
  buffer[cut] = 0;
  result.bytes = cut;
  result.complete = cut == bytes.size();
  return result;
}
}  // namespace
}  // namespace codepage_cpp

CopyResult CopyUtf8ToBuffer(std::u16string_view text, char* buffer, std::size_t size) {
  const std::string utf8 = Utf16ToUtf8(text);
  // The test for zero keeps size - 1 from wrapping round to a huge limit.
  const std::size_t cut = size == 0 ? 0 : Utf8CutLength(utf8, size - 1);
  return codepage_cpp::CopyBytes(utf8, cut, buffer, size);
}

CopyResult CopyWindows1252ToBuffer(std::u16string_view text, char* buffer, std::size_t size) {
  const std::string bytes = Utf16ToWindows1252(text);
  const std::size_t cut = size == 0 ? 0 : std::min(bytes.size(), size - 1);
  return codepage_cpp::CopyBytes(bytes, cut, buffer, size);
}

}  // namespace wv
